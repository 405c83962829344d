#include "make/compile_commands.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>

#include "platform/cmd/translate.h"
#include "platform/cmd/variables.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/fixed_fields.h"

namespace {

// ---- Shell words ----

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool ends_command(char c) {
    return c == ';' || c == '&' || c == '|' || c == '(' || c == ')';
}

bool is_digits(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// Splits one line as sh reads it, far enough for command lines of a build.
class ShellSplitter {
public:
    explicit ShellSplitter(const std::string& line) : line_(line) {}

    std::vector<std::vector<std::string>> split() {
        while (at_ < line_.size()) {
            char c = line_[at_];
            if (is_blank(c)) {
                end_word();
                ++at_;
            } else if (c == '#' && !in_word_) {
                break;  // a comment runs to the end of the line
            } else if (ends_command(c)) {
                end_word();
                end_command();
                ++at_;
            } else if (c == '<' || c == '>') {
                take_redirection();
            } else if (c == '\'') {
                take_single_quoted();
            } else if (c == '"') {
                take_double_quoted();
            } else if (c == '\\') {
                in_word_ = true;
                if (at_ + 1 < line_.size()) {
                    word_ += line_[at_ + 1];
                }
                at_ += 2;
            } else {
                in_word_ = true;
                word_ += c;
                ++at_;
            }
        }
        end_word();
        end_command();
        return commands_;
    }

private:
    void end_word() {
        if (!in_word_) {
            return;
        }
        if (skip_next_word_) {
            skip_next_word_ = false;  // the file of a redirection
        } else {
            words_.push_back(word_);
        }
        word_.clear();
        in_word_ = false;
        quoted_ = false;
    }

    void end_command() {
        if (!words_.empty()) {
            commands_.push_back(words_);
        }
        words_.clear();
        skip_next_word_ = false;
    }

    // "2>", ">>", ">&2", "<": the operator goes, and so does the word it takes.
    void take_redirection() {
        if (in_word_ && !quoted_ && is_digits(word_)) {
            word_.clear();  // the descriptor's number belongs to the redirection
            in_word_ = false;
        }
        end_word();
        ++at_;
        while (at_ < line_.size() &&
               (line_[at_] == '>' || line_[at_] == '<' || line_[at_] == '&' || line_[at_] == '|')) {
            ++at_;
        }
        skip_next_word_ = true;
    }

    void take_single_quoted() {
        in_word_ = true;
        quoted_ = true;
        size_t close = line_.find('\'', at_ + 1);
        size_t end = close == std::string::npos ? line_.size() : close;
        word_.append(line_, at_ + 1, end - at_ - 1);
        at_ = end + 1;
    }

    void take_double_quoted() {
        in_word_ = true;
        quoted_ = true;
        ++at_;
        while (at_ < line_.size() && line_[at_] != '"') {
            char c = line_[at_];
            if (c == '\\' && at_ + 1 < line_.size() &&
                std::strchr("\\$`\"", line_[at_ + 1]) != nullptr) {
                word_ += line_[at_ + 1];
                at_ += 2;
            } else {
                word_ += c;
                ++at_;
            }
        }
        ++at_;
    }

    const std::string& line_;
    size_t at_ = 0;
    std::string word_;
    bool in_word_ = false;
    bool quoted_ = false;
    bool skip_next_word_ = false;
    std::vector<std::string> words_;
    std::vector<std::vector<std::string>> commands_;
};

// ---- Compilers ----

std::string base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// name without a version suffix ("-12", "-16.0"): digits and dots after a '-'.
std::string without_version(const std::string& name) {
    size_t dash = name.rfind('-');
    if (dash == std::string::npos || dash + 1 == name.size()) {
        return name;
    }
    for (size_t i = dash + 1; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])) && name[i] != '.') {
            return name;
        }
    }
    return name.substr(0, dash);
}

// The name is driver, or a target triple and '-' before it.
bool names_driver(const std::string& name, std::string_view driver) {
    if (name.size() < driver.size() || name.compare(name.size() - driver.size(), driver.size(),
                                                    driver.data(), driver.size()) != 0) {
        return false;
    }
    return name.size() == driver.size() || name[name.size() - driver.size() - 1] == '-';
}

bool is_source_name(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) {
        return false;
    }
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) {
        c = lower_ascii(c);
    }
    for (const char* known : {"c", "cc", "cp", "cpp", "cxx", "c++", "m", "mm", "i", "ii"}) {
        if (extension == known) {
            return true;
        }
    }
    return false;
}

