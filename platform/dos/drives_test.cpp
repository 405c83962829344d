#include "platform/dos/drives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/testing.h"
#include "platform/dos/testing/scratch.h"

namespace {

// A failed getcwd gives "", which equals no expected path, since those are absolute.
std::string host_cwd() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// An error is folded into the text as "rc 3" or the like, so one comparison covers both the result
// code and the directory. A plain "" therefore means success at the root.
std::string current_dir(ULONG disk) {
    BYTE buffer[CCHMAXPATH] = {};
    ULONG size = sizeof buffer;
    APIRET rc = DosQueryCurrentDir(disk, buffer, &size);
    return rc == NO_ERROR ? reinterpret_cast<char*>(buffer) : "rc " + std::to_string(rc);
}

// EXPECT is used because ASSERT works only in functions returning void. After a failure the 0
// still matches no drive, as numbers start at 1.
ULONG current_disk() {
    ULONG disk = 0;
    ULONG map = 0;
    EXPECT_EQ(DosQueryCurrentDisk(&disk, &map), NO_ERROR);
    return disk;
}

// C: and D: are directories of the scratch tree, E: is mapped to a directory
// that does not exist (a drive without a disk), and the program starts in C:'s
// root.
class Drives : public ::testing::Test {
protected:
    // Dup and dup need a host file system that tells case apart. The directory cc shares its first
    // letter with C:'s root so that a root compared as bare text would wrongly claim it.
    void SetUp() override {
        // The nine bytes of this text are the size the directory memory test expects.
        tree.write("c/Src/Main.c", "int main;");
        tree.write("c/inc/a.h", "");
        tree.write("c/Dup", "upper");
        tree.write("c/dup", "lower");
        tree.write("d/Data.TXT", "data");
        tree.make_dir("d/Sub");
        tree.make_dir("cc");
        ASSERT_EQ(chdir(tree.path("c").c_str()), 0);
        map_drives();
    }
    // D:'s root is given with a trailing slash on purpose; a later test expects it back without
    // one.
    void map_drives() {
        std::string map =
            "C=" + tree.path("c") + ";D=" + tree.path("d") + "/;E=" + tree.path("none");
        test_set_drive_map(map.c_str());
    }
    ScratchTree tree;
};

// The fields after rc are compared only when rc is NO_ERROR, so the error rows fill them with
// placeholders.
struct TranslationCase {
    const char* path;
    APIRET rc;
    const char* host;  // below the scratch tree
    bool exists;
    char drive;
    const char* rest;
};

TEST_F(Drives, TranslatesDrivePathsAndHostPaths) {
    // 300 characters exceed the limit of 259. The string must outlive the table, which holds a
    // pointer into it.
    const std::string long_name(300, 'x');
    // C:\DUP matches neither spelling exactly, so the look-up without case decides, and Dup wins
    // because 'D' sorts before 'd' in byte order; C:\dup is found as written. The control
    // character row splits its literal because "\x01b" would be read as one hexadecimal escape.
    const TranslationCase cases[] = {
        {"C:\\Src\\Main.c", NO_ERROR, "c/Src/Main.c", true, 'C', "Src\\Main.c"},
        {"c:\\SRC\\MAIN.C", NO_ERROR, "c/Src/Main.c", true, 'C', "Src\\Main.c"},
        {"C:\\src\\new.c", NO_ERROR, "c/Src/new.c", false, 'C', "Src\\new.c"},
        {"C:\\nodir\\x.c", ERROR_PATH_NOT_FOUND, "", false, 0, ""},
        {"C:\\Src\\Main.c\\x", ERROR_PATH_NOT_FOUND, "", false, 0, ""},
        {"C:\\Src\\..\\inc\\a.h", NO_ERROR, "c/inc/a.h", true, 'C', "inc\\a.h"},
        {"C:\\..\\..\\inc\\.\\a.h", NO_ERROR, "c/inc/a.h", true, 'C', "inc\\a.h"},
        {"C:\\\\inc\\\\a.h", NO_ERROR, "c/inc/a.h", true, 'C', "inc\\a.h"},
        {"C:/inc/a.h", NO_ERROR, "c/inc/a.h", true, 'C', "inc\\a.h"},
        {"C:\\dup", NO_ERROR, "c/dup", true, 'C', "dup"},
        {"C:\\DUP", NO_ERROR, "c/Dup", true, 'C', "Dup"},
        {"C:\\", NO_ERROR, "c", true, 'C', ""},
        {"C:", NO_ERROR, "c", true, 'C', ""},
        {"inc\\a.h", NO_ERROR, "c/inc/a.h", true, 'C', "inc\\a.h"},
        {"\\INC\\A.H", NO_ERROR, "c/inc/a.h", true, 'C', "inc\\a.h"},
        {"D:data.txt", NO_ERROR, "d/Data.TXT", true, 'D', "Data.TXT"},
        {"d:\\sub", NO_ERROR, "d/Sub", true, 'D', "Sub"},
        {"Q:\\x", ERROR_INVALID_DRIVE, "", false, 0, ""},
        {"1:\\x", ERROR_INVALID_DRIVE, "", false, 0, ""},
        {"E:\\x", ERROR_NOT_READY, "", false, 0, ""},
        {"C:\\a\x01"
         "b",
         ERROR_INVALID_NAME, "", false, 0, ""},
        {"C:\\*.c", ERROR_INVALID_NAME, "", false, 0, ""},
        {long_name.c_str(), ERROR_FILENAME_EXCED_RANGE, "", false, 0, ""},
    };
    for (const TranslationCase& c : cases) {
        // A fresh result for each row keeps a value left by an earlier row from passing for this
        // one's.
        HostPath out;
        EXPECT_EQ(translate_path(c.path, out), c.rc) << c.path;
        if (c.rc != NO_ERROR) {
            continue;
        }
        EXPECT_EQ(out.host, tree.path(c.host)) << c.path;
        EXPECT_EQ(out.exists, c.exists) << c.path;
        EXPECT_EQ(out.drive, c.drive) << c.path;
        EXPECT_EQ(out.rest, c.rest) << c.path;
    }
}

TEST_F(Drives, HostPathsAreTakenAsTheyAreAndLookedUpWithoutCase) {
    HostPath out;
    ASSERT_EQ(translate_path((tree.path("d") + "\\DATA.txt").c_str(), out), NO_ERROR);
    EXPECT_EQ(out.host, tree.path("d/Data.TXT"));
    EXPECT_TRUE(out.exists);
    EXPECT_EQ(out.drive, 'D');
    EXPECT_EQ(out.rest, "Data.TXT");
    // The file x does not exist, but its directory does, so the translation succeeds with drive 0.
    ASSERT_EQ(translate_path((tree.path("cc") + "/x").c_str(), out), NO_ERROR);
    EXPECT_EQ(out.drive, 0) << "cc lies beside C:'s root, not inside it";
}

// The listings kept for names written in another case follow the directory:
// a file made after a listing was read is seen by the next look-up.
TEST_F(Drives, KeptListingsFollowFilesMadeInTheDirectory) {
    test_set_listing_settle_time(0);
    // A fixed time in the past gives the directory a known starting stamp, which the later writes
    // then move on from.
    constexpr std::time_t long_ago = 1700000000;
    tree.write("c/Old/file.c", "");
    tree.set_mtime("c/Old", long_ago);
    struct Step {
        const char* write;  // made before the look-up, or null
        const char* path;
        const char* host;
        bool exists;
    };
    // The order of the steps matters: the first two look names up before the later ones add files,
    // so an answer from an outdated listing would show up as a wrong spelling or a missing file.
    const Step steps[] = {
        {nullptr, "C:\\OLD\\FILE.C", "c/Old/file.c", true},
        {nullptr, "C:\\Old\\NEW.H", "c/Old/NEW.H", false},
        // Byte order puts FILE.c before file.c.
        {"c/Old/FILE.c", "C:\\Old\\File.C", "c/Old/FILE.c", true},
        {"c/Old/new.h", "C:\\Old\\NEW.H", "c/Old/new.h", true},
        {"c/Old/Deep/x.c", "C:\\OLD\\DEEP\\X.C", "c/Old/Deep/x.c", true},
    };
    std::time_t written = long_ago;
    for (const Step& step : steps) {
        if (step.write != nullptr) {
            // Distinct times, so that no two writes share one clock tick.
            tree.write(step.write, "");
            // Set after the write, since making the file stamps the directory with the real time.
            // The three writes leave the directory at long_ago plus 2, 4 and 6 seconds.
            tree.set_mtime("c/Old", written += 2);
        }
        HostPath out;
        ASSERT_EQ(translate_path(step.path, out), NO_ERROR) << step.path;
        EXPECT_EQ(out.host, tree.path(step.host)) << step.path;
        EXPECT_EQ(out.exists, step.exists) << step.path;
    }
    test_set_listing_settle_time(1);
}

TEST_F(Drives, TheDirectoryMemoryLooksEachNameUpAfreshAndEndsWithItsMake) {
    struct stat status;
    // Gives -1 both for an error and for a missing file. The size is read only when the file
    // exists, because status is filled for existing results alone.
    auto size_of = [&](const char* path) {
        HostPath out;
        APIRET rc = translate_path(path, out, false, status);
        return rc == NO_ERROR && out.exists ? static_cast<long>(status.st_size) : -1L;
    };
    begin_directory_memory();
    EXPECT_EQ(size_of("C:\\Src\\Main.c"), 9);
    // A file made or changed in a kept directory is seen at once.
    EXPECT_EQ(size_of("C:\\Src\\new.c"), -1);
    tree.write("c/Src/new.c", "ab");
    EXPECT_EQ(size_of("C:\\Src\\new.c"), 2);
    // The size falls from 9 to 1, so an answer remembered from the first look-up would fail here.
    tree.write("c/Src/Main.c", "x");
    EXPECT_EQ(size_of("C:\\Src\\Main.c"), 1);

    // A directory put in the place of a kept one is seen once the memory is
    // begun again, or ended.
    ASSERT_EQ(rename(tree.path("c/Src").c_str(), tree.path("c/Old").c_str()), 0);
    tree.write("c/Src/Main.c", "replaced");
    // A second begin without an end must drop the directory opened before. That one now goes by
    // the name Old and holds the one-byte file, while the new Src holds eight bytes.
    begin_directory_memory();
    EXPECT_EQ(size_of("C:\\Src\\Main.c"), 8);
    ASSERT_EQ(rename(tree.path("c/Src").c_str(), tree.path("c/Older").c_str()), 0);
    tree.write("c/Src/Main.c", "third one");
    end_directory_memory();
    EXPECT_EQ(size_of("C:\\Src\\Main.c"), 9);

    // More directories than are kept open at once.
    begin_directory_memory();
    for (int i = 0; i < 100; ++i) {
        // File number i is i bytes long, so a look-up made in the wrong directory shows up as a
        // wrong size.
        tree.write("c/many/d" + std::to_string(i) + "/f", std::string(i, 'x'));
    }
    // The second round returns to directories that the later ones of the first round may have
    // displaced.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 100; ++i) {
            std::string path = "C:\\many\\d" + std::to_string(i) + "\\f";
            EXPECT_EQ(size_of(path.c_str()), i) << path;
        }
    }
    end_directory_memory();
}

