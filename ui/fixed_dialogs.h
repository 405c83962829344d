// The program's small fixed dialogs: the "About..." item of the system menu,
// Product Information (dialog 3800) and Statistics (dialog 3400), which shows
// how much of each memory region is used and committed.
#pragma once

#include "platform/os2types.h"

// The label both dialogs show in item 3804.
inline constexpr const char* version_label = "R1.00.22.B.5F";

// Places the dialog in the middle of the screen (WinSetWindowPos with flags).
void centre_dialog(HWND dialog, ULONG flags);

// At the main window's creation: a separator and "About..." (command 2505)
// at the end of the frame's system menu.
void add_about_item(HWND frame);

// Command 2505: dialog 3800, run modally for the owner.
void show_product_information(HWND owner);

// Command 2303: dialog 3400, run modally for the client; its values are read
// once, when it opens.
void show_statistics();

// A region figure as the Statistics dialog shows it: eight lower-case hex
// digits, with 0x in front unless it is 0.
void format_statistic(ULONG value, char (&out)[16]);
