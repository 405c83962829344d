// File > Save Results and Save Both Panes: the text of the results pane, or
// of the status pane and then the results pane, into a file chosen with the
// file dialog, byte for byte as the panes show it.
#pragma once

#include <string>

#include "platform/os2types.h"

// Commands 2003 and 2004.
void save_results_pane();
void save_both_panes();

// What Save Both Panes writes: the status text, a line break when it does
// not end with one, then the results text.
std::string both_panes_text(const std::string& status, const std::string& results);

// Replaces the file named by a drive or host path with text: written beside
// it under a temporary name and renamed into place, so a failure leaves the
// old file as it was. An existing file keeps its permissions. False when the
// file cannot be written.
bool write_replacing(const char* name, const std::string& text);
