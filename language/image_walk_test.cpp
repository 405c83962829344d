#include "language/image_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/byte_scan.h"
#include "language/testing/fixture.h"

namespace {

using ImageWalk = LanguageTest;

// The first eight characters of each construct the walk handed over.
std::vector<std::string> handed;

ULONG note_and_leave(const char* caret) {
    handed.emplace_back(caret, 8);
    return 0;
}

// The walk stops only at the carets that may start a kept construct, and
// only at the top level: not inside quoted strings, nor inside a construct it
// steps over. A construct the reader leaves (answer 0) is stepped over whole,
// so a caret nested in it is not handed over either; wherever the text lies
// against the 64-byte windows.
TEST_F(ImageWalk, HandsOverOnlyTopLevelCaretsThatMayStartAKeptConstruct) {
    const std::string text =
        "commentary ^vars { A = ^get(1, x, y); } \"^menu(9, Q) { }\" "
        "^make(a, ^actions(x); b, 0) { ^vars { c; } } ^VARIABLE; ^mode; ^menu(1, T) { (2, L, 0); }";
    const std::vector<std::string> expected = {"^vars { ", "^VARIABL", "^menu(1,"};
    for (bool avx2 : {false, detect_avx2()}) {
        scan_with_avx2 = avx2;
        for (ULONG pad = 0; pad <= 70; ++pad) {
            handed.clear();
            set_image_text(std::string(pad, ' ') + text);
            walk_image(note_and_leave);
            ASSERT_EQ(handed, expected) << "after " << pad << (avx2 ? " with AVX2" : "");
        }
    }
    scan_with_avx2 = detect_avx2();
    EXPECT_EQ(stop_requested, 0) << status();
}

}  // namespace
