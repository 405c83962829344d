// Sessions: programs started in a process group of their own. A session with
// a termination queue gets an end notice there when it ends (session id in the
// first 16-bit word, result code in the second: the exit status, or 128 + the
// signal number). Related child sessions end when this program ends: their
// program gets SIGHUP when the thread that started it ends, even when this
// program is killed, so start them from a thread that outlives them.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <array>

#include "platform/dos/errors.h"
#include "platform/os2types.h"

constexpr USHORT SSF_RELATED_INDEPENDENT = 0;
constexpr USHORT SSF_RELATED_CHILD = 1;
constexpr USHORT SSF_FGBG_FORE = 0;
constexpr USHORT SSF_FGBG_BACK = 1;  // standard input is the null device
constexpr USHORT SSF_TRACEOPT_NONE = 0;
constexpr USHORT SSF_INHERTOPT_SHELL = 0;
constexpr USHORT SSF_INHERTOPT_PARENT = 1;
constexpr USHORT SSF_TYPE_DEFAULT = 0;
constexpr USHORT SSF_TYPE_FULLSCREEN = 1;
constexpr USHORT SSF_TYPE_WINDOWABLEVIO = 2;
constexpr USHORT SSF_TYPE_PM = 3;
constexpr USHORT SSF_CONTROL_VISIBLE = 0x0000;
constexpr USHORT SSF_CONTROL_INVISIBLE = 0x0001;

constexpr USHORT SET_SESSION_UNCHANGED = 0;
constexpr USHORT SET_SESSION_BOND = 1;
constexpr USHORT SET_SESSION_NO_BOND = 2;

constexpr ULONG STOP_SESSION_SPECIFIED = 0;
constexpr ULONG STOP_SESSION_ALL = 1;

// Start data. PgmName "CMD.EXE" (any case, or null) is the command processor
// named by COMSPEC, else the "cmd" program beside the running executable; any
// other name is a drive or host path of an executable. PgmInputs is split into
// arguments at blanks, double quotes grouping. Environment, when not null, is
// a block of "NAME=VALUE" strings ending with an empty one. Title, icon,
// position and size have no meaning on the host and are only recorded.
struct STARTDATA {
    USHORT Length;  // 60 for the whole record
    USHORT Related;
    USHORT FgBg;
    USHORT TraceOpt;
    PSZ PgmTitle;
    PSZ PgmName;
    BYTE* PgmInputs;
    BYTE* TermQ;  // name of an open queue of this process, or null
    BYTE* Environment;
    USHORT InheritOpt;
    USHORT SessionType;
    PSZ IconFile;
    ULONG PgmHandle;
    USHORT PgmControl;
    USHORT InitXPos;
    USHORT InitYPos;
    USHORT InitXSize;
    USHORT InitYSize;
    USHORT Reserved;
    PSZ ObjectBuffer;  // receives the program name when it cannot be started
    ULONG ObjectBuffLen;
};

struct STATUSDATA {
    USHORT Length;  // 6
    USHORT SelectInd;
    USHORT BondInd;
};

// Starts the session; it inherits handles 0-2 (0 is the null device for a
// background session), the environment and the current directory.
// ERROR_FILE_NOT_FOUND when the program is missing or not executable,
// ERROR_QUE_NAME_NOT_EXIST when TermQ names no open queue.
APIRET DosStartSession(STARTDATA* psd, PULONG pidSession, PID* ppid);
// The same with the program's standard output and error on the host
// descriptor output instead of this program's handles 1 and 2, so that
// sessions started side by side each write to their own pipe; -1: as
// DosStartSession. With ended not null, *ended is a descriptor (or -1 when
// the host gives none) that becomes readable once the session's program has
// ended, so that a caller waiting on descriptors learns it at once; the
// caller closes it.
// kept holds up to three host descriptors (-1: none) that the program inherits
// under their own numbers besides handles 0-2; every other stays closed to
// it. They are opened to it in the child alone, so a session that another
// thread starts at the same moment never inherits them.
using KeptDescriptors = std::array<int, 3>;
APIRET start_session_with_output(STARTDATA* psd, int output, PULONG pidSession, PID* ppid,
                                 int* ended = nullptr, KeptDescriptors kept = {-1, -1, -1});
// The result code the end notice carries, once the program behind ended (a
// descriptor from start_session_with_output) has ended; false while it runs,
// and once the session is over and its program gone: its notice tells then.
bool ended_program_result(int ended, USHORT& result);

// Whether the command processor (CMD.EXE: COMSPEC, else cmd beside this
// program) is the cmd beside this program, the same file however COMSPEC
// names it; false when it is another program or cannot be found.
bool command_processor_is_own();
// Accepted for every session this program started; it changes nothing.
APIRET DosSetSession(ULONG idSession, STATUSDATA* psd);
// Ends a running session (or, with STOP_SESSION_ALL, every related child):
// SIGTERM to its process group, SIGKILL after a grace period of two seconds
// to whoever in the group is left. A session runs, and can be stopped, as
// long as its program or anything in its group does; a stopped session's end
// notice comes once the whole group has gone.
APIRET DosStopSession(ULONG scope, ULONG idSession);

// Whether a process other than besides, and other than a zombie, belongs to
// the host process group group.
bool process_group_has_members(pid_t group, pid_t besides);

// Raises this program's soft limit of open files to its hard limit, so that
// many sessions can run side by side; the programs that sessions start get
// the limit this program started with. Answers the soft limit now in force.
rlim_t raise_open_file_limit();
// How many more descriptors this program may open under its soft limit:
// RLIM_INFINITY when there is no limit.
rlim_t descriptors_left();

// How many processes the system has runnable at this moment: the count
// before the '/' in the fourth field of /proc/loadavg. 0 when it cannot be
// read.
ULONG runnable_processes();
