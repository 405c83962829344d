#include "platform/dos/semaphores.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/dos/files.h"

namespace {

// Byte ranges of a semaphore's file, each locked through its own open file
// description: every open holds a read lock on byte 0, the owner a write lock
// on byte 1, and creating or opening takes byte 2 for a moment so that two
// processes cannot both create the same name.
constexpr off_t open_byte = 0;
constexpr off_t owner_byte = 1;
constexpr off_t guard_byte = 2;
constexpr off_t owner_pid_offset = 8;  // the owning process's id, 4 bytes

struct Semaphore {
    std::string name;  // file name below the directory; "" for a private one
    int fd = -1;       // -1 for a private one
    int opens = 0;
    pid_t owner = 0;  // owning thread of this process, 0 for none
    ULONG requests = 0;
};

std::mutex semaphore_mutex;
std::condition_variable semaphore_released;
std::map<HMTX, Semaphore> semaphores;
HMTX next_semaphore = 1;

bool lock_byte(int fd, short type, off_t at, bool wait) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = at;
    range.l_len = 1;
    while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) != 0) {
        if (!wait || errno != EINTR) {
            return false;
        }
    }
    return true;
}

// True when another open file description holds a lock that would conflict
// with a write lock on the byte.
bool byte_locked_elsewhere(int fd, off_t at) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = at;
    range.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

// The private directory that holds the semaphores' files, made on first use.
bool semaphore_directory(std::string& dir) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    dir = runtime && *runtime ? std::string(runtime) + "/os2sem"
                              : "/tmp/os2sem-" + std::to_string(getuid());
    return make_private_directory(dir);
}

// "\SEM32\TLVN\TLVN.SEM" -> "TLVN%5CTLVN.SEM": case folded, separators escaped.
APIRET file_name_of(PCSZ name, std::string& file) {
    static const char prefix[] = "\\SEM32\\";
    std::size_t length = strnlen(name, 260);
    if (length >= 260 || length <= sizeof prefix - 1) {
        return ERROR_INVALID_NAME;
    }
    file.clear();
    for (std::size_t i = 0; i < length; ++i) {
        char c = name[i];
        if (static_cast<unsigned char>(c) < 0x20) {
            return ERROR_INVALID_NAME;
        }
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (i < sizeof prefix - 1) {
            if ((c == '/' ? '\\' : c) != prefix[i]) {
                return ERROR_INVALID_NAME;
            }
        } else if (c == '\\' || c == '/') {
            file += "%5C";
        } else if (c == '%') {
            file += "%25";
        } else {
            file += c;
        }
    }
    return NO_ERROR;
}

HMTX find_open(const std::string& file) {
    for (const auto& [handle, semaphore] : semaphores) {
        if (!file.empty() && semaphore.name == file) {
            return handle;
        }
    }
    return 0;
}

// Opens the semaphore's file and, under the guard byte, takes the open lock
// when creating finds no open or opening finds one.
APIRET open_file(const std::string& file, bool create, int& fd) {
    std::string dir;
    if (!semaphore_directory(dir)) {
        return ERROR_ACCESS_DENIED;
    }
    std::string path = dir + "/" + file;
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        return errno == ENOENT && !create ? ERROR_SEM_NOT_FOUND : ERROR_ACCESS_DENIED;
    }
    APIRET rc = NO_ERROR;
    if (!lock_byte(fd, F_WRLCK, guard_byte, true)) {
        rc = ERROR_ACCESS_DENIED;
    } else if (byte_locked_elsewhere(fd, open_byte) == create) {
        rc = create ? ERROR_DUPLICATE_NAME : ERROR_SEM_NOT_FOUND;
    } else if (!lock_byte(fd, F_RDLCK, open_byte, false)) {
        rc = ERROR_ACCESS_DENIED;
    }
    lock_byte(fd, F_UNLCK, guard_byte, false);
    if (rc != NO_ERROR) {
        close(fd);
        fd = -1;
    }
    return rc;
}

bool try_take(Semaphore& semaphore) {
    if (semaphore.fd >= 0) {
        if (!lock_byte(semaphore.fd, F_WRLCK, owner_byte, false)) {
            return false;
        }
        std::uint32_t pid = static_cast<std::uint32_t>(getpid());
        if (pwrite(semaphore.fd, &pid, sizeof pid, owner_pid_offset) != sizeof pid) {
            // The owner's id is only informative; the lock is what counts.
        }
    }
    semaphore.owner = gettid();
    semaphore.requests = 1;
    return true;
}

}  // namespace

APIRET DosCreateMutexSem(PCSZ pszName, PHMTX phmtx, ULONG, BOOL fState) {
    if (!phmtx) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string file;
    if (pszName) {
        APIRET rc = file_name_of(pszName, file);
        if (rc != NO_ERROR) {
            return rc;
        }
    }
    std::lock_guard<std::mutex> lock(semaphore_mutex);
    if (find_open(file) != 0) {
        return ERROR_DUPLICATE_NAME;
    }
    Semaphore semaphore;
    semaphore.name = file;
    semaphore.opens = 1;
    if (pszName) {
        APIRET rc = open_file(file, true, semaphore.fd);
        if (rc != NO_ERROR) {
            return rc;
        }
    }
    if (fState) {
        try_take(semaphore);
    }
    HMTX handle = next_semaphore++;
    semaphores[handle] = semaphore;
    *phmtx = handle;
    return NO_ERROR;
}

