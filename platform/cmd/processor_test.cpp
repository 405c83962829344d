// End-to-end cases: the real cmd program runs command files in temporary
// directories mapped as drives C and D.
#include "platform/cmd/processor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/cmd/job_channel.h"
#include "platform/cmd/testing/drive_tree.h"

namespace {

struct CmdResult {
    std::string output;  // standard output and standard error, as one pipe delivers them
    int exit_code = -1;  // 128 + the signal for a processor that was killed
};

std::string program_path() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "cmd").string();
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

class Cmd : public DriveTree {
protected:
    void SetUp() override {
        DriveTree::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        write_file(c_ + "/SRC/A.TXT", "alpha\n");
        write_file(d_ + "/WORK/b.txt", "beta\n");
    }

    static void write_file(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Runs cmd with arguments in drive C's root, with C and D mapped.
    CmdResult run(const std::vector<std::string>& arguments) {
        int output = -1;
        pid_t child = start(arguments, false, output);
        return finish(child, output, "");
    }

    // Starts cmd on the command file C:\TEST.CMD as a session does (leading a
    // process group of its own), waits for its first output line, sends it
    // signal_number alone, and reads the rest until every process holding the
    // output has ended.
    CmdResult run_and_signal(const std::string& file, int signal_number) {
        write_file(c_ + "/TEST.CMD", file);
        int output = -1;
        pid_t child = start({"/c", "C:\\TEST.CMD"}, true, output);
        std::string first_line;
        char c = 0;
        while (read(output, &c, 1) == 1) {
            first_line += c;
            if (c == '\n') {
                kill(child, signal_number);
                break;
            }
        }
        return finish(child, output, first_line);
    }

    // Starts cmd as run() does, in a process group of its own when own_group
    // is set; output receives the read end of its standard output and error.
    pid_t start(const std::vector<std::string>& arguments, bool own_group, int& output) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid_t child = fork();
        if (child == 0) {
            if (own_group) {
                setpgid(0, 0);
            }
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            if (chdir(c_.c_str()) != 0) {
                _exit(100);
            }
            setenv("OS2DRIVES", ("C=" + c_ + ";D=" + d_ + more_drives_).c_str(), 1);
            std::string program = program_path();
            std::vector<char*> argv = {program.data()};
            std::vector<std::string> copies = arguments;
            for (auto& a : copies) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(101);
        }
        close(fds[1]);
        output = fds[0];
        return child;
    }

    // Reads output to its end after the text already read, and waits for child.
    static CmdResult finish(pid_t child, int output, const std::string& read_so_far) {
        CmdResult result;
        result.output = read_so_far;
        char buffer[4096];
        ssize_t n;
        while ((n = read(output, buffer, sizeof buffer)) > 0) {
            result.output.append(buffer, static_cast<size_t>(n));
        }
        close(output);
        int status = 0;
        waitpid(child, &status, 0);
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }

    // Writes text as C:\TEST.CMD and runs it with arguments.
    CmdResult run_file(const std::string& text, std::vector<std::string> arguments = {}) {
        write_file(c_ + "/TEST.CMD", text);
        arguments.insert(arguments.begin(), {"/c", "C:\\TEST.CMD"});
        return run(arguments);
    }

    // Runs C:\TEST.CMD holding text with a pipe named in CMD_PROGRESS_FD (as
    // descriptor 7); progress receives what came through it.
    CmdResult run_with_progress(const std::string& text, std::string& progress) {
        write_file(c_ + "/TEST.CMD", text);
        int channel[2];
        EXPECT_EQ(pipe(channel), 0);
        setenv("CMD_PROGRESS_FD", "7", 1);
        dup2(channel[1], 7);
        close(channel[1]);
        int output = -1;
        pid_t child = start({"/c", "C:\\TEST.CMD"}, false, output);
        close(7);
        unsetenv("CMD_PROGRESS_FD");
        CmdResult result = finish(child, output, "");
        char buffer[256];
        ssize_t n;
        while ((n = read(channel[0], buffer, sizeof buffer)) > 0) {
            progress.append(buffer, static_cast<size_t>(n));
        }
        close(channel[0]);
        return result;
    }

