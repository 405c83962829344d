// The Backup dialog (3101) and the Restore dialog (3200): they edit
// backup_settings, run the project scan with the chosen files and drive the
// copy engine. The Restore dialog keeps the handle of its list while it is
// open; what it extracts lies after the list mark it saves as it opens.
#pragma once

#include "platform/os2types.h"

// Restores every file entry of the extracted list, in list order.
void restore_listed_files();

// Restores the files selected in the list box, top down. A null window does
// nothing.
void restore_selected_files(HWND list);

MRESULT backup_dialog_procedure(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT restore_dialog_procedure(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2);