// Options whose value is the next word.
bool takes_separate_value(const std::string& option) {
    static const char* const options[] = {"-o",
                                          "-I",
                                          "-D",
                                          "-U",
                                          "-include",
                                          "-imacros",
                                          "-isystem",
                                          "-iquote",
                                          "-idirafter",
                                          "-iprefix",
                                          "-iwithprefix",
                                          "-iwithprefixbefore",
                                          "-isysroot",
                                          "-MF",
                                          "-MT",
                                          "-MQ",
                                          "-MJ",
                                          "-x",
                                          "-L",
                                          "-l",
                                          "-T",
                                          "-Xlinker",
                                          "-Xassembler",
                                          "-Xpreprocessor",
                                          "-Xclang",
                                          "-target",
                                          "-arch",
                                          "-aux-info",
                                          "-e",
                                          "-u",
                                          "-z",
                                          "--param",
                                          "-G",
                                          "--sysroot",
                                          "-working-directory"};
    for (const char* known : options) {
        if (option == known) {
            return true;
        }
    }
    return false;
}

std::string joined(const std::string& directory, const std::string& name) {
    if (!name.empty() && name[0] == '/') {
        return name;
    }
    std::string rest = name;
    while (rest.size() > 2 && rest.compare(0, 2, "./") == 0) {
        rest.erase(0, 2);
    }
    return directory + (directory.size() > 0 && directory.back() == '/' ? "" : "/") + rest;
}

// The object a compile of source writes without -o: its name with the
// extension of what the compile makes, in the directory.
std::string default_output(const std::string& source, const char* extension) {
    std::string name = base_name(source);
    return name.substr(0, name.rfind('.')) + extension;
}

// ---- The command processor's lines ----

// The drives and their current directories as the lines of a command file
// move them, apart from the processor's own state. Directories are drive
// paths: "C:\" for a root, else "C:\DIR\SUB".
class DriveState {
public:
    DriveState() : current_(current_drive_letter()) {}

    void change_drive(char letter) {
        char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
        if (drive_letter_ready(upper)) {
            current_ = upper;
        }
    }

    // CD: the directory becomes current on the drive it names; one that is
    // no directory changes nothing, as the build would have stopped there.
    void change_directory(const std::string& argument) {
        std::string path = argument;
        if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
            path = path.substr(1, path.size() - 2);
        }
        std::string wanted;
        if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) &&
            path[1] == ':') {
            bool rooted = path.size() > 2 && (path[2] == '\\' || path[2] == '/');
            wanted = rooted ? path : with_name(directory_of(path[0]), path.substr(2));
        } else if (!path.empty() && path[0] == '/') {
            wanted = path;  // a host path, taken as it is
        } else if (!path.empty() && path[0] == '\\') {
            wanted = std::string(1, current_) + ":" + path;
        } else {
            wanted = with_name(directory_of(current_), path);
        }
        HostPath host;
        struct stat status;
        std::string drive_path;
        if (translate_path(wanted.c_str(), host, false, status) != NO_ERROR || !host.exists ||
            !S_ISDIR(status.st_mode) || !drive_path_of_host(host.host, drive_path)) {
            return;
        }
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive_path[0])));
        directories_[letter] = drive_path;
    }

    // The host directory the current drive's directory is; false when it is
    // not known.
    bool host_directory(std::string& out) {
        HostPath host;
        if (translate_path(directory_of(current_).c_str(), host) != NO_ERROR) {
            return false;
        }
        out = host.host;
        return true;
    }

    // The line with each drive-relative word ("D:x", "D:") written from the
    // root of that drive's directory as these lines have moved it, so that
    // the translation does not take the processor's own.
    std::string rooted_drive_words(const std::string& line) {
        std::string out;
        bool at_word_start = true;
        for (size_t i = 0; i < line.size(); ++i) {
            char c = line[i];
            if (c == '^' && i + 1 < line.size()) {
                out += c;
                out += line[++i];
                at_word_start = false;
                continue;
            }
            char following = i + 2 < line.size() ? line[i + 2] : '\0';
            if (at_word_start && std::isalpha(static_cast<unsigned char>(c)) &&
                i + 1 < line.size() && line[i + 1] == ':' && following != '\\' &&
                following != '/' && drive_letter_ready(c)) {
                std::string directory = directory_of(c);
                bool ends_word = following == '\0' || is_blank(following) ||
                                 std::strchr("\"<>|&;(=", following) != nullptr;
                out += directory;
                if (!ends_word && directory.back() != '\\') {
                    out += '\\';
                }
                ++i;
                at_word_start = false;
                continue;
            }
            out += c;
            at_word_start = is_blank(c) || std::strchr("\"<>|&;(=", c) != nullptr;
        }
        return out;
    }

