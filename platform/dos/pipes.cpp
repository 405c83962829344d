#include "platform/dos/pipes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr HFILE new_handle = 0xFFFFFFFFu;

APIRET error_of_dup(int error) {
    return error == EMFILE ? ERROR_TOO_MANY_OPEN_FILES : ERROR_INVALID_HANDLE;
}

}  // namespace

APIRET DosCreatePipe(PHFILE phfRead, PHFILE phfWrite, ULONG cb) {
    if (!phfRead || !phfWrite) {
        return ERROR_INVALID_PARAMETER;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return errno == EMFILE || errno == ENFILE ? ERROR_TOO_MANY_OPEN_FILES
                                                  : ERROR_NOT_ENOUGH_MEMORY;
    }
    // The kernel rounds up to a page; a failure leaves its default, which is larger.
    fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(cb));
    *phfRead = static_cast<HFILE>(ends[0]);
    *phfWrite = static_cast<HFILE>(ends[1]);
    return NO_ERROR;
}

APIRET DosDupHandle(HFILE hFile, PHFILE phfNew) {
    if (!phfNew) {
        return ERROR_INVALID_PARAMETER;
    }
    int old_fd = static_cast<int>(hFile);
    if (fcntl(old_fd, F_GETFD) < 0) {
        return ERROR_INVALID_HANDLE;
    }
    if (*phfNew == new_handle) {
        // Above the standard handles, so that a closed 0-2 is not taken.
        int fd = fcntl(old_fd, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) {
            return error_of_dup(errno);
        }
        *phfNew = static_cast<HFILE>(fd);
        return NO_ERROR;
    }
    int target = static_cast<int>(*phfNew);
    if (target < 0) {
        return ERROR_INVALID_HANDLE;
    }
    if (target == old_fd) {
        return NO_ERROR;
    }
    // The standard handles are what sessions inherit; every other copy stays private.
    int rc = target <= 2 ? dup2(old_fd, target) : dup3(old_fd, target, O_CLOEXEC);
    return rc < 0 ? error_of_dup(errno) : NO_ERROR;
}

APIRET DosSetFHState(HFILE hFile, ULONG fsState) {
    int fd = static_cast<int>(hFile);
    if (fd <= 2 || fcntl(fd, F_GETFD) < 0) {
        return ERROR_INVALID_HANDLE;
    }
    int flags = (fsState & OPEN_FLAGS_NOINHERIT) ? FD_CLOEXEC : 0;
    return fcntl(fd, F_SETFD, flags) == 0 ? NO_ERROR : ERROR_INVALID_HANDLE;
}
