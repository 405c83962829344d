#include "platform/dos/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/dos/drives.h"
#include "platform/dos/pipes.h"
#include "platform/dos/testing.h"
#include "platform/dos/testing/scratch.h"

namespace {

// 2024-02-29 13:45:30 UTC, an even second.
constexpr std::time_t leap_day = 1709214330;

// Puts the date in the high half and the time in the low half. The year occupies the top bits, so
// comparing two results as plain numbers orders them by time. For leap_day the halves are 44, 2,
// 29 (22621) and 13, 45, 15 (28079).
ULONG packed(const FDATE& date, const FTIME& time) {
    return static_cast<ULONG>(date) << 16 | static_cast<ULONG>(time);
}

// C: is the scratch tree's "c", B: is "backup", E: has no directory.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected hours are UTC hours, so the host's own zone must not shift them. tzset
        // makes the C library take up the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
        tree.make_dir("c");
        tree.make_dir("backup");
        // A failed assertion here ends SetUp, and the test body is then not run, so no test works
        // in some other directory.
        ASSERT_EQ(chdir(tree.path("c").c_str()), 0);
        // E: is mapped to a path that is not created, which makes it a known drive that is not
        // ready, unlike an unmapped letter. P: reaches /proc/self, where the failed copy test
        // finds a file it can open but not read.
        std::string map = "B=" + tree.path("backup") + ";C=" + tree.path("c") +
                          ";E=" + tree.path("none") + ";P=/proc/self";
        test_set_drive_map(map.c_str());
        // One test turns verification on and leaves it on; this keeps it from reaching the tests
        // that run after it in the same process.
        DosSetVerify(FALSE);
    }
    // The entry DosFindFirst reports, or its return code in rc.
    APIRET find(const char* name, ULONG attributes, FILEFINDBUF3& entry) {
        // Asks for a single entry under the system handle. Every call through this helper also
        // checks that the count comes back as 1 on success and 0 on failure.
        HDIR dir = HDIR_SYSTEM;
        ULONG count = 1;
        // Cleared so that a failed search cannot pass by showing fields left over from an earlier
        // one.
        std::memset(&entry, 0, sizeof entry);
        APIRET rc =
            DosFindFirst(name, &dir, attributes, &entry, sizeof entry, &count, FIL_STANDARD);
        EXPECT_EQ(count, rc == NO_ERROR ? 1u : 0u) << name;
        return rc;
    }
    ScratchTree tree;
};

TEST_F(Files, AttributeFilterKeepsHiddenSystemAndDirectoriesOut) {
    tree.write("c/a.c", "a");
    tree.write("c/ro.c", "r", 0444);
    tree.write("c/.hidden", "h");
    tree.make_dir("c/sub");
    // A FIFO is neither a regular file nor a directory; the layer is expected to show it as a
    // system file.
    ASSERT_EQ(mkfifo(tree.path("c/pipe").c_str(), 0644), 0);
    struct FilterCase {
        const char* name;
        ULONG filter;
        APIRET rc;
        ULONG attributes;
    };
    // Hidden, system and directory entries need their own bit in the filter, while plain files are
    // found under any filter used here, even FILE_NORMAL. A read-only file needs no extra bit
    // either: ro.c is found with FILE_ARCHIVED and reports both attributes. The root has no entry
    // of its own, so even a directory search finds nothing.
    const FilterCase cases[] = {
        {"C:\\a.c", FILE_ARCHIVED, NO_ERROR, FILE_ARCHIVED},
        {"C:\\a.c", FILE_NORMAL, NO_ERROR, FILE_ARCHIVED},
        {"C:\\ro.c", FILE_ARCHIVED, NO_ERROR, FILE_ARCHIVED | FILE_READONLY},
        {"C:\\.hidden", FILE_ARCHIVED, ERROR_NO_MORE_FILES, 0},
        {"C:\\.hidden", FILE_HIDDEN, NO_ERROR, FILE_ARCHIVED | FILE_HIDDEN},
        {"C:\\sub", FILE_ARCHIVED, ERROR_NO_MORE_FILES, 0},
        {"C:\\sub", FILE_DIRECTORY, NO_ERROR, FILE_DIRECTORY},
        {"C:\\pipe", FILE_ARCHIVED, ERROR_NO_MORE_FILES, 0},
        {"C:\\pipe", FILE_SYSTEM, NO_ERROR, FILE_SYSTEM},
        {"C:\\missing", FILE_ARCHIVED, ERROR_NO_MORE_FILES, 0},
        {"C:\\", FILE_DIRECTORY, ERROR_NO_MORE_FILES, 0},
    };
    for (const FilterCase& c : cases) {
        FILEFINDBUF3 entry;
        EXPECT_EQ(find(c.name, c.filter, entry), c.rc) << c.name << " filter " << c.filter;
        // After a failed search the entry holds no attributes worth comparing.
        if (c.rc == NO_ERROR) {
            EXPECT_EQ(entry.attrFile, c.attributes) << c.name;
        }
    }
}

