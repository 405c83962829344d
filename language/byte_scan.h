// Stepping quickly over the characters a scanning loop does not look at:
// find_any gives the first byte at or after p that belongs to a small set.
// It reads aligned 16-byte blocks, which never cross a page, so it may look
// at bytes around the text but never outside committed memory; the set must
// hold a byte that ends the text (the end mark or NUL) so that the search
// stops inside it. Under AddressSanitizer a block with any poisoned byte is
// searched byte by byte, so a scan that runs past its text is still reported.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define TALVEN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVEN_ASAN 1
#endif
#endif
#if defined(TALVEN_ASAN)
#include <sanitizer/asan_interface.h>
#endif

template <char... Set>
inline bool is_any_of(char c) {
    return ((c == Set) || ...);
}

// Bit i is set when block[i] is in the set, for i from `from` on; block is
// 16-byte aligned.
template <char... Set>
inline unsigned block_mask(const char* block, unsigned from = 0) {
#if defined(TALVEN_ASAN)
    if (__asan_region_is_poisoned(const_cast<char*>(block), 16)) {
        // Byte by byte, and no further than the end mark (or a NUL the set
        // stops at): no scan goes on past it, and beyond it lies what the
        // text does not own.
        unsigned mask = 0;
        for (unsigned i = from; i < 16; ++i) {
            char c = block[i];
            if (is_any_of<Set...>(c)) {
                mask |= 1u << i;
                if (c == '\0') {
                    break;
                }
            }
            if (c == '\x1A') {
                break;
            }
        }
        return mask;
    }
#endif
#if defined(__SSE2__)
    __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Set)))), ...);
    return static_cast<unsigned>(_mm_movemask_epi8(hits)) >> from << from;
#else
    unsigned mask = 0;
    for (unsigned i = from; i < 16; ++i) {
        if (is_any_of<Set...>(block[i])) {
            mask |= 1u << i;
        }
    }
    return mask;
#endif
}

inline const char* block_of(const char* p) {
    return reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t{15});
}

// The hits of p's block at or after p.
template <char... Set>
inline unsigned first_mask(const char* p) {
    return block_mask<Set...>(block_of(p), static_cast<unsigned>(p - block_of(p)));
}

template <char... Set>
inline const char* find_any(const char* p) {
    const char* block = block_of(p);
    unsigned mask = first_mask<Set...>(p);
    while (mask == 0) {
        block += 16;
        mask = block_mask<Set...>(block);
    }
    return block + __builtin_ctz(mask);
}