TEST_F(Drives, AMissingNameInAKeptDirectoryCostsOneLookUpOfItsOwn) {
    tree.make_dir("c/Obj");
    tree.write("c/Obj/Old.o", "");
    begin_directory_memory();
    struct Case {
        const char* path;
        APIRET rc;
        const char* host;  // below the scratch tree, when rc is NO_ERROR
        bool exists;
    };
    const Case cases[] = {
        {"C:\\Obj\\first.o", NO_ERROR, "c/Obj/first.o", false},
        {"C:\\Obj\\second.o", NO_ERROR, "c/Obj/second.o", false},
        {"C:\\Obj\\OLD.O", NO_ERROR, "c/Obj/Old.o", true},
        {"C:\\OBJ\\third.o", NO_ERROR, "c/Obj/third.o", false},
        {"C:\\Obj\\Sub\\x.o", ERROR_PATH_NOT_FOUND, "", false},
        {"E:\\x.o", ERROR_NOT_READY, "", false},
    };
    for (const Case& c : cases) {
        HostPath out;
        ASSERT_EQ(translate_path(c.path, out), c.rc) << c.path;
        if (c.rc == NO_ERROR) {
            EXPECT_EQ(out.host, tree.path(c.host)) << c.path;
            EXPECT_EQ(out.exists, c.exists) << c.path;
        }
    }
    HostPath out;
    for (int i = 0; i < 3; ++i) {
        std::string path = "C:\\Obj\\u" + std::to_string(i) + ".o";
        unsigned long before = test_host_lookups();
        ASSERT_EQ(translate_path(path.c_str(), out), NO_ERROR) << path;
        EXPECT_FALSE(out.exists) << path;
        EXPECT_EQ(out.rest, path.substr(3)) << path;
        EXPECT_EQ(test_host_lookups() - before, 1u) << path;
    }
    end_directory_memory();
    // Without the memory the directories are walked again.
    unsigned long before = test_host_lookups();
    ASSERT_EQ(translate_path("C:\\Obj\\u9.o", out), NO_ERROR);
    EXPECT_GT(test_host_lookups() - before, 1u);
}

