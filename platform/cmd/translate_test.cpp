#include "platform/cmd/translate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/cmd/testing/drive_tree.h"
#include "platform/cmd/variables.h"
#include "platform/dos/drives.h"
#include "platform/dos/testing.h"

namespace {

// Drives C and D on two temporary directories; D's current directory is WORK.
// Q is not mapped.
class Translate : public DriveTree {
protected:
    void SetUp() override {
        DriveTree::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(chdir(c_.c_str()), 0);
        test_set_drive_map(("C=" + c_ + ";D=" + d_).c_str());
        ASSERT_EQ(DosSetCurrentDir("D:\\WORK"), NO_ERROR);
    }
};

TEST_F(Translate, BackslashesDriveWordsAndEscapes) {
    struct Case {
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        // drive words: the root for "X:\", the current directory for "X:name"
        {"cc -c C:\\SRC\\A.C", "cc -c " + c_ + "/SRC/A.C"},
        {"type D:x.c", "type " + d_ + "/WORK/x.c"},
        {"ls D:", "ls " + d_ + "/WORK"},
        {"ls D: C:", "ls " + d_ + "/WORK " + c_},
        {"d:\\lib\\m.a", d_ + "/lib/m.a"},
        {"C:/SRC", c_ + "/SRC"},
        // inside double quotes alike
        {"cat \"C:\\My Dir\\A.C\"", "cat \"" + c_ + "/My Dir/A.C\""},
        {"echo \"a\\b\"", "echo \"a/b\""},
        // words begin after redirections and '='
        {"cc>C:\\LOG", "cc>" + c_ + "/LOG"},
        {"ld --out=D:a.out", "ld --out=" + d_ + "/WORK/a.out"},
        // not at the start of a word: only the backslashes change
        {"cc -IC:\\INC", "cc -IC:/INC"},
        // names keep their case
        {"cc src\\Main.C", "cc src/Main.C"},
        // unmapped drives are left alone
        {"copy Q:\\x y", "copy Q:/x y"},
        // the caret passes the next character through
        {"printf a^\\nb", "printf a\\nb"},
        {"echo ^^ ^C:\\x", "echo ^ C:/x"},
        {"echo \"^\\\"", "echo \"\\\""},
        {"echo trailing^", "echo trailing"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translate_command(c.line), c.expected) << "line: " << c.line;
    }
}

// A drive's host directory is one shell word whatever its name holds, so a
// blank does not split it and "$(...)" in it never runs.
TEST_F(Translate, AHostDirectoryIsOneShellWord) {
    const std::string blank = base_ + "/USB STICK";
    const std::string odd = base_ + "/it's $(touch x)";
    std::filesystem::create_directories(blank + "/SRC");
    std::filesystem::create_directories(odd);
    test_set_drive_map(("C=" + c_ + ";E=" + blank + ";F=" + odd).c_str());
    ASSERT_EQ(DosSetCurrentDir("E:\\SRC"), NO_ERROR);
    struct Case {
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        {"cc -c E:\\SRC\\A.C", "cc -c '" + blank + "'/SRC/A.C"},
        {"cc -c E:a.c E:", "cc -c '" + blank + "/SRC/'a.c '" + blank + "/SRC'"},
        {"rm E:\\SRC\\*.o", "rm '" + blank + "'/SRC/*.o"},
        {"ls F:\\", "ls '" + base_ + "/it'\\''s $(touch x)'/"},
        // inside quotes the quotes already group; what stays special there is escaped
        {"cat \"E:\\My File\"", "cat \"" + blank + "/My File\""},
        {"cat \"F:\\a\"", "cat \"" + base_ + "/it's \\$(touch x)/a\""},
        {"echo 'x F:\\a'", "echo 'x " + base_ + "/it'\\''s $(touch x)/a'"},
        // a plain directory stays as it is
        {"cat C:\\SRC\\A.C", "cat " + c_ + "/SRC/A.C"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translate_command(c.line), c.expected) << "line: " << c.line;
    }
}

// What %0..%9 put into a line is data: quoted for the shell where it stands,
// its own double quotes gone, its paths translated as the line's are.
TEST_F(Translate, ArgumentsAreQuotedWhereTheyStand) {
    struct Case {
        std::string line;
        std::string argument;  // %1
        std::string expected;
    };
    const Case cases[] = {
        {"d=%1;", "C:\\t$(touch x)", "d='" + c_ + "/t$(touch x)';"},
        {"ls %1\\a.c", "\"C:\\My Dir\"", "ls '" + c_ + "/My Dir'/a.c"},
        {"ls \"%1\"", "\"D:b `x` \\c\"", "ls \"" + d_ + "/WORK/b \\`x\\` /c\""},
        {"echo '%1'", "it's", "echo 'it'\\''s'"},
        {"cc %1", "-IC:\\INC", "cc -IC:/INC"},
        {"rm %1", "*.o", "rm '*.o'"},
        {"f %1 x", "\"\"", "f '' x"},
        {"^%1", "a;b", "'a;b'"},
    };
    for (const auto& c : cases) {
        SubstitutedLine line = substitute_line(c.line, {"T.CMD", c.argument});
        EXPECT_EQ(translate_command(line.text, line.from_argument), c.expected)
            << "line: " << c.line << " with " << c.argument;
    }
}

TEST_F(Translate, RootMappedDriveGivesSingleSlash) {
    test_set_drive_map(("C=/;D=" + d_).c_str());
    EXPECT_EQ(translate_command("ls C:\\tmp C:\\"), "ls /tmp /");
}

}  // namespace
