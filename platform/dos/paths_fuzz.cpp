// Feeds any byte string as a name to the operations that take one. A name is
// copied into a buffer exactly as long as it is, so any read past its NUL is
// reported; a drive path that translates must stay below its drive's root.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/testing.h"

namespace {

std::string scratch;

void make_scratch() {
    char pattern[] = "/tmp/dos-fuzz-XXXXXX";
    scratch = mkdtemp(pattern);
    mkdir((scratch + "/c").c_str(), 0755);
    mkdir((scratch + "/c/Src").c_str(), 0755);
    mkdir((scratch + "/d").c_str(), 0755);
    std::ofstream(scratch + "/c/Src/Main.c") << "main";
    std::ofstream(scratch + "/c/.hidden") << "h";
    std::string map = "C=" + scratch + "/c;D=" + scratch + "/d;E=" + scratch + "/none";
    if (chdir((scratch + "/c").c_str()) != 0) {
        std::abort();
    }
    test_set_drive_map(map.c_str());
}

bool below(const std::string& host, const std::string& root) {
    return host.compare(0, root.size(), root) == 0 &&
           (host.size() == root.size() || host[root.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<char[]> name(new char[size + 1]);
    std::memcpy(name.get(), data, size);
    name[size] = 0;

    for (bool wild : {false, true}) {
        HostPath out;
        if (translate_path(name.get(), out, wild) == NO_ERROR && out.drive >= 'C' &&
            out.drive <= 'D' && name[0] != '/') {
            std::string root;
            if (!drive_host_root(out.drive, root) || !below(out.host, root)) {
                __builtin_trap();
            }
        }
    }
    FILEFINDBUF3 entry;
    HDIR dir = HDIR_SYSTEM;
    ULONG count = 1;
    DosFindFirst(name.get(), &dir, FILE_ARCHIVED | FILE_HIDDEN | FILE_DIRECTORY, &entry,
                 sizeof entry, &count, FIL_STANDARD);
    // Host paths could name devices, which are not opened on a guess.
    HFILE file = 0;
    ULONG action = 0;
    if (name[0] != '/' && DosOpen(name.get(), &file, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                                  OPEN_ACCESS_READONLY, nullptr) == NO_ERROR) {
        DosClose(file);
    }
    BYTE answer[792];
    ULONG length = sizeof answer;
    DosQueryFSAttach(name.get(), 0, FSAIL_QUERYNAME, reinterpret_cast<FSQBUFFER2*>(answer),
                     &length);
    HMTX semaphore = 0;
    DosOpenMutexSem(name.get(), &semaphore);
    HQUEUE queue = 0;
    if (DosCreateQueue(&queue, QUE_FIFO, name.get()) == NO_ERROR) {
        DosCloseQueue(queue);
    }
    return 0;
}
