#include "project/copy_engine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "language/diagnostics.h"
#include "language/shell.h"
#include "language/text_store.h"
#include "make/testing/fixture.h"
#include "platform/dos/files.h"
#include "platform/dos/testing.h"
#include "platform/pm/pm.h"
#include "platform/pm/testing.h"
#include "project/project_scan.h"

namespace {

// Drive A is the backup drive, a directory of the test's own.
class CopyTest : public MakeTest {
protected:
    // The base SetUp comes first, and the directory for drive A is made before the map names it.
    // What follows resets state global to the process, so that no setting or scripted fault of an
    // earlier test leaks into the next.
    void SetUp() override {
        MakeTest::SetUp();
        start_windows();
        std::filesystem::create_directories(root + "/a");
        map_drives();
        backup_settings = BackupSettings{};
        // Both test modes are on by default and would only list the copies, so they go off here
        // for files to be really written.
        backup_settings.backup_test = false;
        backup_settings.restore_test = false;
        include_targets = 1;
        test_clear_alarms();
        test_clear_message_boxes();
        test_set_free_space('A', {});
        test_fail_drive_queries('A', 0, 0);
        test_fail_next_copy_after(-1);
        // The verify setting outlives the copy that turned it on, so it is cleared here.
        DosSetVerify(FALSE);
    }

    // Maps drive A to the host directory a, or to the fixture's own one when a is empty. B is left
    // out of the map, which the test of a drive that is not ready relies on.
    void map_drives(const std::string& a = "") {
        std::string drives =
            "A=" + (a.empty() ? root + "/a" : a) + ";C=" + root + "/c;D=" + root + "/d";
        test_set_drive_map(drives.c_str());
    }

    // Loads the makefile, scans all its files and backs them up.
    void back_up(std::string_view makefile) {
        // Load, scan and backup must follow in this order: the scan reads the loaded makefile and
        // leaves the file list that run_backup uses up. A second backup therefore needs the whole
        // sequence again.
        load(makefile);
        scan_project_files();
        // A failed ASSERT leaves just this helper, not the test that called it, so the test's own
        // checks still run afterwards.
        ASSERT_EQ(stop_requested, 0) << status();
        // Drops what the load and the scan wrote, so that a test can compare the panes with the
        // backup's lines alone.
        reset_shell_record();
        run_backup();
    }

    // Restores each file as the Restore dialog's runs do, after a scan.
    void restore(std::string_view makefile, const std::vector<std::string>& files) {
        load(makefile);
        scan_project_files();
        reset_shell_record();
        // The answer is not needed here: a drive that fails sets stop_requested, and the loop
        // below then ends before its first file.
        check_drive(backup_settings.backup_path);
        for (const std::string& file : files) {
            // A hard error in one file ends the run, while a mere warning leaves stop_requested
            // clear and the next file is still tried.
            if (stop_requested) {
                break;
            }
            restore_file(file.c_str());
        }
        // The list has to last until the final file, because finding out whether a copy belongs to
        // an earlier entry means reading it. run_backup goes back to the mark by itself,
        // restore_file does not.
        restore_mark();
    }

