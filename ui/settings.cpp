/*
 * Carries the main window size and the backup and restore options between memory and the user
 * profile. Loading asks for a value's stored length before reading its bytes, so a damaged entry
 * falls back as an absent one does. The options travel as one packed byte through the encode and
 * decode pair, the size as two little-endian numbers. Saving the size measures the window in
 * settings_frame, so that handle must be set first, and it leaves saved_width and saved_height as
 * they were.
 */
#include "ui/settings.h"

#include <cstring>

#include "platform/pm/profile.h"
#include "platform/pm/window.h"

LONG saved_width = 0;
LONG saved_height = 0;
bool saved_size_read = false;
HWND settings_frame = 0;

namespace {

constexpr const char* application = "Program Maintenance TALVEN";
constexpr const char* screen_size_key = "Screen Size";
constexpr const char* verify_flags_key = "Verify Flags";
constexpr const char* backup_path_key = "Backup Path";

constexpr BYTE flag_backup_test = 0x01;
constexpr BYTE flag_backup_verify = 0x02;
constexpr BYTE flag_backup_all_files = 0x04;
constexpr BYTE flag_copy_all = 0x08;
constexpr BYTE flag_restore_test = 0x10;
constexpr BYTE flag_restore_verify = 0x20;
// The top two bits form one field, not two flags: 0xC0 contains both other values, so compare the
// masked field as a whole instead of testing single bits.
constexpr BYTE selection_mask = 0xC0;
constexpr BYTE selection_selected = 0x80;
constexpr BYTE selection_source = 0x40;
constexpr BYTE selection_all = 0xC0;

bool key_has_size(const char* key, ULONG wanted) {
    ULONG size = 0;
    return PrfQueryProfileSize(HINI_USERPROFILE, application, key, &size) && size == wanted;
}

// Low byte first, whatever the machine's byte order: 800 is 0x320 and becomes 20 03 00 00.
void put_le32(BYTE* out, LONG value) {
    ULONG v = static_cast<ULONG>(value);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<BYTE>(v >> (8 * i));
    }
}

LONG get_le32(const BYTE* in) {
    ULONG v = 0;
    for (int i = 0; i < 4; ++i) {
        // Widened before the shift, because a byte promoted to int could overflow into the sign
        // bit at a shift of 24.
        v |= static_cast<ULONG>(in[i]) << (8 * i);
    }
    return static_cast<LONG>(v);
}

}  // namespace

// Backup verify, copy all, restore verify and source files give 0x02 + 0x08 + 0x20 + 0x40 = 0x6A.
BYTE encode_verify_flags(const BackupSettings& settings) {
    BYTE flags = 0;
    if (settings.backup_test) {
        flags |= flag_backup_test;
    }
    if (settings.backup_verify) {
        flags |= flag_backup_verify;
    }
    if (settings.copy_all) {
        flags |= flag_copy_all;
    }
    if (settings.backup_all_files) {
        flags |= flag_backup_all_files;
    }
    if (settings.restore_test) {
        flags |= flag_restore_test;
    }
    if (settings.restore_verify) {
        flags |= flag_restore_verify;
    }
    // Selected files is stored as 0x80, never as 0x00.
    switch (settings.restore_selection) {
        case 1:
            flags |= selection_source;
            break;
        case 2:
            flags |= selection_all;
            break;
        default:
            flags |= selection_selected;
            break;
    }
    return flags;
}

// Overwrites every option but leaves backup_path alone, which has its own key.
void decode_verify_flags(BYTE flags, BackupSettings& settings) {
    settings.backup_test = flags & flag_backup_test;
    settings.backup_verify = flags & flag_backup_verify;
    settings.backup_all_files = flags & flag_backup_all_files;
    settings.copy_all = flags & flag_copy_all;
    settings.restore_test = flags & flag_restore_test;
    settings.restore_verify = flags & flag_restore_verify;
    switch (flags & selection_mask) {
        case selection_source:
            settings.restore_selection = 1;
            break;
        case selection_all:
            settings.restore_selection = 2;
            break;
        // Both 0x80 and 0x00 land here, so a stored 0x00 is accepted but becomes 0x80 when encoded
        // again.
        default:
            settings.restore_selection = 0;
            break;
    }
}

bool load_settings() {
    bool size_read = false;
    if (key_has_size(screen_size_key, 8)) {
        BYTE data[8] = {};
        ULONG size = sizeof data;
        // The size goes in as the buffer's capacity and comes back as the length read; a short
        // read leaves the window size globals untouched.
        if (PrfQueryProfileData(HINI_USERPROFILE, application, screen_size_key, data, &size) &&
            size == sizeof data) {
            saved_width = get_le32(data);
            saved_height = get_le32(data + 4);
            size_read = true;
        }
    }

    // Every backup setting starts at its default; the flags and the path
    // below replace them when the profile holds them.
    backup_settings = BackupSettings{};

    if (key_has_size(verify_flags_key, 1)) {
        BYTE flags = 0;
        ULONG size = 1;
        if (PrfQueryProfileData(HINI_USERPROFILE, application, verify_flags_key, &flags, &size) &&
            size == 1) {
            decode_verify_flags(flags, backup_settings);
        }
    }

    PrfQueryProfileString(HINI_USERPROFILE, application, backup_path_key,
                          "A:", backup_settings.backup_path, sizeof backup_settings.backup_path);
    // Ends the path inside its array even if the stored string filled it.
    backup_settings.backup_path[sizeof backup_settings.backup_path - 1] = '\0';
    return size_read;
}

void save_window_size() {
    RECTL rectangle = {};
    // A window's own rectangle starts at 0,0, so its right and top edges are the width and height.
    WinQueryWindowRect(settings_frame, &rectangle);
    BYTE data[8];
    put_le32(data, rectangle.xRight);
    put_le32(data + 4, rectangle.yTop);
    PrfWriteProfileData(HINI_USERPROFILE, application, screen_size_key, data, sizeof data);
}

void save_backup_options() {
    BYTE flags = encode_verify_flags(backup_settings);
    PrfWriteProfileData(HINI_USERPROFILE, application, verify_flags_key, &flags, 1);
    PrfWriteProfileString(HINI_USERPROFILE, application, backup_path_key,
                          backup_settings.backup_path);
}
