// The per-make stamp memory: while a make runs nothing it decides can change
// the disk, so find_file asks the file system once per distinct pattern and
// gives every later ask the same answer. Owns the table of remembered
// searches; the searches ahead (search_ahead.h) stand in for the walk's own.
#pragma once

// A make asks for the same headers and objects many times while nothing it
// decides can change the disk, so it remembers every search from here on.
// Starting forgets whatever an earlier make remembered.
void begin_stamp_memory();
// Forgets the remembered searches; find_file asks the file system again.
// Ends a search ahead first.
void end_stamp_memory();
// Whether begin_stamp_memory is in force.
bool stamp_memory_in_force();

// find_file while the stamp memory is on: the remembered answer of pattern,
// else the answer a search ahead holds for it, else a search made now and
// remembered. Sets the find result as find_file does.
bool find_remembered(const char* pattern);
