/*
 * Checks loading, saving and the flag byte of the settings against a real profile file. The
 * fixture's tests write raw bytes or save options, then load and compare the globals; the
 * VerifyFlags tests call only the encode and decode functions and need no profile. Because the
 * settings are globals shared by all tests, the fixture resets them before each one.
 */
#include "ui/settings.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/pm/profile.h"

namespace {

constexpr const char* application = "Program Maintenance TALVEN";

// Each test gets a profile file of its own in a fresh directory.
class Settings : public ::testing::Test {
protected:
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array.
    // USER_INI has to be set before the test's first profile call.
    void SetUp() override {
        char pattern[] = "/tmp/ui-settings-XXXXXX";
        directory = mkdtemp(pattern);
        setenv("USER_INI", (directory + "/user.ini").c_str(), 1);
        backup_settings = BackupSettings{};
        // No stored size in these tests is -1, so finding it after a load shows that the load left
        // the size alone.
        saved_width = saved_height = -1;
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    static void write(const char* key, const void* data, ULONG size) {
        // A failed assertion here returns from this helper only; the calling test runs on and is
        // still reported as failed.
        ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, application, key, data, size));
    }

    std::string directory;
};

// Three options start out different from their defaults, so the test fails if loading merely
// leaves the old values in place.
TEST_F(Settings, AbsentKeysGiveTheDefaults) {
    backup_settings.backup_test = false;
    backup_settings.restore_verify = true;
    backup_settings.restore_selection = 2;
    EXPECT_FALSE(load_settings());
    EXPECT_EQ(saved_width, -1);
    EXPECT_STREQ(backup_settings.backup_path, "A:");
    EXPECT_TRUE(backup_settings.backup_test);
    EXPECT_FALSE(backup_settings.backup_verify);
    EXPECT_FALSE(backup_settings.copy_all);
    EXPECT_FALSE(backup_settings.backup_all_files);
    EXPECT_TRUE(backup_settings.restore_test);
    EXPECT_FALSE(backup_settings.restore_verify);
    EXPECT_EQ(backup_settings.restore_selection, 0);
}

TEST_F(Settings, ScreenSizeOfEightBytesIsReadLittleEndian) {
    // 0x20 + 3 * 256 = 800 and 0x58 + 2 * 256 = 600.
    const BYTE size[8] = {0x20, 0x03, 0, 0, 0x58, 0x02, 0, 0};  // 800 by 600
    write("Screen Size", size, sizeof size);
    EXPECT_TRUE(load_settings());
    EXPECT_EQ(saved_width, 800);
    EXPECT_EQ(saved_height, 600);
}

// Four bytes would make a valid width on their own, yet the whole value is refused, as no height
// follows.
TEST_F(Settings, ValuesOfTheWrongSizeAreIgnored) {
    const BYTE four[4] = {0x20, 0x03, 0, 0};
    write("Screen Size", four, sizeof four);
    const BYTE two[2] = {0x00, 0x00};  // would clear both Test flags if read
    write("Verify Flags", two, sizeof two);
    EXPECT_FALSE(load_settings());
    EXPECT_EQ(saved_width, -1);
    EXPECT_TRUE(backup_settings.backup_test);
    EXPECT_TRUE(backup_settings.restore_test);
}

// Both Test options default to true, so finding them false proves that the zero byte was read and
// not taken for an absent value.
TEST_F(Settings, VerifyFlagsZeroClearsEveryOptionAndSelectsSelectedFiles) {
    const BYTE zero = 0x00;
    write("Verify Flags", &zero, 1);
    backup_settings.restore_selection = 1;
    load_settings();
    EXPECT_FALSE(backup_settings.backup_test);
    EXPECT_FALSE(backup_settings.backup_verify);
    EXPECT_FALSE(backup_settings.backup_all_files);  // source files only
    EXPECT_FALSE(backup_settings.copy_all);          // "Updated only"
    EXPECT_FALSE(backup_settings.restore_test);
    EXPECT_FALSE(backup_settings.restore_verify);
    EXPECT_EQ(backup_settings.restore_selection, 0);
}

