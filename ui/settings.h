// The program's settings in the user profile, application "Program
// Maintenance TALVEN": the saved size of the main window and the backup and
// restore options with the backup path (backup_settings, which the copy
// engine keeps). Owns the in-memory window size.
#pragma once

#include "platform/os2types.h"
#include "project/copy_engine.h"

// The window size last read from "Screen Size", and whether start-up read
// one (only then does the show on WM_USER+2 apply it).
extern LONG saved_width;
extern LONG saved_height;
extern bool saved_size_read;

// The frame window whose size save_window_size writes; set at start-up.
extern HWND settings_frame;

// Reads the three keys, with defaults for absent or wrong-sized values;
// true when a saved window size was read.
bool load_settings();

// Writes the frame's current width and height as "Screen Size".
void save_window_size();

// Writes "Verify Flags" and "Backup Path" from backup_settings.
void save_backup_options();

// The one-byte "Verify Flags" form of the options, and back.
BYTE encode_verify_flags(const BackupSettings& settings);
void decode_verify_flags(BYTE flags, BackupSettings& settings);
