// Helpers for tests, the fuzzer and the benchmark: reserve the three buffers
// as the main window does, and place makefile text in the image exactly as a
// file load leaves it (the text, one end mark, a NUL, in committed pages).
#pragma once

#include <string>
#include <string_view>

// Sets reserve_size from QSV_MAXPRMEM and reserves the three buffers, or
// empties them when they are reserved with that size already; false when a
// reservation fails.
bool reserve_buffers();
// Empties the three buffers. The reservations stay for the next
// reserve_buffers: the address space of a freed region is not handed out
// again, so reserving anew for every test would soon use it all up.
void release_buffers();
// Empties the image and loads text into it as one file.
void set_image_text(std::string_view text);
// Loads text behind what the image holds, as File Open Append does.
void append_image_text(std::string_view text);

// The small example project that the tests of several folders walk: ^vars,
// ^actions, a menu whose option 11 has the given state, ^projectroot,
// ^workpath, ^out and two rules, with CR LF line ends.
std::string example_makefile(int debug_state);
