#include "platform/pm/profile.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dos/testing.h"
#include "platform/pm/test_fixture.h"

namespace {

constexpr const char* application = "Program Maintenance TALVEN";

// Declared ahead because TearDown needs it, while the counter it acts on is defined further down
// beside the watcher tests.
void release_watcher();

// Each test gets a profile file of its own in a fresh directory.
class Profile : public ::testing::Test {
protected:
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a literal. The profile file is only named here, not created: a test starts with no profile
    // until it writes one.
    void SetUp() override {
        char pattern[] = "/tmp/pm-profile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        file = directory + "/OS2.INI";
        setenv("USER_INI", file.c_str(), 1);
    }
    // The order matters. profile_unwatch waits for the watcher's thread, which may be sleeping in
    // the callback, so it is let go first or the wait would not end. The directory goes last, so
    // that its removal is not reported as a change. GoogleTest calls this after a failed ASSERT as
    // well.
    void TearDown() override {
        release_watcher();
        profile_unwatch();
        std::filesystem::remove_all(directory);
    }

    // Asks for the size first and then reads into a buffer of just that size, which checks that
    // both queries agree. An empty value gives an empty string, which keeps it apart from the text
    // returned for an absent key.
    static std::string query_data(const char* app, const char* key) {
        ULONG size = 0;
        if (!PrfQueryProfileSize(HINI_USERPROFILE, app, key, &size)) {
            return "<absent>";
        }
        std::string value(size, '\0');
        EXPECT_TRUE(PrfQueryProfileData(HINI_USERPROFILE, app, key, value.data(), &size));
        EXPECT_EQ(size, value.size());
        return value;
    }

    // Checks the length rule on every use: a nonzero answer counts the text and its NUL, so
    // "C:\SAVE" must answer 8. The buffer starts without any NUL, so the text returned ends where
    // the call ended it, even when the answer is 0. Values have to fit in 300 bytes.
    static std::string query_string(const char* app, const char* key, const char* fallback) {
        char buffer[300];
        std::memset(buffer, 'x', sizeof buffer);
        ULONG length =
            PrfQueryProfileString(HINI_USERPROFILE, app, key, fallback, buffer, sizeof buffer);
        EXPECT_EQ(length, length == 0 ? 0 : std::strlen(buffer) + 1);
        return buffer;
    }

    // Truncates and rewrites the file where it stands, keeping its inode, unlike a profile write,
    // which puts a new file in its place. The temporary stream closes at the end of the statement,
    // so the text is on file when this returns.
    void write_file(const std::string& text) const {
        std::ofstream(file, std::ios::binary) << text;
    }

    std::string directory;
    std::string file;
};

void write_file_at(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Builds a string from byte values. Appending them one at a time keeps zeros, which a literal
// passed as a C string would end at.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

TEST_F(Profile, DataRoundTripsEveryByteAndName) {
    std::string every_byte;
    for (int c = 0; c < 256; ++c) {
        every_byte += static_cast<char>(c);
    }
    struct Case {
        std::string app;
        std::string key;
        std::string value;
    };
    // The explicit lengths keep the NULs: "A:\BACK" has 7 characters and is stored as 8 bytes. The
    // odd names use the file's own syntax, so they come back only if they are escaped; "%41" must
    // not turn into "A", nor may ";comment" become a comment line.
    const std::vector<Case> cases = {
        {application, "Screen Size", bytes({0x20, 0x03, 0, 0, 0x58, 0x02, 0, 0})},
        {application, "Verify Flags", bytes({0xC1})},
        {application, "Backup Path", std::string("A:\\BACK", 8)},
        {application, "empty", ""},
        {"bytes", "all", every_byte},
        {"bytes", "two NULs", std::string("ab\0\0", 4)},
        {"bytes", "inner NUL", std::string("a\0b\0", 4)},
        {"bytes", "only NUL", std::string("\0", 1)},
        {"text", "awkward", std::string("%41\"\r\n\t=[x];\x7f\xe9\"", 16)},
        {"[names]", "a=b", "1"},
        {"%41", ";comment", "2"},
        {" spaced ", " key ", "3"},
        {"ctl\n\r\t", "<>\"", "4"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, c.app.c_str(), c.key.c_str(),
                                        c.value.data(), static_cast<ULONG>(c.value.size())))
            << c.app << "/" << c.key;
    }
    // Reading starts only after the last write, so a write that disturbed an earlier key is
    // noticed too.
    for (const Case& c : cases) {
        EXPECT_EQ(query_data(c.app.c_str(), c.key.c_str()), c.value) << c.app << "/" << c.key;
    }
}

// Both the key and the application are tried in another case, since each name is compared on its
// own.
TEST_F(Profile, NamesAreCaseSensitive) {
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "B:"));
    EXPECT_EQ(query_data(application, "backup path"), "<absent>");
    EXPECT_EQ(query_data("PROGRAM MAINTENANCE TALVEN", "Backup Path"), "<absent>");
}

TEST_F(Profile, StringsAreStoredWithTheirNulAndReadBack) {
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "C:\\SAVE"));
    EXPECT_EQ(query_data(application, "Backup Path"), std::string("C:\\SAVE", 8));
    EXPECT_EQ(query_string(application, "Backup Path", "A:"), "C:\\SAVE");

    // Empty text is stored as a single NUL, so the key is present with size 1. The query therefore
    // answers the empty text and not the default.
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", ""));
    EXPECT_EQ(query_data(application, "Backup Path"), std::string(1, '\0'));
    EXPECT_EQ(query_string(application, "Backup Path", "A:"), "");
}

TEST_F(Profile, AbsentStringsAnswerTheDefault) {
    EXPECT_EQ(query_string(application, "Backup Path", "A:"), "A:");
    EXPECT_EQ(query_string(application, "Backup Path", nullptr), "");
    // The raw answers are checked here because query_string hides them: 0 without a default, and 3
    // for "A:", which is two characters and the NUL.
    char buffer[8] = "zzzzzzz";
    EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, application, "Backup Path", nullptr, buffer,
                                    sizeof buffer),
              0u);
    EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, application, "Backup Path", "A:", buffer,
                                    sizeof buffer),
              3u);
}

