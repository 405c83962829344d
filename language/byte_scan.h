// Stepping quickly over the characters a scanning loop does not look at:
// find_any gives the first byte at or after p that belongs to a small set,
// find_any_before the first such byte before a given end, and window_masks
// gives, for a 64-byte window, one bit mask per set of bytes so that a loop
// watching several sets reads each byte once. find_any and window_masks read
// aligned blocks, which never cross a page, or bytes from p that lie in p's
// page (span_in_page), so they may look at bytes around the text but never
// outside committed memory; every set they search must hold a byte that ends
// the text (the end mark or NUL) so that the search stops inside it, and the
// text must therefore lie in memory that is readable to the ends of its
// pages, as the committed pages of a GrowBuffer are: never in an array of its
// own size. find_any_before reads nothing outside the bounds it is given and
// needs neither. Under AddressSanitizer a block with any poisoned byte is
// searched byte by byte, so a scan that runs past its text is still reported.
// On processors with AVX2 the scanners compiled for it (the *_avx2 forms)
// compare 32 bytes at a time; scan_with_avx2 says whether to call them.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#if defined(__clang__)
// The C library's header names C's boolean type, which clang's C++ lacks.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define TALVEN_AVX2_DISPATCH 1
#endif

#include "platform/sanitizer.h"

#if defined(TALVEN_ASAN)
#include <sanitizer/asan_interface.h>
#endif

template <char... Set>
inline bool is_any_of(char c) {
    return ((c == Set) || ...);
}

#if defined(__SSE2__)
// Bit i is set when p[i] is in the set, for the 16 bytes at p, which need no
// alignment; the caller makes sure that all of them may be read.
template <char... Set>
inline unsigned span_mask(const char* p) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Set)))), ...);
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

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
    // An aligned block never crosses a page, so its 16 bytes may all be read.
    return span_mask<Set...>(block) >> from << from;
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

// The smallest page the system maps; a larger one only makes span_in_page
// more careful than it needs to be.
constexpr std::uintptr_t scan_page_size = 4096;

// Whether the length bytes at p lie in p's page, so that reading them all is
// safe whenever reading p is. Under AddressSanitizer a span with a poisoned
// byte counts as not in the page.
inline bool span_in_page(const char* p, unsigned length) {
    if ((reinterpret_cast<std::uintptr_t>(p) & (scan_page_size - 1)) > scan_page_size - length) {
        return false;
    }
#if defined(TALVEN_ASAN)
    if (__asan_region_is_poisoned(const_cast<char*>(p), length)) {
        return false;
    }
#endif
    return true;
}

template <char... Set>
inline const char* find_any(const char* p) {
#if defined(__SSE2__)
    // Most hits lie close by: the 16 bytes from p, when they are in p's page,
    // settle them without the aligned loop and its guess about where the
    // block boundary falls.
    if (span_in_page(p, 16)) {
        unsigned mask = span_mask<Set...>(p);
        if (mask != 0) {
            return p + __builtin_ctz(mask);
        }
    }
#endif
    const char* block = block_of(p);
    unsigned mask = first_mask<Set...>(p);
    while (mask == 0) {
        block += 16;
        mask = block_mask<Set...>(block);
    }
    return block + __builtin_ctz(mask);
}

// The first byte in [p, end) that belongs to the set, or end when none
// does. Reads nothing outside [p, end), so the text needs no end byte and
// may lie anywhere.
template <char... Set>
inline const char* find_any_before(const char* p, const char* end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
#if defined(TALVEN_ASAN)
        if (__asan_region_is_poisoned(const_cast<char*>(p), 16)) {
            break;  // byte by byte, so that the sanitizer sees the bad read
        }
#endif
        unsigned mask = span_mask<Set...>(p);
        if (mask != 0) {
            return p + __builtin_ctz(mask);
        }
        p += 16;
    }
#endif
    while (p < end && !is_any_of<Set...>(*p)) {
        ++p;
    }
    return p;
}

// A set of bytes for window_masks.
template <char... Set>
struct ByteSet {
    static bool has(char c) { return is_any_of<Set...>(c); }
    static constexpr bool has_nul = ((Set == '\0') || ...);
};

// The bytes skip_construct stops at before its construct's '{' and after it:
// a nested caret, the construct's end and the end mark.
using BeforeBrace = ByteSet<'^', '{', ';', '\x1A'>;
using AfterBrace = ByteSet<'^', '}', '\x1A'>;

constexpr unsigned window_size = 64;

inline const char* window_of(const char* p) {
    return reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) &
                                         ~std::uintptr_t{window_size - 1});
}

// Bits at and above `from` (below 64).
inline std::uint64_t bits_from(unsigned from) {
    return ~std::uint64_t{0} << from;
}