struct FlagCase {
    BYTE flags;
    bool backup_test, backup_verify, backup_all_files, copy_all, restore_test, restore_verify;
    int restore_selection;
};

// Each row has at least one of the top two bits set, since a byte without them would come back
// with 0x80 added and fail the final comparison. The first six rows between them set each option
// bit alone, which exposes swapped masks; 0x42, for example, is source files (0x40) plus backup
// verify (0x02).
const FlagCase flag_cases[] = {
    {0x81, true, false, false, false, false, false, 0},
    {0x42, false, true, false, false, false, false, 1},
    {0xC4, false, false, true, false, false, false, 2},
    {0x88, false, false, false, true, false, false, 0},
    {0x90, false, false, false, false, true, false, 0},
    {0xA0, false, false, false, false, false, true, 0},
    {0xFF, true, true, true, true, true, true, 2},
};

TEST(VerifyFlags, EachBitMapsToItsOptionAndBack) {
    for (const FlagCase& c : flag_cases) {
        SCOPED_TRACE(static_cast<int>(c.flags));
        // Starts with both Test options on, so the rows without those bits also check that
        // decoding clears an option.
        BackupSettings settings;
        decode_verify_flags(c.flags, settings);
        EXPECT_EQ(settings.backup_test, c.backup_test);
        EXPECT_EQ(settings.backup_verify, c.backup_verify);
        EXPECT_EQ(settings.backup_all_files, c.backup_all_files);
        EXPECT_EQ(settings.copy_all, c.copy_all);
        EXPECT_EQ(settings.restore_test, c.restore_test);
        EXPECT_EQ(settings.restore_verify, c.restore_verify);
        EXPECT_EQ(settings.restore_selection, c.restore_selection);
        EXPECT_EQ(encode_verify_flags(settings), c.flags);
    }
}

TEST(VerifyFlags, SelectedFilesIsStoredAs0x80NeverAsZero) {
    BackupSettings settings;
    // Both are on by default and would otherwise add 0x01 and 0x10, giving 0x91.
    settings.backup_test = settings.restore_test = false;
    settings.restore_selection = 0;
    EXPECT_EQ(encode_verify_flags(settings), 0x80);
}

// The options are chosen so that all but backup_all_files and the path's drive form differ from a
// plain default, and the path is longer than the default one.
TEST_F(Settings, BackupOptionsRoundTripThroughTheProfile) {
    backup_settings.backup_test = false;
    backup_settings.backup_verify = true;
    backup_settings.copy_all = true;
    backup_settings.backup_all_files = false;
    backup_settings.restore_test = false;
    backup_settings.restore_verify = true;
    backup_settings.restore_selection = 1;
    std::snprintf(backup_settings.backup_path, sizeof backup_settings.backup_path, "D:\\SAVE");
    save_backup_options();

    // Reading the raw byte pins the stored format: an encoder and decoder that were wrong in the
    // same way would still pass the round trip below. The value is 0x40 + 0x20 + 0x08 + 0x02.
    BYTE stored = 0;
    ULONG size = 1;
    ASSERT_TRUE(PrfQueryProfileData(HINI_USERPROFILE, application, "Verify Flags", &stored, &size));
    EXPECT_EQ(stored, 0x6A);

    // Wipes the values just saved, so that what is compared below can only have come from the
    // profile.
    backup_settings = BackupSettings{};
    load_settings();
    EXPECT_STREQ(backup_settings.backup_path, "D:\\SAVE");
    EXPECT_FALSE(backup_settings.backup_test);
    EXPECT_TRUE(backup_settings.backup_verify);
    EXPECT_TRUE(backup_settings.copy_all);
    EXPECT_FALSE(backup_settings.backup_all_files);
    EXPECT_FALSE(backup_settings.restore_test);
    EXPECT_TRUE(backup_settings.restore_verify);
    EXPECT_EQ(backup_settings.restore_selection, 1);
}

}  // namespace