    // A processor that runs jobs, as a slot of a parallel build does: on
    // C:\TEST.CMD, leading a process group of its own, with its job channel
    // as descriptor 8 named in CMD_JOB_FD and input (when not -1) as its
    // standard input.
    struct JobSlot {
        pid_t pid = -1;
        int channel = -1;  // the test's end
        int output = -1;   // the processor's own standard output and error
    };
    JobSlot start_slot(int input = -1) {
        JobSlot slot;
        int ends[2];
        EXPECT_TRUE(open_job_channel(ends));
        setenv("CMD_JOB_FD", "8", 1);
        dup2(ends[1], 8);
        close(ends[1]);
        int saved_input = fcntl(0, F_DUPFD_CLOEXEC, 3);
        if (input >= 0) {
            dup2(input, 0);
        }
        slot.pid = start({"/c", "C:\\TEST.CMD"}, true, slot.output);
        dup2(saved_input, 0);
        close(saved_input);
        close(8);
        unsetenv("CMD_JOB_FD");
        slot.channel = ends[0];
        return slot;
    }

    // Runs text as the slot's next job: its output as its pipe delivers it
    // to the end, and the exit code the processor answers with (-1: none).
    CmdResult run_job(const JobSlot& slot, const std::string& text) {
        write_file(c_ + "/TEST.CMD", text);
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        EXPECT_TRUE(send_job(slot.channel, ends[1]));
        close(ends[1]);
        CmdResult result;
        char buffer[4096];
        ssize_t n;
        while ((n = read(ends[0], buffer, sizeof buffer)) > 0) {
            result.output.append(buffer, static_cast<size_t>(n));
        }
        close(ends[0]);
        pollfd answer = {slot.channel, POLLIN, 0};
        int code = -1;
        if (poll(&answer, 1, -1) == 1 && receive_job_end(slot.channel, code) == 1) {
            result.exit_code = code;
        }
        return result;
    }

    // Closes the slot's channel: what the processor wrote of its own and how
    // it ended.
    static CmdResult end_slot(JobSlot& slot) {
        close(slot.channel);
        return finish(slot.pid, slot.output, "");
    }

    std::string more_drives_;  // ";X=dir..." mapped after C and D

    // The expected text with {C} and {D} standing for the host roots.
    std::string hosts(const std::string& text) const {
        return replace_all(replace_all(text, "{C}", c_), "{D}", d_);
    }
};

struct FileCase {
    const char* what;
    const char* file;
    std::vector<std::string> arguments;
    const char* expected;  // {C} and {D} stand for the drives' host roots
    int exit_code;
};

