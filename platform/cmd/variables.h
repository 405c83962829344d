// Variables of the command processor: the process environment, which SET
// changes and every child inherits, and the %NAME% / %1..%9 substitution
// applied to each line before it is run.
#pragma once

#include <string>
#include <vector>

// The value of the environment variable name, matched exactly first and then
// without regard to case; null when none matches.
const char* find_variable(const std::string& name);

// Sets name to value (an empty value removes it). A variable already present
// under another case of the same name is replaced and keeps its spelling.
// False when the name is empty or holds '='.
bool set_variable(const std::string& name, const std::string& value);

// Every variable as "NAME=VALUE", in the order the environment holds them.
std::vector<std::string> list_variables();

// A line after substitution, with the bytes that %0..%9 put in marked: the
// command file's name and arguments, which a host command gets as data and
// never as shell syntax.
struct SubstitutedLine {
    std::string text;
    std::vector<bool> from_argument;  // one entry for each byte of text
};

// Replaces %% by %, %0..%9 by args[0..9] (empty when missing) and %NAME% by
// the variable's value (empty when undefined). A '%' that no later '%'
// closes stays as written.
SubstitutedLine substitute_line(const std::string& line, const std::vector<std::string>& args);

// The text of substitute_line.
std::string substitute_variables(const std::string& line, const std::vector<std::string>& args);
