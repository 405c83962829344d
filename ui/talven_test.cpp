// End to end: the real talven binary without a display, as an unattended
// build runs it (on Qt's minimal platform, its window never shown).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sanitizer.h"
#include "talven_version.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
    bool finished = true;  // false: killed after the test's time limit
};

// Waits for child to end, at most seconds; one that is still running then is
// killed. True when it ended by itself.
bool ends_within(pid_t child, int seconds, int& status) {
    for (int i = 0; i < seconds * 100; ++i) {
        if (waitpid(child, &status, WNOHANG) == child) {
            return true;
        }
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lines end with CR LF in a makefile.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// What output delivers until text has arrived (or the output has ended).
std::string read_until(int output, const std::string& text) {
    std::string got;
    char c = 0;
    while (got.find(text) == std::string::npos && read(output, &c, 1) == 1) {
        got += c;
    }
    return got;
}

// What output delivers until every writer has closed it.
std::string read_to_end(int output) {
    std::string got;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(output, buffer, sizeof buffer)) > 0) {
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

class Unattended : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ui-talven-XXXXXX";
        directory = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(directory); }

    // Set in the program's environment after the settings of a run without a
    // display.
    std::vector<std::pair<std::string, std::string>> environment;
    // A signal that is already pending, blocked, when the program starts.
    int pending_signal = 0;
    // How long run() lets the program run before it kills it.
    int time_limit = 120;
    // The program's address-space limit (RLIMIT_AS) in bytes; 0: the test's own.
    rlim_t address_limit = 0;
    // The open-file limit the program starts with (soft, hard); 0: as it is.
    rlim_t open_files_soft = 0;
    rlim_t open_files_hard = 0;

    void write(const std::string& name, const std::string& text) const {
        std::ofstream(directory / name, std::ios::binary) << text;
    }

    // Runs program in the temporary directory with no display (unless
    // display names one), its standard output and error in files.
    RunResult run(const std::vector<std::string>& arguments,
                  const std::string& program = TALVEN_PROGRAM, bool with_help = true,
                  const char* display = nullptr) const {
        fs::path out = directory / "stdout.txt", err = directory / "stderr.txt";
        pid_t child = fork();
        if (child == 0) {
            exec_program(arguments, program, with_help,
                         open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), display);
        }
        RunResult result;
        int status = 0;
        result.finished = ends_within(child, time_limit, status);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = read_all(out);
        result.err = read_all(err);
        return result;
    }

    // A copy of the program alone in bin/ of the temporary directory, for a
    // run that finds nothing beside it; returns the copy's path.
    fs::path copy_program_alone() const {
        fs::create_directory(directory / "bin");
        const fs::path copy = directory / "bin" / "talven";
        fs::copy_file(TALVEN_PROGRAM, copy);
        fs::permissions(copy, fs::perms::owner_all);
        return copy;
    }

    // Starts talven as run() does, its standard output into a pipe whose read
    // end goes to output.
    pid_t start(const std::vector<std::string>& arguments, int& output) const {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            exec_program(arguments, TALVEN_PROGRAM, true, fds[1]);
        }
        close(fds[1]);
        output = fds[0];
        return child;
    }

    // In a child: the environment of an unattended run in the temporary
    // directory (with display as DISPLAY when given), standard output to
    // out, standard error into stderr.txt.
    [[noreturn]] void exec_program(const std::vector<std::string>& arguments,
                                   const std::string& program, bool with_help, int out,
                                   const char* display = nullptr) const {
        if (chdir(directory.c_str()) != 0) {
            _exit(120);
        }
        if (display != nullptr) {
            setenv("DISPLAY", display, 1);
        } else {
            unsetenv("DISPLAY");
        }
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        unsetenv("TALVEN_LOG");
        unsetenv("OS2DRIVES");
        setenv("TMP", directory.c_str(), 1);
        // The instance lock lives under the runtime directory: a private
        // one keeps tests that run at the same time from locking each other out.
        setenv("XDG_RUNTIME_DIR", directory.c_str(), 1);
        setenv("USER_INI", (directory / "user.ini").c_str(), 1);
        setenv("COMSPEC", TALVEN_CMD, 1);
        for (const auto& [name, value] : environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        if (with_help) {
            setenv("HELP", TALVEN_SOURCE_DIR "/dist", 1);
        } else {
            unsetenv("HELP");
        }
        int e = open((directory / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null = open("/dev/null", O_RDONLY);
        dup2(out, 1);
        dup2(e, 2);
        dup2(null, 0);
        std::vector<std::string> storage = {program};
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : storage) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (address_limit != 0) {
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = address_limit;
            setrlimit(RLIMIT_AS, &limit);
        }
        if (open_files_soft != 0) {
            struct rlimit limit = {open_files_soft, open_files_hard};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                _exit(122);
            }
        }
        if (pending_signal != 0) {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, pending_signal);
            sigprocmask(SIG_BLOCK, &set, nullptr);
            raise(pending_signal);
        }
        execv(program.c_str(), argv.data());
        _exit(121);
    }

    // The shipped example project, in the temporary directory.
    void copy_example() const {
        const fs::path dist = TALVEN_SOURCE_DIR "/dist";
        fs::copy_file(dist / "makefile", directory / "makefile");
        fs::copy_file(dist / "make.inc", directory / "make.inc");
        fs::create_directory(directory / "example");
        for (const char* name : {"main.c", "greet.c", "greet.h"}) {
            fs::copy_file(dist / "example" / name, directory / "example" / name);
        }
    }

    fs::path directory;
};

// Every one of texts stands somewhere in output.
void expect_each_in(const std::vector<std::string>& texts, const std::string& output) {
    for (const std::string& text : texts) {
        EXPECT_NE(output.find(text), std::string::npos) << "missing " << text << " in\n" << output;
    }
}

struct RunCase {
    const char* what;
    const char* makefile;  // written as build.mak unless null
    std::vector<std::string> arguments;
    int status;  // -1: any non-zero status
    std::vector<std::string> in_out;
    std::vector<std::string> in_err;
};

