// Memory services: regions reserved without committing, committed and
// decommitted page by page at fixed addresses. Every region comes from one
// process-wide reservation (the private arena), so each address the layer
// hands out fits a 32-bit offset from the arena's start, as in a 32-bit
// address space; records that store addresses in 32-bit words use
// arena_offset and arena_address.
#pragma once

#include "platform/dos/errors.h"
#include "platform/os2types.h"

// Allocation flags of DosAllocMem and DosSetMem.
constexpr ULONG PAG_READ = 0x0001;
constexpr ULONG PAG_WRITE = 0x0002;
constexpr ULONG PAG_EXECUTE = 0x0004;  // accepted and ignored: pages are never executable
constexpr ULONG PAG_COMMIT = 0x0010;
constexpr ULONG PAG_DECOMMIT = 0x0020;

// Largest private block: 2 GiB, or under an address-space limit (RLIMIT_AS)
// half of what the limit leaves when it is first asked for.
constexpr ULONG QSV_MAXPRMEM = 1;

// Reserves cb bytes (rounded up to whole pages) without committing them,
// unless PAG_COMMIT is in flag. *ppb receives the region's fixed address.
APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag);
// PAG_COMMIT: makes the pages usable, zero-filled; PAG_DECOMMIT: gives them
// back, keeping the addresses reserved. pb must be page aligned inside a region.
APIRET DosSetMem(PVOID pb, ULONG cb, ULONG flag);
// Releases a whole region given by its base address.
APIRET DosFreeMem(PVOID pb);
// Answers the system values from iStart to iLast into pBuf (ULONGs).
// ERROR_NOT_ENOUGH_MEMORY when the address-space limit leaves no room for
// private memory at all.
APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf);

// 32-bit offset of p from the arena's start; 0 for a null pointer.
ULONG arena_offset(const void* p);
// The address of an offset from arena_offset; null for 0.
char* arena_address(ULONG offset);