#if defined(TALVEN_ASAN)
// Byte by byte from `from`, no further than the end mark, nor than a NUL
// when every set stops at NUL. Returns false when the window holds no
// poisoned byte and the block compares may be used.
template <class... Sets>
bool masks_by_byte(const char* window, unsigned from, std::uint64_t (&masks)[sizeof...(Sets)]) {
    if (!__asan_region_is_poisoned(const_cast<char*>(window), window_size)) {
        return false;
    }
    constexpr bool stops_at_nul = (Sets::has_nul && ...);
    for (std::uint64_t& mask : masks) {
        mask = 0;
    }
    for (unsigned i = from; i < window_size; ++i) {
        char c = window[i];
        unsigned k = 0;
        ((masks[k++] |= Sets::has(c) ? std::uint64_t{1} << i : 0), ...);
        if (c == '\x1A' || (stops_at_nul && c == '\0')) {
            break;
        }
    }
    return true;
}
#endif

#if defined(__SSE2__)
template <char... Set>
inline std::uint64_t set_mask(const __m128i (&blocks)[4], ByteSet<Set...>) {
    std::uint64_t mask = 0;
    for (unsigned b = 0; b < 4; ++b) {
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(blocks[b], _mm_set1_epi8(Set)))), ...);
        mask |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(hits))} << (16 * b);
    }
    return mask;
}
#endif

// One mask per set over the 64-byte aligned window, bits below `from` clear.
template <class... Sets>
inline void window_masks(const char* window, unsigned from,
                         std::uint64_t (&masks)[sizeof...(Sets)]) {
#if defined(TALVEN_ASAN)
    if (masks_by_byte<Sets...>(window, from, masks)) {
        return;
    }
#endif
#if defined(__SSE2__)
    __m128i blocks[4];
    for (unsigned b = 0; b < 4; ++b) {
        blocks[b] = _mm_load_si128(reinterpret_cast<const __m128i*>(window) + b);
    }
    unsigned k = 0;
    ((masks[k++] = set_mask(blocks, Sets{}) & bits_from(from)), ...);
#else
    for (std::uint64_t& mask : masks) {
        mask = 0;
    }
    for (unsigned i = from; i < window_size; ++i) {
        unsigned k = 0;
        ((masks[k++] |= Sets::has(window[i]) ? std::uint64_t{1} << i : 0), ...);
    }
#endif
}

#if defined(TALVEN_AVX2_DISPATCH)
// Whether the processor (and the system, which must save its registers) runs
// the 32-byte compares and the bit counts that go with them. The C library
// has asked the processor already; asking it again at start-up costs a
// virtual machine tens of microseconds.
inline bool detect_avx2() {
    return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(BMI1);
}
// Whether the scans use them: set at start-up from detect_avx2; cleared, they
// take the 16-byte path, which the tests run as well on such a processor.
inline bool scan_with_avx2 = detect_avx2();

template <char... Set>
__attribute__((target("avx2"))) inline std::uint64_t set_mask_avx2(const __m256i (&halves)[2],
                                                                   ByteSet<Set...>) {
    std::uint64_t mask = 0;
    for (unsigned h = 0; h < 2; ++h) {
        __m256i hits = _mm256_setzero_si256();
        ((hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(halves[h], _mm256_set1_epi8(Set)))), ...);
        mask |= std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(hits))} << (32 * h);
    }
    return mask;
}

// window_masks with 32-byte compares, for code run only when scan_with_avx2
// holds. A caller of the default target calls them, one compiled for AVX2
// (or flattening them into itself) inlines them.
template <class... Sets>
__attribute__((target("avx2"))) inline void window_masks_avx2(
    const char* window, unsigned from, std::uint64_t (&masks)[sizeof...(Sets)]) {
#if defined(TALVEN_ASAN)
    if (masks_by_byte<Sets...>(window, from, masks)) {
        return;
    }
#endif
    __m256i halves[2];
    for (unsigned h = 0; h < 2; ++h) {
        halves[h] = _mm256_load_si256(reinterpret_cast<const __m256i*>(window) + h);
    }
    unsigned k = 0;
    ((masks[k++] = set_mask_avx2(halves, Sets{}) & bits_from(from)), ...);
}

// The hits of the set among the 64 bytes at p, which need no alignment; the
// caller makes sure that they lie in one page (span_in_page).
template <char... Set>
__attribute__((target("avx2"))) inline std::uint64_t span_mask_avx2(const char* p,
                                                                    ByteSet<Set...> set) {
    __m256i halves[2] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))};
    return set_mask_avx2(halves, set);
}

// The index of the lowest bit set in the 128 bits of low and high, or 128.
// A count of 64 in low (low is 0) adds the count in high; done without a
// branch, as whether low is 0 follows the text's layout and is hard to guess.
__attribute__((target("bmi"))) inline unsigned first_bit(std::uint64_t low, std::uint64_t high) {
    unsigned in_low = static_cast<unsigned>(_tzcnt_u64(low));
    unsigned in_high = static_cast<unsigned>(_tzcnt_u64(high));
    return in_low + (in_high & (0u - (in_low >> 6)));
}

// The bits up to and including the lowest bit set; all of them when none is.
__attribute__((target("bmi"))) inline std::uint64_t up_to_lowest_bit(std::uint64_t bits) {
    return bits ^ (bits - 1);
}
#else
inline bool detect_avx2() {
    return false;
}
inline bool scan_with_avx2 = false;
#endif