TEST_F(Cmd, RunsCommandFiles) {
    const FileCase cases[] = {
        {"echo shows the prompt and the line; @ hides it",
         "echo hi\r\n@echo quiet\r\n  @ echo   spaced\r\n",
         {},
         "[C:\\]echo hi\nhi\nquiet\n  spaced\n",
         0},
        {"ECHO OFF, ON, the state and empty lines",
         "@echo off\r\necho one\r\necho on\r\n\r\n"
         "echo two\r\n@echo\r\n@echo.\r\n@echo.text\r\n",
         {},
         "one\n[C:\\]echo two\ntwo\nECHO is on.\n\ntext\n",
         0},
        {"drives keep their own current directories",
         "@D:\r\n@cd WORK\r\n@cd\r\n@cd C:\\SRC\r\n@cd\r\n@cd C:\r\n@C:\r\necho here\r\n"
         "@cd ..\r\n@cd\r\n",
         {},
         "D:\\WORK\nD:\\WORK\nC:\\SRC\n[C:\\SRC]echo here\nhere\nC:\\\n",
         0},
        {"host commands run in the current drive's directory",
         "@d:\r\n@cd \\WORK\r\n@pwd\r\n@C:\r\n@pwd\r\n",
         {},
         "{D}/WORK\n{C}\n",
         0},
        {"drive words and backslashes reach the host as host paths",
         "@cat C:\\SRC\\A.TXT\r\n@cd D:\\WORK\r\n@cat D:b.txt\r\n@cd SRC\r\n@cat A.TXT\r\n",
         {},
         "alpha\nbeta\nalpha\n",
         0},
        {"the caret escapes a backslash", "@printf 'x^\\ty\\n'\r\n", {}, "x\ty/n", 0},
        {"SET changes what %NAME% and the children see",
         "@set TLV_X=hello world\r\n@echo [%TLV_X%]\r\n@printenv TLV_X\r\n@set tlv_x\r\n"
         "@set TLV_X=\r\n@echo [%TLV_X%] 100%%\r\n",
         {},
         "[hello world]\nhello world\nTLV_X=hello world\n[] 100%\n",
         0},
        {"%0 and %1..%9 are the file and its arguments",
         "@echo %0 [%1] [%2] [%3]\r\n",
         {"one", "two words"},
         "C:\\TEST.CMD [one] [\"two words\"] []\n",
         0},
        {"IF ERRORLEVEL n: at least n; IF NOT: below n; a failing IF command ends the file",
         "@true\r\n@if errorlevel 0 echo ge0\r\n@if errorlevel 1 echo ge1\r\n"
         "@IF NOT ERRORLEVEL 1 echo lt1\r\n@if not errorlevel 0 echo lt0\r\n"
         "@if not errorlevel 1 sh -c \"exit 3\"\r\n@echo after\r\n",
         {},
         "ge0\nlt1\n",
         3},
        {"EXIT n ends the file with n",
         "@echo before\r\n@exit 7\r\n@echo after\r\n",
         {},
         "before\n",
         7},
        {"EXIT alone ends the file with the current code",
         "@echo before\r\n@exit\r\n@echo after\r\n",
         {},
         "before\n",
         0},
        {"EXIT beyond 255 does not read as success", "@exit 256\r\n", {}, "", 255},
        {"a failing command ends the file with its code",
         "@echo one\r\n@sh -c \"exit 4\"\r\n@echo never\r\n@true\r\n",
         {},
         "one\n",
         4},
        {"a failure on the last line gives its code", "@echo one\r\n@false\r\n", {}, "one\n", 1},
        {"a killed command gives 128 + the signal and ends the file",
         "@kill -9 $$\r\n@echo never\r\n",
         {},
         "",
         137},
        {"LF and CR LF lines; 0x1A ends the file",
         "@echo one\r\n@echo two\n@echo three\r\n\x1a@echo never\r\n",
         {},
         "one\ntwo\nthree\n",
         0},
        {"output keeps its order with the children's",
         "@echo one\r\n@sh -c \"echo two; echo err >&2\"\r\necho three\r\n",
         {},
         "one\ntwo\nerr\n[C:\\]echo three\nthree\n",
         0},
        {"every CR before a line end is dropped",
         "@cat C:\\SRC\\A.TXT\r\r\n@echo [two]\r\r\r\n@printf three\r\r",
         {},
         "alpha\n[two]\nthree",
         0},
        {"a CD to a missing directory is reported and ends the file",
         "@cd C:\\NOPE\r\n@echo never\r\n",
         {},
         "The system cannot find the path C:\\NOPE.\n",
         1},
        {"an unmapped drive is reported and ends the file",
         "@Q:\r\n@echo never\r\n",
         {},
         "The drive Q: is not ready.\n",
         1},
        {"IF without ERRORLEVEL is a syntax error",
         "@if exist x echo y\r\n",
         {},
         "The syntax of the command is incorrect.\n",
         1},
    };
    for (const auto& c : cases) {
        CmdResult result = run_file(c.file, c.arguments);
        EXPECT_EQ(result.output, hosts(c.expected)) << c.what;
        EXPECT_EQ(result.exit_code, c.exit_code) << c.what;
    }
}

