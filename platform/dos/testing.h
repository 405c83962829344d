// The test interface of the control-program layer: what a test may set that
// the real environment would otherwise decide.
#pragma once

#include "platform/os2types.h"

// The value DosQuerySysInfo answers for QSV_MAXPRMEM (normally 2 GiB), so a
// test can reach the limits of a smaller region.
void test_set_max_private_memory(ULONG bytes);
