// Path translation of the command lines handed to the host shell: command
// files name their files as drive-letter paths with backslashes, and a host
// program must see host paths. Reads the drive map; owns no state.
#pragma once

#include <string>

// The line with every '\' turned into '/' (inside double quotes too), every
// word that begins with a mapped drive letter and a colon turned into the
// host path of that drive's root ("C:\x") or current directory ("D:x"), and
// '^' taken as the escape that passes the next character through unchanged.
// A word begins at the start of the line or after a blank, '"', '<', '>',
// '|', '&', ';', '(' or '='. Letters of unmapped drives are left alone, and
// names keep their case.
std::string translate_command(const std::string& line);
