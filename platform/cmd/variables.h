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

// Replaces %% by %, %0..%9 by args[0..9] (empty when missing) and %NAME% by
// the variable's value (empty when undefined). A '%' that no later '%'
// closes stays as written.
std::string substitute_variables(const std::string& line, const std::vector<std::string>& args);
