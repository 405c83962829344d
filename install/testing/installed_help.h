// What an installed talven shows for Help and for the user's guide under
// Help > Books: each library found as the program finds it from its own
// directory, and opened in the help manager.
#pragma once

#include <string>

// With HELP unset: "" when talven.hlp and talven.inf are both found from
// program_dir (the installed talven's directory, links resolved) and show
// their first panel; otherwise what failed, one line each.
std::string open_installed_help(const std::string& program_dir);
