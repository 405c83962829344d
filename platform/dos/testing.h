// The test interface of the control-program layer: what a test may set that
// the real environment would otherwise decide, and what it may read back.
#pragma once

#include <string>
#include <vector>

#include "platform/os2types.h"

// The value DosQuerySysInfo answers for QSV_MAXPRMEM (normally 2 GiB, less
// under an address-space limit), so a test can reach the limits of a
// smaller region.
void test_set_max_private_memory(ULONG bytes);

// Sets OS2DRIVES to map (same syntax, e.g. "C=/tmp/x;D=/tmp/y"; null unsets
// it) and rebuilds the drive state from it and the host working directory, as
// at start-up.
void test_set_drive_map(const char* map);

// Directory listings are kept for the case-insensitive look-up only once the
// directory has gone unwritten for this many seconds (1 unless set), since a
// coarse file-system clock can leave a directory's times unchanged by a write
// that follows closely. A test that has just made its directories sets 0.
void test_set_listing_settle_time(int seconds);

// Faults of the drives and copies, so that a test can reach a full disk or a
// drive that comes ready late without the hardware. Each holds until changed.
// DosQueryFSInfo answers the figures for the drive letter (either case),
// one a query and the last one from then on; none goes back to the real file
// system's.
void test_set_free_space(char letter, const std::vector<long long>& bytes);
// After the next skip DosQueryFSAttach calls for the letter, count calls
// fail with ERROR_NOT_READY, as a drive does while no disk is in it.
void test_fail_drive_queries(char letter, int skip, int count);
// The next DosCopy writes bytes of its copy and then fails with
// ERROR_DISK_FULL, as when the disk fills half way; negative: no fault.
void test_fail_next_copy_after(long long bytes);
// The next DosCopy with verify on finds its copy changed on the disk when it
// reads it back, as a bad sector would show.
void test_damage_next_verified_copy();

// One session that DosStartSession started.
struct StartedSession {
    ULONG id = 0;
    PID pid = 0;
    std::string program;                 // the host path that was run
    std::vector<std::string> arguments;  // after the program name
    std::string title;                   // PgmTitle, "" when null
    std::string term_queue;              // TermQ, "" when null
    USHORT related = 0;
    USHORT fgbg = 0;
    USHORT session_type = 0;
    USHORT control = 0;
};

// Every session started so far in this process, oldest first.
std::vector<StartedSession> test_started_sessions();

// The host look-ups (stat, access, directory opens and reads) the drive
// layer has made on the calling thread so far.
unsigned long test_host_lookups();

// runnable_processes reads this host file in place of /proc/loadavg (null:
// /proc/loadavg again), so that a test can stand for a busy machine.
void test_set_load_file(const char* host_path);
