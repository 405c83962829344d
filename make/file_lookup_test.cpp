#include "make/file_lookup.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "language/diagnostics.h"

#include "language/shell.h"
#include "language/startup_flags.h"
#include "make/testing/fixture.h"
#include "platform/dos/drives.h"
#include "platform/dos/testing/case_name.h"

namespace {

struct ResolveCase {
    const char* base;
    const char* name;
    const char* expected;
};

TEST(ResolvePath, JoinsNamesToTheBaseByTheirKind) {
    const ResolveCase cases[] = {
        {"C:\\WORK\\PROJ", "main.c", "C:\\WORK\\PROJ\\main.c"},
        {"C:\\WORK\\PROJ", "src\\a.c", "C:\\WORK\\PROJ\\src\\a.c"},
        {"C:\\WORK\\PROJ", ".\\a.c", "C:\\WORK\\PROJ\\a.c"},
        {"C:\\WORK\\PROJ", "..\\lib\\b.lib", "C:\\WORK\\lib\\b.lib"},
        {"C:\\WORK\\PROJ", "..\\..\\x.h", "C:\\x.h"},
        {"C:\\WORK\\PROJ", "..\\..\\..\\x.h", "\\x.h"},
        {"C:\\WORK\\PROJ", "\\INC\\c.h", "C:\\INC\\c.h"},
        {"C:\\WORK\\PROJ", "D:\\X\\y.h", "D:\\X\\y.h"},
        {"C:\\WORK\\PROJ", ".", ""},
        {"C:\\WORK\\PROJ", "C:", ""},
        {"C:\\WORK\\PROJ", "obj\\", ""},
        {"C:\\WORK\\PROJ", "", ""},
        {"C:\\WORK\\PROJ", "..", ""},
        {"C:\\WORK\\PROJ", "C:a.h", "C:a.h"},
        {"C:\\WORK\\PROJ", ".\\.\\..\\a.c", "C:\\WORK\\a.c"},
        // A ".\" after a "..\" group stays as written.
        {"C:\\WORK\\PROJ", "..\\.\\a.c", "C:\\WORK\\.\\a.c"},
        // '/' separates nothing.
        {"C:\\WORK\\PROJ", "src/a.c", "C:\\WORK\\PROJ\\src/a.c"},
        // A root base written with its backslash gets a second one.
        {"C:\\", "main.c", "C:\\\\main.c"},
        {"C:", "main.c", "C:\\main.c"},
        {"C:", "..\\main.c", "\\main.c"},
    };
    for (const ResolveCase& c : cases) {
        char out[path_buffer_size];
        std::memset(out, 'x', sizeof out);
        resolve_path(c.base, c.name, out);
        EXPECT_STREQ(out, c.expected) << "base " << c.base << ", name " << c.name;
    }
}

TEST(ResolvePath, APathThatWouldNotFitIsEmpty) {
    std::string base = "C:\\" + std::string(200, 'd');
    struct Case {
        std::string name;
        bool fits;
    };
    const Case cases[] = {
        {std::string(259 - base.size() - 1, 'n'), true},
        {std::string(259 - base.size(), 'n'), false},
        {"D:\\" + std::string(256, 'n'), true},
        {"D:\\" + std::string(257, 'n'), false},
        {"\\" + std::string(256, 'n'), true},
        {"\\" + std::string(257, 'n'), false},
    };
    for (const Case& c : cases) {
        char out[path_buffer_size + 16];
        std::memset(out, 'x', sizeof out);
        resolve_path(base.c_str(), c.name.c_str(), out);
        if (c.fits) {
            EXPECT_EQ(std::strlen(out), 259u) << c.name.size();
        } else {
            EXPECT_STREQ(out, "") << c.name.size();
        }
        EXPECT_EQ(out[path_buffer_size], 'x') << "written past the buffer";
    }
}

using FileLookupTest = MakeTest;

TEST_F(FileLookupTest, BaseStartsAtTheCurrentDriveAndDirectory) {
    make_directory("C:\\WORK\\PROJ");
    ASSERT_EQ(chdir(host("C:\\WORK\\PROJ").c_str()), 0);
    ASSERT_TRUE(set_base_to_current_directory());
    EXPECT_STREQ(base_path, "C:\\WORK\\PROJ");
    ASSERT_EQ(DosSetCurrentDir("C:\\"), NO_ERROR);
    ASSERT_TRUE(set_base_to_current_directory());
    EXPECT_STREQ(base_path, "C:");
}

// One dependency against one target, each row in a fresh directory below
// C:\WORK. A stamp of 0 means the file is not there.
struct DependencyCase {
    const char* what;
    std::time_t target;
    const char* dependency;  // the name as the rule gives it
    std::time_t dependency_stamp;
    int make_all;
    bool newer;
    const char* stop;  // the STOP line's title and text, or null
};

// A failing case names itself rather than its bytes.
void PrintTo(const DependencyCase& c, std::ostream* out) {
    *out << c.what;
}

class DependencyTest : public MakeTest, public ::testing::WithParamInterface<DependencyCase> {};

TEST_P(DependencyTest, DecidesWhetherTheTargetIsRebuilt) {
    const DependencyCase& c = GetParam();
    if (c.target != 0) {
        write_file("C:\\WORK\\t.obj", "", c.target);
    }
    std::string name = c.dependency;
    if (c.dependency_stamp != 0) {
        write_file(std::string("C:\\WORK\\") + name, "", c.dependency_stamp);
    }
    ASSERT_TRUE(set_base_to_current_directory());
    make_all = c.make_all;

    ASSERT_TRUE(read_file_stamp("t.obj"));
    EXPECT_EQ(last_stamp != 0, c.target != 0);
    bool newer = dependency_is_newer(c.dependency);
    if (c.stop != nullptr) {
        std::string title = c.stop;
        std::string text = title.substr(title.find('|') + 1);
        title.resize(title.find('|'));
        EXPECT_EQ(status(), stop_line(title, text));
        EXPECT_EQ(stop_requested, 1);
        EXPECT_FALSE(newer);
    } else {
        EXPECT_EQ(status(), "");
        EXPECT_EQ(newer, c.newer);
    }
}

constexpr std::time_t t0 = base_time;

INSTANTIATE_TEST_SUITE_P(
    Decisions, DependencyTest,
    ::testing::Values(
        DependencyCase{"strictly newer", t0, "a.c", t0 + 2, 0, true, nullptr},
        DependencyCase{"older", t0, "a.c", t0 - 2, 0, false, nullptr},
        DependencyCase{"same two-second unit", t0, "a.c", t0 + 1, 0, false, nullptr},
        DependencyCase{"missing target", 0, "a.c", t0, 0, true, nullptr},
        DependencyCase{"older under Make All", t0, "a.c", t0 - 2, 1, true, nullptr},
        DependencyCase{"missing under Make All", t0, "a.c", 0, 1, true, nullptr},
        DependencyCase{"missing", t0, "a.c", 0, 0, false, "C:\\WORK\\a.c|File Not Found"},
        DependencyCase{"hidden", t0, ".hidden.h", t0 + 2, 0, false,
                       "C:\\WORK\\.hidden.h|File Not Found"},
        DependencyCase{"not a file name", t0, "obj\\", 0, 0, false, "obj\\|File Name Error"}),
    [](const ::testing::TestParamInfo<DependencyCase>& row) { return case_name(row.param.what); });

TEST_F(FileLookupTest, AWildCardTakesTheFirstMatch) {
    write_file("C:\\WORK\\t.obj", "", t0);
    write_file("C:\\WORK\\a.c", "", t0 - 2);
    write_file("C:\\WORK\\b.c", "", t0 + 2);
    ASSERT_TRUE(set_base_to_current_directory());
    ASSERT_TRUE(read_file_stamp("t.obj"));
    EXPECT_FALSE(dependency_is_newer("*.c")) << "a.c comes first and is older";
    write_file("C:\\WORK\\a.c", "", t0 + 2);
    EXPECT_TRUE(dependency_is_newer("*.c"));
}

TEST_F(FileLookupTest, DirectoriesAreNeverFound) {
    make_directory("C:\\WORK\\sub");
    ASSERT_TRUE(set_base_to_current_directory());
    EXPECT_FALSE(find_file("C:\\WORK\\sub"));
    write_file("C:\\WORK\\sub\\x.c", "12345", t0);
    ASSERT_TRUE(find_file("C:\\WORK\\sub\\X.C"));
    EXPECT_EQ(find_result.size, 5u);
    EXPECT_NE(find_result.stamp, 0u);
}

TEST_F(FileLookupTest, ANameThatIsNoFileNameOrDoesNotFitStopsTheStampRead) {
    ASSERT_TRUE(set_base_to_current_directory());
    const std::string names[] = {"C:", std::string(252, 'n'), "D:\\" + std::string(257, 'n')};
    for (const std::string& name : names) {
        reset_shell_record();
        stop_requested = 0;
        last_stamp = 7;
        EXPECT_FALSE(read_file_stamp(name.c_str())) << name.size();
        EXPECT_EQ(status(), stop_line(name.substr(0, 32), "File Name Error")) << name.size();
        EXPECT_EQ(last_stamp, 7u);
    }
}

}  // namespace
