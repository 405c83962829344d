#include "make/compile_commands.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "language/diagnostics.h"
#include "language/startup_flags.h"
#include "make/make_driver.h"
#include "make/testing/fixture.h"
#include "platform/dos/drives.h"

namespace {

using Words = std::vector<std::string>;

TEST(ShellCommands, WordsFollowQuotesEscapesOperatorsAndRedirections) {
    struct Case {
        std::string line;
        std::vector<Words> commands;
    };
    const Case cases[] = {
        {"cc -c \"a b.c\" 'x y' \\$z", {{"cc", "-c", "a b.c", "x y", "$z"}}},
        {"cc -DNAME=\"\\\"q\\\"\" -c a.c # the rest is a remark",
         {{"cc", "-DNAME=\"q\"", "-c", "a.c"}}},
        {"cc -c a.c > log 2>&1", {{"cc", "-c", "a.c"}}},
        {"cc -c a2.c 2>err.txt <in", {{"cc", "-c", "a2.c"}}},
        {"cd sub && cc -c a.c; echo done || true",
         {{"cd", "sub"}, {"cc", "-c", "a.c"}, {"echo", "done"}, {"true"}}},
        {"(cc -c a.c) | tee log &", {{"cc", "-c", "a.c"}, {"tee", "log"}}},
        {"cc -c ''empty\"\"s.c", {{"cc", "-c", "emptys.c"}}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(shell_commands(c.line), c.commands);
    }
}

TEST(CompilerNames, DriversWithTargetPrefixesAndVersionsAndNothingElse) {
    for (const char* name :
         {"cc", "gcc", "g++", "c++", "clang", "clang++", "/usr/bin/gcc", "gcc-12", "clang++-16",
          "clang-14.0", "x86_64-linux-gnu-gcc-12", "arm-none-eabi-g++"}) {
        EXPECT_TRUE(is_compiler_name(name)) << name;
    }
    for (const char* name : {"icc", "tcc", "distcc", "ccache", "gcc-ar", "clang-format", "cc1",
                             "ld", "ar", "echo", "gccgo", ""}) {
        EXPECT_FALSE(is_compiler_name(name)) << name;
    }
    for (const char* name : {"ccache", "/usr/bin/distcc", "sccache", "icecc"}) {
        EXPECT_TRUE(is_launcher_name(name)) << name;
    }
    EXPECT_FALSE(is_launcher_name("gcc"));
}

// What one simple command compiles: the sources, what each writes and the
// words the database keeps (without the launchers).
TEST(CompiledSources, SourcesOutputsAndLaunchers) {
    struct Case {
        Words words;
        std::vector<std::string> files;
        std::vector<std::string> outputs;
        std::string program;  // the first argument kept
    };
    const Case cases[] = {
        {{"ccache", "gcc", "-c", "-o", "obj/a.o", "src/a.c"},
         {"/p/src/a.c"},
         {"/p/obj/a.o"},
         "gcc"},
        {{"distcc", "ccache", "clang++", "-c", "x.cpp"}, {"/p/x.cpp"}, {"/p/x.o"}, "clang++"},
        {{"cc", "-o", "app", "main.c", "/q/greet.c", "lib.o"},
         {"/p/main.c", "/q/greet.c"},
         {"/p/app", "/p/app"},
         "cc"},
        {{"cc", "main.c"}, {"/p/main.c"}, {"/p/a.out"}, "cc"},
        {{"cc", "-S", "./a.c"}, {"/p/a.c"}, {"/p/a.s"}, "cc"},
        {{"cc", "-c", "a.c", "b.C"}, {"/p/a.c", "/p/b.C"}, {"/p/a.o", "/p/b.o"}, "cc"},
        // The value of -I is no source, even with a source's name.
        {{"cc", "-I", "inc.c", "-oout.o", "-c", "a.c"}, {"/p/a.c"}, {"/p/out.o"}, "cc"},
        {{"cc", "-c", "-x", "c", "prog.src"}, {"/p/prog.src"}, {"/p/prog.o"}, "cc"},
        {{"cc", "-MM", "a.c"}, {}, {}, ""},
        {{"cc", "-E", "a.c"}, {}, {}, ""},
        {{"cc", "-o", "app", "main.o", "greet.o"}, {}, {}, ""},
        {{"echo", "cc", "-c", "a.c"}, {}, {}, ""},
        {{"ccache"}, {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.empty() ? "" : c.words[0] + " " + c.words.back());
        std::vector<CompileCommand> found = compiled_sources(c.words, "/p");
        std::vector<std::string> files, outputs;
        for (const CompileCommand& compile : found) {
            files.push_back(compile.file);
            outputs.push_back(compile.output);
            EXPECT_EQ(compile.directory, "/p");
            ASSERT_FALSE(compile.arguments.empty());
            EXPECT_EQ(compile.arguments[0], c.program);
            EXPECT_EQ(compile.arguments.back(), c.words.back());
        }
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(outputs, c.outputs);
    }
}

TEST(CompileCommandsJson, EscapesQuotesBackslashesControlsAndStrayBytes) {
    EXPECT_EQ(compile_commands_json({}), "[]\n");
    CompileCommand compile{"/p", "/p/a\"b\\c.c", {"cc", "-DX=\t\xc3\xa9\xe9"}, ""};
    CompileCommand second{"/p", "/p/b.c", {"cc", "-c", "b.c"}, "/p/b.o"};
    EXPECT_EQ(compile_commands_json({compile, second}),
              "[\n"
              "  {\n"
              "    \"directory\": \"/p\",\n"
              "    \"file\": \"/p/a\\\"b\\\\c.c\",\n"
              "    \"arguments\": [\"cc\", \"-DX=\\u0009\xc3\xa9\\u00e9\"]\n"
              "  },\n"
              "  {\n"
              "    \"directory\": \"/p\",\n"
              "    \"file\": \"/p/b.c\",\n"
              "    \"arguments\": [\"cc\", \"-c\", \"b.c\"],\n"
              "    \"output\": \"/p/b.o\"\n"
              "  }\n"
              "]\n");
}

using CompileCommandsTest = MakeTest;

// Each line runs where the command processor would run it: drive lines and
// CD move the directory, %NAME% is the environment's, a drive word is the
// host path from that drive's directory as these lines left it, and a shell
// cd (not first in its line, which would make it the processor's CD) moves
// the rest of its own line only. The processor's own drive and
// directories stay as they were.
TEST_F(CompileCommandsTest, LinesRunWhereTheCommandProcessorRunsThem) {
    make_directory("C:\\WORK\\SRC");
    make_directory("C:\\WORK\\SRC\\sub");
    make_directory("D:\\LIB");
    setenv("TALVEN_TEST_FLAGS", "-O2 -g", 1);
    std::string text =
        "@cd C:\\WORK\\SRC\n"
        "cc %TALVEN_TEST_FLAGS% -c a.c\n"
        "echo cc -c not.c\n"
        "@D:\n"
        "@cd D:\\LIB\n"
        "gcc -c C:a.c -o b.o\n"
        "CD \\NOWHERE\n"
        "@C:\n"
        "(cd sub && cc -c s.c) > log\n"
        "cc -c C:\\WORK\\x.c\n";
    std::vector<CompileCommand> found = compile_commands_of(text);
    unsetenv("TALVEN_TEST_FLAGS");
    const std::string src = host("C:\\WORK\\SRC");
    const std::string lib = host("D:\\LIB");
    struct Expected {
        std::string directory, file, output;
        Words arguments;
    };
    const Expected expected[] = {
        {src, src + "/a.c", src + "/a.o", {"cc", "-O2", "-g", "-c", "a.c"}},
        {lib, src + "/a.c", lib + "/b.o", {"gcc", "-c", src + "/a.c", "-o", "b.o"}},
        {src + "/sub", src + "/sub/s.c", src + "/sub/s.o", {"cc", "-c", "s.c"}},
        {src, host("C:\\WORK") + "/x.c", src + "/x.o", {"cc", "-c", host("C:\\WORK") + "/x.c"}},
    };
    ASSERT_EQ(found.size(), std::size(expected)) << compile_commands_json(found);
    for (size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[i].directory, expected[i].directory);
        EXPECT_EQ(found[i].file, expected[i].file);
        EXPECT_EQ(found[i].output, expected[i].output);
        EXPECT_EQ(found[i].arguments, expected[i].arguments);
    }
    EXPECT_EQ(current_drive_letter(), 'C');
    std::string work;
    ASSERT_TRUE(drive_host_current_dir('C', work));
    EXPECT_EQ(work, host("C:\\WORK"));
}

// The text is what Make All writes into the command file, up-to-date rules
// included, while no command file is written and the lock stays free.
TEST_F(CompileCommandsTest, MakeAllTextComesWithoutCommandFileOrLock) {
    make_directory("C:\\WORK\\SRC");
    write_file("C:\\WORK\\SRC\\main.c", "", base_time);
    write_file("C:\\WORK\\SRC\\main.o", "", base_time + 10);
    load(
        "^vars { CC = gcc; }\r\n^actions { compile = $CC -c $*.c; }\r\n"
        "^workpath(C:\\WORK\\SRC);\r\n^make(main.o, $compile\r\n, 0) { main.c; }\r\n"
        "^out { echo done\r\n; }\r\n");
    std::string text;
    ASSERT_TRUE(write_make_all_text(text)) << status();
    EXPECT_EQ(text, "@cd C:\\WORK\\SRC\ngcc -c main.c\necho done\n");
    EXPECT_EQ(make_all, 0);
    EXPECT_EQ(test_make, 0);
    EXPECT_FALSE(std::filesystem::exists(command_file()));
    EXPECT_EQ(instance_lock, 0u);
    EXPECT_TRUE(lock_free_for_another_process()) << "the lock is held";
    EXPECT_NE(status().find("Make        -> main.o      ...make\n"), std::string::npos) << status();
}

TEST_F(CompileCommandsTest, AStopInTheWalkGivesNoText) {
    load("^make(a.o, $nothing\r\n, 1) { }\r\n");
    std::string text;
    EXPECT_FALSE(write_make_all_text(text));
    EXPECT_EQ(text, "");
    EXPECT_NE(status().find("STOP - Variable not found"), std::string::npos) << status();
}

}  // namespace
