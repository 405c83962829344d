// The loader: one walk over the makefile image that empties the work area and
// the string table and collects the variables, actions and user menus.
#pragma once

#include "language/text_store.h"
#include "platform/os2types.h"

// Processes the makefile image; true when it held text and was walked to its
// end without a STOP (the make asked for at start may run then).
bool load_makefile();
// Reads the ^vars (kind 1) or ^actions (kind 2) block at text; returns the
// offset of its '}' from the caret.
ULONG read_definitions(const char* text, EntryKind kind);
// Reads one NAME = value; definition; returns the offset just past its ';'.
ULONG read_definition(EntryKind kind, const char* text);
// Reads the ^menu at text into menu records; returns the construct's length.
ULONG read_menu(const char* text);
