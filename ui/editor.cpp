#include "ui/editor.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/pm/dialog.h"
#include "platform/pm/profile.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/fixed_dialogs.h"
#include "ui/services.h"

// POSIX leaves this declaration to the program; it is passed on so that the editor inherits the
// environment.
extern char** environ;

namespace {

constexpr const char* application = "Program Maintenance TALVEN";
constexpr const char* editor_key = "Editor Command";
constexpr const char* desktop_opener = "xdg-open %f";
constexpr const char* terminal = "x-terminal-emulator -e ";
// A buffer size that includes the terminating null, so a command read from the profile or the
// dialog has at most 259 characters.
constexpr ULONG most_command = 260;

// An editor that takes a line: the words that put the file, line and column
// after its own, and whether it needs a terminal.
struct KnownEditor {
    // Compared in full with the last path part of the command's first word, so "vim" does not
    // match "vi".
    const char* name;
    const char* place;
    bool terminal;
};

// The place texts are split again by split_words(), so an argument with a blank in it, such as
// vim's call, needs its quotes here.
constexpr KnownEditor known_editors[] = {
    {"vi", "+%l %f", true},
    {"vim", "\"+call cursor(%l,%c)\" %f", true},
    {"nvim", "\"+call cursor(%l,%c)\" %f", true},
    {"gvim", "\"+call cursor(%l,%c)\" %f", false},
    {"nano", "+%l,%c %f", true},
    {"micro", "+%l:%c %f", true},
    {"kak", "+%l:%c %f", true},
    {"hx", "%f:%l:%c", true},
    {"helix", "%f:%l:%c", true},
    {"joe", "+%l %f", true},
    {"mcedit", "+%l %f", true},
    {"emacs", "+%l:%c %f", false},
    {"emacsclient", "+%l:%c %f", false},
    {"gedit", "+%l:%c %f", false},
    {"xed", "+%l %f", false},
    {"pluma", "+%l %f", false},
    {"geany", "+%l %f", false},
    {"kate", "--line %l --column %c %f", false},
    {"kwrite", "--line %l --column %c %f", false},
    {"code", "--goto %f:%l:%c", false},
    {"codium", "--goto %f:%l:%c", false},
    {"subl", "%f:%l:%c", false},
};

// Quotes may open in the middle of a word and are dropped: a"b c"d gives the one word ab cd. The
// other kind of quote is plain text inside them, and a quote left open runs to the end of the
// command.
std::vector<std::string> split_words(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    char quote = 0;
    for (char c : command) {
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                word += c;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
            // Set at the quote itself, so that "" counts as an empty word.
            in_word = true;
        } else if (c == ' ' || c == '\t') {
            // A run of blanks ends one word and adds no empty ones.
            if (in_word) {
                words.push_back(word);
            }
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) {
        words.push_back(word);
    }
    return words;
}

// An Emacs told to use the terminal needs one.
bool asks_for_terminal(const std::vector<std::string>& words) {
    for (const std::string& w : words) {
        if (w == "-nw" || w == "-t" || w == "--tty") {
            return true;
        }
    }
    return false;
}

std::string known_command(const char* variable) {
    if (variable == nullptr) {
        return "";
    }
    std::vector<std::string> words = split_words(variable);
    if (words.empty()) {
        return "";
    }
    std::string name = words[0].substr(words[0].find_last_of('/') + 1);
    for (const KnownEditor& known : known_editors) {
        if (name == known.name) {
            bool needs_terminal = known.terminal || asks_for_terminal(words);
            return (needs_terminal ? terminal : "") + std::string(variable) + " " + known.place;
        }
    }
    return "";
}

// names_file is set but not cleared here, so the caller can gather it over all words. Text put in
// is not scanned again, which leaves a % in a file name as it is.
std::string substituted(const std::string& word, const std::string& file, ULONG line, ULONG column,
                        bool& names_file) {
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
        // The null stands in for the character after the last one, so a % at the end is copied as
        // plain text, like an unknown pair such as %x.
        char next = i + 1 < word.size() ? word[i + 1] : '\0';
        if (word[i] != '%' || (next != 'f' && next != 'l' && next != 'c' && next != '%')) {
            out += word[i];
            continue;
        }
        ++i;
        if (next == 'f') {
            out += file;
            names_file = true;
        } else if (next == 'l') {
            out += std::to_string(line);
        } else if (next == 'c') {
            out += std::to_string(column == 0 ? 1 : column);
        } else {
            out += '%';
        }
    }
    return out;
}