const RunCase run_cases[] = {
    {"a build that succeeds",
     "A forced rule whose command prints one line.\n"
     "^make(out.txt, echo hello from the build\n, 1) { }\n",
     {"-X", "build.mak"},
     0,
     {"Opening -> build.mak\n", "START ***** -> DuviReve ** MAKE UPDATE **\n",
      "Make        -> out.txt      ...make\n", "hello from the build", "END *****   -> exit(0)\n"},
     {}},
    {"make all builds a rule that is up to date",
     "^make(build.mak, echo rebuilt\n, 0) { build.mak; }\n",
     {"-A", "-X", "build.mak"},
     0,
     {"START ***** -> DuviReve ** MAKE ALL **\n", "Make        -> build.mak      ...make\n",
      "rebuilt"},
     {}},
    {"the build's commands see the platform that draws",
     "^make(out.txt, echo [%QT_QPA_PLATFORM%]\n, 1) { }\n",
     {"-X", "build.mak"},
     0,
     {"[offscreen]"},
     {}},
    {"a command that fails",
     "^make(out.txt, exit 3\n, 1) { }\n",
     {"-X", "build.mak"},
     3,
     {"END *****   -> exit(3)"},
     {}},
    {"an action written over two lines runs both",
     "^actions { two = ls $*.mak\n    echo second line; }\n^make(build.mak, $two\n, 1) { }\n",
     {"-X", "build.mak"},
     0,
     {"\nbuild.mak\n", "\nsecond line\n", "END *****   -> exit(0)"},
     {}},
    {"a makefile that cannot be opened",
     nullptr,
     {"-X", "missing.mak"},
     -1,
     {},
     {"missing.mak: Error 21 Cannot open File\n"}},
    {"a STOP in the walk",
     "^make(prog, cc -o prog main.c\n, 0) { main.c; }\n",
     {"-X", "build.mak"},
     -1,
     {"STOP - "},
     {}},
    {"-E says why each rule is made",
     "^make(out.txt, echo made\n, 1) { }\n",
     {"-E", "-T", "-X", "build.mak"},
     0,
     {"Make        -> out.txt      ...make\n      ...because the rule is forced\n"},
     {}},
    {"test make lists the commands",
     "^vars { CC = cc; }\n^actions { compile = $CC -c a.c; }\n^make(a.o, $compile\n, 1) { }\n",
     {"-T", "-X", "build.mak"},
     0,
     {"START ***** -> DuviReve ** Test ->MAKE NONE **\n", "cc -c a.c\n"},
     {}},
};

TEST_F(Unattended, RunsTheMakeAndEndsWithItsStatus) {
    for (const RunCase& c : run_cases) {
        SCOPED_TRACE(c.what);
        if (c.makefile) {
            write("build.mak", crlf(c.makefile));
        }
        RunResult r = run(c.arguments);
        if (c.status < 0) {
            EXPECT_NE(r.status, 0) << r.out << r.err;
        } else {
            EXPECT_EQ(r.status, c.status) << r.out << r.err;
        }
        expect_each_in(c.in_out, r.out);
        expect_each_in(c.in_err, r.err);
        fs::remove(directory / "build.mak");
    }
}

// -Q answers on standard output alone, one full path a line, sorted, and
// never shows the window: a display that cannot be reached changes nothing.
TEST_F(Unattended, QueryPrintsTheDependentsAndNothingElse) {
    std::string here = "C:" + directory.string();
    std::replace(here.begin(), here.end(), '/', '\\');
    write("build.mak", crlf("^make(b.o, cc -c b.c\n, 0) { b.c; common.h; }\n"
                            "^make(a.o, cc -c a.c\n, 0) { a.c; common.h; }\n"
                            "^make(app, cc a.o b.o\n, 0) { a.o; b.o; }\n"));
    write("stop.mak", crlf("^projectroot(PROJ);\n^make(a.o, cc\n, 0) { a.c; }\n"));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string in_err;
    };
    const Case cases[] = {
        {{"-Qcommon.h", "build.mak"},
         0,
         here + "\\a.o\n" + here + "\\b.o\n",
         "Seeking for " + here + "\\common.h \n"},
        {{"/qCOMMON.H", "-X", "build.mak"}, 0, here + "\\a.o\n" + here + "\\b.o\n", ""},
        {{"-Q" + here + "\\A.O", "build.mak"}, 0, here + "\\app\n", ""},
        // Other spellings of the same file: '/', "." and a host path.
        {{"-Q./common.h", "build.mak"}, 0, here + "\\a.o\n" + here + "\\b.o\n", ""},
        {{"-Q" + directory.string() + "/sub/../common.h", "build.mak"},
         0,
         here + "\\a.o\n" + here + "\\b.o\n",
         ""},
        {{"-Qnone.c", "build.mak"}, 0, "", "Seeking for "},
        {{"-Q..", "build.mak"}, 1, "", "STOP - ..-> File Name Error"},
        {{"-Qa.c", "stop.mak"}, 1, "", "STOP - projectroot-> PROJ must be a full path"},
        {{"-Qa.c", "missing.mak"}, 1, "", "missing.mak: Error 21 Cannot open File\n"},
        {{"-Qa.c"}, 1, "", "-Q needs a makefile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        RunResult r = run(c.arguments, TALVEN_PROGRAM, true, ":987");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.in_err), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("START *****"), std::string::npos) << "a query runs no make";
    }
}

