// The compilation database of a makefile (compile_commands.json, as clangd,
// clang-tidy and IDEs read it): the compile commands of the text a Make All
// writes into the command file, read line by line as the command processor
// runs them (drive and CD lines move the directory, every other line is
// translated to host paths and split into the shell's words). Owns no state.
#pragma once

#include <string>
#include <vector>

// One source file a command compiles.
struct CompileCommand {
    std::string directory;               // host directory the command runs in
    std::string file;                    // host path of the source
    std::vector<std::string> arguments;  // the compiler and its words, launchers left out
    std::string output;                  // host path of what it writes; "" when unknown
};

// The words of one simple command of a shell line: quotes and backslashes
// taken as the shell takes them, redirections and their files left out.
// A line of several commands (;, &&, ||, |, &, parentheses) gives several.
// $ expansions, command substitutions and wild cards stay as written.
std::vector<std::vector<std::string>> shell_commands(const std::string& line);

// Whether the program named by word (a path or a name) is a C or C++
// compiler driver: cc, gcc, g++, c++, clang, clang++, also with a target
// prefix (x86_64-linux-gnu-gcc) or a version (gcc-12, clang++-16).
bool is_compiler_name(const std::string& word);
// Whether it is a launcher that runs the compiler after it: ccache, distcc,
// sccache, icecc.
bool is_launcher_name(const std::string& word);

// The sources one simple command compiles, in directory, or nothing when it
// compiles none (not a compiler, or -E, -M, -MM only).
std::vector<CompileCommand> compiled_sources(const std::vector<std::string>& words,
                                             const std::string& directory);

// The compile commands of a command file's text, each line taken as the
// command processor would take it, starting on the current drive in its
// current directory. The processor's own state is left as it is.
std::vector<CompileCommand> compile_commands_of(const std::string& command_text);

// The database as JSON text: an array of objects with "directory", "file",
// "arguments" and "output" (left out when unknown), and a line end.
std::string compile_commands_json(const std::vector<CompileCommand>& commands);
