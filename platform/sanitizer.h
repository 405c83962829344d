// Whether this build runs under AddressSanitizer (GCC and clang spell the
// test differently); code that reads ahead or sizes stacks asks here.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TALVEN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVEN_ASAN 1
#endif
#endif
