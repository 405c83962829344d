#include "ui/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "language/startup_flags.h"
#include "make/command_lines.h"
#include "platform/dos/testing/case_name.h"

namespace {

// The program name and arguments as the runtime hands them to main.
struct ArgumentVector {
    explicit ArgumentVector(const std::vector<std::string>& arguments) : storage{"talven"} {
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        for (std::string& text : storage) {
            argv.push_back(text.data());
        }
    }
    int argc() const { return static_cast<int>(argv.size()); }
    std::vector<std::string> storage;
    std::vector<char*> argv;
};

struct ParseCase {
    const char* what;
    std::vector<std::string> arguments;  // after the program name
    const char* makefile;                // nullptr: no makefile
    const char* include;                 // nullptr: no include
    UCHAR options;
    const char* query = nullptr;  // nullptr: no query
};

// A failing case names itself rather than its bytes.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.what;
}

const ParseCase parse_cases[] = {
    {"no arguments", {}, nullptr, nullptr, 0},
    {"option then makefile",
     {"-r", "c:\\proj\\build.mak"},
     "c:\\proj\\build.mak",
     nullptr,
     option_r},
    {"makefile then option: the option is the name",
     {"c:\\proj\\build.mak", "-r"},
     "-r",
     nullptr,
     option_r},
    {"slash and lower case", {"/x", "b.mak"}, "b.mak", nullptr, option_x},
    {"every letter in both cases",
     {"-a", "/R", "-s", "/t", "-X", "-A", "/e", "-k", "/K", "m.mak"},
     "m.mak",
     nullptr,
     option_a | option_r | option_s | option_t | option_x | option_e | option_k},
    {"include without blanks", {"-Ifoo", "m.mak"}, "m.mak", "foo", 0},
    {"include with blanks", {"/i   foo", "m.mak"}, "m.mak", "foo", 0},
    {"include alone names the empty text", {"-I"}, nullptr, "", 0},
    {"a later include replaces an earlier", {"-Ione", "-Itwo", "m.mak"}, "m.mak", "two", 0},
    {"-Z is not an option", {"-Z", "file.mak"}, "file.mak", nullptr, 0},
    {"a lone dash is a name", {"-"}, "-", nullptr, 0},
    {"an empty argument is a name", {"", "-t"}, "-t", nullptr, option_t},
    {"query without blanks", {"-Qsrc\\a.c", "m.mak"}, "m.mak", nullptr, 0, "src\\a.c"},
    {"query with blanks, slash and lower case",
     {"/q  a.c", "-Ib", "m.mak"},
     "m.mak",
     "b",
     0,
     "a.c"},
    {"a later query replaces an earlier",
     {"-Qa", "-t", "-Qb", "m.mak"},
     "m.mak",
     nullptr,
     option_t,
     "b"},
};

class ParseCommandLine : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLine, TakesOptionsAndTheLastArgumentAsMakefile) {
    const ParseCase& c = GetParam();
    std::vector<std::string> storage = {"talven"};
    storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (std::string& s : storage) {
        argv.push_back(s.data());
    }
    const CommandLine& line = parse_command_line(static_cast<int>(argv.size()), argv.data());

