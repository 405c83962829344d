#include "language/command_sink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

namespace {

// The file behind the stream takes nothing, as a full disk does.
ssize_t refuse_write(void*, const char*, size_t) {
    errno = ENOSPC;
    return -1;
}

// The make flushes before each rule's commands and writes many texts after
// that: a write the file refused must fail every later write too, or the
// rest of a cut command file would look whole.
TEST(CommandSink, AWriteTheFileRefusedFailsTheFlushAndEveryWriteAfterIt) {
    cookie_io_functions_t functions = {nullptr, refuse_write, nullptr, nullptr};
    std::FILE* stream = fopencookie(nullptr, "w", functions);
    ASSERT_NE(stream, nullptr);
    attach_command_sink(stream, "C:\\TMP\\TLVN~~~~.CMD");
    ASSERT_TRUE(command_sink_attached());
    EXPECT_TRUE(write_to_command_sink("cc -c a.c\n")) << "the text waits in the buffer";
    errno = 0;
    EXPECT_FALSE(flush_command_sink());
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(write_to_command_sink("cc -c b.c\n"));
    EXPECT_EQ(detach_command_sink(), stream);
    EXPECT_FALSE(command_sink_attached());
    EXPECT_STREQ(command_sink_name(), "C:\\TMP\\TLVN~~~~.CMD") << "kept for the STOP of the close";
    std::fclose(stream);
}

// A walk that only decides has no stream: its texts go nowhere, and no write
// may fail it.
TEST(CommandSink, WithoutAStreamTextsGoNowhereAndNothingFails) {
    detach_command_sink();
    EXPECT_TRUE(write_to_command_sink("cc -c a.c\n"));
    EXPECT_TRUE(flush_command_sink());
    EXPECT_FALSE(command_sink_attached());
}

}  // namespace