TEST_F(Drives, WildCardsAreKeptInTheLastComponentOnly) {
    HostPath out;
    ASSERT_EQ(translate_path("c:\\src\\*.C", out, true), NO_ERROR);
    // The directory takes the disk's spelling, while the pattern stays as the caller wrote it.
    EXPECT_EQ(out.host, tree.path("c/Src/*.C"));
    EXPECT_EQ(translate_path("C:\\s*\\Main.c", out, true), ERROR_INVALID_NAME);
}

TEST_F(Drives, SettingAnotherDrivesDirectoryKeepsTheCurrentDrive) {
    // Drive numbers count from 1 = A, so 3 is C: and 4 is D:.
    ASSERT_EQ(DosSetCurrentDir("D:\\SUB"), NO_ERROR);
    EXPECT_EQ(current_disk(), 3u);
    EXPECT_EQ(current_dir(4), "Sub") << "the name as the disk spells it";
    EXPECT_EQ(current_dir(0), "");
    EXPECT_EQ(host_cwd(), tree.path("c"));
    HostPath out;
    // A name with a drive but no backslash starts from that drive's own directory, even though C:
    // is current.
    ASSERT_EQ(translate_path("D:x.c", out), NO_ERROR);
    EXPECT_EQ(out.host, tree.path("d/Sub/x.c"));

    ASSERT_EQ(DosSetCurrentDir("\\inc"), NO_ERROR);
    EXPECT_EQ(current_dir(3), "inc");
    EXPECT_EQ(host_cwd(), tree.path("c/inc")) << "the host directory follows the current drive";

    // The switch must move the host to the directory recorded for D: above, not to D:'s root.
    ASSERT_EQ(DosSetDefaultDisk(4), NO_ERROR);
    EXPECT_EQ(current_disk(), 4u);
    EXPECT_EQ(host_cwd(), tree.path("d/Sub"));
    EXPECT_EQ(current_drive_letter(), 'D');
    EXPECT_EQ(current_dir(3), "inc") << "C: keeps its own directory";
}