// Each line's number goes to the progress channel before the line runs, the
// empty line too; the commands see neither the variable nor the pipe, and a
// line that fails ends the numbers with it.
TEST_F(Cmd, TheProgressChannelHearsEachLineBeforeItRuns) {
    std::string progress;
    CmdResult r = run_with_progress(
        "@echo one\r\n"
        "\r\n"
        "@echo [%CMD_PROGRESS_FD%]\r\n"
        "@test -e /proc/self/fd/7 && echo seen || echo unseen\r\n"
        "@exit 3\r\n"
        "@echo never\r\n",
        progress);
    EXPECT_EQ(r.output, "one\n[]\nunseen\n");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(progress, "1\n2\n3\n4\n5\n");
}

// Without a pipe behind the variable nothing goes anywhere.
TEST_F(Cmd, AProgressVariableWithoutAPipeIsIgnored) {
    for (const char* value : {"x", "1", "99"}) {
        setenv("CMD_PROGRESS_FD", value, 1);
        CmdResult r = run_file("@echo fine\r\n");
        unsetenv("CMD_PROGRESS_FD");
        EXPECT_EQ(r.output, "fine\n") << value;
        EXPECT_EQ(r.exit_code, 0) << value;
    }
}

TEST_F(Cmd, SetAloneListsTheEnvironment) {
    CmdResult result = run_file("@set TLV_LISTED=yes\r\n@set\r\n");
    EXPECT_NE(("\n" + result.output).find("\nTLV_LISTED=yes\n"), std::string::npos)
        << result.output;
    EXPECT_NE(("\n" + result.output).find("\nOS2DRIVES=C=" + c_), std::string::npos)
        << result.output;
}

TEST_F(Cmd, RunsOneCommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        const char* expected;
        int exit_code;
    } const cases[] = {
        {{"/c", "echo", "hi", "there"}, "hi there\n", 0},
        {{"/C", "ls", "C:\\SRC"}, "A.TXT\n", 0},
        {{"/c", "cd"}, "C:\\\n", 0},
        {{"/c", "sh", "-c", "exit 4"}, "", 4},
        {{"/c ls D:\\WORK"}, "b.txt\n", 0},
        {{"/c", "pwd; ls C:\\SRC"}, "{C}\nA.TXT\n", 0},
    };
    for (const auto& c : cases) {
        CmdResult result = run(c.arguments);
        EXPECT_EQ(result.output, hosts(c.expected)) << c.arguments.back();
        EXPECT_EQ(result.exit_code, c.exit_code) << c.arguments.back();
    }
}

// A line of plain words runs its program as the shell would have run it:
// with the same arguments, PWD naming the directory it runs in, variables
// set before the name, and the shell's own words and message for a program
// it cannot find.
TEST_F(Cmd, PlainCommandsRunAsTheShellRunsThem) {
    struct Case {
        const char* file;
        const char* expected;
        int exit_code;
    } const cases[] = {
        {"@/bin/echo a=b 50% x,y -o:z+\r\n", "a=b 50% x,y -o:z+\n", 0},
        {"@cd D:\\WORK\r\n@D:\r\n@printenv PWD\r\n", "{D}/WORK\n", 0},
        {"@cd D:\\WORK\r\n@D:\r\n@ls\r\n", "b.txt\n", 0},
        {"@X=1 printenv X\r\n", "1\n", 0},
        {"@true\r\n@false\r\n@/bin/echo not reached\r\n", "", 1},
        {"@nosuchprogram a b\r\n", "sh: 1: nosuchprogram: not found\n", 127},
        {"@sh -c \"exit 5\"\r\n", "", 5},
    };
    for (const auto& c : cases) {
        CmdResult result = run_file(c.file);
        EXPECT_EQ(result.output, hosts(c.expected)) << c.file;
        EXPECT_EQ(result.exit_code, c.exit_code) << c.file;
    }
}

