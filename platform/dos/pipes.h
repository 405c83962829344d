// Anonymous pipes and handle duplication. Handles are host file descriptors;
// the layer's own are close-on-exec, while 0, 1 and 2 are inherited by every
// session. DosRead and DosClose (files.h) serve pipes too.
#pragma once

#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/os2types.h"

// Creates a pipe. The host pipe buffers at least cb bytes (never less than
// one page).
APIRET DosCreatePipe(PHFILE phfRead, PHFILE phfWrite, ULONG cb);
// *phfNew = 0xFFFFFFFF: a new handle for hFile is chosen and stored there;
// otherwise *phfNew is made a copy of hFile, closing what it was before.
APIRET DosDupHandle(HFILE hFile, PHFILE phfNew);

// DosSetFHState: with OPEN_FLAGS_NOINHERIT the handle stays out of the
// sessions started from now on; without it they inherit it. Handles 0-2
// are always inherited.
constexpr ULONG OPEN_FLAGS_NOINHERIT = 0x0080;
APIRET DosSetFHState(HFILE hFile, ULONG fsState);
