// The loader's walk over the top level of the makefile image: it steps over
// commentary, quoted strings and the constructs the load does not keep in
// 64-byte windows (32-byte compares on processors with AVX2, 16-byte ones
// otherwise) and hands each construct that may be ^menu, ^vars or ^actions to
// the loader's reader. Keeps no state of its own.
#pragma once

#include "platform/os2types.h"

// Reads the construct at its caret when it is one the load keeps; returns its
// length, or 0 for a construct the walk is to step over itself.
using SectionReader = ULONG (*)(const char* caret);

// Walks the image from its start to its end mark, or until a STOP.
void walk_image(SectionReader read_section);