// Stopping the session (SIGTERM), the death of the program that started it
// (SIGHUP) and SIGINT end the running command with everything it started, and
// no later line runs.
TEST_F(Cmd, AnEndingSignalEndsTheRunningCommandAndTheFile) {
    const std::string file =
        "@echo started\r\n@sh -c \"sleep 30 & sleep 30; touch C:\\MARKER\"\r\n"
        "@touch C:\\MARKER\r\n";
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        CmdResult result = run_and_signal(file, signal_number);
        EXPECT_EQ(result.output, "started\n") << signal_number;
        EXPECT_EQ(result.exit_code, 128 + signal_number) << signal_number;
        EXPECT_FALSE(std::filesystem::exists(c_ + "/MARKER")) << signal_number;
    }
}

// What ignores SIGTERM does not outlive the processor's end: what is left of
// its group after the grace period is killed, the processor with it, also
// when the command itself ended at once and left it behind.
TEST_F(Cmd, AnEndingSignalEndsWhatIgnoresItAfterTheGracePeriod) {
    const std::string file =
        "@sh -c \"(trap '' TERM; echo started; sleep 8; touch C:\\MARKER) & sleep 30\"\r\n";
    CmdResult result = run_and_signal(file, SIGTERM);
    EXPECT_EQ(result.output, "started\n");
    EXPECT_EQ(result.exit_code, 128 + SIGKILL);
    EXPECT_FALSE(std::filesystem::exists(c_ + "/MARKER")) << "it ran on";
}

// A drive whose directory has a blank or "$(...)" in its name works in every
// command that names it, and nothing in the name runs.
TEST_F(Cmd, DrivePathsReachTheShellAsOneWord) {
    const std::string e = base_ + "/USB STICK $(touch PWNED)";
    std::filesystem::create_directories(e + "/SRC");
    write_file(e + "/SRC/A.TXT", "on the stick\n");
    more_drives_ = ";E=" + e;
    CmdResult result = run_file(
        "@cat E:\\SRC\\A.TXT\r\n@cat \"E:\\SRC\\A.TXT\"\r\n@cd E:\\SRC\r\n@ls E:\r\n"
        "@E:\r\n@cat A.TXT\r\n");
    EXPECT_EQ(result.output, "on the stick\non the stick\nA.TXT\non the stick\n");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_FALSE(std::filesystem::exists(c_ + "/PWNED")) << "the name ran";
    EXPECT_FALSE(std::filesystem::exists(e + "/SRC/PWNED")) << "the name ran";
}