    ASSERT_EQ(line.has_makefile, c.makefile != nullptr);
    if (c.makefile) {
        EXPECT_STREQ(line.makefile, c.makefile);
    }
    ASSERT_EQ(line.has_include, c.include != nullptr);
    if (c.include) {
        EXPECT_STREQ(line.include, c.include);
    }
    EXPECT_EQ(line.options, c.options);
    EXPECT_EQ(line.has_options, c.options != 0);
    ASSERT_EQ(line.has_query, c.query != nullptr);
    if (c.query) {
        EXPECT_STREQ(line.query, c.query);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ParseCommandLine, ::testing::ValuesIn(parse_cases),
                         [](const ::testing::TestParamInfo<ParseCase>& param) {
                             return case_name(param.param.what);
                         });

TEST(ParseCommandLine, ParsingAgainStartsFromAClearRecord) {
    char program[] = "talven", option[] = "-x", name[] = "a.mak";
    char* first[] = {program, option, name};
    parse_command_line(3, first);
    char* second[] = {program};
    const CommandLine& line = parse_command_line(1, second);
    EXPECT_FALSE(line.has_makefile);
    EXPECT_FALSE(line.has_options);
    EXPECT_EQ(line.options, 0);
}

// An argument that begins with "/" and names an existing file is a name
// whatever letter follows the slash; one that names no file (or a directory)
// is still the option of that letter. Everything after the first "--" is a
// name, and a "--" that stands last names no makefile.
TEST(ParseCommandLine, AnExistingHostPathAndWhatFollowsTheOptionsEndAreNames) {
    char pattern[] = "/tmp/ui-command-line-XXXXXX";
    const std::string directory = mkdtemp(pattern);
    const std::string file = directory + "/x.mak";
    std::ofstream(file) << "text";
    const std::string missing = directory + "/missing.mak";
    struct Case {
        std::vector<std::string> arguments;
        const char* makefile;  // nullptr: no makefile
        UCHAR options;
        std::vector<std::string> read_as_options;
    };
    const Case cases[] = {
        {{"-X", file}, file.c_str(), option_x, {}},
        {{"-X", missing}, nullptr, option_x | option_t, {missing}},
        {{"-X", directory}, nullptr, option_x | option_t, {directory}},
        {{"-X", "--", missing}, missing.c_str(), option_x, {}},
        {{"--", "-X", "-R"}, "-R", 0, {}},
        {{"-R", "build.mak", "--"}, "build.mak", option_r, {}},
        {{"-R", "--"}, nullptr, option_r, {}},
        {{"--", "--"}, "--", 0, {}},
    };
    for (const Case& c : cases) {
        ArgumentVector given(c.arguments);
        const CommandLine& line = parse_command_line(given.argc(), given.argv.data());
        SCOPED_TRACE(given.storage[1] + " " + given.storage.back());
        ASSERT_EQ(line.has_makefile, c.makefile != nullptr);
        if (c.makefile) {
            EXPECT_STREQ(line.makefile, c.makefile);
        }
        EXPECT_EQ(line.options, c.options);
        EXPECT_EQ(paths_read_as_options(given.argc(), given.argv.data()), c.read_as_options);
        EXPECT_TRUE(unknown_options(given.argc(), given.argv.data()).empty());
    }
    std::filesystem::remove_all(directory);
}

struct UnknownCase {
    std::vector<std::string> arguments;
    std::vector<std::string> unknown;
};

// Known letters, lone dashes, names and host paths pass; anything else that
// begins like an option is named.
const UnknownCase unknown_cases[] = {
    {{"-r", "/x", "-Ifoo", "/i bar", "-Qa.c", "/q", "build.mak"}, {}},
    {{"-Z", "file.mak"}, {"-Z"}},
    {{"--verbose", "-", "", "/home/me/build.mak", "/z", "/"}, {"--verbose", "/z"}},
    {{"build.mak", "-zz"}, {"-zz"}},
};

TEST(UnknownOptions, NamesWhatLooksLikeAnOptionButIsNone) {
    for (const UnknownCase& c : unknown_cases) {
        std::vector<std::string> storage = {"talven"};
        storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        for (std::string& s : storage) {
            argv.push_back(s.data());
        }
        EXPECT_EQ(unknown_options(static_cast<int>(argv.size()), argv.data()), c.unknown)
            << storage.back();
    }
}

struct JobsCase {
    std::vector<std::string> arguments;
    bool has_jobs;
    ULONG jobs;                             // 0: the number of cores
    std::vector<std::string> unknown = {};  // what unknown_options names
};

// -J takes a count from 1 to 999 right after the letter, or none for one job
// per core; a malformed count is no -J, is named, and is never the makefile.
TEST(ParseCommandLine, JobsOptionTakesACountOrTheCores) {
    const JobsCase cases[] = {
        {{"-J4", "m.mak"}, true, 4},
        {{"/j12"}, true, 12},
        {{"-J"}, true, 0},
        {{"-J999"}, true, 999},
        {{"-J2", "-j3"}, true, 3},
        {{"-J3", "-J0"}, true, 3, {"-J0"}},
        {{"-J1000"}, false, 0, {"-J1000"}},
        {{"-Jx"}, false, 0, {"-Jx"}},
        {{"-J4k"}, false, 0, {"-J4k"}},
        {{"-J-1"}, false, 0, {"-J-1"}},
        {{"m.mak"}, false, 0},
    };
    ASSERT_GE(core_count(), 1u);
    for (const JobsCase& c : cases) {
        ArgumentVector given(c.arguments);
        const std::vector<std::string>& storage = given.storage;
        int argc = given.argc();
        std::vector<char*>& argv = given.argv;
        const CommandLine& line = parse_command_line(argc, argv.data());
        EXPECT_EQ(line.has_jobs, c.has_jobs) << storage[1];
        if (c.has_jobs) {
            EXPECT_EQ(line.jobs, c.jobs == 0 ? core_count() : c.jobs) << storage[1];
        }
        bool names_makefile = storage.back() == "m.mak";
        EXPECT_EQ(line.has_makefile, names_makefile) << storage[1];
        EXPECT_EQ(unknown_options(argc, argv.data()), c.unknown) << storage[1];
    }
}

// --trace takes the next argument as its file, wherever it stands: that
// argument is never the makefile, an option or a path read as one; standing
// last, --trace names no file.
TEST(ParseCommandLine, TraceTakesTheNextArgumentAsItsFile) {
    struct TraceCase {
        std::vector<std::string> arguments;
        const char* trace;     // nullptr: --trace without a file
        const char* makefile;  // nullptr: no makefile
        UCHAR options;
    };
    const TraceCase cases[] = {
        {{"--trace", "t.json", "m.mak"}, "t.json", "m.mak", 0},
        {{"-X", "m.mak", "--trace", "t.json"}, "t.json", "m.mak", option_x},
        {{"-J4", "--trace", "/tmp/x.json"}, "/tmp/x.json", nullptr, 0},
        {{"--trace", "-X", "m.mak"}, "-X", "m.mak", 0},
        {{"--trace", "m.mak"}, "m.mak", nullptr, 0},
        {{"m.mak", "--trace"}, nullptr, "m.mak", 0},
        {{"--trace", "--", "m.mak"}, nullptr, "m.mak", 0},
        {{"--", "--trace", "t.json"}, "", "t.json", 0},
    };
    for (const TraceCase& c : cases) {
        ArgumentVector given(c.arguments);
        std::string what = c.arguments[0] + " " + c.arguments[1];
        const CommandLine& line = parse_command_line(given.argc(), given.argv.data());
        bool after_end = c.arguments[0] == "--";
        EXPECT_EQ(line.has_trace, !after_end) << what;
        if (!after_end) {
            EXPECT_STREQ(line.trace, c.trace) << what;
        }
        ASSERT_EQ(line.has_makefile, c.makefile != nullptr) << what;
        if (c.makefile) {
            EXPECT_STREQ(line.makefile, c.makefile) << what;
        }
        EXPECT_EQ(line.options, c.options) << what;
        EXPECT_EQ(unknown_options(given.argc(), given.argv.data()), std::vector<std::string>{})
            << what;
        EXPECT_EQ(paths_read_as_options(given.argc(), given.argv.data()),
                  std::vector<std::string>{})
            << what;
    }
}

// -l takes a count from 1 to 999 right after the letter, or none for no
// limit at all; a malformed count is no -l, is named, and is never the
// makefile.
TEST(ParseCommandLine, LoadOptionTakesALimitOrNone) {
    struct LoadCase {
        std::vector<std::string> arguments;
        bool has_load_limit;
        ULONG load_limit;
        std::vector<std::string> unknown = {};
    };
    const LoadCase cases[] = {
        {{"-l8", "m.mak"}, true, 8},
        {{"/L12"}, true, 12},
        {{"-l"}, true, 0},
        {{"-l4", "-J2", "-l"}, true, 0},
        {{"-l3", "-l0"}, true, 3, {"-l0"}},
        {{"-l1000"}, false, 0, {"-l1000"}},
        {{"-l2.5"}, false, 0, {"-l2.5"}},
        {{"m.mak"}, false, 0},
    };
    for (const LoadCase& c : cases) {
        ArgumentVector given(c.arguments);
        int argc = given.argc();
        const CommandLine& line = parse_command_line(argc, given.argv.data());
        EXPECT_EQ(line.has_load_limit, c.has_load_limit) << given.storage[1];
        EXPECT_EQ(line.load_limit, c.load_limit) << given.storage[1];
        EXPECT_EQ(line.has_makefile, given.storage.back() == "m.mak") << given.storage[1];
        EXPECT_EQ(unknown_options(argc, given.argv.data()), c.unknown) << given.storage[1];
    }
}

TEST(CommandLineRequest, HelpOrVersionAnywhereEndsTheRun) {
    char program[] = "talven", help[] = "--help", version[] = "--version", name[] = "a.mak";
    char* with_help[] = {program, name, help};
    char* with_version[] = {program, version, name};
    char* plain[] = {program, name};
    EXPECT_EQ(command_line_request(3, with_help), CommandLineRequest::help);
    EXPECT_EQ(command_line_request(3, with_version), CommandLineRequest::version);
    EXPECT_EQ(command_line_request(2, plain), CommandLineRequest::run);
}

// -h is --help, in either case and after a slash too; after "--" neither is
// a request but a name.
TEST(CommandLineRequest, DashHIsHelpBeforeTheOptionsEnd) {
    char program[] = "talven", short_help[] = "-h", upper[] = "/H", help[] = "--help", end[] = "--",
         longer[] = "-hx";
    char* asked[][2] = {{short_help, nullptr}, {upper, nullptr}};
    for (auto& arguments : asked) {
        char* argv[] = {program, arguments[0]};
        EXPECT_EQ(command_line_request(2, argv), CommandLineRequest::help) << arguments[0];
    }
    char* after_end[] = {program, end, short_help, help};
    EXPECT_EQ(command_line_request(4, after_end), CommandLineRequest::run);
    char* not_help[] = {program, longer};
    EXPECT_EQ(command_line_request(2, not_help), CommandLineRequest::run);
}

struct FlagCase {
    UCHAR options;
    int make_all, make_after_load, start_hidden, test_make, exit_when_done, exit_check_pending,
        explain;
    bool keep_going;
};

const FlagCase flag_cases[] = {
    {option_a, 1, 1, 0, 0, 0, 0, 0, false}, {option_r, 0, 1, 0, 0, 0, 0, 0, false},
    {option_s, 0, 0, 1, 0, 0, 0, 0, false}, {option_t, 0, 0, 0, 1, 0, 0, 0, false},
    {option_x, 0, 1, 0, 0, 1, 1, 0, false}, {option_e, 0, 0, 0, 0, 0, 0, 1, false},
    {option_k, 0, 0, 0, 0, 0, 0, 0, true},
};

TEST(ApplyOptions, EachLetterSetsItsFlags) {
    for (const FlagCase& c : flag_cases) {
        make_all = make_after_load = start_hidden = test_make = 0;
        exit_when_done = exit_check_pending = explain_make = 0;
        keep_going = false;
        CommandLine line;
        line.options = c.options;
        line.has_options = true;
        apply_options(line);
        SCOPED_TRACE(static_cast<int>(c.options));
        EXPECT_EQ(make_all, c.make_all);
        EXPECT_EQ(make_after_load, c.make_after_load);
        EXPECT_EQ(start_hidden, c.start_hidden);
        EXPECT_EQ(test_make, c.test_make);
        EXPECT_EQ(exit_when_done, c.exit_when_done);
        EXPECT_EQ(exit_check_pending, c.exit_check_pending);
        EXPECT_EQ(explain_make, c.explain);
        EXPECT_EQ(keep_going, c.keep_going);
        keep_going = false;

        // A query runs no make, whatever the letters ask for.
        make_all = make_after_load = start_hidden = test_make = 0;
        exit_when_done = exit_check_pending = explain_make = 0;
        line.has_query = true;
        apply_options(line);
        EXPECT_EQ(make_all + make_after_load + start_hidden + test_make + exit_when_done +
                      exit_check_pending,
                  0);
    }
}

}  // namespace
