// The job-server protocol that make and the tools around it share: a FIFO
// or pipe that holds one byte, a token, for each free job slot beyond the
// one every program of a build owns. A JobTokens record is one program's
// hold on such a server: the one it inherited through MAKEFLAGS, or one it
// serves to its own children.
#pragma once

#include <string>

#include "platform/os2types.h"

struct JobTokens {
    int fd = -1;         // this program's own, non-blocking open of it; -1: no server
    int shared_fd = -1;  // what children inherit in the descriptor form; -1: none
    std::string fifo;    // the host path of a FIFO this program made, else empty
    std::string held;    // the tokens taken and not given back, as they were read
    std::string auth;    // the MAKEFLAGS text that names it: "fifo:PATH" or "R,W"
};

// The value of the last --jobserver-auth= (or older --jobserver-fds=) in a
// MAKEFLAGS text, empty when it names none.
std::string job_server_auth(const char* makeflags);

// Opens the server that auth names ("fifo:PATH", or "R,W" for descriptors
// this program inherited, which must be looked at before it opens others):
// NO_ERROR, ERROR_FILE_NOT_FOUND when no FIFO or pipe is there.
APIRET open_job_server(const std::string& auth, JobTokens& tokens);

// Makes the FIFO at the host path, owner-only (a stale one there is
// replaced; anything else there is left alone), and puts tokens bytes in.
// With descriptor_form the children inherit shared_fd, and auth names it as
// "R,W"; else auth is "fifo:PATH".
APIRET serve_job_tokens(const std::string& host, ULONG tokens, bool descriptor_form,
                        JobTokens& served);

// Takes one token without waiting; false when none is free now.
bool take_job_token(JobTokens& tokens);
// Gives one taken token back.
void give_back_job_token(JobTokens& tokens);
// Gives every token still held back, closes the server and removes a FIFO
// this program made. The record is then empty.
void close_job_tokens(JobTokens& tokens);

// The MAKEFLAGS of a program that serves jobs slots through tokens: the
// flags and variables of inherited (a MAKEFLAGS text, or null) without its
// job counts and job servers, with "-jN --jobserver-auth=..." before the
// variables (which follow a " -- ").
std::string makeflags_for_job_server(const char* inherited, ULONG jobs, const JobTokens& served);
