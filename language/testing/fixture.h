// The fixture every language test starts from: fresh buffers, the recording
// shell services, all flags clear.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "language/diagnostics.h"
#include "language/shell.h"
#include "language/startup_flags.h"
#include "language/testing/image.h"
#include "language/text_store.h"

class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_shell_record();
        stop_requested = 0;
        test_make = 0;
        ASSERT_TRUE(reserve_buffers());
    }

    // Loads text as the makefile and returns the image's first character.
    const char* image(std::string_view text) {
        set_image_text(text);
        return makefile_image.base;
    }
    // A kept copy of text in the string table: entries can only point there
    // or into the image.
    static char* kept(const char* text) {
        char* copy = text_end();
        append_span(copy, text, static_cast<ULONG>(std::strlen(text)));
        terminate_text();
        return copy;
    }
    // The status pane text written so far.
    static const std::string& status() { return shell_record().status; }
    static const std::string& results() { return shell_record().results; }
};

// The text from p up to, not including, the image's end mark.
inline std::string until_end_mark(const char* p) {
    std::string text;
    while (*p && *p != end_mark) {
        text += *p++;
    }
    return text;
}

// The whole STOP line for message and the context text as shown.
inline std::string stop_line(const std::string& message, const std::string& context) {
    return "\nSTOP - " + message + "-> " + context + "\n";
}
