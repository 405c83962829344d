// The searches ahead of the walk: while the stamp memory is on, a scanner
// thread reads the makefile image for the paths its rules name and searcher
// threads search them, so that the walk finds most answers ready. Owns the
// threads and the lock-free table of filed paths with their answers.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/os2types.h"

// While the stamp memory is on, searches on threads of their own, ahead of
// the walk, the files the makefile image names plainly for its rules, so
// that the walk finds most answers ready. Each such path is searched once
// in the make, by a thread or by the walk when it gets there first; a path
// the walk searched before the threads filed it keeps the walk's answer. So
// the walk sees one answer per path as before. Small images are walked
// without threads. The image must stay as it is until end_search_ahead (or
// end_stamp_memory) has returned.
void begin_search_ahead(const char* image, ULONG size);
// Stops the threads and forgets what they found.
void end_search_ahead();
// For tests: whether begin_search_ahead starts the threads always (true)
// or never (false) rather than by the image's size, and a wait until they
// have searched all they will, their answers kept for find_file.
void test_set_search_ahead(bool enabled);
void test_finish_search_ahead();

// The hash both the stamp memory and the searches ahead file a path under,
// so that one hash finds it in either.
inline std::size_t path_hash(std::string_view path) {
    return std::hash<std::string_view>{}(path);
}

// For the walk's find_file while searches ahead run. True when pattern is
// among the next few paths the scanner met after the one the walk took last,
// with found set to its answer (claimed and searched now when no searcher
// has); a found file sets the find result. False when it is not there or no
// search ahead runs.
bool answer_met_next(std::string_view pattern, bool& found);
// The same for any path the scanner filed, found by its hash; when the
// scanner met it a little way on from where the walk is, the walk goes on
// from there.
bool answer_filed_ahead(std::size_t hash, std::string_view pattern, bool& found);
