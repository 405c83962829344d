// The command sink: where a make's expanded command texts go outside Test
// Make. The make driver attaches a stream to it for one walk (the command file
// of a build, or a memory buffer for the Make All text of the compilation
// database) and detaches it to close it; emit_text of the substitution writes
// every output text through it, line by line; the rule evaluation and the
// command-line bookkeeping flush it, so that the lines they count are those
// the stream has taken. Nothing else writes to it.
#pragma once

#include <cstdio>

// Points the sink at stream; name is what a STOP for a failed write shows
// (the command file's drive path, or "in memory").
void attach_command_sink(std::FILE* stream, const char* name);
// Takes the stream off the sink and gives it to the caller to close; null
// when none was attached. The name stays, for a STOP the close may cause.
std::FILE* detach_command_sink();
bool command_sink_attached();
const char* command_sink_name();

// Writes text to the attached stream; false when that write, or an earlier
// buffered one, failed (errno says why). Without a stream the text goes
// nowhere and the answer is true.
bool write_to_command_sink(const char* text);
// Hands the stream's buffered text to its file; false when that failed. True
// without a stream.
bool flush_command_sink();