TEST_F(Files, WildCardsFindTheFirstMatchInNameOrder) {
    tree.write("c/b.c", "bb");
    tree.write("c/A.c", "a");
    tree.write("c/.a.c", "hidden");
    tree.write("c/Makefile", "m");
    // The directory 0.c and the hidden .a.c both match *.c and sort before A.c. The search must
    // therefore filter by attribute before it settles on the first name, or the wrong entry comes
    // back.
    tree.make_dir("c/0.c");
    tree.make_dir("c/dirs/only");
    struct WildCase {
        const char* pattern;
        APIRET rc;
        const char* name;
    };
    // Matching ignores case, and *.* also takes names without a dot, such as Makefile. A directory
    // that exists but holds no matching file gives ERROR_NO_MORE_FILES, while one that is missing
    // gives ERROR_PATH_NOT_FOUND.
    const WildCase cases[] = {
        {"C:\\*.c", NO_ERROR, "A.c"},
        {"C:\\*.C", NO_ERROR, "A.c"},
        {"C:\\b*", NO_ERROR, "b.c"},
        {"C:\\?.c", NO_ERROR, "A.c"},
        {"C:\\M*.*", NO_ERROR, "Makefile"},
        {"C:\\*.*", NO_ERROR, "A.c"},
        {"C:\\*.h", ERROR_NO_MORE_FILES, ""},
        {"C:\\dirs\\*.*", ERROR_NO_MORE_FILES, ""},
        {"C:\\nodir\\*.*", ERROR_PATH_NOT_FOUND, ""},
    };
    for (const WildCase& c : cases) {
        FILEFINDBUF3 entry;
        EXPECT_EQ(find(c.pattern, FILE_ARCHIVED, entry), c.rc) << c.pattern;
        if (c.rc == NO_ERROR) {
            EXPECT_STREQ(entry.achName, c.name) << c.pattern;
            // The length leaves out the terminating zero.
            EXPECT_EQ(entry.cchName, std::strlen(c.name)) << c.pattern;
        }
    }
}

TEST_F(Files, FindReportsSizeStampAndTheNameOnDisk) {
    // The odd second is deliberate: 13:45:31 has no exact stamp, and 31 / 2 is stored as 15. Years
    // count from 1980, so 2024 becomes 44.
    tree.write("c/Src/Main.c", "int main;", 0644, leap_day + 1);
    FILEFINDBUF3 entry;
    ASSERT_EQ(find("C:\\SRC\\MAIN.C", FILE_ARCHIVED, entry), NO_ERROR);
    EXPECT_STREQ(entry.achName, "Main.c");
    EXPECT_EQ(entry.cbFile, 9u);
    EXPECT_EQ(entry.fdateLastWrite.year, 44);
    EXPECT_EQ(entry.fdateLastWrite.month, 2);
    EXPECT_EQ(entry.fdateLastWrite.day, 29);
    EXPECT_EQ(entry.ftimeLastWrite.hours, 13);
    EXPECT_EQ(entry.ftimeLastWrite.minutes, 45);
    EXPECT_EQ(entry.ftimeLastWrite.twosecs, 15);
    // A host path is accepted as it stands, yet its last part is still matched without regard to
    // case, and the spelling on disk is reported.
    tree.write("outside/Host.txt", "host");
    ASSERT_EQ(find(tree.path("outside/host.TXT").c_str(), FILE_ARCHIVED, entry), NO_ERROR)
        << "a host path outside every drive";
    EXPECT_STREQ(entry.achName, "Host.txt");
    EXPECT_EQ(entry.cbFile, 4u);
    tree.write("c/huge.bin", "");
    // truncate extends the file without writing 5 GiB of data. Cut to 32 bits, 5368709120 would
    // read as 1073741824, a believable but wrong 1 GiB.
    ASSERT_EQ(truncate(tree.path("c/huge.bin").c_str(), 5ll << 30), 0);
    ASSERT_EQ(find("C:\\huge.bin", FILE_ARCHIVED, entry), NO_ERROR);
    EXPECT_EQ(entry.cbFile, 4294967295u) << "a 5 GiB size saturates instead of wrapping";
}

TEST_F(Files, FindAnswersOnlyTheSystemHandleOneEntryAndABufferThatHoldsIt) {
    tree.write("c/a.c", "a");
    FILEFINDBUF3 entry;
    // Any handle value other than HDIR_SYSTEM would do here; the file exists, so the handle is the
    // only reason to refuse.
    HDIR other = 7;
    ULONG count = 1;
    EXPECT_EQ(
        DosFindFirst("C:\\a.c", &other, FILE_ARCHIVED, &entry, sizeof entry, &count, FIL_STANDARD),
        ERROR_INVALID_HANDLE);
    HDIR dir = HDIR_SYSTEM;
    EXPECT_EQ(DosFindFirst("C:\\a.c", &dir, FILE_ARCHIVED, &entry, sizeof entry, &count, 2),
              ERROR_INVALID_LEVEL);
    // Leaves room for the fixed fields and a single character, while a.c needs four bytes with its
    // terminator.
    char small[offsetof(FILEFINDBUF3, achName) + 1];
    // A failed search can set the count to 0, so it is restored to keep the buffer size as the
    // only thing wrong with this call.
    count = 1;
    EXPECT_EQ(
        DosFindFirst("C:\\a.c", &dir, FILE_ARCHIVED, small, sizeof small, &count, FIL_STANDARD),
        ERROR_BUFFER_OVERFLOW);
}

TEST_F(Files, StampsCompareInTwoSecondUnits) {
    // leap_day ends in second 30. Seconds 30 and 31 both give unit 15 and must compare equal;
    // second 32 gives 16 and must compare greater.
    tree.write("c/target", "", 0644, leap_day);
    tree.write("c/same", "", 0644, leap_day + 1);
    tree.write("c/later", "", 0644, leap_day + 2);
    FILEFINDBUF3 target;
    FILEFINDBUF3 same;
    FILEFINDBUF3 later;
    ASSERT_EQ(find("C:\\target", FILE_ARCHIVED, target), NO_ERROR);
    ASSERT_EQ(find("C:\\same", FILE_ARCHIVED, same), NO_ERROR);
    ASSERT_EQ(find("C:\\later", FILE_ARCHIVED, later), NO_ERROR);
    ULONG t = packed(target.fdateLastWrite, target.ftimeLastWrite);
    EXPECT_EQ(packed(same.fdateLastWrite, same.ftimeLastWrite), t);
    EXPECT_GT(packed(later.fdateLastWrite, later.ftimeLastWrite), t);
}