TEST_F(Profile, StringsAreCutToTheBufferAndEndAtTheirFirstNul) {
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "long", "ABCDEFGH"));
    const std::string binary = "XY\0Z";
    ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, application, "binary", binary.data(), 4));
    ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, application, "raw", "RAW", 3));
    struct Case {
        const char* key;
        const char* fallback;
        ULONG room;
        std::string expected;
        ULONG length;
    };
    // The room includes the NUL. "ABCDEFGH" in 4 bytes becomes "ABC" and answers 4, in 1 byte only
    // the NUL fits, and 9 bytes are an exact fit. "RAW" was stored without a NUL and gains one, so
    // it answers 4. A default is cut by the same rule.
    const Case cases[] = {
        {"long", nullptr, 4, "ABC", 4},      {"long", nullptr, 1, "", 1},
        {"long", nullptr, 9, "ABCDEFGH", 9}, {"binary", nullptr, 10, "XY", 3},
        {"raw", nullptr, 10, "RAW", 4},      {"absent", "DEFAULT", 4, "DEF", 4},
    };
    for (const Case& c : cases) {
        // The largest room is 10, so the byte just behind the allowed part lies inside the array
        // and still holds its '#' if the call kept to its limit.
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(
            PrfQueryProfileString(HINI_USERPROFILE, application, c.key, c.fallback, buffer, c.room),
            c.length)
            << c.key << " in " << c.room;
        EXPECT_EQ(std::string(buffer), c.expected) << c.key << " in " << c.room;
        EXPECT_EQ(buffer[c.room], '#') << "wrote past the buffer for " << c.key;
    }
}

TEST_F(Profile, DataQueriesCopyAtMostTheBuffer) {
    const BYTE stored[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, application, "Screen Size", stored, 8));

    BYTE large[12];
    std::memset(large, 0xEE, sizeof large);
    // The size goes in as the room and comes out as the bytes copied: 12 in, 8 out. The byte at
    // index 8 keeps its filler, which shows that the spare room was left alone.
    ULONG size = sizeof large;
    EXPECT_TRUE(PrfQueryProfileData(HINI_USERPROFILE, application, "Screen Size", large, &size));
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::memcmp(large, stored, 8), 0);
    EXPECT_EQ(large[8], 0xEE);

    // A short buffer gets what fits, and the answer says the value did not.
    BYTE small[6];
    std::memset(small, 0xEE, sizeof small);
    // The array has 6 bytes but the call is told 3, so the fourth byte can be checked for a write
    // past the stated room.
    size = 3;
    EXPECT_FALSE(PrfQueryProfileData(HINI_USERPROFILE, application, "Screen Size", small, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(small, stored, 3), 0);
    EXPECT_EQ(small[3], 0xEE);
}

TEST_F(Profile, QueriesOfWhatIsNotThereFail) {
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "B:"));
    struct Case {
        HINI hini;
        const char* app;
        const char* key;
    };
    // Each row spoils one thing and keeps the others valid, so a failure points to the check that
    // is lacking. The key written above makes sure that the rows with a wrong handle do not fail
    // merely for want of a value.
    const Case cases[] = {
        {0, application, "Backup Path"},
        {12345, application, "Backup Path"},
        {HINI_USERPROFILE, nullptr, "Backup Path"},
        {HINI_USERPROFILE, application, nullptr},
        {HINI_USERPROFILE, "Other Application", "Backup Path"},
        {HINI_USERPROFILE, application, "Screen Size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hini) + " " + (c.app ? c.app : "null") + " " +
                     (c.key ? c.key : "null"));
        // 77 is a marker: a failed size query must leave the caller's variable as it was.
        ULONG size = 77;
        EXPECT_FALSE(PrfQueryProfileSize(c.hini, c.app, c.key, &size));
        EXPECT_EQ(size, 77u);
        char buffer[8] = {};
        size = sizeof buffer;
        EXPECT_FALSE(PrfQueryProfileData(c.hini, c.app, c.key, buffer, &size));
        // The string query differs from the other two: even a wrong handle or a null name gives
        // the default, here 2 characters and the NUL.
        EXPECT_EQ(PrfQueryProfileString(c.hini, c.app, c.key, "A:", buffer, sizeof buffer), 3u);
        EXPECT_STREQ(buffer, "A:");
    }
}

TEST_F(Profile, DeletingAKeyKeepsTheRest) {
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "B:"));
    ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, application, "Verify Flags", "\x11", 1));

    // It is the null pointer that deletes, not the length 0. A valid pointer with length 0 stores
    // an empty value, as the round trip test does with its key "empty".
    EXPECT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, application, "Verify Flags", nullptr, 0));
    EXPECT_EQ(query_data(application, "Verify Flags"), "<absent>");
    EXPECT_EQ(query_string(application, "Backup Path", "A:"), "B:");

    EXPECT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", nullptr));
    EXPECT_EQ(query_string(application, "Backup Path", "A:"), "A:");

    // Deleting what is not there succeeds and leaves the profile alone.
    EXPECT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", nullptr));
    EXPECT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Nowhere", "Backup Path", nullptr));
}

// Two applications get the same key names, so a deletion that looked at keys without their
// application would show in the other one.
TEST_F(Profile, DeletingAnApplicationRemovesAllItsKeysAndNoOther) {
    for (const char* app : {application, "Other"}) {
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, app, "Backup Path", "B:"));
        ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, app, "Verify Flags", "\x11", 1));
    }
    EXPECT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, application, nullptr, nullptr, 0));
    EXPECT_EQ(query_data(application, "Backup Path"), "<absent>");
    EXPECT_EQ(query_data(application, "Verify Flags"), "<absent>");
    EXPECT_EQ(query_string("Other", "Backup Path", "A:"), "B:");
    EXPECT_EQ(query_data("Other", "Verify Flags"), "\x11");

    // The application may be gone already, or was never there.
    EXPECT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, application, nullptr, nullptr, 0));
    EXPECT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Other", nullptr, nullptr));
    EXPECT_EQ(query_data("Other", "Verify Flags"), "<absent>");

    // A key written after the deletion starts the application afresh.
    ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, application, "Verify Flags", "\x22", 1));
    EXPECT_EQ(query_data(application, "Verify Flags"), "\x22");
    EXPECT_EQ(query_data(application, "Backup Path"), "<absent>");
}

TEST_F(Profile, WritesThatCannotBeDoneFail) {
    EXPECT_FALSE(PrfWriteProfileString(0, application, "Backup Path", "B:"));
    EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, nullptr, "Backup Path", "B:"));
    // A refused call must not even create an empty profile.
    EXPECT_FALSE(std::filesystem::exists(file));

    // A directory missing from an explicit USER_INI is not created, so the write fails. The
    // default place is treated differently: there the directories are made on the way.
    setenv("USER_INI", (directory + "/missing/OS2.INI").c_str(), 1);
    EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "B:"));
    EXPECT_EQ(query_string(application, "Backup Path", "A:"), "A:");
}