TEST_F(Drives, SetCurrentDirRejectsWhatIsNoDirectory) {
    EXPECT_EQ(DosSetCurrentDir("C:\\missing"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DosSetCurrentDir("C:\\Src\\Main.c"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DosSetCurrentDir("Q:\\"), ERROR_INVALID_DRIVE);
    EXPECT_EQ(DosSetDefaultDisk(17), ERROR_INVALID_DRIVE);
    // Drive 5 is E:, which is mapped but has no directory behind it; 17 is Q:, which is not mapped
    // at all.
    EXPECT_EQ(DosSetDefaultDisk(5), ERROR_NOT_READY);
    // The refused calls must leave both the directory and the current drive as they were.
    EXPECT_EQ(current_dir(3), "");
    EXPECT_EQ(current_disk(), 3u);
}

TEST_F(Drives, StartsOnTheDriveWhoseRootIsTheLongestPrefix) {
    struct StartCase {
        const char* map;  // %s is the scratch tree
        const char* cwd;
        ULONG disk;
        const char* dir;
    };
    // In the first row both roots hold the directory and the longer one, D:, wins. In the last row
    // no root holds it: the drive is C: although D: is listed first, and its directory is unknown,
    // which current_dir reports as "rc 3".
    const StartCase cases[] = {
        {"C=%s;D=%s/d", "d/Sub", 4, "Sub"},
        {"C=%s/c;D=%s/d", "c/Src", 3, "Src"},
        {"D=%s/d;C=%s/c", "cc", 3, "rc 3"},
    };
    for (const StartCase& c : cases) {
        std::string map = c.map;
        // The search runs again after each replacement, so both marks in a map are filled in.
        for (std::size_t at; (at = map.find("%s")) != std::string::npos;) {
            map.replace(at, 2, tree.path());
        }
        ASSERT_EQ(chdir(tree.path(c.cwd).c_str()), 0);
        test_set_drive_map(map.c_str());
        EXPECT_EQ(current_disk(), c.disk) << map << " in " << c.cwd;
        EXPECT_EQ(current_dir(0), c.dir) << map << " in " << c.cwd;
    }
}

TEST_F(Drives, CurrentDirReportsTheSizeItNeedsAndWritesNoFurther) {
    ASSERT_EQ(DosSetCurrentDir("C:\\Src"), NO_ERROR);
    BYTE buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // "Src" needs four bytes with its NUL, one more than is offered here.
    ULONG size = 3;
    EXPECT_EQ(DosQueryCurrentDir(3, buffer, &size), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(DosQueryCurrentDir(17, buffer, &size), ERROR_INVALID_DRIVE);
}

TEST_F(Drives, UnsetMapIsDriveCAtTheHostRoot) {
    test_set_drive_map(nullptr);
    ULONG disk = 0;
    ULONG map = 0;
    ASSERT_EQ(DosQueryCurrentDisk(&disk, &map), NO_ERROR);
    // Bit 0 is A:, so C: alone is bit 2.
    EXPECT_EQ(map, 1u << 2);
    EXPECT_EQ(disk, 3u);
    // The leading slash is cut off because the current directory is reported without its leading
    // backslash.
    std::string expected = tree.path("c").substr(1);
    for (char& ch : expected) {
        ch = ch == '/' ? '\\' : ch;
    }
    EXPECT_EQ(current_dir(3), expected) << "slashes become backslashes";
    std::string root;
    ASSERT_TRUE(drive_host_root('c', root));
    EXPECT_EQ(root, "/");
    EXPECT_FALSE(drive_host_root('D', root));
}

// The host directory / lies above the mapped roots and the cc directory beside them, so neither
// has a drive path.
TEST_F(Drives, HostPathsMapBackToTheLongestRoot) {
    struct ReverseCase {
        std::string host;
        bool found;
        const char* drive_path;
    };
    const ReverseCase cases[] = {
        {tree.path("d/Sub/x.c"), true, "D:\\Sub\\x.c"},
        {tree.path("c"), true, "C:\\"},
        {tree.path("cc/x"), false, ""},
        {"/", false, ""},
        {"relative", false, ""},
    };
    for (const ReverseCase& c : cases) {
        std::string out;
        EXPECT_EQ(drive_path_of_host(c.host, out), c.found) << c.host;
        if (c.found) {
            EXPECT_EQ(out, c.drive_path) << c.host;
        }
    }
}

TEST_F(Drives, HostDirectoriesOfRootsAndCurrentDirectories) {
    ASSERT_EQ(DosSetCurrentDir("d:\\sub"), NO_ERROR);
    std::string dir;
    ASSERT_TRUE(drive_host_root('d', dir));
    EXPECT_EQ(dir, tree.path("d")) << "a trailing slash in the map is dropped";
    ASSERT_TRUE(drive_host_current_dir('D', dir));
    EXPECT_EQ(dir, tree.path("d/Sub"));
    // C: still stands at its root, since the change above named D:.
    ASSERT_TRUE(drive_host_current_dir('C', dir));
    EXPECT_EQ(dir, tree.path("c"));
    EXPECT_FALSE(drive_host_current_dir('Q', dir));
    EXPECT_FALSE(drive_host_root('1', dir));
}

}  // namespace