    // The path is expected just as the setting spells it, so a backup path of "a:" gives a
    // lower-case letter in the line.
    std::string end_line(const std::string& path, ULONG bytes) {
        return "End -> Backup finished:- " + path + " has " + std::to_string(bytes) +
               " bytes free\n";
    }
};

// Relative names, which the tests expect to resolve to C:\WORK. The second file shows whether a
// run goes on after the first.
const char two_files[] = "^files { a.c; b.c; }\r\n";

// ---- Which files a backup copies -------------------------------------------

struct StampCase {
    // Also becomes the suffix of the test's name, so it must be unique and made of letters and
    // digits.
    const char* name;
    // Negative for a copy newer than the file: -2 gives the copy the stamp base_time + 2. Ignored
    // when has_copy is false.
    int copy_age;  // seconds the backup copy is older than the file; no copy when absent
    bool has_copy;
    bool copy_all;
    // The expected outcome, not an input.
    bool copied;
};

// GoogleTest finds this through the namespace of StampCase and prints the case's name in place of
// its raw bytes.
void PrintTo(const StampCase& c, std::ostream* out) {
    *out << c.name;
}

class StampTest : public CopyTest, public ::testing::WithParamInterface<StampCase> {};

// The copy must be strictly older to be replaced: OlderCopy at base_time - 2 is overwritten,
// SameStamp at base_time stays. With copy_all on, even the copy at base_time + 2 is replaced.
TEST_P(StampTest, CopiesOnlyWhatIsNewerThanItsCopyUnlessCopyAllIsOn) {
    const StampCase& c = GetParam();
    write_file("C:\\WORK\\a.c", "new text", base_time);
    if (c.has_copy) {
        write_file("A:\\a.c", "old", base_time - c.copy_age);
    }
    backup_settings.copy_all = c.copy_all;
    back_up("^files { a.c; }\r\n");
    std::string copy_line = "copy C:\\WORK\\a.c to A:\\a.c no verify\n";
    EXPECT_EQ(results(), c.copied ? copy_line : "");
    EXPECT_EQ(read_host_file(host("A:\\a.c")), c.copied ? "new text" : "old");
    if (c.copied) {
        // The 8 is the length of "new text", and the prefix is 16 characters long. The available
        // figure after it is left out of the comparison.
        EXPECT_EQ(status().substr(0, 16), "File -> 8 bytes,");
    }
    // The End line is due whether or not the file was copied. If it were absent, find would give
    // npos and substr would throw, which fails the test as well.
    EXPECT_EQ(status().substr(status().find("End")), end_line("A:", free_bytes("A:")));
}

INSTANTIATE_TEST_SUITE_P(Stamps, StampTest,
                         ::testing::Values(StampCase{"NoCopy", 0, false, false, true},
                                           StampCase{"SameStamp", 0, true, false, false},
                                           StampCase{"OlderCopy", 2, true, false, true},
                                           StampCase{"NewerCopy", -2, true, false, false},
                                           StampCase{"SameStampCopyAll", 0, true, true, true},
                                           StampCase{"NewerCopyCopyAll", -2, true, true, true}),
                         [](const ::testing::TestParamInfo<StampCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// ---- Where the copies go ----------------------------------------------------

TEST_F(CopyTest, BackupDirectoryFollowsTheProjectRoot) {
    struct Case {
        const char* backup_path;
        const char* root;  // "" for none
        const char* file;
        const char* directory;
    };
    // A file under the root keeps its directory below it, so SRC\MAIN.C goes to A:\SRC. A file on
    // another drive goes straight to the backup path, the root matches in either case, and a
    // backup path ending in a backslash gains no second one.
    const Case cases[] = {
        {"A:", "C:\\PROJ", "C:\\PROJ\\SRC\\MAIN.C", "A:\\SRC"},
        {"A:", "C:\\PROJ", "C:\\PROJ\\MAIN.C", "A:"},
        {"A:", "C:\\PROJ", "D:\\LIB\\X.H", "A:"},
        {"A:", "C:\\PROJ", "C:\\PROJECT\\X.C", "A:\\ECT"},
        {"A:", "c:\\proj", "C:\\PROJ\\SUB\\DEEP\\X.C", "A:\\SUB\\DEEP"},
        {"A:\\SAVE", "C:\\PROJ", "C:\\PROJ\\SRC\\MAIN.C", "A:\\SAVE\\SRC"},
        {"A:\\", "", "C:\\PROJ\\MAIN.C", "A:\\"},
        {"A:\\", "C:\\PROJ", "C:\\PROJ\\MAIN.C", "A:\\"},
    };
    for (const Case& c : cases) {
        std::snprintf(backup_settings.backup_path, sizeof backup_settings.backup_path, "%s",
                      c.backup_path);
        std::snprintf(project_root, sizeof project_root, "%s", c.root);
        // Root text and flag are set together by hand since no makefile is loaded here. The row
        // with an empty root covers the flag being off.
        project_root_known = c.root[0] != '\0';
        char out[path_buffer_size] = {};
        backup_directory_for(c.file, out);
        // The inputs go into the message because one line checks all the rows and would not tell
        // which of them failed.
        EXPECT_STREQ(out, c.directory) << c.backup_path << " " << c.root << " " << c.file;
    }
}

// Only the last level of a copy's directory is made, so a copy two levels
// down into a new tree fails; the files before it are copied.
TEST_F(CopyTest, TheRootsTreeIsCopiedOneNewLevelDeep) {
    // Each file holds its own path as its text, so a copy that landed under the wrong name would
    // show.
    for (const char* file : {"C:\\PROJ\\MAIN.C", "C:\\PROJ\\SUB\\X.C", "C:\\PROJ\\A\\B\\Y.C"}) {
        write_file(file, file, base_time);
    }
    back_up("^projectroot(C:\\PROJ);\r\n^files { MAIN.C; SUB\\X.C; A\\B\\Y.C; }\r\n");
    EXPECT_EQ(read_host_file(host("A:\\MAIN.C")), "C:\\PROJ\\MAIN.C");
    EXPECT_EQ(read_host_file(host("A:\\SUB\\X.C")), "C:\\PROJ\\SUB\\X.C");
    // Making A:\A\B fails because A:\A is absent, and that missing parent is not made either.
    EXPECT_FALSE(std::filesystem::exists(host("A:\\A")));
    // The third line is there although that copy fails: a copy line tells of an attempt, and the
    // STOP line in the status pane tells of its failure.
    EXPECT_EQ(results(),
              "copy C:\\PROJ\\MAIN.C to A:\\MAIN.C no verify\n"
              "copy C:\\PROJ\\SUB\\X.C to A:\\SUB\\X.C no verify\n"
              "copy C:\\PROJ\\A\\B\\Y.C to A:\\A\\B\\Y.C no verify\n");
    std::string s = status();
    EXPECT_NE(s.find("STOP - A:\\A\\B\\Y.C-> File Copy Error 3\n"), std::string::npos) << s;
    // A failed copy stops the run but still gets the End line, unlike a source file that is
    // missing.
    EXPECT_EQ(s.substr(s.find("End")), end_line("A:", free_bytes("A:")));
    EXPECT_EQ(stop_requested, 1);
}

// Without a root two files of one name would share one copy: the second is
// left out of the backup, and the restore gives the copy only to the first.
TEST_F(CopyTest, TwoFilesOfOneNameShareNoBackupCopy) {
    write_file("C:\\WORK\\x.c", "first", base_time);
    write_file("C:\\WORK\\SUB\\x.c", "second", base_time);
    const char makefile[] = "^files { x.c; SUB\\x.c; }\r\n";
    back_up(makefile);
    EXPECT_EQ(read_host_file(host("A:\\x.c")), "first");
    EXPECT_EQ(results(), "copy C:\\WORK\\x.c to A:\\x.c no verify\n");
    EXPECT_NE(status().find("Warning C:\\WORK\\SUB\\x.c-> Same Backup Name\n"), std::string::npos)
        << status();

    // Both files are now newer than the copy. The first is overwritten all the same, so a restore
    // does not compare stamps as a backup does.
    write_file("C:\\WORK\\x.c", "changed", base_time + 10);
    write_file("C:\\WORK\\SUB\\x.c", "changed too", base_time + 10);
    restore(makefile, {"C:\\WORK\\x.c", "C:\\WORK\\SUB\\x.c"});
    EXPECT_EQ(read_host_file(host("C:\\WORK\\x.c")), "first");
    EXPECT_EQ(read_host_file(host("C:\\WORK\\SUB\\x.c")), "changed too");
    EXPECT_EQ(status(), "Warning C:\\WORK\\SUB\\x.c-> Same Backup Name\n");
    EXPECT_EQ(stop_requested, 0);
}

// A backup path inside the project: the copy of a file listed from outside
// the root would land on the project file of the same name, and a file's
// own copy would be the file itself. Neither is written, however the backup
// path reaches the project (itself, another drive mapped into it, a link).
TEST_F(CopyTest, ABackupNeverWritesOntoAFileOfTheProject) {
    struct Case {
        const char* name;
        const char* backup_path;
        bool a_maps_the_project;  // A: is the project's own directory
        bool copy_all;
    };
    const Case cases[] = {
        {"BackupPathIsTheProject", "C:\\PROJ", false, false},
        {"ADriveMappedIntoTheProject", "A:", true, false},
        {"CopyAllOn", "C:\\PROJ", false, true},
        {"OtherCase", "c:\\proj", false, true},
    };
    const char makefile[] =
        "^projectroot(C:\\PROJ);\r\n^files { D:\\LIB\\main.c; C:\\PROJ\\main.c; }\r\n";
    for (const Case& c : cases) {
        write_file("D:\\LIB\\main.c", "library main", base_time + 10);
        write_file("C:\\PROJ\\main.c", "project main", base_time);
        map_drives(c.a_maps_the_project ? host("C:\\PROJ") : "");
        std::snprintf(backup_settings.backup_path, sizeof backup_settings.backup_path, "%s",
                      c.backup_path);
        backup_settings.copy_all = c.copy_all;
        back_up(makefile);
        std::string copy = std::string(c.backup_path) + "\\main.c";
        EXPECT_EQ(read_host_file(host("C:\\PROJ\\main.c")), "project main") << c.name;
        EXPECT_EQ(results(), "") << c.name;
        EXPECT_EQ(status(), "Warning D:\\LIB\\main.c-> Copy Would Overwrite Project File " + copy +
                                "\nWarning C:\\PROJ\\main.c-> Copy Would Overwrite Project File " +
                                copy + "\n" + end_line(c.backup_path, free_bytes(c.backup_path)))
            << c.name;
        EXPECT_EQ(stop_requested, 0) << c.name;
    }
}

// A backup copy that is a link to a project file is that file.
TEST_F(CopyTest, ABackupCopyThatLinksToAProjectFileIsLeftAlone) {
    write_file("C:\\WORK\\a.c", "a", base_time);
    write_file("C:\\WORK\\b.c", "b", base_time + 10);
    ASSERT_EQ(symlink(host("C:\\WORK\\a.c").c_str(), host("A:\\b.c").c_str()), 0);
    back_up(two_files);
    EXPECT_EQ(read_host_file(host("C:\\WORK\\a.c")), "a");
    EXPECT_EQ(results(), "copy C:\\WORK\\a.c to A:\\a.c no verify\n");
    EXPECT_NE(status().find("Warning C:\\WORK\\b.c-> Copy Would Overwrite Project File A:\\b.c\n"),
              std::string::npos)
        << status();
}

// Restoring from a "backup copy" that is another project file would put that
// file's text into this one.
TEST_F(CopyTest, ARestoreTakesNoProjectFileForABackupCopy) {
    write_file("D:\\LIB\\main.c", "library main", base_time);
    write_file("C:\\PROJ\\main.c", "project main", base_time);
    std::snprintf(backup_settings.backup_path, sizeof backup_settings.backup_path, "C:\\PROJ");
    restore("^projectroot(C:\\PROJ);\r\n^files { D:\\LIB\\main.c; C:\\PROJ\\main.c; }\r\n",
            {"D:\\LIB\\main.c"});
    EXPECT_EQ(read_host_file(host("D:\\LIB\\main.c")), "library main");
    EXPECT_EQ(status(), "Warning D:\\LIB\\main.c-> Backup Copy Is Project File C:\\PROJ\\main.c\n");
    EXPECT_EQ(results(), "");
}

// ---- Hard errors ------------------------------------------------------------

TEST_F(CopyTest, TheFirstMissingFileEndsTheBackupWithoutTheEndLine) {
    for (const char* file : {"C:\\WORK\\a.c", "C:\\WORK\\b.c", "C:\\WORK\\c.c"}) {
        write_file(file, "text", base_time);
    }
    // The steps of back_up are written out here because the file has to vanish between the scan
    // and the backup.
    load("^files { a.c; b.c; c.c; }\r\n");
    // Counted before the scan adds its entries, so the same count afterwards proves that the list
    // is dropped even when a hard error ends the run.
    ULONG loaded = entry_count;
    scan_project_files();
    std::filesystem::remove(host("C:\\WORK\\b.c"));  // vanishes after the scan
    reset_shell_record();
    run_backup();
    EXPECT_EQ(results(), "copy C:\\WORK\\a.c to A:\\a.c no verify\n");
    std::string s = status();
    EXPECT_EQ(s.substr(s.find("STOP")), "STOP - C:\\WORK\\b.c-> File does not exist\n");
    EXPECT_EQ(test_alarms(), std::vector<ULONG>{WA_ERROR});
    EXPECT_EQ(entry_count, loaded) << "the list goes";
    EXPECT_FALSE(std::filesystem::exists(host("A:\\c.c")));
}

TEST_F(CopyTest, PathsThatCannotBeFormedOrCopiedStopWithTheirLine) {
    // The backup path has 203 characters and fits its 260-byte setting, but with a separator and
    // this name the copy path would need 284, so none can be formed.
    std::string long_name(80, 'n');
    write_file("C:\\WORK\\" + long_name, "x", base_time);
    std::string long_path = "A:\\" + std::string(200, 'd');
    std::snprintf(backup_settings.backup_path, sizeof backup_settings.backup_path, "%s",
                  long_path.c_str());
    back_up("^files { " + long_name + "; }\r\n");
    // The line names the project file because there is no copy path to name. The exact match also
    // shows that no End line follows.
    EXPECT_EQ(status(), "STOP - C:\\WORK\\" + long_name + "-> File Name Error\n");
    EXPECT_EQ(test_alarms(), std::vector<ULONG>{WA_ERROR});

    // A backup path that is a file: the copy fails and the file stays.
    write_file("A:\\X", "keep", base_time);
    write_file("C:\\WORK\\a.c", "a", base_time);
    std::snprintf(backup_settings.backup_path, sizeof backup_settings.backup_path, "A:\\X");
    back_up("^files { a.c; }\r\n");
    EXPECT_NE(status().find("STOP - A:\\X\\a.c-> File Copy Error "), std::string::npos) << status();
    EXPECT_EQ(read_host_file(host("A:\\X")), "keep");

    // An unreadable file.
    if (geteuid() != 0) {
        // Mode 0 does not keep root from reading, so this part is left to ordinary users.
        chmod(host("C:\\WORK\\a.c").c_str(), 0);
        std::snprintf(backup_settings.backup_path, sizeof backup_settings.backup_path, "A:");
        back_up("^files { a.c; }\r\n");
        EXPECT_NE(status().find("STOP - A:\\a.c-> File Copy Error 5\n"), std::string::npos)
            << status();
        EXPECT_FALSE(std::filesystem::exists(host("A:\\a.c")));
    }
}

// A copy that fails half way leaves the copy it replaces whole, and a
// restore that fails leaves the project file whole.
TEST_F(CopyTest, ACopyThatFailsHalfWayLosesNothing) {
    write_file("C:\\WORK\\a.c", std::string(100, 'n'), base_time);
    write_file("C:\\WORK\\b.c", "b", base_time);
    write_file("A:\\a.c", "old copy", base_time - 10);
    // The failure comes after 50 of the 100 bytes, when part of the new copy has already been
    // written.
    test_fail_next_copy_after(50);
    back_up(two_files);
    EXPECT_EQ(read_host_file(host("A:\\a.c")), "old copy");
    EXPECT_FALSE(std::filesystem::exists(host("A:\\b.c"))) << "the run ends after the file";
    std::string s = status();
    EXPECT_NE(s.find("STOP - A:\\a.c-> File Copy Error 112\n"), std::string::npos) << s;
    EXPECT_EQ(s.substr(s.find("End")), end_line("A:", free_bytes("A:")));
    // A leftover temporary copy would show as a name with a leading dot. The iterator itself skips
    // the "." and ".." entries.
    for (const auto& entry : std::filesystem::directory_iterator(root + "/a")) {
        EXPECT_EQ(entry.path().filename().string()[0] != '.', true) << entry.path();
    }

    // Now 3 of the 8 bytes of "old copy" get through before the restore fails.
    test_fail_next_copy_after(3);
    restore("^files { a.c; }\r\n", {"C:\\WORK\\a.c"});
    EXPECT_EQ(read_host_file(host("C:\\WORK\\a.c")), std::string(100, 'n'));
    EXPECT_EQ(status(), "STOP - C:\\WORK\\a.c-> File Copy Error 112\n");
}

// ---- Drives and room ----------------------------------------------------------

// A drive that is not ready is asked for three times, each time after a box
// that the user answers.
TEST_F(CopyTest, ADriveThatIsNotReadyIsTriedThreeTimes) {
    write_file("C:\\WORK\\a.c", "a", base_time);
    // Two ways of not being ready: B is not in the drive map at all, and A is mapped to a host
    // directory that does not exist.
    for (const char* path : {"B:", "A:"}) {
        if (path[0] == 'A') {
            map_drives(root + "/missing");
        }
        std::snprintf(backup_settings.backup_path, sizeof backup_settings.backup_path, "%s", path);
        test_clear_message_boxes();
        // The answers are queued before the run, since a modal box waits for its click inside
        // run_backup.
        for (int i = 0; i < 3; ++i) {
            test_user_clicks_next_modal("OK");
        }
        back_up("^files { a.c; }\r\n");
        ASSERT_EQ(test_message_boxes().size(), 3u) << path;
        for (const ShownBox& box : test_message_boxes()) {
            EXPECT_EQ(box.text, "Please insert a disk");
            EXPECT_EQ(box.caption, path);
            EXPECT_EQ(box.style, MB_OK | MB_WARNING);
        }
        // The End line still follows the STOP line, with 0 bytes because the drive cannot be
        // queried.
        EXPECT_EQ(status(),
                  std::string("STOP - ") + path + "-> Cannot access drive\n" + end_line(path, 0));
        EXPECT_EQ(results(), "");
    }
}

// Not enough room: the box comes back until a disk has room. Here the drive
// answers at the third try after the box, and then has room. The old copy's
// room does not count: the new copy is written beside it.
TEST_F(CopyTest, NoRoomAsksForADiskUntilOneHasRoom) {
    write_file("C:\\WORK\\a.c", std::string(100, 'x'), base_time);
    write_file("A:\\a.c", std::string(40, 'o'), base_time - 10);
    // The start, the first look (60 with the old copy's 40 would have fitted
    // in place of it), after the wait.
    test_set_free_space('A', {5000, 60, 7000});
    test_fail_drive_queries('A', 1, 2);
    for (int i = 0; i < 3; ++i) {
        test_user_clicks_next_modal("OK");
    }
    back_up("^files { a.c; }\r\n");
    std::vector<std::string> shown;
    for (const ShownBox& box : test_message_boxes()) {
        shown.push_back(box.caption + ": " + box.text);
    }
    EXPECT_EQ(shown,
              (std::vector<std::string>{"No More Disk Space: Please insert a disk",
                                        "A:: Please insert a disk", "A:: Please insert a disk"}));
    EXPECT_EQ(status(), "File -> 100 bytes, 7000 available\n" + end_line("A:", 7000));
    EXPECT_EQ(read_host_file(host("A:\\a.c")), std::string(100, 'x'));
}

// A drive that never comes back ends the wait without a copy.
TEST_F(CopyTest, AZeroLengthFileOnAFullDriveAsksForADisk) {
    write_file("C:\\WORK\\a.c", "", base_time);
    // The file needs 0 bytes and 0 are free, but the room must exceed the size, so even an empty
    // file brings up the box.
    test_set_free_space('A', {0});
    // One good answer for the start, then three failures that use up the tries. With the box about
    // room this takes four clicks.
    test_fail_drive_queries('A', 1, 3);
    for (int i = 0; i < 4; ++i) {
        test_user_clicks_next_modal("OK");
    }
    back_up("^files { a.c; }\r\n");
    ASSERT_EQ(test_message_boxes().size(), 4u);
    EXPECT_EQ(test_message_boxes()[0].caption, "No More Disk Space");
    EXPECT_EQ(status(), "STOP - A:-> Cannot access drive\n" + end_line("A:", 0));
    EXPECT_EQ(results(), "");
    EXPECT_FALSE(std::filesystem::exists(host("A:\\a.c")));
}

TEST_F(CopyTest, TestModeCountsAvailableDownPastZero) {
    write_file("C:\\WORK\\a.c", std::string(60, 'a'), base_time);
    write_file("C:\\WORK\\b.c", std::string(70, 'b'), base_time);
    write_file("A:\\b.c", std::string(20, 'o'), base_time - 10);
    test_set_free_space('A', {100});
    backup_settings.backup_test = true;
    std::snprintf(backup_settings.backup_path, sizeof backup_settings.backup_path, "a:");
    back_up(two_files);
    EXPECT_EQ(results(),
              "Test -> C:\\WORK\\a.c to a:\\a.c  ...60 bytes. 40 available\n"
              "Test -> C:\\WORK\\b.c to a:\\b.c  ...70 bytes. -10 available\n");
    EXPECT_EQ(status(), end_line("a:", 100)) << "the lower-case letter's drive is asked";
    EXPECT_FALSE(std::filesystem::exists(host("A:\\a.c")));
    EXPECT_TRUE(test_message_boxes().empty());
}

// The figure of the Part's 32 bits saturates instead of wrapping to a small
// number; the one that decides is exact.
TEST_F(CopyTest, FreeSpaceSaturatesAndAnUnknownDriveHasNone) {
    test_set_free_space('A', {5LL << 32});
    EXPECT_EQ(free_bytes("A:"), 4294967295u);
    EXPECT_EQ(drive_free_bytes("A:"), 5ull << 32);
    EXPECT_EQ(drive_free_bytes("Q:"), 0u);
    EXPECT_EQ(free_bytes("Q:\\X"), 0u);
    EXPECT_EQ(free_bytes("1:"), 0u);
}

// With no entries the drive is still checked and the End line written, but there is no File line.
TEST_F(CopyTest, AnEmptyListWritesOnlyTheEndLine) {
    back_up("");
    EXPECT_EQ(status(), end_line("A:", free_bytes("A:")));
    EXPECT_EQ(results(), "");
}

// On a real small file system: the file would fit in place of its old copy,
// but the new copy is made beside the old one before it replaces it, so the
// disk question comes (it used to end in "File Copy Error 112"). The user
// cancels it with a click; the old copy stays whole.
TEST_F(CopyTest, ARealFullDiskAsksForRoomBeforeItCopies) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    std::string small = root + "/small";
    std::filesystem::create_directories(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "this machine lets no tmpfs be mounted";
    }
    map_drives(small);
    std::string old_copy(150 * 1024, 'o');
    std::ofstream(small + "/a.c", std::ios::binary) << old_copy;
    utimbuf old_time = {base_time - 10, base_time - 10};
    ASSERT_EQ(utime((small + "/a.c").c_str(), &old_time), 0);
    write_file("C:\\WORK\\a.c", std::string(180 * 1024, 'n'), base_time);
    test_user_clicks_next_modal("Cancel");
    back_up("^files { a.c; }\r\n");
    ASSERT_EQ(test_message_boxes().size(), 1u);
    EXPECT_EQ(test_message_boxes()[0].caption, "No More Disk Space");
    EXPECT_EQ(status(), "STOP - A:\\a.c-> No More Disk Space\n" + end_line("A:", free_bytes("A:")));
    EXPECT_EQ(results(), "");
    EXPECT_TRUE(read_host_file(small + "/a.c") == old_copy) << "the old copy is whole";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(small),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary copy stays";
    umount(small.c_str());
}

// Sizes and free space are compared in 64 bits: a file of 5 GiB (a sparse
// one) is copied when 6 GiB are free, and asks for room when 5 GiB or less
// are. The box's Cancel, clicked or typed as Esc, ends the backup with a STOP
// line; OK looks again. The copy itself is cut short by the test interface,
// so that no 5 GiB are written.
TEST_F(CopyTest, FilesOfFourGiBAndMoreAreDecidedInSixtyFourBits) {
    constexpr long long gib = 1LL << 30;
    struct Case {
        const char* name;
        std::vector<long long> free;  // the start, then each look
        long long old_copy;           // size of an older copy; 0: none
        std::vector<UserStep> input;  // one step for each box
        std::string status;
    };
    const std::string file_line = "File -> 4294967295 bytes, 4294967295 available\n";
    const std::string stop = "STOP - A:\\big-> No More Disk Space\n";
    const UserStep ok{"OK", "", 0, 0};
    const UserStep cancel{"Cancel", "", 0, 0};
    const UserStep esc{"", "", VK_ESC, 0};
    const Case cases[] = {
        {"Fits", {7 * gib, 6 * gib}, 0, {}, file_line},
        {"EqualDoesNotFit", {7 * gib, 5 * gib}, 0, {cancel}, stop},
        {"FitsOnlyInPlaceOfTheOldCopy", {7 * gib, 4 * gib}, 2 * gib, {esc}, stop},
        {"RoomAfterOK", {7 * gib, 5 * gib - 1, 8 * gib}, 0, {ok}, file_line},
    };
    for (const Case& c : cases) {
        test_clear_message_boxes();
        std::filesystem::remove(host("A:\\big"));
        write_file("C:\\WORK\\big", "", base_time);
        std::filesystem::resize_file(host("C:\\WORK\\big"), 5 * gib);
        utimbuf stamp = {base_time, base_time};
        ASSERT_EQ(utime(host("C:\\WORK\\big").c_str(), &stamp), 0);
        if (c.old_copy > 0) {
            write_file("A:\\big", "", base_time - 10);
            std::filesystem::resize_file(host("A:\\big"), static_cast<std::uintmax_t>(c.old_copy));
            utimbuf old = {base_time - 10, base_time - 10};
            ASSERT_EQ(utime(host("A:\\big").c_str(), &old), 0);
        }
        test_set_free_space('A', c.free);
        for (const UserStep& step : c.input) {
            test_user_steps_next_modal({step});
        }
        test_fail_next_copy_after(0);
        back_up("^files { big; }\r\n");
        test_fail_next_copy_after(-1);
        ASSERT_EQ(test_message_boxes().size(), c.input.size()) << c.name;
        for (const ShownBox& box : test_message_boxes()) {
            EXPECT_EQ(box.caption, "No More Disk Space") << c.name;
            EXPECT_EQ(box.style, MB_OKCANCEL | MB_WARNING) << c.name;
        }
        std::string s = status();
        EXPECT_EQ(s.substr(0, s.find("End")).substr(0, c.status.size()), c.status) << c.name;
        bool copied = c.status == file_line;
        EXPECT_EQ(results(), copied ? "copy C:\\WORK\\big to A:\\big no verify\n" : "") << c.name;
        EXPECT_EQ(s.find("STOP - A:\\big-> File Copy Error 112\n") != std::string::npos, copied)
            << c.name << ": the copy was begun, and cut short by the test";
        EXPECT_NE(s.find("End -> Backup finished"), std::string::npos) << c.name;
    }
    // Test mode sums the true sizes.
    test_set_free_space('A', {6 * gib});
    backup_settings.backup_test = true;
    back_up("^files { big; }\r\n");
    EXPECT_EQ(results(), "Test -> C:\\WORK\\big to A:\\big  ...4294967295 bytes. " +
                             std::to_string(1 * gib) + " available\n");
}

// A copy killed half way leaves its hidden temporary file; the next backup
// into that directory removes it, and leaves one that a live copy holds.
TEST_F(CopyTest, ABackupRemovesWhatDeadCopiesLeftInItsDirectories) {
    write_file("C:\\PROJ\\a.c", "a", base_time);
    write_file("C:\\PROJ\\SUB\\b.c", "b", base_time);
    write_file("A:\\.tlvcopy-dead01", std::string(1000, 'd'), base_time);
    write_file("A:\\SUB\\.tlvcopy-dead02", std::string(1000, 'd'), base_time);
    write_file("A:\\OTHER\\.tlvcopy-dead03", "not written to by this backup", base_time);
    write_file("A:\\.tlvcopy-live01", "a copy in progress", base_time);
    int live = open(host("A:\\.tlvcopy-live01").c_str(), O_RDONLY);
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    back_up("^projectroot(C:\\PROJ);\r\n^files { a.c; SUB\\b.c; }\r\n");
    EXPECT_EQ(read_host_file(host("A:\\SUB\\b.c")), "b");
    EXPECT_FALSE(std::filesystem::exists(host("A:\\.tlvcopy-dead01")));
    EXPECT_FALSE(std::filesystem::exists(host("A:\\SUB\\.tlvcopy-dead02")));
    EXPECT_TRUE(std::filesystem::exists(host("A:\\OTHER\\.tlvcopy-dead03")));
    EXPECT_TRUE(std::filesystem::exists(host("A:\\.tlvcopy-live01")));
    close(live);
}

// A project file that is a symbolic link stays one, and one with a second
// name keeps it: the restore writes into the file they name, as an editor's
// save does.
TEST_F(CopyTest, ARestoreKeepsTheLinksOfAProjectFile) {
    write_file("C:\\SHARED\\a.c", "changed a", base_time + 10);
    ASSERT_EQ(symlink(host("C:\\SHARED\\a.c").c_str(), host("C:\\WORK\\a.c").c_str()), 0);
    write_file("C:\\WORK\\b.c", "changed b", base_time + 10);
    ASSERT_EQ(link(host("C:\\WORK\\b.c").c_str(), host("C:\\SHARED\\b.c").c_str()), 0);
    write_file("A:\\a.c", "saved a", base_time);
    write_file("A:\\b.c", "saved b", base_time);
    restore(two_files, {"C:\\WORK\\a.c", "C:\\WORK\\b.c"});
    EXPECT_EQ(results(),
              "copy A:\\a.c to C:\\WORK\\a.c no verify\ncopy A:\\b.c to C:\\WORK\\b.c no verify\n");
    EXPECT_TRUE(std::filesystem::is_symlink(host("C:\\WORK\\a.c")));
    EXPECT_EQ(read_host_file(host("C:\\SHARED\\a.c")), "saved a");
    EXPECT_EQ(read_host_file(host("C:\\SHARED\\b.c")), "saved b");
    EXPECT_EQ(std::filesystem::hard_link_count(host("C:\\WORK\\b.c")), 2u);
    EXPECT_EQ(status(), "");
}

// ---- Restore and verify ------------------------------------------------------

TEST_F(CopyTest, RestoreTestModeListsEveryFileAndAMissingCopyIsAWarning) {
    write_file("A:\\b.c", "saved b", base_time);
    write_file("C:\\WORK\\b.c", "b", base_time + 10);
    backup_settings.restore_test = true;
    restore(two_files, {"C:\\WORK\\a.c", "C:\\WORK\\b.c"});
    // Test mode lists a.c although it has no copy, so it does not look for the copy first.
    EXPECT_EQ(results(), "Test -> A:\\a.c to C:\\WORK\\a.c\nTest -> A:\\b.c to C:\\WORK\\b.c\n");
    EXPECT_EQ(read_host_file(host("C:\\WORK\\b.c")), "b");

    backup_settings.restore_test = false;
    backup_settings.restore_verify = true;
    restore(two_files, {"C:\\WORK\\a.c", "C:\\WORK\\b.c"});
    // A missing copy is just a warning here, and b.c after it is still restored.
    EXPECT_EQ(status(), "Warning A:\\a.c-> File Not Found\n");
    EXPECT_EQ(results(), "copy A:\\b.c to C:\\WORK\\b.c and verify\n");
    EXPECT_EQ(read_host_file(host("C:\\WORK\\b.c")), "saved b");
    BOOL verify = FALSE;
    DosQueryVerify(&verify);
    EXPECT_EQ(verify, TRUE) << "the setting stays as the copy left it";
}

TEST_F(CopyTest, VerifiedBackupCopiesCarryTheFilesStamp) {
    write_file("C:\\WORK\\a.c", "verified", base_time);
    backup_settings.backup_verify = true;
    back_up("^files { a.c; }\r\n");
    EXPECT_EQ(results(), "copy C:\\WORK\\a.c to A:\\a.c and verify\n");
    struct stat st = {};
    ASSERT_EQ(stat(host("A:\\a.c").c_str(), &st), 0);
    // The copy takes the file's stamp, not the time of copying. That is what lets the next backup
    // see equal stamps and skip the file.
    EXPECT_EQ(st.st_mtime, base_time);
    // A copy that reads back differently is an error and replaces nothing.
    write_file("C:\\WORK\\a.c", "verified again", base_time + 10);
    test_damage_next_verified_copy();
    back_up("^files { a.c; }\r\n");
    EXPECT_NE(status().find("STOP - A:\\a.c-> File Copy Error 29\n"), std::string::npos)
        << status();
    EXPECT_EQ(read_host_file(host("A:\\a.c")), "verified");
    // Back to the stamp of the copy that survived. At base_time + 10 the file would count as newer
    // and be copied again.
    write_file("C:\\WORK\\a.c", "verified", base_time);
    // Backed up again at once: the copy's stamp is the file's, so nothing goes.
    back_up("^files { a.c; }\r\n");
    EXPECT_EQ(results(), "");
}

}  // namespace