TEST_F(Files, StampsAreClampedToTheRepresentableYears) {
    struct StampCase {
        // 64 bits, because the last rows lie beyond what a 32-bit time can count.
        std::int64_t seconds;
        ULONG stamp;
    };
    // The year field has 7 bits, so it runs from 0 (1980) to 127 (2107). Unclamped, the year 2200
    // would be 220 and wrap to 92, which reads as 2072. Times outside the range take the nearest
    // end: the first second of 1980 or the last unit of 2107.
    const StampCase cases[] = {
        {0, (1u << 5 | 1u) << 16},          // 1970 -> 1980-01-01 00:00:00
        {315532800, (1u << 5 | 1u) << 16},  // 1980-01-01 00:00:00 itself
        {315532799, (1u << 5 | 1u) << 16},  // one second before
        {4354819199,
         (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u)},  // 2107-12-31 23:59:59
        {7258118400, (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u)},  // 2200
        {leap_day, (44u << 9 | 2u << 5 | 29u) << 16 | (13u << 11 | 45u << 5 | 15u)},
    };
    for (const StampCase& c : cases) {
        FDATE date{};
        FTIME time{};
        stamp_from_host_time(c.seconds, date, time);
        EXPECT_EQ(packed(date, time), c.stamp) << c.seconds;
    }
}

// Around the changes to and from summer time, in a zone given by its rule:
// each second its own local time, the same answer when converted again
// under a directory memory, and none carried from one memory to the next
// once the zone has changed.
TEST_F(Files, StampsFollowTheLocalTimeAcrossTheSummerTimeChanges) {
    // The rule is written out in full, so the test does not depend on a zone database: UTC+1 in
    // winter, UTC+2 from the last Sunday in March to the last Sunday in October.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    constexpr std::int64_t spring = 1711846800;  // 2024-03-31 01:00:00 UTC
    constexpr std::int64_t autumn = 1729990800;  // 2024-10-27 01:00:00 UTC
    // Builds the expected stamp for a local time in 2024. The division drops odd seconds, so 59:58
    // and 59:59 give the same value.
    auto at = [](unsigned day, unsigned month, unsigned h, unsigned m, unsigned s) {
        return (44u << 9 | month << 5 | day) << 16 | (h << 11 | m << 5 | s / 2);
    };
    struct StampCase {
        std::int64_t seconds;
        ULONG stamp;
    };
    // At the autumn change, 01:00:00 UTC is 02:00:00 local again, an hour after it was first
    // 02:00:00. The last row lies 100008 seconds after that change, one day and 3:46:48 later,
    // hence 05:46:48 on the 28th.
    const StampCase cases[] = {
        {spring - 2, at(31, 3, 1, 59, 58)},  // the last seconds of winter time
        {spring - 1, at(31, 3, 1, 59, 59)},
        {spring, at(31, 3, 3, 0, 0)},  // and the hour from 2 to 3 never is
        {spring + 1, at(31, 3, 3, 0, 1)},
        {autumn - 2, at(27, 10, 2, 59, 58)},  // summer time's last seconds
        {autumn, at(27, 10, 2, 0, 0)},        // the hour from 2 to 3 again
        {autumn + 3599, at(27, 10, 2, 59, 59)},
        {autumn + 3600, at(27, 10, 3, 0, 0)},
        // Seconds that share a place among the stamps kept.
        {autumn + 65, at(27, 10, 2, 1, 5)},
        {autumn - 2 + 100010, at(28, 10, 5, 46, 48)},
    };
    auto convert = [](std::int64_t seconds) {
        FDATE date{};
        FTIME time{};
        stamp_from_host_time(seconds, date, time);
        return packed(date, time);
    };
    // The first round converts without a directory memory and the second within one. Each round
    // runs the table twice, so the second pass meets seconds already converted and must give the
    // same stamps.
    for (int memory = 0; memory < 2; ++memory) {
        if (memory == 1) {
            begin_directory_memory();
        }
        for (int pass = 0; pass < 2; ++pass) {
            for (const StampCase& c : cases) {
                EXPECT_EQ(convert(c.seconds), c.stamp) << c.seconds << " pass " << pass;
            }
        }
    }
    end_directory_memory();

    // The next memory converts again, in the zone now in force.
    setenv("TZ", "UTC", 1);
    // From here a stamp kept from the earlier memory would show: autumn gave 02:00:00 before and
    // must now give 01:00:00.
    tzset();
    begin_directory_memory();
    EXPECT_EQ(convert(autumn), at(27, 10, 1, 0, 0));
    EXPECT_EQ(convert(spring - 2), at(31, 3, 0, 59, 58));
    end_directory_memory();
}

