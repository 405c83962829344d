#include "language/image_walk.h"

#include <cstdint>

#include "language/byte_scan.h"
#include "language/diagnostics.h"
#include "language/scanning.h"
#include "language/text_store.h"

namespace {

// Whether the caret may start ^menu, ^vars or ^actions: any other construct
// is skipped whole, so it needs no classify_section.
bool may_be_read(const char* caret) {
    char second = static_cast<char>(caret[1] | 0x20);
    return second == 'v' || second == 'a' || (second == 'm' && (caret[2] | 0x20) == 'e');
}

// Between constructs only a quote or a caret starts something; the end mark
// and NUL stop the search so that it stays inside the image.
using BetweenConstructs = ByteSet<'"', '^', end_mark, '\0'>;

// The walk's place in the image: one 64-byte window, compared once for the
// bytes between constructs and for those skip_construct stops at, with the
// bits before the place cleared in all three masks.
struct WalkWindow {
    const char* base;
    std::uint64_t masks[3];  // BetweenConstructs, BeforeBrace, AfterBrace
};

template <bool Avx2>
__attribute__((always_inline)) inline void load_window(WalkWindow& w, const char* base,
                                                       unsigned from) {
    w.base = base;
#if defined(TALVEN_AVX2_DISPATCH)
    if constexpr (Avx2) {
        window_masks_avx2<BetweenConstructs, BeforeBrace, AfterBrace>(base, from, w.masks);
        return;
    }
#endif
    window_masks<BetweenConstructs, BeforeBrace, AfterBrace>(base, from, w.masks);
}

// The first hit of one mask, loading the windows that follow while it has none.
template <bool Avx2>
__attribute__((always_inline)) inline const char* next_hit(WalkWindow& w, unsigned mask) {
    while (w.masks[mask] == 0) {
        load_window<Avx2>(w, w.base + window_size, 0);
    }
    return w.base + __builtin_ctzll(w.masks[mask]);
}

// Moves the walk on to p, which is not before its place.
template <bool Avx2>
__attribute__((always_inline)) inline void move_to(WalkWindow& w, const char* p) {
    const char* base = window_of(p);
    unsigned from = static_cast<unsigned>(p - base);
    if (base != w.base) {
        load_window<Avx2>(w, base, from);
        return;
    }
    for (std::uint64_t& mask : w.masks) {
        mask &= bits_from(from);
    }
}

// The end of a construct without a nested caret, from the masks: its ';'
// before any '{', or the first '}' after it. Null for any other construct,
// which skip_construct is left to settle.
template <bool Avx2>
__attribute__((always_inline)) inline const char* plain_construct_end(WalkWindow& w,
                                                                      const char* caret) {
    move_to<Avx2>(w, caret + 1);
    const char* p = next_hit<Avx2>(w, 1);
    if (*p == ';') {
        return p + 1;
    }
    if (*p != '{') {
        return nullptr;
    }
    move_to<Avx2>(w, p + 1);
    p = next_hit<Avx2>(w, 2);
    return *p == '}' ? p + 1 : nullptr;
}

// The top-level walk: the bytes up to each construct's end and the next
// caret are compared once, in the same windows, rather than searched again
// for each; only the constructs the load keeps, quoted strings and nested or
// unfinished constructs go through the scanning operations.
template <bool Avx2>
__attribute__((always_inline)) inline void walk_windows(SectionReader read_section) {
    const char* image = makefile_image.base;
    const char* image_end = image + makefile_image.size;
    WalkWindow w;
    load_window<Avx2>(w, window_of(image), static_cast<unsigned>(image - window_of(image)));
    while (!stop_requested) {
        const char* p = next_hit<Avx2>(w, 0);
        if (p >= image_end) {
            return;
        }
        const char* next = nullptr;
        if (*p == '"') {
            next = p + skip_quoted(p);
        } else if (*p == '^') {
            ULONG length = may_be_read(p) ? read_section(p) : 0;
            if (length != 0) {
                next = p + length;
            } else {
                next = plain_construct_end<Avx2>(w, p);
                if (next == nullptr) {
                    next = p + skip_construct(p);
                }
            }
        } else {
            // The end mark or a NUL inside the image is commentary. A window
            // compared byte by byte under AddressSanitizer has no hits past
            // its first end mark, so the walk compares it again from here.
            next = p + 1;
            if (next >= image_end) {
                return;
            }
            load_window<Avx2>(w, window_of(next), static_cast<unsigned>(next - window_of(next)));
            continue;
        }
        if (next >= image_end) {
            return;
        }
        move_to<Avx2>(w, next);
    }
}

#if defined(TALVEN_AVX2_DISPATCH)
__attribute__((target("avx2"), noinline)) void walk_windows_avx2(SectionReader read_section) {
    walk_windows<true>(read_section);
}
#endif

}  // namespace

void walk_image(SectionReader read_section) {
#if defined(TALVEN_AVX2_DISPATCH)
    if (scan_with_avx2) {
        walk_windows_avx2(read_section);
        return;
    }
#endif
    walk_windows<false>(read_section);
}
