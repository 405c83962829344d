// The redirections the builtin ECHO takes, as a command processor reads them
// from its line: "> name", ">> name", "1>", "2>", "2>>", ">&2", "1>&2" and
// "2>&1". Parsing only; the processor opens the files.
#pragma once

#include <string>
#include <vector>

struct Redirection {
    int stream = 1;       // what is redirected: 1 standard output, 2 standard error
    bool append = false;  // ">>": added at the file's end instead of replacing it
    int to_stream = 0;    // ">&N": the stream it joins; 0 when it goes to a file
    std::string target;   // the file as written, without its double quotes
};

// Takes the redirections out of text, outside double quotes; '^' passes the
// next character through as it is ("^>" is a '>', "^^" a caret). What is
// left goes to remaining, without the blanks before each redirection. A
// digit 1 or 2 right before '>' names the stream when it starts a word.
// The bytes that from_argument marks came from the command file's arguments:
// they are text, never an operator or an escape, though they may name a file.
// False when a redirection names no file.
bool take_redirections(const std::string& text, std::string& remaining,
                       std::vector<Redirection>& redirections,
                       const std::vector<bool>& from_argument = {});