// Puts a directory and a FIFO where the profile should be. The read has to give up rather than
// wait for a writer at the FIFO, and the write must fail instead of renaming a new file over
// something it could not read.
TEST_F(Profile, AProfileThatCannotBeReadIsNeverReplaced) {
    const std::string directory_in_place = directory + "/directory.ini";
    const std::string fifo_in_place = directory + "/fifo.ini";
    ASSERT_EQ(mkdir(directory_in_place.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(fifo_in_place.c_str(), 0600), 0);
    for (const std::string& path : {directory_in_place, fifo_in_place}) {
        SCOPED_TRACE(path);
        setenv("USER_INI", path.c_str(), 1);
        EXPECT_EQ(query_string(application, "Backup Path", "A:"), "A:");
        EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "B:"));
        EXPECT_FALSE(std::filesystem::is_regular_file(path));
    }
}

TEST_F(Profile, TheFileIsFoundWhereverItIsNamed) {
    // Only the drive's directory and the home are made beforehand. The config directories are left
    // out on purpose, so the default cases pass only if the write creates them.
    std::filesystem::create_directories(directory + "/drive/prof");
    std::filesystem::create_directories(directory + "/home");
    test_set_drive_map(("C=/;P=" + directory + "/drive").c_str());
    struct Case {
        const char* user_ini;     // null: unset
        std::string config_home;  // "": unset
        std::string home;         // "": keep
        std::string expected;
    };
    // The drive path says PROF while the host directory is prof, so existing parts are matched
    // without regard to case, and the new file keeps the spelling given. An empty USER_INI counts
    // as unset, which is why the third row falls through to the home directory.
    const Case cases[] = {
        {"P:\\PROF\\USER.INI", "", "", directory + "/drive/prof/USER.INI"},
        {nullptr, directory + "/config", "", directory + "/config/os2/OS2.INI"},
        {"", "", directory + "/home", directory + "/home/.config/os2/OS2.INI"},
        // A relative XDG_CONFIG_HOME is not a base directory.
        {nullptr, "relative", directory + "/home", directory + "/home/.config/os2/OS2.INI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Two rows expect the same path, so each starts by making sure that the file found later
        // is its own.
        std::filesystem::remove(c.expected);
        if (c.user_ini) {
            setenv("USER_INI", c.user_ini, 1);
        } else {
            unsetenv("USER_INI");
        }
        if (c.config_home.empty()) {
            unsetenv("XDG_CONFIG_HOME");
        } else {
            setenv("XDG_CONFIG_HOME", c.config_home.c_str(), 1);
        }
        if (!c.home.empty()) {
            setenv("HOME", c.home.c_str(), 1);
        }
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "D:"));
        EXPECT_TRUE(std::filesystem::is_regular_file(c.expected));
        EXPECT_EQ(query_string(application, "Backup Path", "A:"), "D:");
        // With the file gone the default must come back, which shows that the value was read from
        // this very path and that the kept copy does not outlive its file.
        std::filesystem::remove(c.expected);
        EXPECT_EQ(query_string(application, "Backup Path", "A:"), "A:");
    }
    // The fixture's path was replaced in the environment for each row, so nothing may have been
    // written there.
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Reads the file as raw bytes, so CR and NUL survive the comparison. A file that cannot be opened
// reads as empty text.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(Profile, ADamagedFileKeepsWhatStillReads) {
    write_file(
        "garbage without equals\n"
        "stray=\"before any application\"\n"
        "[Good]\n"
        "text=\"A:\"\r\n"
        "hex=<00ff10>\n"
        "escaped%3d=\"50%25\"\n"
        "unclosed=\"abc\n"
        "odd=<abc>\n"
        "nothex=<zz>\n"
        "badescape=\"%4\"\n"
        "bare=value\n"
        "[Broken\n"
        "lost=\"under a broken header\"\n"
        "[Good]\n"
        "later=\"merged\"\n" +
        std::string("\0\xff\x01=\"\n", 6));
    struct Case {
        const char* app;
        const char* key;
        std::string value;
    };
    const Case cases[] = {
        {"Good", "text", std::string("A:\0", 3)},
        {"Good", "hex", bytes({0x00, 0xFF, 0x10})},
        {"Good", "escaped=", std::string("50%\0", 4)},
        {"Good", "later", std::string("merged\0", 7)},
        {"Good", "unclosed", "<absent>"},
        {"Good", "odd", "<absent>"},
        {"Good", "nothex", "<absent>"},
        {"Good", "badescape", std::string("%4\0", 3)},
        {"Good", "bare", "<absent>"},
        {"Good", "lost", "<absent>"},
        {"Broken", "lost", "<absent>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(query_data(c.app, c.key), c.value) << c.key;
    }
    // Writing over the damage keeps everything that read.
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Good", "new", "N"));
    for (const Case& c : cases) {
        EXPECT_EQ(query_data(c.app, c.key), c.value) << c.key << " after a write";
    }
    EXPECT_EQ(query_string("Good", "new", ""), "N");
}

// A '%' is an escape only where two hexadecimal digits follow it; any other
// reads as itself, so a value written by hand reads as it stands, and the
// next write of the key leaves one line for it.
TEST_F(Profile, APlainPercentReadsAsItself) {
    struct Case {
        const char* stored;
        const char* reads;
    };
    const Case cases[] = {
        {"vi +%l %f", "vi +%l %f"}, {"50%", "50%"},     {"%4", "%4"},
        {"%zz1", "%zz1"},           {"%%25", "%%"},     {"%25l", "%l"},
        {"%41%42", "AB"},           {"100%-", "100%-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        write_file(std::string("[Program Maintenance TALVEN]\nEditor Command=\"") + c.stored +
                   "\"\n[Other]\nx=\"1\"\n");
        EXPECT_EQ(query_string(application, "Editor Command", "<missing>"), c.reads);
        ASSERT_TRUE(
            PrfWriteProfileString(HINI_USERPROFILE, application, "Editor Command", "nano +%l %f"));
        EXPECT_EQ(read_text(file),
                  "[Program Maintenance TALVEN]\nEditor Command=\"nano +%25l %25f\"\n[Other]\n"
                  "x=\"1\"\n");
        EXPECT_EQ(query_string(application, "Editor Command", "<missing>"), "nano +%l %f");
    }
    // Names read the same way.
    write_file("[50% off]\nsize %w=\"1\"\n");
    EXPECT_EQ(query_string("50% off", "size %w", "<missing>"), "1");
}

