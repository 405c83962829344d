// Identifiers of the installer's resources: its two dialogs, their controls
// and the pictures they show.
#pragma once

#include "platform/os2types.h"

constexpr ULONG main_dialog_id = 100;
constexpr ULONG help_dialog_id = 200;
// The main dialog's window icon, loaded as a pointer.
constexpr ULONG window_pointer_id = 100;
// The pictures inside the main dialog.
constexpr ULONG banner_bitmap_id = 111;
constexpr ULONG product_icon_id = 112;

// Controls and commands of dialog 100.
constexpr USHORT cmd_install = 1;
constexpr USHORT cmd_exit = 2;
constexpr ULONG install_directory_field = 101;
constexpr ULONG help_directory_field = 102;
constexpr ULONG folder_check = 103;
constexpr ULONG readme_check = 105;
constexpr ULONG documentation_check = 106;
constexpr USHORT cmd_help = 108;
constexpr ULONG uninstall_check = 110;
constexpr ULONG status_text = 120;

// The text limit of both directory fields.
constexpr USHORT directory_field_limit = 260;
