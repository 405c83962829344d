// The resources of talven as data: string table, menu bar and accelerator
// table, dialog templates, help table and subtable, and the icon, registered
// under the executable's module handle so the window layer finds them by id.
#pragma once

// Registers every resource of talven under module 0. Call once, after
// WinInitialize and before the main window is created.
void register_talven_resources();