// --compdb prints the example's compile commands as Make All writes them
// (the include file's flags first), runs nothing and shows no window; clangd
// reads the database and compiles main.c with it where clangd is installed.
TEST_F(Unattended, CompdbPrintsTheExampleCompileCommandsAndBuildsNothing) {
    copy_example();
    RunResult r = run({"--compdb", "-Imake.inc", "makefile"}, TALVEN_PROGRAM, true, ":987");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string example = (directory / "example").string();
    auto entry = [&example](const std::string& name, bool last) {
        return "  {\n    \"directory\": \"" + example + "\",\n    \"file\": \"" + example + "/" +
               name +
               ".c\",\n    \"arguments\": [\"cc\", \"-Wall\", \"-Wextra\", \"-Wpedantic\", " +
               "\"-std=c99\", \"-O2\", \"-DNDEBUG\", \"-c\", \"" + name +
               ".c\"],\n    \"output\": \"" + example + "/" + name + ".o\"\n  }" +
               (last ? "\n" : ",\n");
    };
    EXPECT_EQ(r.out, "[\n" + entry("main", false) + entry("greet", true) + "]\n");
    EXPECT_NE(r.err.find("Make        -> greeter      ...make\n"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(directory / "example" / "main.o"));
    EXPECT_FALSE(fs::exists(directory / "TLVN~~~~.CMD"));

    if (std::system("command -v clangd >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "clangd is not installed: the database was not given to it";
    }
    write("example/compile_commands.json", r.out);
    std::string check = "cd '" + example + "' && clangd --check=main.c > '" +
                        (directory / "clangd.txt").string() + "' 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << read_all(directory / "clangd.txt");
    std::string log = read_all(directory / "clangd.txt");
    EXPECT_NE(log.find("Compile command from CDB is: "), std::string::npos) << log;
    EXPECT_NE(log.find("-std=c99"), std::string::npos) << log;
    EXPECT_NE(log.find("All checks completed, 0 errors"), std::string::npos) << log;
}

TEST_F(Unattended, CompdbEndsWith1WhenTheMakefileDoesNotLoadOrTheWalkStops) {
    write("stop.mak", crlf("^make(a.o, $none\n, 0) { a.c; }\n"));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string in_err;
    };
    const Case cases[] = {
        {{"--compdb", "stop.mak"}, 1, "STOP - Variable not found"},
        {{"--compdb", "missing.mak"}, 1, "missing.mak: Error 21 Cannot open File\n"},
        {{"--compdb"}, 1, "--compdb needs a makefile"},
        {{"--compdb", "-Qa.c", "stop.mak"}, 2, "-Q and --compdb ask for two answers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        RunResult r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.in_err), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << r.err;
    }
}

// --graph prints the digraph alone on standard output, builds nothing and
// never shows the window; the make's lines and a STOP go to standard error.
TEST_F(Unattended, GraphPrintsTheDigraphAndBuildsNothing) {
    write("build.mak", crlf("^make(a.o, touch a.o\n, 0) { a.c; }\n"
                            "^make(app, touch app\n, 1) { a.o; }\n"));
    write("a.c", "");
    write("stop.mak", crlf("^make(a.o, cc\n, 0) { none.c; }\n"));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out_begins;
        std::string in_err;
    };
    const Case cases[] = {
        {{"--graph", "build.mak"}, 0, "digraph rules {\n", "Make        -> app      ...make\n"},
        {{"-X", "--graph", "-A", "build.mak"}, 0, "digraph rules {\n", ""},
        {{"--graph", "stop.mak"}, 1, "", "none.c-> File Not Found"},
        {{"--graph", "missing.mak"}, 1, "", "missing.mak: Error 21 Cannot open File\n"},
        {{"--graph"}, 1, "", "--graph needs a makefile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
        RunResult r = run(c.arguments, TALVEN_PROGRAM, true, ":987");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out.substr(0, c.out_begins.size()), c.out_begins) << r.out;
        if (c.out_begins.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_NE(r.out.find(" -> "), std::string::npos) << r.out;
            EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n") << r.out;
        }
        EXPECT_NE(r.err.find(c.in_err), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("START *****"), std::string::npos) << "--graph runs no make";
        EXPECT_FALSE(fs::exists(directory / "a.o"));
        EXPECT_FALSE(fs::exists(directory / "app"));
    }
    RunResult unknown = run({"--graph", "build.mak"});
    EXPECT_EQ(unknown.err.find("unknown"), std::string::npos) << unknown.err;
}

TEST_F(Unattended, HelpAndVersionPrintAndEndAtOnce) {
    RunResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* text :
         {"usage: talven [-A] [-E] [-Iname] [-J[n]] [-k] [-l[n]] [-R] [-S] [-T] "
          "[-W] [-X] [--trace file] [--] [makefile]\n",
          "  -W ", "  -X ", "  -E ", "  -J[n] ", "  --compdb ", "  --graph ", "  --trace file ",
          "  OS2DRIVES ", "  TMP ", "  COMSPEC ", "  USER_INI ", "  HELP ", "Exit status: 0;"}) {
        EXPECT_NE(help.out.find(text), std::string::npos) << "missing " << text << " in\n"
                                                          << help.out;
    }
    RunResult version = run({"-X", "--version", "build.mak"});
    EXPECT_EQ(version.status, 0);
    // The package's version on the first line, as scripts read it.
    EXPECT_EQ(version.out,
              std::string("talven ") + talven_version +
                  "\nR1.00.22.B.5F\nCopyright (c) 2026 The Talven authors; MIT License\n");
    EXPECT_EQ(version.err, "");
}

// Without a display nobody could give a command: every run ends once its
// start action has, with the build's code as -X ends; a run with nothing to
// do says so with the usage and exits 2. -h is --help.
TEST_F(Unattended, EveryRunEndsOnceItsStartActionHas) {
    write("build.mak", crlf("^make(out.txt, echo made\n, 1) { }\n"));
    write("fail.mak", crlf("^make(out.txt, exit 3\n, 1) { }\n"));
    write("stop.mak", crlf("^make(prog, cc -o prog main.c\n, 0) { main.c; }\n"));
    write("keep.mak", crlf("^make(one.txt, exit 3\n, 1) { }\n^make(two.txt, echo two\n, 1) { }\n"));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> in_out;
        std::vector<std::string> in_err;
        std::vector<std::string> not_in_out = {};
    };
    const std::string usage =
        "usage: talven [-A] [-E] [-Iname] [-J[n]] [-k] [-l[n]] [-R] [-S] [-T] [-W] [-X] "
        "[--trace file] [--]";
    const Case cases[] = {
        {{"build.mak"}, 0, {"Opening -> build.mak\n"}, {}, {"START *****"}},
        {{"-R", "build.mak"}, 0, {"\nmade\n", "END *****   -> exit(0)\n"}, {}},
        {{"-R", "fail.mak"}, 3, {"END *****   -> exit(3)\n"}, {}},
        {{"-R", "keep.mak"}, 3, {}, {}, {"\ntwo\n"}},
        {{"-k", "-R", "keep.mak"},
         3,
         {"\ntwo\n", "Failed      -> one.txt\nEND *****   -> exit(3)\n"},
         {}},
        {{"-T", "-R", "build.mak"}, 0, {"echo made\n"}, {}},
        {{"-R", "stop.mak"}, 1, {"STOP - "}, {}},
        {{"missing.mak"}, 1, {}, {"missing.mak: Error 21 Cannot open File\n"}},
        {{}, 2, {}, {"talven: nothing to do: no makefile is named\n" + usage}},
        {{"-T", "-Imake.inc"}, 2, {}, {usage}},
        {{"-X", "--"}, 2, {}, {usage}},
        {{"-h"}, 0, {usage}, {}},
        {{"/H", "build.mak"}, 0, {usage}, {}, {"Opening"}},
    };
    time_limit = 30;
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& argument : c.arguments) {
            what += argument + " ";
        }
        SCOPED_TRACE(what);
        RunResult r = run(c.arguments);
        EXPECT_TRUE(r.finished) << "the run did not end by itself\n" << r.out << r.err;
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        expect_each_in(c.in_out, r.out);
        expect_each_in(c.in_err, r.err);
        for (const std::string& text : c.not_in_out) {
            EXPECT_EQ(r.out.find(text), std::string::npos) << text << " in\n" << r.out;
        }
    }
}

// A makefile named by its host path is the makefile when the file exists,
// whatever option letter follows its "/" (/tmp/... here, the test's
// directory); after "--" any argument is a name. A host path that names no
// file still reads as an option, and the run says so.
TEST_F(Unattended, AHostPathOrANameAfterTheOptionsEndIsTheMakefile) {
    ASSERT_EQ(directory.string().rfind("/tmp/", 0), 0u);
    write("build.mak", crlf("^make(out.txt, echo made from the path\n, 1) { }\n"));
    write("-R.mak", crlf("^make(out.txt, echo made from the dash name\n, 1) { }\n"));
    const std::string host = (directory / "build.mak").string();
    const std::string missing = (directory / "missing.mak").string();
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string in_out;
        std::string in_err;
    };
    const Case cases[] = {
        {{"-X", host}, 0, "\nmade from the path\n", ""},
        {{"/x", "--", host}, 0, "\nmade from the path\n", ""},
        {{"-X", "--", "-R.mak"}, 0, "\nmade from the dash name\n", ""},
        {{"-X", "build.mak", "--"}, 0, "\nmade from the path\n", ""},
        {{"-X", missing},
         2,
         "",
         "talven: " + missing +
             " is no file, so it reads as the option /t (after -- it would be "
             "the makefile)\n"},
        {{"-X", "--", missing}, 1, "", missing + ": Error 21 Cannot open File\n"},
    };
    time_limit = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        RunResult r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.in_out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.in_err), std::string::npos) << r.err;
    }
}