APIRET DosOpenMutexSem(PCSZ pszName, PHMTX phmtx) {
    if (!phmtx) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(semaphore_mutex);
    if (*phmtx != 0) {
        auto it = semaphores.find(*phmtx);
        if (it == semaphores.end()) {
            return ERROR_INVALID_HANDLE;
        }
        ++it->second.opens;
        return NO_ERROR;
    }
    if (!pszName) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string file;
    APIRET rc = file_name_of(pszName, file);
    if (rc != NO_ERROR) {
        return rc;
    }
    if (HMTX handle = find_open(file)) {
        ++semaphores[handle].opens;
        *phmtx = handle;
        return NO_ERROR;
    }
    Semaphore semaphore;
    semaphore.name = file;
    semaphore.opens = 1;
    rc = open_file(file, false, semaphore.fd);
    if (rc != NO_ERROR) {
        return rc;
    }
    HMTX handle = next_semaphore++;
    semaphores[handle] = semaphore;
    *phmtx = handle;
    return NO_ERROR;
}

APIRET DosQueryMutexSem(HMTX hmtx, PPID ppid, PTID ptid, PULONG pulCount) {
    if (!ppid || !ptid || !pulCount) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(semaphore_mutex);
    auto it = semaphores.find(hmtx);
    if (it == semaphores.end()) {
        return ERROR_INVALID_HANDLE;
    }
    const Semaphore& semaphore = it->second;
    *ppid = 0;
    *ptid = 0;
    *pulCount = 0;
    if (semaphore.owner != 0) {
        *ppid = static_cast<PID>(getpid());
        *ptid = static_cast<TID>(semaphore.owner);
        *pulCount = semaphore.requests;
    } else if (semaphore.fd >= 0 && byte_locked_elsewhere(semaphore.fd, owner_byte)) {
        std::uint32_t pid = 0;
        if (pread(semaphore.fd, &pid, sizeof pid, owner_pid_offset) == sizeof pid) {
            *ppid = pid;
        }
        *pulCount = 1;
    }
    return NO_ERROR;
}

APIRET DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ulTimeout);
    pid_t self = gettid();
    std::unique_lock<std::mutex> lock(semaphore_mutex);
    for (;;) {
        auto it = semaphores.find(hmtx);
        if (it == semaphores.end()) {
            return ERROR_INVALID_HANDLE;
        }
        Semaphore& semaphore = it->second;
        if (semaphore.owner == self) {
            ++semaphore.requests;
            return NO_ERROR;
        }
        if (semaphore.owner == 0 && try_take(semaphore)) {
            return NO_ERROR;
        }
        if (ulTimeout != SEM_INDEFINITE_WAIT && Clock::now() >= deadline) {
            return ERROR_TIMEOUT;
        }
        // A release in this process wakes the wait; one in another process is
        // seen at the next look.
        semaphore_released.wait_for(lock, std::chrono::milliseconds(10));
    }
}

APIRET DosReleaseMutexSem(HMTX hmtx) {
    {
        std::lock_guard<std::mutex> lock(semaphore_mutex);
        auto it = semaphores.find(hmtx);
        if (it == semaphores.end()) {
            return ERROR_INVALID_HANDLE;
        }
        Semaphore& semaphore = it->second;
        if (semaphore.owner != gettid()) {
            return ERROR_NOT_OWNER;
        }
        if (--semaphore.requests > 0) {
            return NO_ERROR;
        }
        semaphore.owner = 0;
        if (semaphore.fd >= 0) {
            lock_byte(semaphore.fd, F_UNLCK, owner_byte, false);
        }
    }
    semaphore_released.notify_all();
    return NO_ERROR;
}

APIRET DosCloseMutexSem(HMTX hmtx) {
    std::lock_guard<std::mutex> lock(semaphore_mutex);
    auto it = semaphores.find(hmtx);
    if (it == semaphores.end()) {
        return ERROR_INVALID_HANDLE;
    }
    Semaphore& semaphore = it->second;
    if (semaphore.opens == 1 && semaphore.owner != 0) {
        return ERROR_SEM_BUSY;
    }
    if (--semaphore.opens > 0) {
        return NO_ERROR;
    }
    // Closing the descriptor drops its locks: the open, and with the last
    // open anywhere the semaphore itself.
    if (semaphore.fd >= 0) {
        close(semaphore.fd);
    }
    semaphores.erase(it);
    return NO_ERROR;
}

APIRET lock_file_for_exclusive_use(const char* host, int& fd) {
    fd = open_private_file(host);
    if (fd < 0) {
        return ERROR_ACCESS_DENIED;
    }
    if (lock_byte(fd, F_WRLCK, open_byte, false)) {
        return NO_ERROR;
    }
    APIRET rc = errno == EAGAIN || errno == EACCES ? ERROR_TIMEOUT : ERROR_ACCESS_DENIED;
    close(fd);
    fd = -1;
    return rc;
}