// Feeds 4096 pseudorandom bytes to the reader. The generator has a fixed start and unsigned
// arithmetic that wraps, so the bytes are the same on every run and a failure can be repeated.
TEST_F(Profile, NoiseReadsAsAnEmptyProfile) {
    std::string noise;
    unsigned state = 12345;
    for (int i = 0; i < 4096; ++i) {
        state = state * 1103515245u + 12345u;
        noise += static_cast<char>(state >> 16);
    }
    write_file(noise);
    EXPECT_EQ(query_string(application, "Backup Path", "A:"), "A:");
    // A write must still succeed on such a file, and its key must be found among the noise
    // afterwards.
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "B:"));
    EXPECT_EQ(query_string(application, "Backup Path", "A:"), "B:");
}

// Runs body in a child process and waits for it; the child reports failure
// through its exit status.
void in_child(const std::function<bool()>& body) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child ends here whatever body answered. Returning instead would let a second copy of
        // the test run on and remove the directory under the parent.
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed: " << status;
}

// Writes under the application name that the tests themselves use, so own and outside writes meet
// in the same section.
void write_in_child(const char* key, const char* value) {
    write_profile_in_child(application, key, value);
}

TEST_F(Profile, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int writers = 2;
    constexpr int keys_each = 150;
    // The pipe is a starting gate. No byte is ever sent: the children sleep in read until the last
    // write end is closed, and then both begin together.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child inherits the write end as well. If it kept it open, its own read would
            // never see the end of the pipe.
            close(start[1]);
            char go;
            bool ok = read(start[0], &go, 1) == 0;  // both start when the pipe closes
            for (int k = 0; ok && k < keys_each; ++k) {
                std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
                // Each value contains its key and a number of its own: writer 1 stores "w1k2=15"
                // for k = 2, from 2 * 7 + 1. A value that landed under the wrong key is therefore
                // noticed, not only a missing one.
                std::string value = key + "=" + std::to_string(k * 7 + w);
                ok = PrfWriteProfileString(HINI_USERPROFILE, application, key.c_str(),
                                           value.c_str());
            }
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    close(start[0]);
    // Closing the parent's write end opens the gate, because both children close their copies
    // before they read.
    close(start[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Losses are counted and reported once, since a broken lock could otherwise print up to 300
    // failures.
    int lost = 0;
    for (int w = 0; w < writers; ++w) {
        for (int k = 0; k < keys_each; ++k) {
            std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
            std::string expected = key + "=" + std::to_string(k * 7 + w);
            if (query_string(application, key.c_str(), "<lost>") != expected) {
                ++lost;
            }
        }
    }
    EXPECT_EQ(lost, 0);
}

// Lines the profile does not read (comments, other programs' own forms, a
// damaged header, a last line without its end) stay byte for byte: a write
// changes, adds or removes only the lines of what it writes.
TEST_F(Profile, SavingKeepsEveryLineItDoesNotWrite) {
    const std::string others =
        "; kept comment\r\n"
        "[Other Program]\r\n"
        "width = 640\r\n"
        "name=\"Other\"\r\n"
        "\r\n";
    const std::string ours = "[Program Maintenance TALVEN]\n; our comment\n";
    const std::string backup = "Backup Path=\"A:\"\n";
    const std::string flags = "Verify Flags=<81>\n";
    const std::string tail = "[Broken\nlost=\"1\"\n# the last line, without its end";
    const std::string whole = others + ours + backup + flags + tail;
    struct Case {
        const char* what;
        std::string before;
        std::function<BOOL()> write;
        std::string after;
    };
    const Case cases[] = {
        {"a value changes in its own line", whole,
         [] { return PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "D:"); },
         others + ours + "Backup Path=\"D:\"\n" + flags + tail},
        {"a new key goes below its application's last line", whole,
         [] {
             return PrfWriteProfileData(HINI_USERPROFILE, application, "Screen Size", "\x20\x03",
                                        2);
         },
         others + ours + backup + flags + "Screen Size=<2003>\n" + tail},
        {"a new application goes at the end", whole,
         [] { return PrfWriteProfileString(HINI_USERPROFILE, "New", "key", "v"); },
         whole + "\n[New]\nkey=\"v\"\n"},
        {"a line keeps its line end", whole,
         [] { return PrfWriteProfileString(HINI_USERPROFILE, "Other Program", "name", "Mine"); },
         "; kept comment\r\n[Other Program]\r\nwidth = 640\r\nname=\"Mine\"\r\n\r\n" + ours +
             backup + flags + tail},
        {"a deleted key takes only its line", whole,
         [] {
             return PrfWriteProfileData(HINI_USERPROFILE, application, "Verify Flags", nullptr, 0);
         },
         others + ours + backup + tail},
        {"a deleted application leaves its header above lines not its own", whole,
         [] { return PrfWriteProfileData(HINI_USERPROFILE, application, nullptr, nullptr, 0); },
         others + ours + tail},
        {"an application left with blank lines goes", "[A]\nk=\"1\"\n\n[B]\nx=\"2\"\n",
         [] { return PrfWriteProfileString(HINI_USERPROFILE, "A", "k", nullptr); },
         "\n[B]\nx=\"2\"\n"},
        {"a key written twice keeps only its later line", "[A]\nk=\"1\"\n[A]\nk=\"2\"\n",
         [] { return PrfWriteProfileString(HINI_USERPROFILE, "A", "k", "3"); }, "[A]\nk=\"3\"\n"},
        {"a key written twice keeps one line when its value stays",
         "[A]\nk=\"1\"\nm=\"x\"\nk=\"2\"\n",
         [] { return PrfWriteProfileString(HINI_USERPROFILE, "A", "k", "2"); },
         "[A]\nm=\"x\"\nk=\"2\"\n"},
        {"a hand-written key with a plain % is written in its own line",
         "[A]\nEditor Command=\"vi +%l %f\"\r\n",
         [] { return PrfWriteProfileString(HINI_USERPROFILE, "A", "Editor Command", "vi %f"); },
         "[A]\nEditor Command=\"vi %25f\"\r\n"},
        {"a line of the key that does not read gives way to its value",
         "[A]\nk=unquoted\r\nm=\"2\"\n",
         [] { return PrfWriteProfileString(HINI_USERPROFILE, "A", "k", "1"); },
         "[A]\nk=\"1\"\r\nm=\"2\"\n"},
        {"a line of the key that does not read goes with a later one",
         "[A]\nk=<zz>\n[B]\n[A]\nk=\"2\"\n",
         [] { return PrfWriteProfileString(HINI_USERPROFILE, "A", "k", "3"); },
         "[B]\n[A]\nk=\"3\"\n"},
        {"a new key goes below the last key line when a write emptied a later section",
         "[A]\nk=\"1\"\n[A]\nk=\"2\"\nj=\"0\"\n[A]\n\n[B]\n",
         [] {
             return PrfWriteProfileString(HINI_USERPROFILE, "A", "k", "3") &&
                    PrfWriteProfileString(HINI_USERPROFILE, "A", "n", "4");
         },
         "[A]\nk=\"3\"\nj=\"0\"\nn=\"4\"\n\n[B]\n"},
        {"a key written twice goes with both its lines", "[A]\nk=\"1\"\n[A]\nk=\"2\"\n[B]\n; b\n",
         [] { return PrfWriteProfileString(HINI_USERPROFILE, "A", "k", nullptr); }, "[B]\n; b\n"},
        {"a deleted key takes its lines that do not read", "[A]\nk=bare\nm=\"1\"\n",
         [] { return PrfWriteProfileString(HINI_USERPROFILE, "A", "k", nullptr); },
         "[A]\nm=\"1\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(c.before);
        ASSERT_TRUE(c.write());
        EXPECT_EQ(read_text(file), c.after);
    }
}

// USER_INI may name a link (to another directory, relatively, through
// another link, or to a file not there yet): the write goes where it leads,
// atomically beside the file, and the links stay.
TEST_F(Profile, AProfileNamedThroughALinkIsWrittenWhereItLeads) {
    const std::string real = directory + "/real";
    const std::string links = directory + "/links";
    std::filesystem::create_directories(real);
    std::filesystem::create_directories(links);
    struct Link {
        std::string path;
        std::string leads_to;
    };
    struct Case {
        const char* what;
        std::vector<Link> links;  // the first is USER_INI
        std::string target;
        bool target_exists;
    };
    // A relative link is resolved from the directory it stands in, so "../real/b.ini" leads from
    // links to real, wherever the test process was started. In the last row the link dangles until
    // the write creates its target.
    const Case cases[] = {
        {"a link to another directory",
         {{links + "/a.ini", real + "/a.ini"}},
         real + "/a.ini",
         true},
        {"a relative link", {{links + "/b.ini", "../real/b.ini"}}, real + "/b.ini", true},
        {"a link to a link",
         {{links + "/c.ini", links + "/c-next.ini"}, {links + "/c-next.ini", real + "/c.ini"}},
         real + "/c.ini",
         true},
        {"a link to a file not there yet",
         {{links + "/d.ini", real + "/d.ini"}},
         real + "/d.ini",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Link& link : c.links) {
            std::filesystem::create_symlink(link.leads_to, link.path);
        }
        if (c.target_exists) {
            std::ofstream(c.target, std::ios::binary) << "[Other]\nx=\"1\"\n";
        }
        setenv("USER_INI", c.links.front().path.c_str(), 1);
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "B:"));
        for (const Link& link : c.links) {
            ASSERT_TRUE(std::filesystem::is_symlink(link.path)) << link.path;
            // The links must still hold the same text: a rename over the name in USER_INI would
            // have put a regular file in place of the first one.
            EXPECT_EQ(std::filesystem::read_symlink(link.path), link.leads_to);
        }
        // symlink_status does not follow links, so this holds only if the target itself is a
        // regular file.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(c.target)));
        // An existing target keeps its text and gains the section at its end. A new one starts
        // with the comment line that the profile puts at the top of a file it creates.
        EXPECT_EQ(read_text(c.target),
                  std::string(c.target_exists ? "[Other]\nx=\"1\"\n" : "; user profile\n") +
                      "[Program Maintenance TALVEN]\nBackup Path=\"B:\"\n");
        EXPECT_EQ(query_string(application, "Backup Path", "A:"), "B:");
    }
    // The temporary file is made beside the target, but both directories are searched, so one left
    // next to the links would be found too.
    for (const std::string& place : {real, links}) {
        for (const auto& entry : std::filesystem::directory_iterator(place)) {
            std::string name = entry.path().filename();
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "left behind: " << name;
        }
    }

    // Links that lead round in a circle lead to no file that could be written.
    const std::string circle = links + "/circle.ini";
    // Each of the two links leads to the other, so following them has no end. The write must give
    // up, and must not replace a link with a file.
    std::filesystem::create_symlink(links + "/round.ini", circle);
    std::filesystem::create_symlink(circle, links + "/round.ini");
    setenv("USER_INI", circle.c_str(), 1);
    EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "B:"));
    EXPECT_TRUE(std::filesystem::is_symlink(circle));
}