TEST_F(Files, CopyReplacesTheTargetAndKeepsTheLastWriteTime) {
    tree.write("c/a.c", "new text", 0644, leap_day);
    // The old target has a different time from the source, so finding leap_day afterwards proves
    // that the time came across with the bytes.
    tree.write("backup/a.c", "old", 0644, leap_day - 100);
    EXPECT_EQ(DosCopy("C:\\a.c", "B:\\a.c", 0), ERROR_ACCESS_DENIED) << "without DCPY_EXISTING";
    EXPECT_EQ(tree.read("backup/a.c"), "old");
    ASSERT_EQ(DosCopy("C:\\A.C", "b:\\A.c", DCPY_EXISTING), NO_ERROR);
    EXPECT_EQ(tree.read("backup/a.c"), "new text");
    struct stat st;
    ASSERT_EQ(stat(tree.path("backup/a.c").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, leap_day);
    // The host file system tells a.c from A.c, so a copy that took the typed name literally would
    // have left a second file here.
    EXPECT_EQ(stat(tree.path("backup/A.c").c_str(), &st), -1)
        << "the other-case name was the same file";
}

TEST_F(Files, CopyIntoADirectoryUsesTheSourcesName) {
    // The new file takes its name from the source's spelling on disk, Main.c, not from the main.c
    // typed in the call. The target directory is likewise found in any case.
    tree.write("c/Src/Main.c", "main", 0644, leap_day);
    tree.make_dir("backup/src");
    ASSERT_EQ(DosCopy("C:\\src\\main.c", "B:\\SRC", DCPY_EXISTING), NO_ERROR);
    EXPECT_EQ(tree.read("backup/src/Main.c"), "main");
    ASSERT_EQ(DosCopy("C:\\src\\main.c", "B:\\", DCPY_EXISTING), NO_ERROR);
    EXPECT_EQ(tree.read("backup/Main.c"), "main");
    // An existing match in the target directory wins over the source's spelling: the bytes change,
    // but the name MAIN.C stays.
    tree.write("backup/old/MAIN.C", "old copy");
    ASSERT_EQ(DosCopy("C:\\src\\main.c", "B:\\old", DCPY_EXISTING), NO_ERROR);
    EXPECT_EQ(tree.read("backup/old/MAIN.C"), "main") << "the copy in another case is replaced";
    struct stat st;
    EXPECT_NE(stat(tree.path("backup/old/Main.c").c_str(), &st), 0) << "and no second copy made";
}

TEST_F(Files, FailedCopyLeavesTheOldTargetWhole) {
    // /proc/self/mem is a regular file whose first page cannot be read.
    tree.write("backup/mem", "old backup");
    // The source opens, and the fault comes only on reading, so the target must not be touched
    // before the data has been read.
    EXPECT_EQ(DosCopy("P:\\mem", "B:\\mem", DCPY_EXISTING), ERROR_READ_FAULT);
    EXPECT_EQ(tree.read("backup/mem"), "old backup");
    EXPECT_EQ(DosCopy("C:\\missing", "B:\\x", DCPY_EXISTING), ERROR_FILE_NOT_FOUND);
    tree.write("c/a.c", "a");
    EXPECT_EQ(DosCopy("C:\\a.c", "B:\\nodir\\a.c", DCPY_EXISTING), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DosCopy("C:\\a.c", "E:\\a.c", DCPY_EXISTING), ERROR_NOT_READY);
    FILEFINDBUF3 entry;
    // Hidden files are included because a leftover might have a dot name. A dot sorts before
    // "mem", so such a file would be the first match.
    EXPECT_EQ(find("B:\\*.*", FILE_ARCHIVED | FILE_HIDDEN, entry), NO_ERROR);
    EXPECT_STREQ(entry.achName, "mem") << "no temporary file is left behind";
}

TEST_F(Files, VerifiedCopyStaysOnAndCopiesTheSameBytes) {
    // The pattern repeats every 26 bytes, which does not divide a power-of-two block, so a block
    // copied twice or out of place changes the text.
    std::string text;
    for (int i = 0; i < 100000; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    tree.write("c/big", text, 0644, leap_day);
    ASSERT_EQ(DosSetVerify(TRUE), NO_ERROR);
    ASSERT_EQ(DosCopy("C:\\big", "B:\\big", DCPY_EXISTING), NO_ERROR);
    EXPECT_EQ(tree.read("backup/big"), text);
    BOOL on = FALSE;
    // The flag is a lasting setting, not one used up by a single copy.
    ASSERT_EQ(DosQueryVerify(&on), NO_ERROR);
    EXPECT_EQ(on, TRUE);
    EXPECT_EQ(DosSetVerify(2), ERROR_INVALID_PARAMETER);
}

// A size of 4 GiB or more: the find entry's 32 bits saturate, the path
// information's 64 bits hold it whole. The file is sparse.
TEST_F(Files, PathInfoGivesTheTrueSizeOfFilesOfFourGiBAndMore) {
    tree.write("c/big", "");
    ASSERT_EQ(truncate(tree.path("c/big").c_str(), 5LL << 30), 0);
    FILESTATUS3L status{};
    ASSERT_EQ(DosQueryPathInfo("C:\\BIG", FIL_STANDARDL, &status, sizeof status), NO_ERROR);
    EXPECT_EQ(status.cbFile, 5LL << 30);
    EXPECT_EQ(status.attrFile, FILE_ARCHIVED);
    FILEFINDBUF3 entry;
    ASSERT_EQ(find("C:\\big", FILE_ARCHIVED, entry), NO_ERROR);
    EXPECT_EQ(entry.cbFile, 4294967295u);
    EXPECT_EQ(DosQueryPathInfo("C:\\none", FIL_STANDARDL, &status, sizeof status),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosQueryPathInfo("C:\\big", FIL_STANDARD, &status, sizeof status),
              ERROR_INVALID_LEVEL);
    EXPECT_EQ(DosQueryPathInfo("C:\\big", FIL_STANDARDL, &status, 8), ERROR_BUFFER_OVERFLOW);
}

// With DCPY_KEEPLINKS the copy goes into the file that the target names:
// a symbolic link stays a link (to a file now holding the copy, its mode
// kept), a file of several names is rewritten so that all of them show the
// copy. Without it, the target's own name is replaced.
TEST_F(Files, CopyThroughLinksKeepsThem) {
    struct Case {
        const char* name;
        bool symbolic;     // c/target is a symbolic link to c/real (else a hard link)
        bool real_exists;  // c/real is there before the copy
        ULONG option;
        bool link_kept;
    };
    const Case cases[] = {
        {"SymbolicLink", true, true, DCPY_EXISTING | DCPY_KEEPLINKS, true},
        {"DanglingSymbolicLink", true, false, DCPY_EXISTING | DCPY_KEEPLINKS, true},
        {"HardLink", false, true, DCPY_EXISTING | DCPY_KEEPLINKS, true},
        {"SymbolicLinkReplaced", true, true, DCPY_EXISTING, false},
        {"HardLinkReplaced", false, true, DCPY_EXISTING, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(tree.path("c"));
        tree.make_dir("c");
        tree.write("backup/saved", "saved text", 0644, leap_day);
        if (c.real_exists) {
            tree.write("c/real", "old text that is longer", 0640);
        }
        std::string real = tree.path("c/real");
        std::string target = tree.path("c/target");
        ASSERT_EQ(c.symbolic ? symlink("real", target.c_str()) : link(real.c_str(), target.c_str()),
                  0)
            << c.name;
        ASSERT_EQ(DosCopy("B:\\saved", "C:\\target", c.option), NO_ERROR) << c.name;
        EXPECT_EQ(tree.read("c/target"), "saved text") << c.name;
        struct stat target_stat {};
        struct stat real_stat {};
        ASSERT_EQ(lstat(target.c_str(), &target_stat), 0) << c.name;
        bool real_there = stat(real.c_str(), &real_stat) == 0;
        if (c.link_kept) {
            ASSERT_TRUE(real_there) << c.name;
            EXPECT_EQ(tree.read("c/real"), "saved text") << c.name;
            EXPECT_EQ(S_ISLNK(target_stat.st_mode), c.symbolic) << c.name;
            if (!c.symbolic) {
                EXPECT_EQ(target_stat.st_ino, real_stat.st_ino) << c.name;
            }
            if (c.real_exists) {
                EXPECT_EQ(real_stat.st_mode & 0777, 0640u) << c.name << ": the file's mode stays";
            }
            EXPECT_EQ(real_stat.st_mtime, leap_day) << c.name;
        } else {
            EXPECT_TRUE(S_ISREG(target_stat.st_mode)) << c.name;
            EXPECT_EQ(tree.read("c/real"), "old text that is longer") << c.name;
        }
        FILEFINDBUF3 entry;
        EXPECT_EQ(find("C:\\.tlvcopy-*", FILE_ARCHIVED | FILE_HIDDEN, entry), ERROR_NO_MORE_FILES)
            << c.name;
    }
}

// A file of several names is rewritten in place, but only once its room is
// reserved: on a full disk nothing of it changes.
TEST_F(Files, CopyIntoAFileOfSeveralNamesOnAFullDiskChangesNothing) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    tree.make_dir("small");
    std::string small = tree.path("small");
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=128k") != 0) {
        GTEST_SKIP() << "this machine lets no tmpfs be mounted";
    }
    std::string map = "B=" + tree.path("backup") + ";C=" + small;
    test_set_drive_map(map.c_str());
    std::string old_text(40 * 1024, 'o');
    tree.write("small/a.c", old_text);
    ASSERT_EQ(link(tree.path("small/a.c").c_str(), tree.path("small/b.c").c_str()), 0);
    tree.write("backup/a.c", std::string(200 * 1024, 'n'));
    EXPECT_EQ(DosCopy("B:\\a.c", "C:\\a.c", DCPY_EXISTING | DCPY_KEEPLINKS), ERROR_DISK_FULL);
    EXPECT_TRUE(tree.read("small/a.c") == old_text);
    EXPECT_TRUE(tree.read("small/b.c") == old_text);
    umount(small.c_str());
}

// The temporary file of a copy that died (its program killed) is removed;
// that of a copy still running in another process stays, and so do names
// that only look alike.
TEST_F(Files, DeadCopiesGoAndLiveOnesStay) {
    tree.write("backup/.tlvcopy-dead01", "left by a killed copy");
    tree.write("backup/.tlvcopy-short", "not a copy's name");
    tree.write("backup/keep.c", "kept");
    tree.make_dir("backup/.tlvcopy-dir001");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = open(tree.path("backup/.tlvcopy-live01").c_str(), O_RDWR | O_CREAT, 0600);
        flock(fd, LOCK_EX);
        char byte = 'r';
        (void)!write(ready[1], &byte, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    remove_dead_copies("B:\\");
    struct stat st;
    EXPECT_NE(stat(tree.path("backup/.tlvcopy-dead01").c_str(), &st), 0);
    EXPECT_EQ(stat(tree.path("backup/.tlvcopy-live01").c_str(), &st), 0)
        << "a copy in progress stays";
    EXPECT_EQ(stat(tree.path("backup/.tlvcopy-short").c_str(), &st), 0);
    EXPECT_EQ(stat(tree.path("backup/.tlvcopy-dir001").c_str(), &st), 0);
    EXPECT_EQ(tree.read("backup/keep.c"), "kept");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    remove_dead_copies("B:");
    EXPECT_NE(stat(tree.path("backup/.tlvcopy-live01").c_str(), &st), 0)
        << "once its program is killed it is dead";
    remove_dead_copies("B:\\none");  // a directory that is not there: nothing happens
}

// A replacement is written beside its target, out of reach of programs
// started meanwhile and of the sweep of dead temporaries, and becomes the
// target only when complete and renamed; otherwise the old target stays and
// the temporary file goes.
TEST_F(Files, AReplacementTakesTheTargetsPlaceOnlyWhenComplete) {
    struct Case {
        const char* what;
        bool complete;
        bool target_is_directory;
        bool replaced;
    } cases[] = {
        {"complete", true, false, true},
        {"abandoned", false, false, false},
        {"not renamed over a directory", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string target = tree.path(c.target_is_directory ? "c/kept" : "c/log.txt");
        if (c.target_is_directory) {
            tree.write("c/kept/inside", "old");
        } else {
            tree.write("c/log.txt", "old");
        }
        FileReplacement replacement;
        ASSERT_TRUE(begin_replacement(target, tree.path("c/log.txt.saving-"), replacement));
        std::string name = replacement.temporary.substr(replacement.temporary.rfind('/') + 1);
        EXPECT_TRUE(is_temporary_name(name, "log.txt.saving-")) << name;
        EXPECT_EQ(fcntl(replacement.fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        std::string open_there = "test -e /proc/self/fd/" + std::to_string(replacement.fd);
        EXPECT_NE(std::system(open_there.c_str()), 0)
            << "a program started meanwhile inherits the temporary file";
        ASSERT_TRUE(write_all(replacement.fd, "new", 3));
        remove_dead_temporaries(tree.path("c"), [](std::string_view n) {
            return is_temporary_name(n, "log.txt.saving-");
        });
        struct stat st;
        EXPECT_EQ(stat(replacement.temporary.c_str(), &st), 0) << "a live temporary file stays";

        EXPECT_EQ(finish_replacement(replacement, c.complete), c.replaced);
        EXPECT_EQ(replacement.fd, -1);
        EXPECT_NE(stat(replacement.temporary.c_str(), &st), 0) << "the temporary file stays";
        EXPECT_EQ(tree.read(c.target_is_directory ? "c/kept/inside" : "c/log.txt"),
                  c.replaced ? "new" : "old");
    }
}

// Two paths name one file when they reach it through a link or another
// drive; a file that is not there yet is named by its directory and name.
TEST_F(Files, FileIdentityIsTheFileNotItsName) {
    tree.write("c/sub/a.c", "a");
    tree.write("c/b.c", "b");
    ASSERT_EQ(symlink("sub/a.c", tree.path("c/link.c").c_str()), 0);
    std::string map = "B=" + tree.path("c/sub") + ";C=" + tree.path("c");
    test_set_drive_map(map.c_str());
    auto identity = [](const char* path) {
        std::string out;
        EXPECT_TRUE(file_identity(path, out)) << path;
        return out;
    };
    EXPECT_EQ(identity("C:\\sub\\a.c"), identity("B:\\A.C"));
    EXPECT_EQ(identity("C:\\sub\\a.c"), identity("C:\\link.c"));
    EXPECT_NE(identity("C:\\sub\\a.c"), identity("C:\\b.c"));
    EXPECT_EQ(identity("C:\\sub\\new.c"), identity("B:\\NEW.C"));
    EXPECT_NE(identity("C:\\sub\\new.c"), identity("C:\\new.c"));
    std::string out;
    EXPECT_FALSE(file_identity("C:\\nodir\\x.c", out));
    EXPECT_FALSE(file_identity("Q:\\x.c", out));
}

TEST_F(Files, CreateDirMakesOneLevelOnly) {
    // The parent must exist first. Once A is there, the same kind of call works through its
    // other-case name, and B lands inside A rather than in a new directory a.
    EXPECT_EQ(DosCreateDir("B:\\A\\B", nullptr), ERROR_PATH_NOT_FOUND);
    ASSERT_EQ(DosCreateDir("B:\\A", nullptr), NO_ERROR);
    ASSERT_EQ(DosCreateDir("B:\\a\\B", nullptr), NO_ERROR);
    struct stat st;
    EXPECT_EQ(stat(tree.path("backup/A/B").c_str(), &st), 0);
    EXPECT_EQ(DosCreateDir("b:\\a", nullptr), ERROR_ACCESS_DENIED) << "exists in another case";
}

TEST_F(Files, DeleteRemovesFilesOnly) {
    tree.write("c/a.c", "a");
    tree.write("c/ro.c", "r", 0444);
    tree.make_dir("c/sub");
    EXPECT_EQ(DosDelete("C:\\A.C"), NO_ERROR);
    EXPECT_EQ(DosDelete("C:\\a.c"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosDelete("C:\\sub"), ERROR_ACCESS_DENIED);
    // The host would allow this removal, since unlinking depends on the directory's permissions
    // and not the file's, so the layer has to check for read-only itself.
    EXPECT_EQ(DosDelete("C:\\ro.c"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosDelete("C:\\nodir\\a.c"), ERROR_PATH_NOT_FOUND);
}

// The figures multiply out to the true bytes, also beyond 32 bits (they
// used to saturate at 4294967295, so that no file of 4 GiB could ever fit).
TEST_F(Files, FreeSpaceIsExactBeyondThirtyTwoBits) {
    struct SpaceCase {
        std::uint64_t block;
        std::uint64_t blocks;
        std::uint64_t free;
        std::uint64_t free_bytes;
        std::uint64_t total_bytes;
    };
    const SpaceCase cases[] = {
        {4096, 1000, 500, 2048000, 4096000},
        {4096, 1u << 20, 1u << 19, 2147483648u, 4294967296u},  // exactly 4 GiB
        {4096, 1ull << 30, 1ull << 29, 1ull << 41, 1ull << 42},
        {1, 4294967295u, 12, 12, 4294967295u},
        {1u << 17, 10, 3, 393216, 1310720},  // a block larger than 16 bits
        // More blocks than 32 bits count: larger units, the free space
        // rounded down to whole ones.
        {5, 1ull << 33, 7, 20, 5ull << 33},
        {512, 1ull << 34, (3ull << 32) + 1, 3ull << 41, 1ull << 43},
    };
    for (const SpaceCase& c : cases) {
        FSALLOCATE info = allocation_from_blocks(c.block, c.blocks, c.free);
        std::uint64_t unit = std::uint64_t{info.cSectorUnit} * info.cbSector;
        EXPECT_EQ(info.cUnitAvail * unit, c.free_bytes) << c.block << " x " << c.free;
        EXPECT_EQ(info.cUnit * unit, c.total_bytes) << c.block << " x " << c.blocks;
    }
}

TEST_F(Files, FreeSpaceOfAMappedDrive) {
    FSALLOCATE info{};
    ASSERT_EQ(DosQueryFSInfo(2, FSIL_ALLOC, &info, sizeof info), NO_ERROR);
    struct statvfs vfs {};
    ASSERT_EQ(statvfs(tree.path("backup").c_str(), &vfs), 0);
    EXPECT_EQ(std::uint64_t{info.cUnit} * info.cSectorUnit * info.cbSector,
              std::uint64_t{vfs.f_blocks} * vfs.f_frsize)
        << "the whole size, however large";
    EXPECT_EQ(DosQueryFSInfo(0, FSIL_ALLOC, &info, sizeof info), NO_ERROR)
        << "0 is the current drive";
    EXPECT_EQ(DosQueryFSInfo(4, FSIL_ALLOC, &info, sizeof info), ERROR_INVALID_DRIVE);
    EXPECT_EQ(DosQueryFSInfo(5, FSIL_ALLOC, &info, sizeof info), ERROR_NOT_READY);
    EXPECT_EQ(DosQueryFSInfo(27, FSIL_ALLOC, &info, sizeof info), ERROR_INVALID_DRIVE);
    EXPECT_EQ(DosQueryFSInfo(2, FSIL_ALLOC, &info, 4), ERROR_BUFFER_OVERFLOW);
}

TEST_F(Files, DriveIsReadyWhenItsDirectoryIsThere) {
    struct ReadyCase {
        const char* device;
        APIRET rc;
    };
    // A device name is exactly one letter, in either case, and a colon. An unmapped letter is an
    // invalid drive, while a mapped one without its directory is merely not ready.
    const ReadyCase cases[] = {
        {"C:", NO_ERROR},           {"b:", NO_ERROR},
        {"E:", ERROR_NOT_READY},    {"Q:", ERROR_INVALID_DRIVE},
        {"C", ERROR_INVALID_DRIVE}, {"C:\\", ERROR_INVALID_DRIVE},
        {"", ERROR_INVALID_DRIVE},
    };
    for (const ReadyCase& c : cases) {
        BYTE buffer[792];
        ULONG size = sizeof buffer;
        EXPECT_EQ(DosQueryFSAttach(c.device, 0, FSAIL_QUERYNAME,
                                   reinterpret_cast<FSQBUFFER2*>(buffer), &size),
                  c.rc)
            << c.device;
    }
    // E: was refused a moment ago; the same letter must work as soon as its directory exists, so
    // readiness may not be remembered between calls.
    tree.make_dir("none");
    BYTE buffer[792];
    ULONG size = sizeof buffer;
    auto* answer = reinterpret_cast<FSQBUFFER2*>(buffer);
    ASSERT_EQ(DosQueryFSAttach("e:", 0, FSAIL_QUERYNAME, answer, &size), NO_ERROR)
        << "a disk was put in";
    EXPECT_STREQ(reinterpret_cast<char*>(answer->szName), "E:");
    BYTE tiny[10];
    // The filler shows that a refused call writes nothing, neither inside the 9 bytes offered nor
    // in the byte after them.
    std::memset(tiny, '#', sizeof tiny);
    size = 9;
    EXPECT_EQ(
        DosQueryFSAttach("C:", 0, FSAIL_QUERYNAME, reinterpret_cast<FSQBUFFER2*>(tiny), &size),
        ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(tiny[0], '#');
    EXPECT_EQ(tiny[9], '#');
}

TEST_F(Files, OpenReadsAnExistingFileOnly) {
    // Two lines of eight characters, each with CR and LF, make 20 bytes. The count proves that
    // line ends are passed on unchanged.
    tree.write("c/Make.Mak", "line one\r\nline two\r\n");
    HFILE file = 0;
    ULONG action = 0;
    ULONG open_flags = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
    ULONG mode = OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE;
    ASSERT_EQ(DosOpen("c:\\make.mak", &file, &action, 0, 0, open_flags, mode, nullptr), NO_ERROR);
    FILESTATUS3 status{};
    ASSERT_EQ(DosQueryFileInfo(file, FIL_STANDARD, &status, sizeof status), NO_ERROR);
    EXPECT_EQ(status.cbFile, 20u);
    // Zero-filled so that the bytes read end in a terminator for the string comparison.
    char text[64] = {};
    ULONG got = 0;
    ASSERT_EQ(DosRead(file, text, status.cbFile, &got), NO_ERROR);
    EXPECT_EQ(got, 20u);
    EXPECT_STREQ(text, "line one\r\nline two\r\n");
    // Reading at the end is not an error: the call succeeds and reports zero bytes.
    ASSERT_EQ(DosRead(file, text, sizeof text, &got), NO_ERROR);
    EXPECT_EQ(got, 0u) << "at the end";
    EXPECT_EQ(DosClose(file), NO_ERROR);

    struct OpenCase {
        const char* name;
        ULONG flags;
        ULONG mode;
        APIRET rc;
    };
    tree.make_dir("c/sub");
    // The last two rows name a file that exists and alter one argument each, first the flags, then
    // the mode, so the refusal can come only from that argument.
    const OpenCase cases[] = {
        {"C:\\missing.mak", open_flags, mode, ERROR_FILE_NOT_FOUND},
        {"C:\\nodir\\a.mak", open_flags, mode, ERROR_PATH_NOT_FOUND},
        {"C:\\sub", open_flags, mode, ERROR_ACCESS_DENIED},
        {"C:\\make.mak", OPEN_ACTION_OPEN_IF_EXISTS | 0x0010, mode, ERROR_INVALID_PARAMETER},
        {"C:\\make.mak", open_flags, 0x0001, ERROR_INVALID_PARAMETER},
    };
    for (const OpenCase& c : cases) {
        EXPECT_EQ(DosOpen(c.name, &file, &action, 0, 0, c.flags, c.mode, nullptr), c.rc) << c.name;
    }
}

// A FIFO opened before it has a writer waits for one, as the reader of a
// pipe does, and then reads what the writer writes; an open that did not wait
// would meet the end at once.
TEST_F(Files, OpenOfAFifoWaitsForItsWriter) {
    const std::string fifo = tree.path("c/pipe.mak");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        // Without a reader an open that does not wait fails with ENXIO.
        int fd = -1;
        for (int i = 0; i < 2000 && fd < 0; ++i) {
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                usleep(5000);
            }
        }
        if (fd >= 0) {
            EXPECT_EQ(write(fd, "late text", 9), 9);
            close(fd);
        }
    });
    HFILE file = 0;
    ULONG action = 0;
    ASSERT_EQ(DosOpen("C:\\pipe.mak", &file, &action, 0, 0,
                      OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, OPEN_ACCESS_READONLY,
                      nullptr),
              NO_ERROR);
    std::string text;
    char piece[64];
    ULONG got = 0;
    while (DosRead(file, piece, sizeof piece, &got) == NO_ERROR && got > 0) {
        text.append(piece, got);
    }
    DosClose(file);
    writer.join();
    EXPECT_EQ(text, "late text");
}

TEST_F(Files, BadNamesAreErrorsInEveryOperation) {
    const std::string too_long = "C:\\" + std::string(257, 'x');
    struct BadName {
        std::string name;
        APIRET rc;
    };
    // The bracket is the character just after Z in ASCII, which catches a letter check that
    // reaches one too far. Tab and 0x7F are control characters, one from each end of the ASCII
    // range.
    const BadName names[] = {
        {too_long, ERROR_FILENAME_EXCED_RANGE}, {"C:\\a\tb", ERROR_INVALID_NAME},
        {"C:\\a\x7f", ERROR_INVALID_NAME},      {"[:\\a", ERROR_INVALID_DRIVE},
        {"Q:\\a", ERROR_INVALID_DRIVE},
    };
    // Every operation must give the same code for the same bad name, so a caller sees one answer
    // whichever call meets the name first.
    for (const BadName& bad : names) {
        const char* name = bad.name.c_str();
        HFILE file = 0;
        ULONG action = 0;
        EXPECT_EQ(DosOpen(name, &file, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                          OPEN_ACCESS_READONLY, nullptr),
                  bad.rc)
            << name;
        FILEFINDBUF3 entry;
        EXPECT_EQ(find(name, FILE_ARCHIVED, entry), bad.rc) << name;
        EXPECT_EQ(DosCopy(name, "C:\\x", DCPY_EXISTING), bad.rc) << name;
        EXPECT_EQ(DosDelete(name), bad.rc) << name;
        EXPECT_EQ(DosCreateDir(name, nullptr), bad.rc) << name;
        EXPECT_EQ(DosSetCurrentDir(name), bad.rc) << name;
    }
    EXPECT_EQ(DosDelete("C:\\*.*"), ERROR_INVALID_NAME) << "wild cards are for searches only";
}

TEST_F(Files, EveryHandleTheLayerOpensIsCloseOnExec) {
    tree.write("c/a.c", "a");
    HFILE file = 0;
    ULONG action = 0;
    ASSERT_EQ(DosOpen("C:\\a.c", &file, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READONLY, nullptr),
              NO_ERROR);
    HFILE read_end = 0;
    HFILE write_end = 0;
    ASSERT_EQ(DosCreatePipe(&read_end, &write_end, 598), NO_ERROR);
    // This value asks for a handle of the layer's choosing, which must stay clear of 0 to 2, the
    // standard streams. The 60 below asks for that exact number.
    HFILE copy = 0xFFFFFFFFu;
    ASSERT_EQ(DosDupHandle(write_end, &copy), NO_ERROR);
    EXPECT_GT(copy, 2u);
    HFILE fixed = 60;
    ASSERT_EQ(DosDupHandle(read_end, &fixed), NO_ERROR);
    // Handles are host descriptors, so fcntl can inspect them directly. Duplicates matter most
    // here, since a plain dup or dup2 clears the close-on-exec flag.
    for (HFILE handle : {file, read_end, write_end, copy, fixed}) {
        EXPECT_TRUE(fcntl(static_cast<int>(handle), F_GETFD) & FD_CLOEXEC) << "handle " << handle;
    }
}

}  // namespace
