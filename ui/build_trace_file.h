// The file that --trace names: each build's trace is written there when the
// build ends, however it ended. Owns the file's name, made absolute at
// start-up so that a later change of directory does not move it.
#pragma once

// Keeps name (a drive or host path; a relative host path is taken from the
// directory talven started in) as the trace file.
void set_build_trace_file(const char* name);

// Whether the trace file may be written over: it does not exist yet, or
// it holds a trace already. Anything else (a makefile named by mistake
// after --trace) is never replaced.
bool may_replace_trace_file(const char* name);

// Writes the last build's trace into the trace file, when there is one,
// and says in a status line how many jobs went there or that the file
// could not be written (an earlier trace in it then stays as it was).
void write_build_trace_file();
