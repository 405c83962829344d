// Path translation of the command lines handed to the host shell: command
// files name their files as drive-letter paths with backslashes, and a host
// program must see host paths. Reads the drive map; owns no state.
#pragma once

#include <string>
#include <vector>

// The line with every '\' turned into '/' (inside double quotes too), every
// word that begins with a mapped drive letter and a colon turned into the
// host path of that drive's root ("C:\x") or current directory ("D:x"), and
// '^' taken as the escape that passes the next character through unchanged.
// A word begins at the start of the line or after a blank, '"', '<', '>',
// '|', '&', ';', '(' or '='. The host directory a drive part becomes is one
// shell word whatever its name holds (a blank, "$(...)"): quoted when it has
// anything but letters, digits and / . _ + , : @ % -, and inside double
// quotes with \ $ ` and " escaped. The rest of the word stays as written, so
// wild cards still work; single and double quotes of the line are
// followed for this. Letters of unmapped drives are left alone, and
// names keep their case. The bytes that from_argument marks came from the
// command file's arguments: each run of them is one argument's text, given to
// the command as data (its own double quotes dropped, its paths translated,
// all of it quoted for the shell where it stands), never as shell syntax.
std::string translate_command(const std::string& line, const std::vector<bool>& from_argument = {});
