#include "platform/dos/programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/errors.h"

extern char** environ;

namespace {

struct Pipe {
    int read_end = -1;
    int write_end = -1;
};

bool open_pipe(Pipe& p) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    p = Pipe{ends[0], ends[1]};
    return true;
}

void close_end(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Writes input and reads both outputs at once, so that a program that
// writes much before it has read everything never waits on a full pipe.
void exchange(int to_child, int from_output, int from_errors, const std::string& input,
              ProgramRun& run) {
    size_t written = 0;
    if (input.empty()) {
        close_end(to_child);
    } else {
        fcntl(to_child, F_SETFL, O_NONBLOCK);
    }
    char buffer[65536];
    while (from_output >= 0 || from_errors >= 0) {
        pollfd watched[3] = {
            {from_output, POLLIN, 0}, {from_errors, POLLIN, 0}, {to_child, POLLOUT, 0}};
        if (poll(watched, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (to_child >= 0 && (watched[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(to_child, input.data() + written, input.size() - written);
            if (n > 0) {
                written += static_cast<size_t>(n);
            }
            if ((n < 0 && errno != EAGAIN) || written == input.size()) {
                close_end(to_child);
            }
        }
        int* ends[2] = {&from_output, &from_errors};
        std::string* texts[2] = {&run.output, &run.errors};
        for (int i = 0; i < 2; ++i) {
            if (*ends[i] >= 0 && (watched[i].revents & (POLLIN | POLLERR | POLLHUP))) {
                ssize_t n = read(*ends[i], buffer, sizeof buffer);
                if (n > 0) {
                    texts[i]->append(buffer, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    close_end(*ends[i]);
                }
            }
        }
    }
    // A failed poll leaves ends open: closed, the program cannot wait on a
    // full pipe that nobody reads while its end is waited for.
    close_end(to_child);
    close_end(from_output);
    close_end(from_errors);
}

}  // namespace

APIRET run_program(const std::vector<std::string>& arguments, const std::string& input,
                   ProgramRun& run) {
    run = ProgramRun{};
    if (arguments.empty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    std::vector<char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    Pipe in, out, err;
    if (!open_pipe(in) || !open_pipe(out) || !open_pipe(err)) {
        for (Pipe* p : {&in, &out, &err}) {
            close_end(p->read_end);
            close_end(p->write_end);
        }
        return ERROR_INVALID_FUNCTION;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read_end, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write_end, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write_end, 2);
    // The program starts with no signal blocked, whatever its caller blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigmask(&attributes, &none);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close_end(in.read_end);
    close_end(out.write_end);
    close_end(err.write_end);
    if (error != 0) {
        close_end(in.write_end);
        close_end(out.read_end);
        close_end(err.read_end);
        return error == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_FUNCTION;
    }
    // A program that ends before it has read its input must not end us.
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    exchange(in.write_end, out.read_end, err.read_end, input, run);
    sigaction(SIGPIPE, &saved, nullptr);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return NO_ERROR;
}