// A profile that a write could not change is not replaced either, and the
// call says so; what asks for no change still succeeds.
TEST_F(Profile, AReadOnlyProfileIsNeitherWrittenNorReplaced) {
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "B:"));
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    // A replacement by rename brings a new inode, even if the text were the same. Comparing st_ino
    // before and after therefore tells an untouched file from one written anew.
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    const std::string text = read_text(file);

    EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "C:"));
    EXPECT_FALSE(PrfWriteProfileData(HINI_USERPROFILE, application, "Verify Flags", "\x11", 1));
    EXPECT_FALSE(PrfWriteProfileData(HINI_USERPROFILE, application, nullptr, nullptr, 0));
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    EXPECT_EQ(after.st_mode & 07777, 0444u);
    EXPECT_EQ(read_text(file), text);
    EXPECT_EQ(query_string(application, "Backup Path", "A:"), "B:");

    // Storing the value already there and deleting a key that is absent need no write, so the
    // read-only mode does not stand in their way.
    EXPECT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "B:"));
    EXPECT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "Absent", nullptr));

    // 0640 differs from the modes used before, so finding it again after the write shows that it
    // was carried over to the new file. The mask 07777 drops the file type bits from st_mode.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    EXPECT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "C:"));
    EXPECT_EQ(query_string(application, "Backup Path", "A:"), "C:");
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u) << "the new version keeps the mode";
}

// Who owns a path, and its mode.
struct Owned {
    uid_t uid;
    gid_t gid;
    mode_t mode;  // 0: not looked at
};

