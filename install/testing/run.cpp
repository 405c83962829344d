/*
 * Runs a child by fork and execve with its input from /dev/null and its two outputs in temporary
 * files, which are read back and deleted once it has ended. Files, unlike pipes, cannot fill up
 * and block a child while the parent only waits.
 */
#include "install/testing/run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

std::string read_and_remove(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path.c_str());
    return text.str();
}

// Inherited entries named in changes are dropped first, then those with a value are added, so no
// name appears twice: {"HOME": "/x", "LANG": ""} replaces HOME and removes LANG.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        if (changes.count(text.substr(0, text.find('='))) == 0) {
            out.push_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (!value.empty()) {
            out.push_back(name + "=" + value);
        }
    }
    return out;
}

// The pointers lead into texts, which must outlive them unchanged; execve needs the closing null.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace

RunResult run_program(const std::vector<std::string>& arguments, const std::string& directory,
                      const std::map<std::string, std::string>& changes) {
    char out_name[] = "/tmp/run-out-XXXXXX";
    char err_name[] = "/tmp/run-err-XXXXXX";
    int out = mkstemp(out_name);
    int err = mkstemp(err_name);
    std::vector<std::string> argument_texts = arguments;
    std::vector<std::string> environment = environment_with(changes);
    std::vector<char*> argv = pointers(argument_texts);
    std::vector<char*> envp = pointers(environment);
    RunResult result;
    pid_t child = fork();
    if (child == 0) {
        int nothing = open("/dev/null", O_RDONLY);
        // The child makes only plain system calls here, since another thread may have held the
        // allocator's lock at the fork. As in a shell, 126 means the set-up failed and 127 that
        // the program could not be started.
        if (chdir(directory.c_str()) != 0 || nothing < 0 || dup2(nothing, 0) < 0 ||
            dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out);
    close(err);
    int status = 0;
    // A failed fork or wait leaves status at -1; a child killed by signal 9 gives 137.
    if (child > 0 && waitpid(child, &status, 0) == child) {
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    result.out = read_and_remove(out_name);
    result.err = read_and_remove(err_name);
    return result;
}

bool host_has(const std::string& program) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        if (access((dir + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}