// The arguments of a command file reach its commands as data: whatever
// they hold, nothing in them runs, and each is the one word it was given,
// where the line puts it, outside quotes or inside them. Their drive words
// and backslashes become host paths as the line's own do.
TEST_F(Cmd, ArgumentsReachCommandsAsData) {
    struct Case {
        const char* what;
        const char* file;
        std::vector<std::string> arguments;
        const char* expected;  // {C} stands for drive C's host root
    };
    const Case cases[] = {
        {"command substitution in an assignment",
         "@d=%1; printf '[%%s]^\\n' \"$d\"\r\n",
         {"C:\\t$(touch PWN)"},
         "[{C}/t$(touch PWN)]\n"},
        {"inside the line's double quotes",
         "@printf '[%%s]^\\n' \"%1\" \"x%2y\"\r\n",
         {"`touch PWN`", "$(touch PWN)\\a"},
         "[`touch PWN`]\n[x$(touch PWN)/ay]\n"},
        {"inside the line's single quotes",
         "@printf '[%%s]^\\n' '%1'\r\n",
         {"it's; touch PWN; '"},
         "[it's; touch PWN; ']\n"},
        {"shell operators and a quote of the argument's own",
         "@printf '[%%s]^\\n' %1 %2 %3\r\n",
         {"a;touch", "PWN|b&c>d", "\"e f\"\"\"g\""},
         "[a;touch]\n[PWN|b&c>d]\n[e fg]\n"},
        {"a quoted argument with a blank stays one word, joined to the line's text",
         "@printf '[%%s]^\\n' %1\\ran.txt \"%1\"\r\n",
         {"\"C:\\My Dir\""},
         "[{C}/My Dir/ran.txt]\n[{C}/My Dir]\n"},
        {"wild cards and variables in an argument are text",
         "@printf '[%%s]^\\n' %1 %2\r\n",
         {"C:\\SRC\\*", "~/$HOME"},
         "[{C}/SRC/*]\n[~/$HOME]\n"},
        {"an empty quoted argument is still a word",
         "@printf '[%%s]^\\n' %1 x\r\n",
         {"\"\""},
         "[]\n[x]\n"},
        {"a plain argument runs as before", "@ls %1\r\n", {"C:\\SRC"}, "A.TXT\n"},
        {"ECHO takes no redirection from an argument",
         "@echo %1 done\r\n",
         {"x>PWN"},
         "x>PWN done\n"},
        {"but writes to a file an argument names",
         "@echo hi > %1\r\n@cat OUT.TXT\r\n",
         {"C:\\OUT.TXT"},
         "hi\n"},
        {"a quote in an argument leaves the line's own redirection a redirection",
         "@echo %1> C:\\QUOTE.TXT\r\n@cat QUOTE.TXT\r\n",
         {"a\"b"},
         "a\"b\n"},
    };
    for (const auto& c : cases) {
        CmdResult result = run_file(c.file, c.arguments);
        EXPECT_EQ(result.output, hosts(c.expected)) << c.what;
        EXPECT_EQ(result.exit_code, 0) << c.what;
        EXPECT_FALSE(std::filesystem::exists(c_ + "/PWN")) << c.what << ": the argument ran";
    }
}

