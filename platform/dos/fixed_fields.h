// Filling the fixed fields of the system's records and buffers: text cut to
// a buffer's size, 64-bit figures saturated to a 32-bit field, and the ASCII
// case folding that names compare with. Each has its one home here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/os2types.h"

// Copies text into out, a buffer of size bytes, always NUL-terminated and cut
// to size - 1 characters when it does not fit; nothing when out is null or
// size is 0. The text may overlap out.
inline void copy_bounded(char* out, std::size_t size, std::string_view text) {
    if (out == nullptr || size == 0) {
        return;
    }
    std::size_t length = std::min(text.size(), size - 1);
    std::memmove(out, text.data(), length);
    out[length] = '\0';
}

// The same for a NUL-terminated text, read no further than fits.
inline void copy_bounded(char* out, std::size_t size, const char* text) {
    copy_bounded(out, size, std::string_view(text, size > 0 ? strnlen(text, size - 1) : 0));
}

// A 64-bit figure in a 32-bit field: 4294967295 when it does not fit.
inline ULONG saturate(std::uint64_t value) {
    return static_cast<ULONG>(std::min<std::uint64_t>(value, 0xFFFFFFFFu));
}

// A to Z become a to z; every other byte, including those above 127, stays,
// whatever the locale.
inline char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
