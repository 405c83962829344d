#include "install/installed_files.h"

#include <string>

#include "install/testing/installer_fixture.h"

namespace {

class InstalledFiles : public InstallerTest {};

// The comparison reads in pieces: a difference or an end anywhere counts,
// also just past a piece's end.
TEST_F(InstalledFiles, SameContentsComparesEveryByte) {
    const std::string large(200 * 1024, 'x');
    const std::string piece(64 * 1024, 'y');
    struct Case {
        const char* what;
        std::string first;
        std::string second;
        bool same;
    };
    const Case cases[] = {
        {"equal", "abc", "abc", true},
        {"both empty", "", "", true},
        {"equal and large", large, large, true},
        {"the last byte differs", large, large.substr(0, large.size() - 1) + "z", false},
        {"one byte longer past a piece", piece, piece + "y", false},
        {"one shorter", "abc", "ab", false},
    };
    for (const Case& c : cases) {
        tree->write("c/first", c.first);
        tree->write("c/second", c.second);
        EXPECT_EQ(same_contents("C:\\first", "C:\\second"), c.same) << c.what;
        EXPECT_EQ(same_contents("C:\\second", "C:\\first"), c.same) << c.what;
    }
    EXPECT_FALSE(same_contents("C:\\first", "C:\\missing"));
    EXPECT_FALSE(same_contents("C:\\missing", "C:\\missing"));
}

// A noted file reads as unchanged until its size, its last-write time or
// the file itself changes, and once forgotten it is not known at all.
TEST_F(InstalledFiles, ANotedFileIsKnownUntilItChanges) {
    tree->write("c/noted", "as installed");
    note_installed("C:\\noted");
    EXPECT_TRUE(installed_unchanged("C:\\noted"));
    EXPECT_TRUE(installed_unchanged("c:\\NOTED")) << "the same file, spelt another way";
    EXPECT_FALSE(installed_unchanged("C:\\other"));

    tree->set_mtime("c/noted", 1000000000);
    EXPECT_FALSE(installed_unchanged("C:\\noted")) << "another last-write time";

    note_installed("C:\\noted");
    tree->write("c/noted", "as installed!", 0644, 1000000000);
    EXPECT_FALSE(installed_unchanged("C:\\noted")) << "another size";

    note_installed("C:\\noted");
    forget_installed("C:\\noted");
    EXPECT_FALSE(installed_unchanged("C:\\noted"));
}

}  // namespace