private:
    static std::string with_name(const std::string& directory, const std::string& name) {
        if (name.empty()) {
            return directory;
        }
        return directory + (directory.back() == '\\' ? "" : "\\") + name;
    }

    std::string directory_of(char letter) {
        char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
        auto known = directories_.find(upper);
        if (known != directories_.end()) {
            return known->second;
        }
        char directory[CCHMAXPATH] = {};
        ULONG length = sizeof directory;
        std::string path = std::string(1, upper) + ":\\";
        if (DosQueryCurrentDir(static_cast<ULONG>(upper - 'A' + 1),
                               reinterpret_cast<BYTE*>(directory), &length) == NO_ERROR) {
            path += directory;
        }
        directories_[upper] = path;
        return path;
    }

    char current_;
    std::map<char, std::string> directories_;
};

bool equals_ignoring_case(std::string_view a, const char* b) {
    size_t length = std::strlen(b);
    if (a.size() != length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string trimmed(std::string_view text) {
    size_t first = 0;
    while (first < text.size() && is_blank(text[first])) {
        ++first;
    }
    size_t last = text.size();
    while (last > first && is_blank(text[last - 1])) {
        --last;
    }
    return std::string(text.substr(first, last - first));
}

// The name at the start of line (letters), and whether what follows lets it
// be that builtin: the end, a blank, or for CD a '.' or '\'.
bool starts_builtin(const std::string& line, const char* name) {
    size_t length = std::strlen(name);
    if (line.size() < length ||
        !equals_ignoring_case(std::string_view(line).substr(0, length), name)) {
        return false;
    }
    char next = length < line.size() ? line[length] : ' ';
    bool cd = equals_ignoring_case(name, "CD") || equals_ignoring_case(name, "CHDIR");
    return is_blank(next) || (cd && (next == '.' || next == '\\'));
}

// A "cd DIR" of the shell inside a line moves the directory of the commands
// after it in that line.
void follow_shell_cd(const std::vector<std::string>& words, std::string& directory) {
    std::string target = words.size() > 1 ? words[1] : "";
    if (target.empty() || target == "-") {
        return;
    }
    std::string wanted = joined(directory, target);
    struct stat status;
    if (stat(wanted.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        directory = wanted;
    }
}

bool is_assignment(const std::string& word) {
    size_t equals = word.find('=');
    if (equals == std::string::npos || equals == 0) {
        return false;
    }
    for (size_t i = 0; i < equals; ++i) {
        char c = word[i];
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_') ||
            (i == 0 && std::isdigit(static_cast<unsigned char>(c)))) {
            return false;
        }
    }
    return true;
}

void add_host_line(const std::string& command, const std::string& start_directory,
                   std::vector<CompileCommand>& found) {
    std::string directory = start_directory;
    for (std::vector<std::string> words : shell_commands(command)) {
        size_t first = 0;
        while (first < words.size() && is_assignment(words[first])) {
            ++first;
        }
        words.erase(words.begin(), words.begin() + static_cast<long>(first));
        if (!words.empty() && words[0] == "cd") {
            follow_shell_cd(words, directory);
            continue;
        }
        for (CompileCommand& compile : compiled_sources(words, directory)) {
            found.push_back(std::move(compile));
        }
    }
}

// ---- JSON ----

// The length of the well-formed UTF-8 sequence at text[at], or 0.
size_t utf8_length(const std::string& text, size_t at) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead >= 0xF5 || at + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

// A JSON string; a byte that is no part of UTF-8 is taken as its Latin-1
// character, so that the text stays valid JSON.
std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char escape[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (size_t length = utf8_length(text, i); length != 0) {
            out.append(text, i, length);
            i += length - 1;
        } else {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        }
    }
    return out + "\"";
}

}  // namespace

std::vector<std::vector<std::string>> shell_commands(const std::string& line) {
    return ShellSplitter(line).split();
}

bool is_compiler_name(const std::string& word) {
    std::string name = without_version(base_name(word));
    for (std::string_view driver : {"cc", "gcc", "g++", "c++", "clang", "clang++"}) {
        if (names_driver(name, driver)) {
            return true;
        }
    }
    return false;
}