// Waits for the editor in the background, so that it leaves no zombie.
void reap(pid_t pid) {
    try {
        // The pid is captured by value because the detached thread outlives this call. The wait is
        // repeated when a signal interrupts it.
        std::thread([pid] {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the editor is reaped when talven ends.
    }
}

// The editor gets a session of its own, the null device as its input and
// no signal blocked, whatever talven blocks for itself. 0, or why it could
// not start (an errno value).
int spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        return error;
    }
    reap(pid);
    return 0;
}

// The box names the program and why it did not start, and where to choose
// another editor.
void report_not_started(const std::string& command, const std::string& program, int error) {
    char text[160] = {};
    WinLoadString(anchor_block, 0, str_cannot_start_editor, sizeof text, text);
    std::string message = std::string(text) + "\n" + program + ": " + std::strerror(error) +
                          "\nChoose another editor with Options > Editor...";
    WinMessageBox(HWND_DESKTOP, client_window, message.c_str(), command.c_str(), 0,
                  MB_OK | MB_ERROR);
}

void set_entry_text(HWND dialog, const std::string& text) {
    WinSetDlgItemText(dialog, editor_command_field, text.c_str());
}

}  // namespace

bool program_found(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        if (access((dir + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::string default_editor_command(const char* visual, const char* editor, bool opener_found) {
    std::string command = known_command(visual);
    if (command.empty()) {
        command = known_command(editor);
    }
    if (!command.empty() || opener_found) {
        return command.empty() ? desktop_opener : command;
    }
    // Without the desktop's opener, the editor the user named, in a terminal,
    // although it is not known to take a line.
    for (const char* named : {visual, editor}) {
        if (named != nullptr && !split_words(named).empty()) {
            return terminal + std::string(named) + " %f";
        }
    }
    return desktop_opener;
}

std::string default_editor_command() {
    return default_editor_command(std::getenv("VISUAL"), std::getenv("EDITOR"),
                                  program_found("xdg-open"));
}

std::string editor_command() {
    char command[most_command] = {};
    PrfQueryProfileString(HINI_USERPROFILE, application, editor_key, "", command, sizeof command);
    if (command[0] != '\0') {
        return command;
    }
    std::string found = default_editor_command();
    PrfWriteProfileString(HINI_USERPROFILE, application, editor_key, found.c_str());
    return found;
}

void set_editor_command(const std::string& command) {
    // For "  vi  " the first non-blank is at 2 and the last at 3, so 3 - 2 + 1 = 2 characters are
    // kept. A command of blanks alone becomes empty, and the null passed below deletes the key.
    size_t first = command.find_first_not_of(" \t");
    std::string trimmed = first == std::string::npos
                              ? ""
                              : command.substr(first, command.find_last_not_of(" \t") - first + 1);
    PrfWriteProfileString(HINI_USERPROFILE, application, editor_key,
                          trimmed.empty() ? nullptr : trimmed.c_str());
}

std::vector<std::string> editor_arguments(const std::string& command, const std::string& file,
                                          ULONG line, ULONG column) {
    std::vector<std::string> arguments;
    bool names_file = false;
    // Splitting comes before substitution, so a file name with blanks or quotes stays within one
    // argument.
    for (const std::string& word : split_words(command)) {
        arguments.push_back(substituted(word, file, line, column, names_file));
    }
    // A blank command stays without arguments; adding the file would make the file itself the
    // program to run.
    if (!names_file && !arguments.empty()) {
        arguments.push_back(file);
    }
    return arguments;
}

bool start_editor(const std::string& file, ULONG line, ULONG column) {
    std::string command = editor_command();
    std::vector<std::string> arguments = editor_arguments(command, file, line, column);
    int error = arguments.empty() ? ENOENT : spawn(arguments);
    if (error != 0) {
        report_not_started(command, arguments.empty() ? command : arguments[0], error);
        return false;
    }
    return true;
}

void change_editor_command() {
    WinDlgBox(HWND_DESKTOP, client_window, editor_dialog_procedure, 0, dlg_editor, nullptr);
}

MRESULT editor_dialog_procedure(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            centre_dialog(dialog, SWP_MOVE | SWP_ACTIVATE | SWP_ZORDER);
            set_entry_text(dialog, editor_command());
            return MRFROMLONG(FALSE);
        case WM_COMMAND:
            switch (SHORT1FROMMP(mp1)) {
                case DID_OK: {
                    char command[most_command] = {};
                    WinQueryDlgItemText(dialog, editor_command_field, sizeof command, command);
                    set_editor_command(command);
                    WinDismissDlg(dialog, DID_OK);
                    return MRFROMLONG(0);
                }
                case editor_default_button:
                    set_entry_text(dialog, default_editor_command());
                    return MRFROMLONG(0);
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return WinDefDlgProc(dialog, msg, mp1, mp2);
}