::testing::AssertionResult owned_as(const std::string& path, const Owned& wanted) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return ::testing::AssertionFailure() << path << " is not there";
    }
    mode_t mode = info.st_mode & 07777;
    auto octal = [](mode_t m) {
        char text[16];
        std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(m));
        return std::string(text);
    };
    if (info.st_uid != wanted.uid || info.st_gid != wanted.gid ||
        (wanted.mode != 0 && mode != wanted.mode)) {
        return ::testing::AssertionFailure()
               << path << " is " << info.st_uid << ":" << info.st_gid << " " << octal(mode)
               << ", not " << wanted.uid << ":" << wanted.gid << " " << octal(wanted.mode);
    }
    return ::testing::AssertionSuccess();
}

// Runs body in a child process as the user uid of group gid (with the
// supplementary groups given); the child reports through its exit status.
void as_user(uid_t uid, gid_t gid, std::vector<gid_t> groups, const std::function<bool()>& body) {
    in_child([&] {
        return setgroups(groups.size(), groups.data()) == 0 && setresgid(gid, gid, gid) == 0 &&
               setresuid(uid, uid, uid) == 0 && body();
    });
}

// A write made as root (USER_INI naming another user's profile, or HOME
// another user's home) leaves the profile, its lock file and the
// directories it made that user's, with the profile's mode, so that the
// user writes on as before. A user who may write someone else's profile
// but could not keep its owner leaves it alone, and another user's link does
// not lead a write onto a file that user does not own.
TEST_F(Profile, AWriteAsRootLeavesAnotherUsersProfileTheirs) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can write as one user and own files as another";
    }
    const uid_t user = 4242;
    const gid_t group = 4343;
    ASSERT_EQ(chmod(directory.c_str(), 0711), 0);
    struct Case {
        const char* what;
        mode_t mode;   // of the profile there before; 0: none
        bool by_home;  // named through HOME rather than USER_INI
    };
    const Case cases[] = {
        {"a profile only its owner reads", 0600, false},
        {"a profile others read", 0644, false},
        {"a profile its group writes", 0660, false},
        {"no profile yet", 0, false},
        {"a home without a profile's directories yet", 0, true},
    };
    const char* home_before = std::getenv("HOME");
    const std::string kept_home = home_before ? home_before : "";
    std::string group_writable;  // the profile that its group writes
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string home = directory + "/home" + std::to_string(++number);
        ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
        ASSERT_EQ(chown(home.c_str(), user, group), 0);
        const std::string config = home + "/.config/os2";
        const std::string profile = c.by_home ? config + "/OS2.INI" : home + "/OS2.INI";
        if (c.by_home) {
            unsetenv("USER_INI");
            unsetenv("XDG_CONFIG_HOME");
            setenv("HOME", home.c_str(), 1);
        } else {
            setenv("USER_INI", profile.c_str(), 1);
        }
        if (c.mode == 0660) {
            group_writable = profile;
        }
        if (c.mode != 0) {
            write_file_at(profile, "[Other]\nx=\"1\"\n");
            ASSERT_EQ(chown(profile.c_str(), user, group), 0);
            ASSERT_EQ(chmod(profile.c_str(), c.mode), 0);
        }

        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "B:"));
        EXPECT_TRUE(owned_as(profile, {user, group, c.mode != 0 ? c.mode : mode_t{0600}}));
        EXPECT_TRUE(owned_as(profile + ".lock", {user, group, 0600}));
        if (c.by_home) {
            EXPECT_TRUE(owned_as(home + "/.config", {user, group, 0700}));
            EXPECT_TRUE(owned_as(config, {user, group, 0700}));
        }
        EXPECT_EQ(query_string(application, "Backup Path", "A:"), "B:");

        as_user(user, group, {}, [] {
            char value[8] = {};
            return PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "C:") &&
                   PrfQueryProfileString(HINI_USERPROFILE, application, "Backup Path", "", value,
                                         sizeof value) == 3 &&
                   std::string(value) == "C:";
        });
        EXPECT_TRUE(owned_as(profile, {user, group, c.mode != 0 ? c.mode : mode_t{0600}}));
    }

    // Another member of the group may write the file but not give it back to
    // its owner: the write fails and the profile stays as it was.
    if (home_before) {
        setenv("HOME", kept_home.c_str(), 1);
    }
    const std::string shared = group_writable;
    setenv("USER_INI", shared.c_str(), 1);
    ASSERT_EQ(chmod(std::filesystem::path(shared).parent_path().c_str(), 0775), 0);
    const std::string before = read_text(shared);
    as_user(user + 1, user + 1, {group}, [] {
        return !PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "D:");
    });
    EXPECT_TRUE(owned_as(shared, {user, group, 0660}));
    EXPECT_EQ(read_text(shared), before);

    // The user's profile may be a link of theirs to another file of theirs,
    // but never leads a write made as root onto a file the user does not own.
    const std::string home = directory + "/home1";
    struct LinkCase {
        const char* what;
        uid_t file_owner;
        bool written;
    };
    const LinkCase link_cases[] = {
        {"a link to a file of the link's owner", user, true},
        {"a link to a file of root's", 0, false},
    };
    for (const LinkCase& c : link_cases) {
        SCOPED_TRACE(c.what);
        const std::string file_there = home + "/led-to-" + std::to_string(c.file_owner);
        const std::string link = home + "/link-" + std::to_string(c.file_owner) + ".ini";
        write_file_at(file_there, "[Other]\nx=\"1\"\n");
        ASSERT_EQ(chown(file_there.c_str(), c.file_owner, group), 0);
        ASSERT_EQ(chmod(file_there.c_str(), 0644), 0);
        ASSERT_EQ(symlink(file_there.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), user, group), 0);
        setenv("USER_INI", link.c_str(), 1);
        EXPECT_EQ(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "E:"),
                  c.written ? TRUE : FALSE);
        EXPECT_EQ(read_text(file_there).find("Backup Path") != std::string::npos, c.written);
        EXPECT_TRUE(owned_as(file_there, {c.file_owner, group, 0644}));
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
}