bool is_launcher_name(const std::string& word) {
    std::string name = base_name(word);
    for (const char* launcher : {"ccache", "distcc", "sccache", "icecc"}) {
        if (name == launcher) {
            return true;
        }
    }
    return false;
}

std::vector<CompileCommand> compiled_sources(const std::vector<std::string>& words,
                                             const std::string& directory) {
    size_t first = 0;
    while (first < words.size() && is_launcher_name(words[first])) {
        ++first;
    }
    if (first >= words.size() || !is_compiler_name(words[first])) {
        return {};
    }
    std::vector<std::string> arguments(words.begin() + static_cast<long>(first), words.end());
    std::vector<std::string> sources;
    std::string output;
    const char* made = nullptr;  // the extension of what -c or -S makes; null for a link
    bool language_given = false;
    bool preprocess_only = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (takes_separate_value(word) && i + 1 < arguments.size()) {
            const std::string& value = arguments[++i];
            if (word == "-o") {
                output = value;
            } else if (word == "-x") {
                language_given = value != "none";
            }
        } else if (word == "-c") {
            made = ".o";
        } else if (word == "-S") {
            made = made != nullptr ? made : ".s";
        } else if (word == "-E" || word == "-M" || word == "-MM") {
            preprocess_only = true;
        } else if (word.compare(0, 2, "-o") == 0 && word.size() > 2) {
            output = word.substr(2);
        } else if (word.compare(0, 2, "-x") == 0 && word.size() > 2) {
            language_given = word.substr(2) != "none";
        } else if (!word.empty() && word[0] != '-' && word[0] != '@' &&
                   (language_given || is_source_name(word))) {
            sources.push_back(word);
        }
    }
    if (preprocess_only) {
        return {};
    }
    std::vector<CompileCommand> compiles;
    for (const std::string& source : sources) {
        CompileCommand compile;
        compile.directory = directory;
        compile.file = joined(directory, source);
        compile.arguments = arguments;
        if (!output.empty() && (made == nullptr || sources.size() == 1)) {
            compile.output = joined(directory, output);
        } else if (made != nullptr) {
            compile.output = joined(directory, default_output(source, made));
        } else {
            compile.output = joined(directory, "a.out");
        }
        compiles.push_back(std::move(compile));
    }
    return compiles;
}

std::vector<CompileCommand> compile_commands_of(const std::string& command_text) {
    std::vector<CompileCommand> found;
    DriveState drives;
    std::string_view text(command_text);
    text = text.substr(0, text.find('\x1A'));
    size_t pos = 0;
    while (pos < text.size()) {
        std::string line =
            trimmed(substitute_variables(std::string(command_file_line(text, pos)), {}));
        if (!line.empty() && line[0] == '@') {
            line = trimmed(std::string_view(line).substr(1));
        }
        if (line.empty() || starts_builtin(line, "REM") || starts_builtin(line, "ECHO") ||
            starts_builtin(line, "SET") || starts_builtin(line, "IF")) {
            continue;
        }
        if (line.size() == 2 && std::isalpha(static_cast<unsigned char>(line[0])) &&
            line[1] == ':') {
            drives.change_drive(line[0]);
        } else if (starts_builtin(line, "CD") || starts_builtin(line, "CHDIR")) {
            size_t name_length = starts_builtin(line, "CD") ? 2 : 5;
            drives.change_directory(trimmed(std::string_view(line).substr(name_length)));
        } else if (starts_builtin(line, "EXIT")) {
            break;
        } else {
            std::string directory;
            if (drives.host_directory(directory)) {
                add_host_line(translate_command(drives.rooted_drive_words(line)), directory, found);
            }
        }
    }
    return found;
}

std::string compile_commands_json(const std::vector<CompileCommand>& commands) {
    if (commands.empty()) {
        return "[]\n";
    }
    std::string out = "[\n";
    for (size_t i = 0; i < commands.size(); ++i) {
        const CompileCommand& command = commands[i];
        out += "  {\n    \"directory\": " + json_string(command.directory) + ",\n";
        out += "    \"file\": " + json_string(command.file) + ",\n";
        out += "    \"arguments\": [";
        for (size_t a = 0; a < command.arguments.size(); ++a) {
            out += (a == 0 ? "" : ", ") + json_string(command.arguments[a]);
        }
        out += "]";
        if (!command.output.empty()) {
            out += ",\n    \"output\": " + json_string(command.output);
        }
        out += i + 1 < commands.size() ? "\n  },\n" : "\n  }\n";
    }
    return out + "]\n";
}
