// What the results pane shows of the bytes a build prints. A NUL byte shows
// as the replacement character U+FFFD, so that nothing after it is lost and
// it keeps its column; escape sequences (colours, cursor moves, terminal
// titles, links) are left out, since the pane is no terminal, so a coloured
// compiler message reads and counts as a plain one. Owns nothing: the state
// of a stream goes with the stream.
#pragma once

#include "platform/os2types.h"

// Where a stream's last piece ended: in text, or inside an escape sequence
// (after ESC; after ESC and an intermediate byte; in a control sequence
// "ESC ["; in a string "ESC ]", "ESC P", ... up to BEL or "ESC \"; after an
// ESC in such a string).
enum class EscapePart : unsigned char {
    text,
    escape,
    intermediate,
    control_sequence,
    string,
    string_escape,
};

// One output stream: a sequence cut between two reads is left out whole.
struct ShownOutput {
    EscapePart part = EscapePart::text;
    ULONG string_length = 0;  // bytes of the string so far (a runaway one ends)
};

// The most bytes shown_output_text writes for one byte it is given.
constexpr ULONG shown_bytes_per_byte = 3;

// Writes what the pane shows of the length bytes at data to shown, which has
// room for shown_bytes_per_byte * length bytes; no NUL follows. Returns the
// bytes written.
ULONG shown_output_text(ShownOutput& stream, const char* data, ULONG length, char* shown);
