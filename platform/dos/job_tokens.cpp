#include "platform/dos/job_tokens.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/dos/errors.h"

namespace {

// Opens path as a FIFO or pipe of this program's own, non-blocking, so that
// no read of it waits and nothing another program sets on its own opening
// reaches this one; -1 when path is neither.
int open_own_description(const char* path, int extra_flags) {
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | extra_flags);
    struct stat status;
    if (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
}

// A descriptor number of a "R,W" text, or -1.
int descriptor_number(std::string_view text) {
    if (text.empty() || text.size() > 9) {
        return -1;
    }
    int number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        number = number * 10 + (c - '0');
    }
    return number;
}

}  // namespace

std::string job_server_auth(const char* makeflags) {
    std::string_view text = makeflags != nullptr ? makeflags : "";
    std::string auth;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        std::string_view word = text.substr(at, end == std::string_view::npos ? end : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        for (std::string_view name : {"--jobserver-auth=", "--jobserver-fds="}) {
            if (word.substr(0, name.size()) == name) {
                auth = std::string(word.substr(name.size()));
            }
        }
    }
    return auth;
}

APIRET open_job_server(const std::string& auth, JobTokens& tokens) {
    tokens = JobTokens{};
    constexpr std::string_view fifo_prefix = "fifo:";
    if (auth.compare(0, fifo_prefix.size(), fifo_prefix) == 0) {
        tokens.fd = open_own_description(auth.c_str() + fifo_prefix.size(), 0);
    } else {
        size_t comma = auth.find(',');
        int read_end = comma == std::string::npos ? -1 : descriptor_number(auth.substr(0, comma));
        int write_end = comma == std::string::npos ? -1 : descriptor_number(auth.substr(comma + 1));
        // Both ends must be open here, or the numbers are some other file's.
        if (read_end >= 0 && write_end >= 0 && fcntl(read_end, F_GETFD) >= 0 &&
            fcntl(write_end, F_GETFD) >= 0) {
            std::string path = "/proc/self/fd/" + std::to_string(read_end);
            tokens.fd = open_own_description(path.c_str(), 0);
        }
    }
    if (tokens.fd < 0) {
        return ERROR_FILE_NOT_FOUND;
    }
    tokens.auth = auth;
    return NO_ERROR;
}

APIRET serve_job_tokens(const std::string& host, ULONG tokens, bool descriptor_form,
                        JobTokens& served) {
    served = JobTokens{};
    struct stat status;
    if (lstat(host.c_str(), &status) == 0 &&
        (!S_ISFIFO(status.st_mode) || status.st_uid != geteuid() || unlink(host.c_str()) != 0)) {
        return ERROR_ACCESS_DENIED;
    }
    if (mkfifo(host.c_str(), S_IRUSR | S_IWUSR) != 0) {
        return ERROR_ACCESS_DENIED;
    }
    served.fifo = host;
    served.fd = open_own_description(host.c_str(), O_NOFOLLOW);
    if (served.fd < 0 || fchmod(served.fd, S_IRUSR | S_IWUSR) != 0) {
        close_job_tokens(served);
        return ERROR_ACCESS_DENIED;
    }
    // The pipe holds far more than a build's slots: these writes never wait.
    std::string bytes(tokens, '+');
    if (!bytes.empty() &&
        write(served.fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        close_job_tokens(served);
        return ERROR_ACCESS_DENIED;
    }
    served.auth = "fifo:" + host;
    if (descriptor_form) {
        // A description apart from this program's, which children may set
        // to wait as they like.
        served.shared_fd = open(host.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (served.shared_fd < 0) {
            close_job_tokens(served);
            return ERROR_ACCESS_DENIED;
        }
        served.auth = std::to_string(served.shared_fd) + "," + std::to_string(served.shared_fd);
    }
    return NO_ERROR;
}

bool take_job_token(JobTokens& tokens) {
    char token = 0;
    ssize_t got = tokens.fd >= 0 ? read(tokens.fd, &token, 1) : -1;
    if (got != 1) {
        return false;
    }
    tokens.held.push_back(token);
    return true;
}

void give_back_job_token(JobTokens& tokens) {
    if (tokens.held.empty()) {
        return;
    }
    char token = tokens.held.back();
    ssize_t put = 0;
    do {
        put = write(tokens.fd, &token, 1);
    } while (put < 0 && errno == EINTR);
    tokens.held.pop_back();
}

void close_job_tokens(JobTokens& tokens) {
    while (!tokens.held.empty()) {
        give_back_job_token(tokens);
    }
    for (int fd : {tokens.fd, tokens.shared_fd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (!tokens.fifo.empty()) {
        unlink(tokens.fifo.c_str());
    }
    tokens = JobTokens{};
}

std::string makeflags_for_job_server(const char* inherited, ULONG jobs, const JobTokens& served) {
    std::string_view text = inherited != nullptr ? inherited : "";
    size_t variables = text.substr(0, 3) == "-- " ? 0 : text.find(" -- ");
    std::string_view options = text.substr(0, variables);
    std::string flags;
    size_t at = 0;
    while (at < options.size()) {
        size_t end = options.find(' ', at);
        std::string_view word = options.substr(at, end == std::string_view::npos ? end : end - at);
        at = end == std::string_view::npos ? options.size() : end + 1;
        bool job_option = word.substr(0, 2) == "-j" || word.substr(0, 12) == "--jobserver-";
        if (!word.empty() && !job_option) {
            flags.append(word).push_back(' ');
        }
    }
    flags += "-j" + std::to_string(jobs) + " --jobserver-auth=" + served.auth;
    if (variables != std::string_view::npos) {
        flags.append(" ").append(text.substr(variables == 0 ? 0 : variables + 1));
    }
    return flags;
}