// A writer killed half way leaves its temporary file beside the profile;
// the next write removes it, and only such files: named as this profile's,
// regular, this user's, and held by no writer that lives.
TEST_F(Profile, TemporaryFilesOfDeadWritersAreRemoved) {
    // This first write brings the profile and its lock file into being. From then on any other
    // name in the directory must be the temporary file of the writer started below.
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "B:"));
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // 16 MiB of text keep the temporary file in being long enough to be noticed and the writer
        // killed before its rename.
        std::string large(16u << 20, 'x');
        PrfWriteProfileString(HINI_USERPROFILE, application, "Large", large.c_str());
        _exit(0);
    }
    std::string left;
    // waitpid with WNOHANG answers 0 while the writer runs, so the loop ends either when the file
    // is seen or when the writer has finished, and cannot spin for ever.
    while (left.empty() && waitpid(writer, nullptr, WNOHANG) == 0) {
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            std::string name = entry.path().filename();
            if (name != "OS2.INI" && name != "OS2.INI.lock") {
                left = name;
            }
        }
    }
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    ASSERT_FALSE(left.empty()) << "the writer ended before its temporary file was seen";
    // If the rename had come before the kill, the temporary name would be gone and nothing would
    // be left to clean up, so the rest of the test would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(directory + "/" + left)) << "the writer was not stopped";

    struct Made {
        std::string name;
        bool removed;
    };
    // A name qualifies with exactly six letters or digits behind ".tmp-". "abc" is too short,
    // "abcdefg" too long, "ab.c12" holds a dot, and USER.INI is another profile. Held01 has the
    // right form and stays only because of the lock taken below.
    const Made made[] = {
        {"OS2.INI.tmp-Stale1", true},   {"OS2.INI.tmp-Held01", false}, {"OS2.INI.tmp-abc", false},
        {"OS2.INI.tmp-abcdefg", false}, {"OS2.INI.tmp-ab.c12", false}, {"OS2.INI.backup", false},
        {"USER.INI.tmp-Stale1", false},
    };
    for (const Made& m : made) {
        write_file_at(directory + "/" + m.name, "kept?");
    }
    // The directory and the link have names of the right form, so only their type can keep them
    // from being removed.
    std::filesystem::create_directory(directory + "/OS2.INI.tmp-Dir001");
    write_file_at(directory + "/linked", "the link's file");
    std::filesystem::create_symlink(directory + "/linked", directory + "/OS2.INI.tmp-Link01");
    // A writer that lives holds its file locked.
    int ready[2];
    // Two pipes keep the holder in step: over ready it says whether it has the lock, and on
    // release it waits until the parent is done.
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Without this the holder would keep a write end of release itself, and its read would not
        // end when the parent closes the other one.
        close(release[1]);
        int fd = open((directory + "/OS2.INI.tmp-Held01").c_str(), O_RDONLY);
        // flock works on a descriptor opened for reading only. The descriptor stays open until the
        // process ends, and so does the lock.
        char c = flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    close(release[0]);
    char locked = 0;
    // Waiting for the answer makes sure that the lock is held before the cleaning write begins;
    // otherwise Held01 might look abandoned.
    ASSERT_EQ(read(ready[0], &locked, 1), 1);
    ASSERT_EQ(locked, 'y');

    EXPECT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "Backup Path", "C:"));
    // The write is done, so the holder may go: closing the last write end lets its read return.
    // Releasing it any earlier would drop the lock during the test.
    close(release[1]);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);

    // The killed writer's lock ended with its process, which is what marks this file as abandoned.
    EXPECT_FALSE(std::filesystem::exists(directory + "/" + left)) << left;
    for (const Made& m : made) {
        EXPECT_EQ(std::filesystem::exists(directory + "/" + m.name), !m.removed) << m.name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(directory + "/OS2.INI.tmp-Dir001"));
    EXPECT_TRUE(std::filesystem::is_symlink(directory + "/OS2.INI.tmp-Link01"));
    // Removing or truncating through the link would have reached this file.
    EXPECT_EQ(read_text(directory + "/linked"), "the link's file");
    EXPECT_EQ(query_string(application, "Backup Path", "A:"), "C:");
    // The dead writer had not got as far as the rename, so its value must not appear, not even in
    // part.
    EXPECT_EQ(query_data(application, "Large"), "<absent>");
}

// The profile read last is kept, and every change another program makes
// shows in the next call: a new file in its place, one rewritten where it
// is with a new size or time, and none at all.
TEST_F(Profile, EachCallSeesTheProfileAsItIsNow) {
    write_file("[A]\nk=\"1\"\n");
    // This query loads the profile, so that every change below meets a kept copy that has become
    // stale.
    EXPECT_EQ(query_string("A", "k", "none"), "1");
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string expected;
    };
    // The rows build on each other and must stay in this order. "444" is as long as "333", so the
    // size cannot give that change away and only the time can.
    const Case cases[] = {
        {"replaced by another program", [] { write_profile_in_child("A", "k", "2"); }, "2"},
        {"rewritten in place, longer", [this] { write_file("[A]\nk=\"333\"\n"); }, "333"},
        {"rewritten in place at another time",
         [this] {
             write_file("[A]\nk=\"444\"\n");
             // Both times are set to a fixed moment. Two writes close together could otherwise
             // fall within one step of the file system's clock and look the same.
             timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
         },
         "444"},
        {"removed", [this] { std::filesystem::remove(file); }, "none"},
        {"written again", [] { write_profile_in_child("A", "k", "5"); }, "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(query_string("A", "k", "none"), c.expected);
    }
}

// What the watcher reported, for the watcher tests. A test may hold the
// watcher inside its callback until it lets go.
struct Changes {
    // Guards count and hold, which the watcher's thread and the test's thread both use.
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
    // While this is true, record does not return, so the watcher's thread stays inside its
    // callback and cannot look at the file.
    bool hold = false;

    // Counts first and only then waits for hold to be cleared, so the test sees the report even
    // while the watcher is held. Waiting on the condition gives up the lock, without which seen
    // and let_go could not get in.
    void record() {
        std::unique_lock<std::mutex> guard(lock);
        ++count;
        changed.notify_all();
        changed.wait(guard, [this] { return !hold; });
    }

    // Generous, so a slow machine never fails a test; normally immediate.
    bool wait_for(int wanted) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return count >= wanted; });
    }

    int seen() {
        std::lock_guard<std::mutex> guard(lock);
        return count;
    }

    // Clearing hold under the lock closes the gap between record's check of hold and its going to
    // sleep, in which the wakeup could otherwise be lost. Calling it when nothing is held does no
    // harm.
    void let_go() {
        std::lock_guard<std::mutex> guard(lock);
        hold = false;
        changed.notify_all();
    }
};

// One object for all watcher tests, because profile_watch takes a plain function pointer that
// cannot carry a context of its own.
Changes changes;