// A writer that opens without waiting finds no reader (ENXIO) until talven
// has the FIFO open; the descriptor, or -1 after seconds without a reader.
int open_writer_when_read(const fs::path& fifo, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, 0);
            return fd;
        }
        usleep(10000);
    }
    return -1;
}

// A FIFO makefile whose writer comes only after talven opened it: talven
// waits for the writer and makes what it writes, where it used to read an
// empty makefile. While it waits, SIGTERM ends it.
TEST_F(Unattended, AFifoMakefileWaitsForItsWriter) {
    const fs::path fifo = directory / "fifo.mak";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int output = -1;
    pid_t talven = start({"-X", "fifo.mak"}, output);
    int writer = open_writer_when_read(fifo, 20);
    ASSERT_GE(writer, 0) << "talven never opened the FIFO, or left it at once";
    const std::string text = crlf("^make(out.txt, echo made from the fifo\n, 1) { }\n");
    EXPECT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(writer);
    std::string out = read_to_end(output);
    close(output);
    int status = 0;
    ASSERT_TRUE(ends_within(talven, 30, status)) << out;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << out;
    EXPECT_NE(out.find("\nmade from the fifo\n"), std::string::npos) << out;

    talven = start({"-X", "fifo.mak"}, output);
    writer = open_writer_when_read(fifo, 20);
    ASSERT_GE(writer, 0);
    kill(talven, SIGTERM);
    EXPECT_TRUE(ends_within(talven, 30, status)) << "SIGTERM did not end the wait";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    close(writer);
    close(output);
}

