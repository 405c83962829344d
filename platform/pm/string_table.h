// String resources and the system atom table (string_table.cpp).
#pragma once

#include "platform/pm/window_types.h"

// Copies string idString of module hmod (0: the program) into the buffer, cut
// to cchBufferMax - 1 bytes; returns the length copied, 0 when there is none.
LONG WinLoadString(HAB hab, HMODULE hmod, ULONG idString, LONG cchBufferMax, PSZ pszBuffer);

HATOMTBL WinQuerySystemAtomTable();
// Adds a name (or counts it once more); names compare without regard to case.
ATOM WinAddAtom(HATOMTBL hAtomTbl, PCSZ pszAtomName);
ATOM WinFindAtom(HATOMTBL hAtomTbl, PCSZ pszAtomName);
// Counts the atom down; it is gone at zero. Returns 0 when it was deleted or
// already gone, the atom otherwise.
ATOM WinDeleteAtom(HATOMTBL hAtomTbl, ATOM atom);
ULONG WinQueryAtomLength(HATOMTBL hAtomTbl, ATOM atom);
ULONG WinQueryAtomName(HATOMTBL hAtomTbl, ATOM atom, PSZ pchBuffer, ULONG cchBufferMax);