void on_change() {
    changes.record();
}

void release_watcher() {
    changes.let_go();
}

TEST_F(Profile, WatcherReportsOutsideChangesButNotOwnWrites) {
    profile_watch(on_change);
    // Enough own writes that the watcher surely looks between some of them.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(
            PrfWriteProfileString(HINI_USERPROFILE, application, "own", std::to_string(i).c_str()));
    }
    write_in_child("outside", "1");
    ASSERT_TRUE(changes.wait_for(1));

    // The second run of own writes starts with a deletion, so removing an application is covered
    // as well as storing values.
    ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, application, nullptr, nullptr, 0));
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, application, "own", &i, sizeof i));
    }
    write_in_child("outside", "2");
    ASSERT_TRUE(changes.wait_for(2));
    // Had either run of own writes been reported, the count would be ahead.
    EXPECT_EQ(changes.seen(), 2);

    // Removing the file is a change too.
    ASSERT_TRUE(std::filesystem::remove(file));
    EXPECT_TRUE(changes.wait_for(3));
}

TEST_F(Profile, WatcherSeesAnOutsideChangeThatAnOwnWriteReplaced) {
    profile_watch(on_change);
    // Makes the next callback stay in record after counting. Nothing has been reported at this
    // point, so it is the report of the first outside write that holds the watcher.
    changes.hold = true;
    write_in_child("outside", "1");
    ASSERT_TRUE(changes.wait_for(1));
    // While the watcher is held, another program writes and then we do, so
    // the watcher next finds our version, which replaced the outside one.
    write_in_child("outside", "2");
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "own", "1"));
    // The watcher now finds a file that this process wrote last. Asking only whether the newest
    // version is its own would hide the outside version in between, so the second report shows
    // that the own write took note of what it replaced.
    changes.let_go();
    EXPECT_TRUE(changes.wait_for(2));
}

// A forked child inherits the watcher's state; stopping it there, as the
// child's exit does, must leave the parent's watcher running.
TEST_F(Profile, WatcherOutlivesAForkedChildThatStopsIt) {
    profile_watch(on_change);
    // The child shares this process's history up to the fork but is another process, so its write
    // has to count as an outside change and brings the count to 1.
    in_child([] {
        bool written = PrfWriteProfileString(HINI_USERPROFILE, application, "child", "1");
        // fork copies only the calling thread, so there is no watcher thread here to wait for.
        // What the child still shares with its parent are the open descriptors it inherited.
        profile_unwatch();
        return written;
    });
    ASSERT_TRUE(changes.wait_for(1));
    // A second report can come only from the parent's own watcher, so it shows that the thread
    // still runs and still receives events.
    write_in_child("outside", "2");
    EXPECT_TRUE(changes.wait_for(2));
}

// The directory's coming is an event the watcher waits on; it may come empty
// (the file follows) or whole, with the file already inside, which no later
// event would report.
TEST_F(Profile, WatcherFollowsTheDirectoryAsItComesAndGoes) {
    test_set_drive_map(("C=/;P=" + directory).c_str());
    struct Case {
        std::string user_ini;
        std::string host_directory;
    };
    // The first row lacks two levels of directories, so the watcher has to wait at a higher one
    // and move down as they appear. The second goes through the drive map, and LATER2 must match
    // the directory later2 that comes into being only afterwards.
    const Case cases[] = {
        {directory + "/later/deeper/OS2.INI", directory + "/later/deeper"},
        {"P:\\LATER2\\OS2.INI", directory + "/later2"},
    };
    const std::string staged = directory + "/staged";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user_ini);
        setenv("USER_INI", c.user_ini.c_str(), 1);
        // Started before the directory exists. In the second row this also replaces the watcher of
        // the first, which was following another path.
        profile_watch(on_change);
        // The count runs on from whatever was reported before, so each row measures from here.
        int base = changes.seen();
        ASSERT_TRUE(std::filesystem::create_directories(c.host_directory));
        write_in_child("outside", "1");
        ASSERT_TRUE(changes.wait_for(base + 1));

        // Removing the directory takes the profile with it and must be reported as one more
        // change.
        std::filesystem::remove_all(c.host_directory);
        ASSERT_TRUE(changes.wait_for(base + 2));
        // The directory is filled under another name and then renamed, so it appears together with
        // its file in one step. A watcher that waited for the file's own creation would wait in
        // vain; it has to look inside the directory once it comes.
        ASSERT_EQ(mkdir(staged.c_str(), 0700), 0);
        std::ofstream(staged + "/OS2.INI") << "[outside]\nkey=\"2\"\n";
        ASSERT_EQ(rename(staged.c_str(), c.host_directory.c_str()), 0);
        ASSERT_TRUE(changes.wait_for(base + 3));
        EXPECT_EQ(query_string("outside", "key", "absent"), "2");

        std::filesystem::remove_all(c.host_directory);
        ASSERT_TRUE(changes.wait_for(base + 4));
        // This time the directory returns empty and the file follows, which shows that the watcher
        // settles on the new directory and does not hold on to the one removed.
        ASSERT_EQ(mkdir(c.host_directory.c_str(), 0700), 0);
        write_in_child("outside", "3");
        EXPECT_TRUE(changes.wait_for(base + 5));
        EXPECT_TRUE(std::filesystem::is_regular_file(c.host_directory + "/OS2.INI"));
    }
}

// A profile named through a link is written in the directory the link leads
// to, and that is where the watcher sees other programs' changes.
TEST_F(Profile, WatcherFollowsALinkToTheProfile) {
    std::filesystem::create_directories(directory + "/real");
    std::filesystem::create_directories(directory + "/links");
    const std::string link = directory + "/links/OS2.INI";
    // The target does not exist yet, so the watcher starts on a dangling link, and the first own
    // write creates the file in the other directory.
    std::filesystem::create_symlink(directory + "/real/OS2.INI", link);
    setenv("USER_INI", link.c_str(), 1);
    profile_watch(on_change);
    int base = changes.seen();
    // Own writes have to be recognized at the place the link leads to as well, although USER_INI
    // names another path.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(
            PrfWriteProfileString(HINI_USERPROFILE, application, "own", std::to_string(i).c_str()));
    }
    write_in_child("outside", "1");
    ASSERT_TRUE(changes.wait_for(base + 1));
    // The outside write came last and has been reported by now, so an earlier report of an own
    // write would show here as a higher count.
    EXPECT_EQ(changes.seen(), base + 1) << "an own write was reported";
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

}  // namespace
