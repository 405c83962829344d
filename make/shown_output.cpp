#include "make/shown_output.h"

#include <cstring>

namespace {

constexpr unsigned char escape = 0x1B;
constexpr unsigned char bell = 0x07;
// U+FFFD in UTF-8, one column wide like the byte it stands for.
constexpr char nul_mark[shown_bytes_per_byte] = {'\xEF', '\xBF', '\xBD'};
// A string that runs longer than this is no sequence a program meant to
// send, so what follows shows again.
constexpr ULONG longest_string = 4096;

bool in_range(unsigned char c, unsigned char low, unsigned char high) {
    return c >= low && c <= high;
}

// Whether byte c belongs to an escape sequence, which is left out. A byte
// that cannot go on with the sequence ends it and shows as text, so a broken
// sequence never swallows a line end or a NUL.
bool in_sequence(ShownOutput& stream, unsigned char c) {
    EscapePart& part = stream.part;
    if (c == escape && part != EscapePart::string) {
        part = EscapePart::escape;  // a new sequence, also in place of a broken one
        return true;
    }
    switch (part) {
        case EscapePart::text:
            return false;
        case EscapePart::escape:
            if (c == '[') {
                part = EscapePart::control_sequence;
            } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                part = EscapePart::string;
                stream.string_length = 0;
            } else if (in_range(c, 0x20, 0x2F)) {
                part = EscapePart::intermediate;
            } else {
                part = EscapePart::text;
                return in_range(c, 0x30, 0x7E);
            }
            return true;
        case EscapePart::intermediate:
            if (in_range(c, 0x20, 0x2F)) {
                return true;
            }
            part = EscapePart::text;
            return in_range(c, 0x30, 0x7E);
        case EscapePart::control_sequence:
            if (in_range(c, 0x20, 0x3F)) {
                return true;
            }
            part = EscapePart::text;
            return in_range(c, 0x40, 0x7E);
        case EscapePart::string:
            if (c == bell) {
                part = EscapePart::text;
                return true;
            }
            if (c == escape) {
                part = EscapePart::string_escape;
                return true;
            }
            if (c == '\n' || c == '\r' || c == '\0' || ++stream.string_length > longest_string) {
                part = EscapePart::text;
                return false;
            }
            return true;
        case EscapePart::string_escape:
            if (c == '\\') {
                part = EscapePart::text;  // the string's end, "ESC \"
                return true;
            }
            part = EscapePart::escape;  // the ESC began another sequence
            return in_sequence(stream, c);
    }
    return false;
}

}  // namespace

ULONG shown_output_text(ShownOutput& stream, const char* data, ULONG length, char* shown) {
    ULONG written = 0;
    for (ULONG i = 0; i < length; ++i) {
        auto c = static_cast<unsigned char>(data[i]);
        if (in_sequence(stream, c)) {
            continue;
        }
        if (c == '\0') {
            std::memcpy(shown + written, nul_mark, sizeof nul_mark);
            written += sizeof nul_mark;
        } else {
            shown[written++] = data[i];
        }
    }
    return written;
}
