/*
 * Exercises pipes and handle duplication on real host descriptors: bytes go in through write() and
 * come out through DosRead, and the end of the data shows as a successful read of 0 bytes. That
 * end comes only once no descriptor for the write end is left open, so the order of the closes
 * matters. The inheritance test looks at FD_CLOEXEC directly and starts no session.
 */
#include "platform/dos/pipes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

TEST(Pipes, ReadsWhatWasWrittenThenNothingOnceTheWriterCloses) {
    HFILE read_end = 0;
    HFILE write_end = 0;
    ASSERT_EQ(DosCreatePipe(&read_end, &write_end, 598), NO_ERROR);
    HFILE second_writer = 0xFFFFFFFFu;
    // Two descriptors now hold the write end, so closing write_end alone must not end the data.
    ASSERT_EQ(DosDupHandle(write_end, &second_writer), NO_ERROR);
    ASSERT_EQ(write(static_cast<int>(write_end), "abc", 3), 3);
    ASSERT_EQ(DosClose(write_end), NO_ERROR);
    char buffer[256];
    ULONG got = 0;
    ASSERT_EQ(DosRead(read_end, buffer, 255, &got), NO_ERROR);
    EXPECT_EQ(std::string(buffer, got), "abc");
    ASSERT_EQ(write(static_cast<int>(second_writer), "d", 1), 1) << "a copy keeps the pipe open";
    ASSERT_EQ(DosClose(second_writer), NO_ERROR);
    ASSERT_EQ(DosRead(read_end, buffer, 255, &got), NO_ERROR);
    EXPECT_EQ(std::string(buffer, got), "d");
    ASSERT_EQ(DosRead(read_end, buffer, 255, &got), NO_ERROR);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(DosClose(read_end), NO_ERROR);
    // No descriptor is opened between the two closes, so the number is still unused and the second
    // close must fail.
    EXPECT_EQ(DosClose(read_end), ERROR_INVALID_HANDLE);
}

TEST(Pipes, DupHandleOntoAStandardHandleRedirectsAndRestores) {
    HFILE saved = 0xFFFFFFFFu;
    ASSERT_EQ(DosDupHandle(1, &saved), NO_ERROR);
    HFILE read_end = 0;
    HFILE write_end = 0;
    ASSERT_EQ(DosCreatePipe(&read_end, &write_end, 598), NO_ERROR);
    HFILE standard_output = 1;
    ASSERT_EQ(DosDupHandle(write_end, &standard_output), NO_ERROR);
    // Handle 1 belongs to the whole test process, so nothing else may print before it is restored,
    // or the text would land in the pipe.
    ASSERT_EQ(write(1, "to the pipe", 11), 11);
    // Copying saved over handle 1 closes its hold on the pipe. Once write_end is closed too, no
    // writer remains, and the second read returns 0 instead of blocking.
    ASSERT_EQ(DosDupHandle(saved, &standard_output), NO_ERROR);
    DosClose(write_end);
    char buffer[64];
    ULONG got = 0;
    ASSERT_EQ(DosRead(read_end, buffer, sizeof buffer, &got), NO_ERROR);
    EXPECT_EQ(std::string(buffer, got), "to the pipe");
    ASSERT_EQ(DosRead(read_end, buffer, sizeof buffer, &got), NO_ERROR);
    EXPECT_EQ(got, 0u) << "handle 1 no longer writes to the pipe";
    HFILE bad = 0xFFFFFFFFu;
    EXPECT_EQ(DosDupHandle(9999, &bad), ERROR_INVALID_HANDLE);
}

// A handle the sessions are to inherit loses its close-on-exec, and gets it
// back; the standard handles are not the layer's to change.
TEST(Pipes, SetFHStateDecidesWhetherSessionsInheritAHandle) {
    HFILE read_end = 0, write_end = 0;
    ASSERT_EQ(DosCreatePipe(&read_end, &write_end, 4096), NO_ERROR);
    int fd = static_cast<int>(write_end);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(DosSetFHState(write_end, 0), NO_ERROR);
    EXPECT_FALSE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(DosSetFHState(write_end, OPEN_FLAGS_NOINHERIT), NO_ERROR);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(DosSetFHState(1, OPEN_FLAGS_NOINHERIT), ERROR_INVALID_HANDLE);
    DosClose(read_end);
    DosClose(write_end);
    EXPECT_EQ(DosSetFHState(write_end, 0), ERROR_INVALID_HANDLE);
}

}  // namespace
