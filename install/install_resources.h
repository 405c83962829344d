// The resources of the installer as data: the main dialog (100) and its help
// dialog (200), the banner and the product icon they show, and the window
// icon, registered under the executable's module handle.
#pragma once

// Registers every resource of the installer under module 0. Call once, after
// WinInitialize and before dialog 100 is loaded.
void register_install_resources();