TEST_F(Cmd, EchoWritesWhereItsRedirectionsSay) {
    CmdResult result = run_file(
        "@echo one > C:\\OUT.TXT\r\n@echo two >> C:\\OUT.TXT\r\n@echo three>>c:\\out.txt\r\n"
        "@cd D:\\WORK\r\n@D:\r\n@echo here > rel.txt\r\n@echo.> empty.txt\r\n"
        "@echo warning >&2\r\n@echo quiet > nul\r\n@echo a ^> b ^^\r\n@echo \"x > y\"\r\n"
        "@echo gone 2> C:\\ERR.TXT\r\n@echo off > \"C:\\SRC\\state.txt\"\r\n"
        "echo hidden\r\n@echo > C:\\SRC\\state.txt\r\n");
    EXPECT_EQ(result.output, "warning\na > b ^\n\"x > y\"\ngone\nhidden\n");
    EXPECT_EQ(result.exit_code, 0);
    const struct {
        std::string file;
        std::string text;
    } files[] = {
        {c_ + "/OUT.TXT", "one\ntwo\nthree\n"},
        {d_ + "/WORK/rel.txt", "here\n"},
        {d_ + "/WORK/empty.txt", "\n"},
        {c_ + "/ERR.TXT", ""},
        {c_ + "/SRC/state.txt", "ECHO is off.\n"},
    };
    for (const auto& f : files) {
        std::ifstream in(f.file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(in.is_open()) << f.file;
        EXPECT_EQ(text, f.text) << f.file;
    }
}

TEST_F(Cmd, EchoToAFileThatCannotBeWrittenFails) {
    struct Case {
        const char* line;
        const char* expected;
    } const cases[] = {
        {"@echo x > C:\\NOPE\\f.txt\r\n@echo never\r\n",
         "The system cannot find the path C:\\NOPE\\f.txt.\n"},
        {"@echo x > C:\\SRC\r\n@echo never\r\n",
         "The file C:\\SRC cannot be written (Is a directory).\n"},
        {"@echo x >\r\n@echo never\r\n", "The syntax of the command is incorrect.\n"},
    };
    for (const auto& c : cases) {
        CmdResult result = run_file(c.line);
        EXPECT_EQ(result.output, c.expected) << c.line;
        EXPECT_EQ(result.exit_code, 1) << c.line;
    }
}

// The kernel takes at most 128 KiB as one argument; a longer line (a link
// line of a large project) runs all the same, from a temporary script that
// is gone afterwards.
TEST_F(Cmd, ALineLongerThanOneArgumentRuns) {
    const std::string tmp = base_ + "/tmp";
    std::filesystem::create_directory(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    std::string words;
    for (int i = 0; i < 20000; ++i) {
        words += " object" + std::to_string(i) + ".o";
    }
    ASSERT_GT(words.size(), 128u * 1024);
    CmdResult result = run_file("@sh -c 'echo $# more; exit 5' sh" + words + "\r\n@echo never\r\n");
    unsetenv("TMPDIR");
    EXPECT_EQ(result.output, "20000 more\n");
    EXPECT_EQ(result.exit_code, 5);
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the temporary script is left";
}

// Nothing either program opens is left open to the commands they run.
TEST_F(Cmd, CommandsSeeNoDescriptorOfTheProcessor) {
    CmdResult result = run_file("@echo x > C:\\OUT.TXT\r\n@ls -l /proc/self/fd/\r\n");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output.find("TEST.CMD"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("OUT.TXT"), std::string::npos) << result.output;
}

// The session hands the command file's name over as one argument; a TMP
// directory with a blank in its name must not split it.
TEST_F(Cmd, CommandFileNameWithABlankIsOneFile) {
    std::filesystem::create_directory(c_ + "/MY TEMP");
    write_file(c_ + "/MY TEMP/TEST.CMD", "@echo %0 ran\r\n");
    CmdResult result = run({"/c", "C:\\MY TEMP\\TEST.CMD"});
    EXPECT_EQ(result.output, "\"C:\\MY TEMP\\TEST.CMD\" ran\n");
    EXPECT_EQ(result.exit_code, 0);
}

TEST_F(Cmd, MissingFileOrArgumentsFail) {
    CmdResult missing = run({"/c", "C:\\NOPE.CMD"});
    EXPECT_EQ(missing.output, "The command file C:\\NOPE.CMD cannot be opened.\n");
    EXPECT_EQ(missing.exit_code, 1);

    CmdResult bare = run({});
    EXPECT_EQ(bare.output, "Usage: cmd /c FILE [ARGS] | cmd /c COMMAND\n");
    EXPECT_EQ(bare.exit_code, 1);
}

// A processor that runs one job after another starts each as a new
// processor would: nothing that an earlier job changed reaches the next.
TEST_F(Cmd, EachJobStartsFromTheProcessorsStartingState) {
    struct Case {
        const char* what;
        const char* first;
        const char* first_output;
        int first_code;
        const char* second;
        const char* second_output;  // {C} stands for drive C's host root
    };
    const Case cases[] = {
        {"variables SET in a job",
         "@set LEAK=1\r\n@set JOBVAR=changed\r\n@echo %LEAK% %JOBVAR%\r\n", "1 changed\n", 0,
         "@echo [%LEAK%] %JOBVAR%\r\n", "[] start\n"},
        {"a variable a job removed", "@set JOBVAR=\r\n", "", 0, "@echo %JOBVAR%\r\n", "start\n"},
        {"the current drive", "@D:\r\n", "", 0, "@cd\r\n", "C:\\\n"},
        {"the current drive's directory, and the host's", "@cd SRC\r\n", "", 0, "@cd\r\n@pwd\r\n",
         "C:\\\n{C}\n"},
        {"another drive's directory", "@cd D:\\WORK\r\n", "", 0, "@cd D:\r\n", "D:\\\n"},
        {"ECHO OFF", "@echo off\r\n", "", 0, "echo shown\r\n", "[C:\\]echo shown\nshown\n"},
        {"EXIT ends the job with its code, not the processor", "@exit 3\r\n@echo never\r\n", "", 3,
         "@echo next\r\n", "next\n"},
        {"a failed command's ERRORLEVEL", "@false\r\n", "", 1,
         "@if errorlevel 1 echo leaked\r\n@echo clean\r\n", "clean\n"},
    };
    setenv("JOBVAR", "start", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JobSlot slot = start_slot();
        CmdResult first = run_job(slot, c.first);
        EXPECT_EQ(first.output, c.first_output);
        EXPECT_EQ(first.exit_code, c.first_code);
        CmdResult second = run_job(slot, c.second);
        EXPECT_EQ(second.output, hosts(c.second_output));
        EXPECT_EQ(second.exit_code, 0);
        CmdResult ended = end_slot(slot);
        EXPECT_EQ(ended.output, "") << "a job's output reached the processor's own";
        EXPECT_EQ(ended.exit_code, 0);
    }
}

// A job's commands read the null device, never what the processor was
// given, and see neither the job channel nor the descriptor the job's output
// came on: only standard input, output and error, besides what the test
// itself hands down (as it would to any program it starts).
TEST_F(Cmd, AJobsCommandsReadTheNullDeviceAndSeeOnlyTheStandardHandles) {
    std::string expected = "/dev/null\n";
    for (int fd = 3; fd < 64; ++fd) {
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) {
            expected += "open " + std::to_string(fd) + "\n";
        }
    }
    // One line for the shell, which then holds no script open.
    const std::string job_text =
        "@cat\r\n@readlink /proc/$$/fd/0; n=3; while [ $n -lt 64 ]; do "
        "[ -e /proc/$$/fd/$n ] && echo \"open $n\"; n=$((n+1)); done; true\r\n";
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(write(input[1], "leaked input\n", 13), 13);
    close(input[1]);
    JobSlot slot = start_slot(input[0]);
    close(input[0]);
    for (int job = 0; job < 2; ++job) {
        CmdResult result = run_job(slot, job_text);
        EXPECT_EQ(result.output, expected) << "job " << job;
        EXPECT_EQ(result.exit_code, 0);
    }
    EXPECT_EQ(end_slot(slot).exit_code, 0);
}

// A processor that waits for its next job ends when the build closes the
// channel, and by an ending signal as it would during a job.
TEST_F(Cmd, AJobProcessorEndsWithItsChannelOrByASignalWhileItWaits) {
    struct Case {
        const char* what;
        int signal_number;  // 0: the channel is closed; -1: a job without its output
        int exit_code;
    };
    const Case cases[] = {
        {"the channel closed", 0, 0},
        {"SIGTERM", SIGTERM, 128 + SIGTERM},
        {"SIGHUP", SIGHUP, 128 + SIGHUP},
        {"SIGINT", SIGINT, 128 + SIGINT},
        // A job that cannot be taken is no job done: the processor ends as
        // failed, so the build does not take the job for a success.
        {"a job packet without its output", -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JobSlot slot = start_slot();
        EXPECT_EQ(run_job(slot, "@echo one\r\n").output, "one\n");
        if (c.signal_number < 0) {
            char mark = 'J';
            ASSERT_EQ(send(slot.channel, &mark, 1, MSG_NOSIGNAL), 1);
            EXPECT_EQ(end_slot(slot).exit_code, c.exit_code);
        } else if (c.signal_number != 0) {
            kill(slot.pid, c.signal_number);
            CmdResult ended = finish(slot.pid, slot.output, "");
            close(slot.channel);
            EXPECT_EQ(ended.exit_code, c.exit_code);
        } else {
            EXPECT_EQ(end_slot(slot).exit_code, c.exit_code);
        }
    }
}

}  // namespace
