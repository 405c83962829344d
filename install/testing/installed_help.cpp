#include "install/testing/installed_help.h"

#include <cstdlib>

#include "platform/pm/help.h"
#include "platform/pm/help_library.h"
#include "platform/pm/pm.h"

std::string open_installed_help(const std::string& program_dir) {
    unsetenv("HELP");
    std::string failed;
    for (std::string name : {"talven.hlp", "talven.inf"}) {
        std::string found;
        if (!locate_library(name, found, program_dir)) {
            failed += name + " is not found from " + program_dir + "\n";
            continue;
        }
        HELPINIT init = {};
        init.cb = sizeof init;
        init.pszHelpLibraryName = found.data();
        HWND help = WinCreateHelpInstance(0, &init);
        if (help == 0) {
            failed += found + " cannot be read (" + std::to_string(init.ulReturnCode) + ")\n";
            continue;
        }
        if (LONGFROMMR(WinSendMsg(help, HM_DISPLAY_HELP, MPFROMLONG(1), nullptr)) !=
            HMERR_NO_ERROR) {
            failed += found + " shows no first panel\n";
        }
        WinDestroyHelpInstance(help);
    }
    return failed;
}