// An unknown option is named on standard error and otherwise taken as before:
// here it only marks that a makefile is named, which is the last argument.
TEST_F(Unattended, AnUnknownOptionIsNamedAndTheRunGoesOn) {
    write("build.mak", crlf("^make(out.txt, echo built anyway\n, 1) { }\n"));
    RunResult r = run({"-Z", "--quiet", "-X", "build.mak"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("talven: unknown option -Z (talven --help lists the options)\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("talven: unknown option --quiet "), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("built anyway"), std::string::npos) << r.out;
}

TEST_F(Unattended, TestMakeWritesNoCommandFile) {
    write("build.mak", crlf("^make(a.o, cc -c a.c\n, 1) { }\n"));
    RunResult r = run({"-T", "-X", "build.mak"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists(directory / "TLVN~~~~.CMD"));
}

TEST_F(Unattended, TheExampleProjectBuildsAndRuns) {
    copy_example();
    RunResult r = run({"-X", "-Imake.inc", "makefile"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Create Menu -> Build options\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Hello, Talven."), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(directory / "example" / "greeter"));
}

// The compile of greet.c fails after a good build: the build ends there with
// the compiler's code, and neither the link with the old greet.o nor the old
// program runs.
TEST_F(Unattended, AFailedCompileEndsTheBuildWithItsCode) {
    copy_example();
    ASSERT_EQ(run({"-X", "makefile"}).status, 0);
    const fs::path greet = directory / "example" / "greet.c";
    std::ofstream(greet, std::ios::binary) << "this is not C\n";
    struct timeval later[2] = {{std::time(nullptr) + 10, 0}, {std::time(nullptr) + 10, 0}};
    ASSERT_EQ(utimes(greet.c_str(), later), 0);
    RunResult r = run({"-X", "makefile"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("END *****   -> exit(1)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("-o greeter"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Hello, Talven."), std::string::npos) << r.out;
}

// The same two builds as parallel jobs: the example builds and runs, and a
// failed compile ends the build with the compiler's code and no link.
TEST_F(Unattended, WithJobsTheExampleBuildsAndAFailedCompileEndsIt) {
    copy_example();
    RunResult built = run({"-X", "-J4", "-Imake.inc", "makefile"});
    EXPECT_EQ(built.status, 0) << built.out << built.err;
    EXPECT_NE(built.out.find("Hello, Talven."), std::string::npos) << built.out;
    EXPECT_TRUE(fs::exists(directory / "example" / "greeter"));
    const fs::path greet = directory / "example" / "greet.c";
    std::ofstream(greet, std::ios::binary) << "this is not C\n";
    struct timeval later[2] = {{std::time(nullptr) + 10, 0}, {std::time(nullptr) + 10, 0}};
    ASSERT_EQ(utimes(greet.c_str(), later), 0);
    RunResult failed = run({"-X", "-J", "makefile"});
    EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
    EXPECT_NE(failed.out.find("END *****   -> exit(1)"), std::string::npos) << failed.out;
    EXPECT_EQ(failed.out.find("-o greeter"), std::string::npos) << failed.out;
}

// The events of a trace file as a JSON reader takes them: a line for each,
// in the order of the names (name, category, phase, process, exit code,
// whether its start is not negative and it lasts at least least_us), then
// the lanes used; or what the reader said of the file.
std::string trace_events(const fs::path& directory, const std::string& least_us) {
    std::ofstream(directory / "events.py", std::ios::binary)
        << "import json, sys\n"
           "events = json.load(open(sys.argv[1]))['traceEvents']\n"
           "for e in sorted(events, key=lambda e: e['name']):\n"
           "    print(e['name'], e['cat'], e['ph'], e['pid'], e['args']['exit'],\n"
           "          e['ts'] >= 0, e['dur'] >= " +
               least_us +
               ")\n"
               "print('lanes', *sorted({e['tid'] for e in events}))\n";
    std::string read = "python3 '" + (directory / "events.py").string() + "' '" +
                       (directory / "trace.json").string() + "' > '" +
                       (directory / "events.txt").string() + "' 2>&1";
    std::string said = std::system(read.c_str()) == 0 ? "" : "the reader failed:\n";
    return said + read_all(directory / "events.txt");
}

// --trace writes each job of a build as a complete trace event that a JSON
// reader takes: with -J2 and -k every job on one of the two lanes with its
// own exit code, the failing one's too; a serial build one event per rule
// it reached, all on lane 0. The longest job lasts at least its sleep.
TEST_F(Unattended, TraceWritesOneCompleteEventPerJob) {
    write("build.mak", crlf("^make(a, sleep 0.3\ntouch a\n, 0) { s; }\n"
                            "^make(b, exit 3\n, 0) { s; }\n"
                            "^make(c, sleep 0.1\ntouch c\n, 0) { s; }\n"
                            "^make(d, touch d\n, 0) { s; }\n"));
    struct Case {
        std::vector<std::string> options;
        std::string events;
    };
    const Case cases[] = {
        {{"-J2", "-k"},
         "a job X 1 0 True True\nb job X 1 3 True True\nc job X 1 0 True True\n"
         "d job X 1 0 True True\nlanes 0 1\n"},
        {{}, "a job X 1 0 True True\nb job X 1 3 True True\nlanes 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "serial" : c.options[0]);
        for (const char* built : {"a", "c", "d", "trace.json"}) {
            fs::remove(directory / built);
        }
        write("s", "");
        std::vector<std::string> arguments = {"-X", "--trace", "trace.json"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back("build.mak");
        RunResult r = run(arguments);
        EXPECT_EQ(r.status, 3) << r.out << r.err;
        size_t jobs = c.options.empty() ? 2 : 4;
        const std::string said = "END *****   -> exit(3)\nTrace       -> " + std::to_string(jobs) +
                                 " jobs written to " + (directory / "trace.json").string() + "\n";
        EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
        EXPECT_EQ(trace_events(directory, "(300000 if e['name'] == 'a' else 0)"), c.events)
            << read_all(directory / "trace.json");
    }
}

// A build stopped as ESC stops it (here by SIGTERM) still writes its trace,
// with the stopped job's code, before the program ends.
TEST_F(Unattended, AStoppedBuildStillWritesItsTrace) {
    // A job's output is shown only when it ends: its start is told by a file.
    write("build.mak", crlf("^make(slow, touch started\nsleep 3\n, 0) { s; }\n"));
    const std::vector<std::string> option_sets[] = {{"-J2"}, {}};
    for (const std::vector<std::string>& options : option_sets) {
        SCOPED_TRACE(options.empty() ? "serial" : options[0]);
        fs::remove(directory / "trace.json");
        fs::remove(directory / "started");
        write("s", "");
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"-X", "--trace", "trace.json", "build.mak"});
        int output = -1;
        pid_t talven = start(arguments, output);
        for (int i = 0; i < 1000 && !fs::exists(directory / "started"); ++i) {
            usleep(10000);
        }
        kill(talven, SIGTERM);
        std::string out = read_to_end(output);
        close(output);
        int status = 0;
        ASSERT_EQ(waitpid(talven, &status, 0), talven);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
        EXPECT_NE(out.find("END *****   -> exit(143)\nTrace       -> 1 job written to "),
                  std::string::npos)
            << out;
        EXPECT_EQ(trace_events(directory, "0"), "slow job X 1 143 True True\nlanes 0\n")
            << read_all(directory / "trace.json");
    }
}

// A trace file that cannot be written is said in a status line and costs the
// build nothing; --trace without a file name is refused before anything runs.
TEST_F(Unattended, TraceThatCannotBeWrittenIsSaid) {
    write("build.mak", crlf("^make(a, touch a\n, 0) { s; }\n"));
    write("s", "");
    RunResult r = run({"-X", "--trace", "missing/trace.json", "build.mak"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(
        r.out.find("Trace       -> cannot write " + (directory / "missing/trace.json").string() +
                   ": its directory is missing or may not be written to\n"),
        std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::exists(directory / "a"));
    RunResult refused = run({"-X", "build.mak", "--trace"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "talven: --trace needs the name of the file to write the trace to\n");
    EXPECT_EQ(refused.out, "");
    // The makefile named by mistake as the trace file is left as it was.
    const std::string makefile = read_all(directory / "build.mak");
    RunResult kept = run({"-X", "--trace", "build.mak"});
    EXPECT_EQ(kept.status, 2);
    EXPECT_EQ(kept.err,
              "talven: --trace build.mak: the file exists and holds no trace, so it is not "
              "written over\n");
    EXPECT_EQ(read_all(directory / "build.mak"), makefile);
}

// A signal ends talven as ESC ends a build: the running command ends with its
// session, no later command runs, the END line follows and talven ends with
// 128 + the signal. Killed outright, talven still takes its build with it.
TEST_F(Unattended, ASignalEndsTheBuildAndThenTheProgram) {
    // The orphans of a killed talven come to this test, which waits for them.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    write("build.mak", crlf("^make(out.txt, touch started\nsleep 3\ntouch marker\n, 1) { }\n"));
    const fs::path marker = directory / "marker";
    struct SignalCase {
        int signal_number;
        const char* interrupt;  // null: the program has no chance to act
    };
    const SignalCase cases[] = {
        {SIGTERM, "Interrupt-> SIGTERM received\n"},
        {SIGINT, "Interrupt-> SIGINT received\n"},
        {SIGHUP, "Interrupt-> SIGHUP received\n"},
        {SIGKILL, nullptr},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(strsignal(c.signal_number));
        int output = -1;
        pid_t talven = start({"-X", "build.mak"}, output);
        std::string out = read_until(output, "]sleep 3\n");
        kill(talven, c.signal_number);
        out += read_to_end(output);
        close(output);
        int status = 0;
        ASSERT_EQ(waitpid(talven, &status, 0), talven);
        // Every process the build started has ended once none is left to wait for.
        while (waitpid(-1, nullptr, 0) > 0) {
        }
        EXPECT_FALSE(fs::exists(marker)) << "the build ran on\n" << out;
        if (c.interrupt == nullptr) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signal_number)
                << status;
            std::string end = std::string(c.interrupt) + "END *****   -> exit(143)\n";
            EXPECT_TRUE(out.size() >= end.size() && out.substr(out.size() - end.size()) == end)
                << out;
        }
        fs::remove(marker);
    }
}

// A signal that comes before the program first waits (here: pending when
// it starts) still ends it, even when its whole work is done without waiting.
TEST_F(Unattended, ASignalBeforeTheFirstWaitStillEndsTheProgram) {
    write("a.c", "");
    write("build.mak", crlf("^make(a.c, echo never\n, 0) { }\n"));
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (int signal_number : signals) {
        SCOPED_TRACE(strsignal(signal_number));
        for (const char* test_make : {"-T", ""}) {
            pending_signal = signal_number;
            std::vector<std::string> arguments = {"-X", "build.mak"};
            if (*test_make != '\0') {
                arguments.insert(arguments.begin(), test_make);
            }
            RunResult r = run(arguments);
            EXPECT_EQ(r.status, 128 + signal_number) << r.out << r.err;
            // The line stands on its own, after the END line too.
            EXPECT_NE(r.out.find(std::string("\nInterrupt-> SIG") + sigabbrev_np(signal_number) +
                                 " received\n"),
                      std::string::npos)
                << r.out;
        }
    }
}

// -W without a display runs until a signal ends it: it makes, and makes again
// after each change to the source or the makefile (a new stamp, an editor's
// save by rename), once per change; SIGTERM ends it with 128 + the signal.
TEST_F(Unattended, WatchMakesAgainAfterEachChangeUntilASignal) {
    write("src.txt", "one\n");
    write("build.mak",
          crlf("^make(out.txt, echo building\ncp src.txt out.txt\n, 0) { src.txt; }\n"));
    const std::string watching = "Watching -> 2 files\n";
    int output = -1;
    pid_t talven = start({"-W", "build.mak"}, output);
    std::string out = read_until(output, "END *****   -> exit(0)\n" + watching);

    const std::time_t later = std::time(nullptr) + 10;
    utimbuf times = {later, later};
    ASSERT_EQ(utime((directory / "src.txt").c_str(), &times), 0);
    std::string second = read_until(output, watching);
    expect_each_in({"START ***** -> DuviReve ** MAKE UPDATE **\n", "\nbuilding\n"}, second);

    write("new.mak", crlf("^make(out.txt, echo remade from the new makefile\n, 0) { src.txt; }\n"));
    fs::rename(directory / "new.mak", directory / "build.mak");
    std::string third = read_until(output, watching);
    expect_each_in({"Opening -> build.mak\n", "\nremade from the new makefile\n"}, third);

    kill(talven, SIGTERM);
    std::string rest = read_to_end(output);
    close(output);
    int status = 0;
    ASSERT_EQ(waitpid(talven, &status, 0), talven);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    EXPECT_EQ(rest, "Interrupt-> SIGTERM received\n") << out << second << third << rest;
}

// The copy of the panes on standard output gets every byte the build
// printed, NULs included, where the pane shows a mark for each.
TEST_F(Unattended, TheStandardOutputCopyKeepsNulBytes) {
    write("build.mak",
          crlf("^make(out.txt, printf ab && head -c 3 /dev/zero && echo cd\n, 1) { }\n"));
    RunResult r = run({"-X", "build.mak"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string nul(1, '\0');
    EXPECT_NE(r.out.find("ab" + nul + nul + nul + "cd\n"), std::string::npos) << r.out;
}

// What this process hands to the programs it starts: the targets of its
// descriptors that stay open across exec, and the files a run opens for
// talven's standard handles.
std::set<std::string> handed_down(const fs::path& directory) {
    std::set<std::string> targets = {(directory / "stdout.txt").string(),
                                     (directory / "stderr.txt").string(), "/dev/null"};
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        int fd = std::atoi(entry.path().filename().c_str());
        int flags = fcntl(fd, F_GETFD);
        std::error_code error;
        fs::path target = fs::read_symlink(entry.path(), error);
        if (flags >= 0 && !(flags & FD_CLOEXEC) && !error) {
            targets.insert(target.string());
        }
    }
    return targets;
}

// The build's commands inherit standard input, output and error, and no
// other file, pipe or handle that talven or cmd opened (the command file,
// the lock, the profile, the session's pipe, the window system's handles;
// in a parallel build also each slot's job channel and the other slots'
// pipes, all but the job server's FIFO), with the null device as standard
// input.
TEST_F(Unattended, TheBuildSeesNoDescriptorOfTalvenOrCmd) {
    write("build.mak", crlf("^make(out.txt, ls -l /proc/self/fd/\n, 1) { }\n"
                            "^make(other.txt, ls -l /proc/self/fd/\n, 1) { }\n"));
    const std::set<std::string> inherited = handed_down(directory);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-X"}, std::vector<std::string>{"-X", "-J2"}}) {
        SCOPED_TRACE(options.back());
        std::vector<std::string> arguments = options;
        arguments.push_back("build.mak");
        RunResult r = run(arguments);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::istringstream lines(r.out);
        std::string line;
        int listed = 0;
        while (std::getline(lines, line)) {
            size_t arrow = line.find(" -> ");
            if (line.rfind("l", 0) != 0 || arrow == std::string::npos) {
                continue;  // not a line of the listing
            }
            ++listed;
            size_t name = line.rfind(' ', arrow - 1) + 1;
            std::string fd = line.substr(name, arrow - name);
            std::string target = line.substr(arrow + 4);
            bool standard = fd == "1" || fd == "2" || (fd == "0" && target == "/dev/null");
            bool own_listing = target.rfind("/proc/", 0) == 0;  // the directory ls reads
            // A parallel build's job server, which MAKEFLAGS names to the commands.
            bool job_server = options.size() > 1 && target == (directory / "TLVJOBS.FIF").string();
            EXPECT_TRUE(standard || own_listing || job_server || inherited.count(target) > 0)
                << "left open: " << line;
        }
        EXPECT_GE(listed, 8) << r.out;
    }
}

// Started by make -j2 as a recursive command, a -J4 build takes its slots
// from make's job server (the descriptor form, which this make offers): a
// and b can only end side by side, and no more than two jobs ever run at
// once. Every token goes back, after a failure and after a signal too: make
// says so when it ends with fewer than it gave out.
TEST_F(Unattended, UnderMakeABuildTakesItsSlotsFromMakesJobServer) {
    if (std::system("make --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "make is not installed";
    }
    write("mark.sh", "echo \"start $1\" >> log\nsleep 0.2\necho \"end $1\" >> log\n");
    write("wait_for.sh",
          "i=0\nwhile [ ! -e \"$1\" ] && [ $i -lt 3000 ]; do sleep 0.01; "
          "i=$((i+1)); done\n[ -e \"$1\" ]\n");
    write("build.mak",
          crlf("^make(a, @echo start a >> log\n@touch a.here\n@sh wait_for.sh b.here\n"
               "@echo end a >> log\n, 1) { }\n"
               "^make(b, @echo start b >> log\n@touch b.here\n@sh wait_for.sh a.here\n"
               "@echo end b >> log\n, 1) { }\n"
               "^make(c, @sh mark.sh c\n@sh step.sh\n, 1) { }\n^make(d, @sh mark.sh d\n, 1) { }\n"
               "^make(e, @sh mark.sh e\n, 1) { }\n"));
    write("step.sh", "sh \"$STEP\"\n");
    write("pass.sh", "true\n");
    write("fail.sh", "exit 3\n");
    // The build ends by a signal while d and e run.
    write("signal.sh", "sh wait_for.sh talven.pid\nkill -TERM $(cat talven.pid)\nsleep 5\n");
    write("outer.mk",
          "all:\n\t+@$(TALVEN) -X -J4 -k build.mak & echo $$! > talven.pid; wait $$!\n");
    struct Case {
        const char* step;
        int status;    // make's
        size_t lines;  // of the log; 0: as far as the build came
    };
    const Case cases[] = {{"pass.sh", 0, 10}, {"fail.sh", 2, 10}, {"signal.sh", 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        fs::remove(directory / "log");
        fs::remove(directory / "a.here");
        fs::remove(directory / "b.here");
        fs::remove(directory / "talven.pid");
        environment = {{"STEP", c.step}};
        RunResult r = run({"-j2", "-f", "outer.mk", "TALVEN=" TALVEN_PROGRAM}, "/usr/bin/make");
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.err.find("jobserver"), std::string::npos) << r.err;
        std::istringstream log(read_all(directory / "log"));
        size_t running = 0;
        size_t most = 0;
        size_t lines = 0;
        for (std::string line; std::getline(log, line); ++lines) {
            running += line.rfind("start ", 0) == 0 ? 1 : 0;
            most = std::max(most, running);
            running -= line.rfind("end ", 0) == 0 && running > 0 ? 1 : 0;
        }
        EXPECT_EQ(most, 2u) << read_all(directory / "log");
        if (c.lines != 0) {
            EXPECT_EQ(lines, c.lines) << read_all(directory / "log") << r.out;
        } else {
            EXPECT_NE(r.out.find("Interrupt-> SIGTERM received\n"), std::string::npos) << r.out;
        }
    }
}

TEST_F(Unattended, WithoutTheHelpLibraryTheProgramRunsOn) {
    // A copy of the program and its window library in a directory of their
    // own has no help library beside it.
    const fs::path copy = copy_program_alone();
    fs::copy_file(fs::path(TALVEN_PROGRAM).parent_path() / "libtalven-window.so",
                  directory / "bin" / "libtalven-window.so");
    write("build.mak", crlf("^make(out.txt, echo still running\n, 1) { }\n"));
    RunResult r = run({"-X", "build.mak"}, copy.string(), false);
    EXPECT_NE(r.err.find("talven.hlp"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Error 12 Cannot find Help"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("still running"), std::string::npos) << r.out;
}

// The program links no Qt library: the one that shows its windows is loaded
// when a window can be shown.
TEST(Program, NeedsNoQtLibraryToStart) {
    FILE* pipe = popen("readelf --dynamic '" TALVEN_PROGRAM "'", "r");
    ASSERT_NE(pipe, nullptr);
    std::string dynamic = read_to_end(fileno(pipe));
    ASSERT_EQ(pclose(pipe), 0) << "readelf reads the program";
    EXPECT_NE(dynamic.find("Shared library: [libc.so.6]"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("libQt"), std::string::npos) << dynamic;
}

// A run that shows no window maps no Qt library at all, looked at while its
// build runs; one on a platform that shows windows loads the window library
// and Qt with it, and builds the same.
TEST_F(Unattended, OnlyARunThatShowsWindowsMapsQt) {
    write("build.mak", crlf("^make(out.txt, sleep 1\necho built\n, 1) { }\n"));
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> environment;
        bool shows;
    };
    const Case cases[] = {
        {"without a display", {}, false},
        {"on a platform that shows windows",
         {{"QT_QPA_PLATFORM", "offscreen"}, {"TALVEN_LOG", "1"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        environment = c.environment;
        int output = -1;
        pid_t talven = start({"-X", "build.mak"}, output);
        std::string out = read_until(output, "]sleep 1\n");
        std::string maps = read_all("/proc/" + std::to_string(talven) + "/maps");
        out += read_to_end(output);
        close(output);
        int status = 0;
        ASSERT_EQ(waitpid(talven, &status, 0), talven);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_NE(out.find("\nbuilt\n"), std::string::npos) << out;
        ASSERT_NE(maps.find("/talven"), std::string::npos) << "the program's own map was read";
        EXPECT_EQ(maps.find("libQt6") != std::string::npos, c.shows) << maps;
        EXPECT_EQ(maps.find("/libtalven-window.so") != std::string::npos, c.shows) << maps;
        fs::remove(directory / "out.txt");
    }
}

// A copy of the program without the window library beside it cannot show its
// window: it says which library it misses and why, and fails.
TEST_F(Unattended, WithoutTheWindowLibraryAWindowedRunSaysSoAndFails) {
    const fs::path copy = copy_program_alone();
    write("build.mak", crlf("^make(out.txt, echo built\n, 1) { }\n"));
    RunResult r = run({"build.mak"}, copy.string(), true, ":99");
    EXPECT_NE(r.err.find("talven: cannot load the window library " + (directory / "bin").string() +
                         "/libtalven-window.so: "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("No such file"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1) << "it ends by itself, with a failure, not by a signal";
    EXPECT_EQ(r.out.find("built"), std::string::npos) << r.out;
}

// Under an address-space limit of 2 GB (ulimit -v 2000000) a one-rule
// makefile loads and builds, with and without its window: the makefile's
// buffers take what the limit leaves rather than a fixed 2 GiB.
TEST_F(Unattended, AOneRuleMakefileBuildsUnderAnAddressSpaceLimit) {
#ifdef TALVEN_ASAN
    GTEST_SKIP() << "the sanitizers' shadow memory alone is larger than the limit";
#endif
    write("build.mak", crlf("^make(out.txt, echo built under the limit\n, 1) { }\n"));
    address_limit = rlim_t{2000000} * 1024;
    time_limit = 60;
    const std::vector<std::pair<std::string, std::string>> windowed = {
        {"QT_QPA_PLATFORM", "offscreen"}, {"TALVEN_LOG", "1"}};
    for (const auto& settings : {decltype(windowed){}, windowed}) {
        SCOPED_TRACE(settings.empty() ? "without a display" : "with its window");
        environment = settings;
        RunResult r = run({"-X", "build.mak"});
        EXPECT_TRUE(r.finished) << "it waited for an answer no one gives";
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err.find("FATAL"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("FATAL"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nbuilt under the limit\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("END *****   -> exit(0)\n"), std::string::npos) << r.out;
    }
}

// A run that found the instance lock held by another: the lockout STOP,
// exit status 1, and none of its own commands' output.
void expect_locked_out(const RunResult& r, const std::string& output) {
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(
        r.out.find("STOP - MakeFilename-> Mutual Exclusion lockout, Please try later rq = 1\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find(output), std::string::npos) << r.out;
}

// Two runs that share TMP but not their runtime directory (a desktop run and
// one from cron or ssh) would share the command file: the second is locked
// out while the first builds, and the first runs its own commands.
TEST_F(Unattended, TwoRunsThatShareTheCommandFileNeverBuildAtOnce) {
    write("a.mak", crlf("^make(a.txt, echo first begins\nsleep 2\necho first ends\n, 1) { }\n"));
    write("b.mak", crlf("^make(b.txt, echo second builds\n, 1) { }\n"));
    fs::create_directory(directory / "run2");
    fs::permissions(directory / "run2", fs::perms::owner_all);
    int output = -1;
    pid_t first = start({"-X", "a.mak"}, output);
    std::string out = read_until(output, "]sleep 2\n");
    environment = {{"XDG_RUNTIME_DIR", (directory / "run2").string()}};
    RunResult second = run({"-X", "b.mak"});
    out += read_to_end(output);
    close(output);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << out;
    EXPECT_NE(out.find("\nfirst ends\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("second builds"), std::string::npos) << out;
    expect_locked_out(second, "second builds");
}

// The process group of the session a process belongs to; 0 when it is gone.
pid_t group_of(const fs::path& pid_file) {
    pid_t pid = static_cast<pid_t>(std::atoi(read_all(pid_file).c_str()));
    pid_t group = pid > 0 ? getpgid(pid) : -1;
    return group > 0 ? group : 0;
}

// Killed outright, talven cannot give its lock back; the kernel does, once
// the last process of the build that inherited it has ended. So a new run
// is locked out while the old build still runs (here a command that ignores
// the SIGTERM its processor passes on, until the SIGKILL after the grace
// period), and builds once it has gone; in a parallel build also while
// another slot's processor has ended already.
TEST_F(Unattended, AfterAKillTheLockHoldsUntilTheOldBuildHasEnded) {
    // The orphans of the killed talven come to this test, which waits for them.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    write("hold.sh", "trap '' TERM HUP\necho $$ > shell.pid\nexec sleep 20\n");
    write("old.mak", crlf("^make(old.txt, sh hold.sh\n, 1) { }\n"
                          "^make(other.txt, echo other\n, 1) { }\n"));
    write("new.mak", crlf("^make(new.txt, echo the new build runs\n, 1) { }\n"));
    for (const char* jobs : {"", "-J2"}) {
        SCOPED_TRACE(*jobs != '\0' ? jobs : "serial");
        fs::remove(directory / "shell.pid");
        std::vector<std::string> arguments = {"-X", "old.mak"};
        if (*jobs != '\0') {
            arguments.insert(arguments.begin() + 1, jobs);
        }
        int output = -1;
        pid_t talven = start(arguments, output);
        if (*jobs == '\0') {
            read_until(output, "]sh hold.sh\n");
        }
        pid_t group = 0;
        for (int tries = 0; tries < 5000 && group == 0; ++tries) {
            usleep(1000);
            group = group_of(directory / "shell.pid");
        }
        ASSERT_GT(group, 0) << "the old build's shell has started";
        ASSERT_EQ(kill(talven, SIGKILL), 0);
        ASSERT_EQ(waitpid(talven, nullptr, 0), talven);
        close(output);

        RunResult refused = run({"-X", "new.mak"});
        bool old_build_lived = kill(-group, 0) == 0;
        ASSERT_TRUE(old_build_lived) << "the old build ended before the new run was tried";
        expect_locked_out(refused, "the new build runs\n");

        // The old build's processor ends its group and itself within the grace period.
        while (waitpid(-1, nullptr, 0) > 0) {
        }
        EXPECT_NE(kill(-group, 0), 0) << "the old build is gone";
        RunResult built = run({"-X", "new.mak"});
        EXPECT_EQ(built.status, 0) << built.out;
        EXPECT_NE(built.out.find("\nthe new build runs\n"), std::string::npos) << built.out;
    }
}

// All of a build's output comes before the END line on standard output,
// also what a command left running writes after the command processor has
// ended, and a last line without a line end is ended first: the END line
// stands on a line of its own. So it is for serial builds and jobs, with and
// without a window.
TEST_F(Unattended, TheEndLineStandsOnItsOwnLineAfterAllOfTheOutput) {
    struct Case {
        const char* what;
        const char* commands;
        std::string ending;  // the end of standard output
    };
    const Case cases[] = {
        {"a last line without a line end", "printf no_newline_at_end\n",
         "]printf no_newline_at_end\nno_newline_at_end\nEND *****   -> exit(0)\n"},
        {"output of a command left running", "sh late.sh &\necho early\n",
         "\nearly\nwritten late\nEND *****   -> exit(0)\n"},
    };
    struct Mode {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::pair<std::string, std::string>> environment;
    };
    write("late.sh", "sleep 0.5\necho written late\n");
    const Mode modes[] = {
        {"serial", {"-X"}, {}},
        {"jobs", {"-X", "-J2"}, {}},
        {"with a window", {"-X"}, {{"QT_QPA_PLATFORM", "offscreen"}, {"TALVEN_LOG", "1"}}},
        {"jobs with a window",
         {"-X", "-J2"},
         {{"QT_QPA_PLATFORM", "offscreen"}, {"TALVEN_LOG", "1"}}},
    };
    for (const Mode& mode : modes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(mode.what) + ": " + c.what);
            write("build.mak", crlf(std::string("^make(out.txt, ") + c.commands + ", 1) { }\n"));
            environment = mode.environment;
            std::vector<std::string> arguments = mode.options;
            arguments.push_back("build.mak");
            RunResult r = run(arguments);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_TRUE(r.out.size() >= c.ending.size() &&
                        r.out.compare(r.out.size() - c.ending.size(), c.ending.size(), c.ending) ==
                            0)
                << r.out;
        }
    }
}

// Under an open-file limit too low for the jobs asked for, the build runs as
// many at once as the limit allows, says so once, and ends well; a soft limit
// below the hard one is raised first, so the jobs run as asked. The build's
// commands get the limit talven started with.
TEST_F(Unattended, JobsStayWithinTheOpenFileLimit) {
    constexpr int rules = 40;
    write("limit.sh", "echo job $1 sees $(ulimit -n)\n");
    std::string makefile;
    for (int i = 1; i <= rules; ++i) {
        makefile += "^make(out" + std::to_string(i) + ".txt, sh limit.sh " + std::to_string(i) +
                    "\n, 1) { }\n";
    }
    write("build.mak", crlf(makefile));
    struct Case {
        const char* what;
        rlim_t soft;
        rlim_t hard;
        bool capped;
    };
    const Case cases[] = {
        {"soft and hard limit too low", 64, 64, true},
        {"a soft limit below the hard one", 64, 4096, false},
    };
    const std::string capped_end = " at once, not 40: the open-file limit (ulimit -n) is 64\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_files_soft = c.soft;
        open_files_hard = c.hard;
        RunResult r = run({"-X", "-J" + std::to_string(rules), "build.mak"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        for (int i = 1; i <= rules; ++i) {
            EXPECT_NE(r.out.find("\njob " + std::to_string(i) + " sees 64\n"), std::string::npos)
                << i << "\n"
                << r.out;
        }
        size_t said = r.out.find("\nJobs        -> ");
        EXPECT_EQ(said != std::string::npos, c.capped) << r.out;
        if (said != std::string::npos) {
            size_t end = r.out.find('\n', said + 1);
            EXPECT_TRUE(r.out.substr(0, end + 1).ends_with(capped_end)) << r.out;
            EXPECT_EQ(r.out.find("\nJobs        -> ", end), std::string::npos) << "said once";
        }
    }
}

}  // namespace
