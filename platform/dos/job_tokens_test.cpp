#include "platform/dos/job_tokens.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos/errors.h"
#include "platform/dos/testing/scratch.h"

namespace {

TEST(JobTokens, TheLastAuthOfMakeflagsNamesTheServer) {
    struct Case {
        const char* makeflags;
        const char* auth;
    };
    const Case cases[] = {
        {nullptr, ""},
        {"", ""},
        {"ks -j4", ""},
        {" -j4 --jobserver-auth=fifo:/tmp/GMfifo1", "fifo:/tmp/GMfifo1"},
        {"-j --jobserver-fds=3,4 --jobserver-auth=5,6", "5,6"},
        {"-j2 --jobserver-auth=3,4 --jobserver-fds=7,8", "7,8"},
        // A variable given on make's command line is no option.
        {"-j2 -- X=--jobserver-auth=9,9", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(job_server_auth(c.makeflags), c.auth) << (c.makeflags ? c.makeflags : "null");
    }
}

// A FIFO served with three tokens is the user's alone; a client that opens
// it by its path takes the three and no more, and what it gives back (also
// by closing) the server can take again. The FIFO goes with the server.
TEST(JobTokens, AServedFifoHoldsItsTokensForEveryClient) {
    ScratchTree tree;
    std::string fifo = tree.path("TLVJOBS.FIF");
    JobTokens served;
    ASSERT_EQ(serve_job_tokens(fifo, 3, false, served), NO_ERROR);
    EXPECT_EQ(served.auth, "fifo:" + fifo);
    EXPECT_EQ(makeflags_for_job_server(nullptr, 4, served), "-j4 --jobserver-auth=fifo:" + fifo);
    struct stat status;
    ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    JobTokens client;
    ASSERT_EQ(open_job_server(job_server_auth(makeflags_for_job_server(nullptr, 4, served).c_str()),
                              client),
              NO_ERROR);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(take_job_token(client)) << i;
    }
    EXPECT_FALSE(take_job_token(client));
    EXPECT_FALSE(take_job_token(served));
    give_back_job_token(client);
    EXPECT_TRUE(take_job_token(served));
    EXPECT_FALSE(take_job_token(served));
    close_job_tokens(client);
    EXPECT_TRUE(client.held.empty());
    EXPECT_EQ(client.fd, -1);
    int taken = 0;
    while (take_job_token(served)) {
        ++taken;
    }
    EXPECT_EQ(taken, 2);
    close_job_tokens(served);
    EXPECT_NE(lstat(fifo.c_str(), &status), 0) << "the FIFO was left behind";
}

// In the descriptor form the children's descriptor is a FIFO of its own
// opening, so what a child sets on it (waiting reads) never reaches the
// server's, which never waits.
TEST(JobTokens, TheDescriptorFormNamesADescriptorApartFromTheServersOwn) {
    ScratchTree tree;
    JobTokens served;
    ASSERT_EQ(serve_job_tokens(tree.path("TLVJOBS.FIF"), 1, true, served), NO_ERROR);
    ASSERT_GE(served.shared_fd, 0);
    EXPECT_EQ(served.auth,
              std::to_string(served.shared_fd) + "," + std::to_string(served.shared_fd));
    fcntl(served.shared_fd, F_SETFL, 0);
    JobTokens client;
    ASSERT_EQ(open_job_server(served.auth, client), NO_ERROR);
    EXPECT_TRUE(take_job_token(client));
    EXPECT_FALSE(take_job_token(served)) << "a read waited or found a token twice";
    close_job_tokens(client);
    EXPECT_TRUE(take_job_token(served));
    close_job_tokens(served);
}

// The caller's other flags and its variables stay; its job counts and any
// job server it named give way to the served one's, before the variables.
TEST(JobTokens, ServedMakeflagsKeepTheCallersFlagsAndVariables) {
    JobTokens served;
    served.auth = "fifo:/run/x";
    struct Case {
        const char* inherited;
        const char* makeflags;
    };
    const Case cases[] = {
        {nullptr, "-j4 --jobserver-auth=fifo:/run/x"},
        {"", "-j4 --jobserver-auth=fifo:/run/x"},
        {"ks", "ks -j4 --jobserver-auth=fifo:/run/x"},
        {"s -j2 --jobserver-auth=3,4", "s -j4 --jobserver-auth=fifo:/run/x"},
        {"k -j --jobserver-fds=3,4 -- CC=gcc X=a\\ b",
         "k -j4 --jobserver-auth=fifo:/run/x -- CC=gcc X=a\\ b"},
        {"-- CC=gcc", "-j4 --jobserver-auth=fifo:/run/x -- CC=gcc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(makeflags_for_job_server(c.inherited, 4, served), c.makeflags)
            << (c.inherited ? c.inherited : "null");
    }
}

// What names no FIFO or pipe is no server: a missing path, a regular file,
// descriptors that are not open, a text of another form.
TEST(JobTokens, WhatNamesNoFifoOrPipeIsNoServer) {
    ScratchTree tree;
    tree.write("plain", "text");
    int plain = open(tree.path("plain").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(plain, 0);
    int closed = dup(plain);
    close(closed);
    const std::string auths[] = {
        "fifo:" + tree.path("missing"),
        "fifo:" + tree.path("plain"),
        std::to_string(plain) + "," + std::to_string(plain),
        std::to_string(closed) + "," + std::to_string(closed),
        "3",
        "a,b",
        "",
    };
    for (const std::string& auth : auths) {
        JobTokens tokens;
        EXPECT_EQ(open_job_server(auth, tokens), ERROR_FILE_NOT_FOUND) << auth;
        EXPECT_EQ(tokens.fd, -1) << auth;
        EXPECT_FALSE(take_job_token(tokens)) << auth;
    }
    close(plain);
}

// A server never takes over a file of another kind at its path; a stale
// FIFO there is replaced.
TEST(JobTokens, AServerReplacesOnlyAStaleFifo) {
    ScratchTree tree;
    tree.write("TLVJOBS.FIF", "keep me");
    JobTokens served;
    EXPECT_EQ(serve_job_tokens(tree.path("TLVJOBS.FIF"), 2, false, served), ERROR_ACCESS_DENIED);
    EXPECT_EQ(tree.read("TLVJOBS.FIF"), "keep me");
    std::string stale = tree.path("STALE.FIF");
    ASSERT_EQ(mkfifo(stale.c_str(), 0600), 0);
    ASSERT_EQ(serve_job_tokens(stale, 2, false, served), NO_ERROR);
    EXPECT_TRUE(take_job_token(served));
    EXPECT_TRUE(take_job_token(served));
    EXPECT_FALSE(take_job_token(served));
    close_job_tokens(served);
}

}  // namespace
