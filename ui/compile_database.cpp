#include "ui/compile_database.h"

#include <vector>

#include "language/shell.h"
#include "make/compile_commands.h"
#include "make/make_driver.h"
#include "platform/dos/drives.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/save_panes.h"
#include "ui/services.h"
#include "ui/startup.h"

namespace {

// The compile commands of a Make All, or false after its STOP.
bool collect_compile_commands(std::vector<CompileCommand>& commands) {
    std::string text;
    if (!write_make_all_text(text)) {
        return false;
    }
    commands = compile_commands_of(text);
    return true;
}

}  // namespace

bool print_compile_commands(std::FILE* out) {
    std::vector<CompileCommand> commands;
    if (!collect_compile_commands(commands)) {
        return false;
    }
    std::string json = compile_commands_json(commands);
    return std::fputs(json.c_str(), out) != EOF && std::fflush(out) == 0;
}

std::string compile_commands_path() {
    char name[name_buffer_size] = {};
    if (makefile_atom == 0 ||
        WinQueryAtomName(WinQuerySystemAtomTable(), makefile_atom, name, sizeof name) == 0) {
        return {};
    }
    HostPath path;
    if (translate_path(name, path) != NO_ERROR) {
        return {};
    }
    return path.host.substr(0, path.host.rfind('/') + 1) + "compile_commands.json";
}
