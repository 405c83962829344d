#include "ui/compile_database.h"

#include <vector>

#include "language/shell.h"
#include "language/startup_flags.h"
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

void write_compile_commands_file() {
    if (refuse_make_while_session_runs()) {
        return;
    }
    std::vector<CompileCommand> commands;
    if (!collect_compile_commands(commands)) {
        return;
    }
    std::string path = compile_commands_path();
    if (path.empty() || !write_replacing(path.c_str(), compile_commands_json(commands))) {
        show_error_box(client_window, path.empty() ? "compile_commands.json" : path.c_str(),
                       str_cannot_save_file);
        return;
    }
    std::string line = "Compdb      -> " + std::to_string(commands.size()) +
                       (commands.size() == 1 ? " compile command" : " compile commands") +
                       " written to " + path + "\n";
    append_output(status_pane, line.c_str());
}
