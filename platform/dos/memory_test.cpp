#include "platform/dos/memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/dos/testing.h"

namespace {

constexpr ULONG page = 4096;

TEST(Memory, CommittedPagesReadZeroAndKeepTheirAddress) {
    void* base = nullptr;
    // Reserves only, so none of the 16 pages may be touched until DosSetMem commits it.
    ASSERT_EQ(DosAllocMem(&base, 16 * page, PAG_READ | PAG_WRITE), NO_ERROR);
    ASSERT_EQ(DosSetMem(base, 2 * page, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
    char* p = static_cast<char*>(base);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[2 * page - 1], 0);
    std::memset(p, 'x', 2 * page);
    ASSERT_EQ(DosSetMem(p + 2 * page, page, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
    EXPECT_EQ(p[0], 'x') << "growing must not move or clear earlier pages";
    ASSERT_EQ(DosSetMem(base, 3 * page, PAG_DECOMMIT), NO_ERROR);
    // Only the first page comes back; the other two stay without access, so the test reads nothing
    // beyond it.
    ASSERT_EQ(DosSetMem(base, page, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
    EXPECT_EQ(p[0], 0) << "pages committed again after a decommit read as zeros";
    EXPECT_EQ(DosFreeMem(base), NO_ERROR);
}

TEST(Memory, AddressesFitThirtyTwoBitOffsets) {
    void* a = nullptr;
    void* b = nullptr;
    // Two blocks of 256 MiB fit easily in the default 2 GiB. Offsets start one page into the
    // arena, which leaves 0 free to stand for null.
    ASSERT_EQ(DosAllocMem(&a, 256u << 20, PAG_READ | PAG_WRITE), NO_ERROR);
    ASSERT_EQ(DosAllocMem(&b, 256u << 20, PAG_READ | PAG_WRITE), NO_ERROR);
    EXPECT_NE(arena_offset(a), 0u);
    EXPECT_EQ(arena_address(arena_offset(b)), b);
    EXPECT_EQ(arena_offset(nullptr), 0u);
}

// The process's mapped size in bytes (VmSize), whatever the mappings merge into.
std::uint64_t mapped_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) {
            // The line gives the size in kB after its seven-character label; stoull skips the
            // blanks and stops at the unit.
            return std::stoull(line.substr(7)) * 1024;
        }
    }
    return 0;
}

// The arena reserves what the process may allocate, not a whole 32-bit
// address space, so the program starts under an address-space limit.
TEST(Memory, TheArenaReservesNoMoreThanThePrivateMemoryLimit) {
    // Must come before the process's first allocation, because the arena is sized once and a later
    // change of the limit does not resize it.
    test_set_max_private_memory(64u << 20);
    std::uint64_t before = mapped_bytes();
    void* region = nullptr;
    ASSERT_EQ(DosAllocMem(&region, 8u << 20, PAG_READ | PAG_WRITE), NO_ERROR);
    std::uint64_t reserved = mapped_bytes() - before;
    EXPECT_GT(before, 0u);
    // The extra 1 MiB is the arena's slack for guard pages.
    EXPECT_LE(reserved, (64u << 20) + (1u << 20))
        << "the arena reserved " << (reserved >> 20) << " MiB";
    void* too_much = nullptr;
    // With 8 MiB already taken, another 64 MiB would need over 72 MiB, more than the 65 MiB arena
    // holds.
    EXPECT_EQ(DosAllocMem(&too_much, 64u << 20, PAG_READ | PAG_WRITE), ERROR_NOT_ENOUGH_MEMORY);
}

TEST(Memory, PagesAreNeverExecutable) {
    void* base = nullptr;
    ASSERT_EQ(DosAllocMem(&base, page, PAG_READ | PAG_WRITE | PAG_EXECUTE), NO_ERROR);
    ASSERT_EQ(DosSetMem(base, page, PAG_COMMIT | PAG_READ | PAG_WRITE | PAG_EXECUTE), NO_ERROR);
    // mprotect asking for exactly read/write succeeds; the mapping line says no 'x'.
    FILE* maps = std::fopen("/proc/self/maps", "r");
    ASSERT_NE(maps, nullptr);
    char line[512];
    bool found = false;
    // Neighbouring mappings may be merged into one line, so the address is looked for inside each
    // range rather than at its start.
    auto addr = reinterpret_cast<unsigned long>(base);
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long lo = 0;
        unsigned long hi = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &lo, &hi, perms) == 3 && lo <= addr && addr < hi) {
            found = true;
            // Permissions read like "rw-p"; the third character is the execute bit.
            EXPECT_EQ(perms[2], '-') << line;
        }
    }
    std::fclose(maps);
    EXPECT_TRUE(found);
}

TEST(Memory, BadArgumentsAreErrors) {
    void* base = nullptr;
    EXPECT_EQ(DosAllocMem(nullptr, page, PAG_READ), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosAllocMem(&base, 0, PAG_READ), ERROR_INVALID_PARAMETER);
    int local = 0;
    // An address outside the arena is refused, and so is any address while no arena exists yet.
    EXPECT_EQ(DosSetMem(&local, page, PAG_COMMIT), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosFreeMem(&local), ERROR_INVALID_ADDRESS);
    ASSERT_EQ(DosAllocMem(&base, page, PAG_READ | PAG_WRITE), NO_ERROR);
    // The region is one page long and the next is its guard page, so a commit of two pages would
    // break the gap between neighbours.
    EXPECT_EQ(DosSetMem(base, 2 * page, PAG_COMMIT), ERROR_INVALID_ADDRESS)
        << "committing past the region's end";
    EXPECT_EQ(DosSetMem(static_cast<char*>(base) + 1, 1, PAG_COMMIT), ERROR_INVALID_ADDRESS)
        << "not page aligned";
    // Exactly one of commit and decommit must be given; both together and neither are refused
    // alike.
    EXPECT_EQ(DosSetMem(base, page, PAG_COMMIT | PAG_DECOMMIT), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosSetMem(base, page, PAG_READ), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(DosFreeMem(base), NO_ERROR);
    EXPECT_EQ(DosFreeMem(base), ERROR_INVALID_ADDRESS) << "freed twice";
    EXPECT_EQ(DosSetMem(base, page, PAG_COMMIT), ERROR_INVALID_ADDRESS) << "a freed region";
}

TEST(Memory, MaxPrivateMemoryIsTwoGibUnlessATestLowersIt) {
    ULONG value = 0;
    ASSERT_EQ(DosQuerySysInfo(QSV_MAXPRMEM, QSV_MAXPRMEM, &value, sizeof value), NO_ERROR);
    EXPECT_EQ(value, 0x80000000u);
    // The query reports the current limit, so it follows the change at once, whether or not an
    // arena exists.
    test_set_max_private_memory(1u << 20);
    ASSERT_EQ(DosQuerySysInfo(QSV_MAXPRMEM, QSV_MAXPRMEM, &value, sizeof value), NO_ERROR);
    EXPECT_EQ(value, 1u << 20);
}

// Set in a run of this binary that the test below starts: the bytes of
// address space its limit leaves beside what the run has mapped already.
constexpr const char* limit_room_variable = "MEMORY_TEST_LIMIT_ROOM";

// Runs the current test again in a fresh process whose RLIMIT_AS leaves
// room bytes; true when it passed there.
bool passes_with_room(std::uint64_t room) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::string setting = std::string(limit_room_variable) + "=" + std::to_string(room);
    pid_t child = fork();
    if (child == 0) {
        putenv(setting.data());
        char* const argv[] = {const_cast<char*>("memory-test"), filter.data(), nullptr};
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Under an address-space limit (ulimit -v) the arena takes half of what the
// limit leaves, so the three buffers of a makefile are reserved and usable
// and the rest of the program keeps room to grow; a limit that leaves too
// little for any arena is an error of the query, not a crash.
TEST(Memory, UnderAnAddressSpaceLimitTheArenaTakesHalfOfWhatIsLeft) {
    const char* room_setting = std::getenv(limit_room_variable);
    if (!room_setting) {
        for (std::uint64_t room :
             {std::uint64_t{1} << 30, std::uint64_t{96} << 20, std::uint64_t{8} << 20}) {
            EXPECT_TRUE(passes_with_room(room)) << "with " << (room >> 20) << " MiB left";
        }
        return;
    }
    const std::uint64_t room = std::stoull(room_setting);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
    limit.rlim_cur = mapped_bytes() + room;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);

    ULONG largest = 0;
    if (room < (18u << 20)) {
        // Half of it holds no arena of 8 MiB and its guard pages.
        EXPECT_EQ(DosQuerySysInfo(QSV_MAXPRMEM, QSV_MAXPRMEM, &largest, sizeof largest),
                  ERROR_NOT_ENOUGH_MEMORY);
        void* base = nullptr;
        EXPECT_EQ(DosAllocMem(&base, page, PAG_READ | PAG_WRITE), ERROR_NOT_ENOUGH_MEMORY);
        return;
    }
    ASSERT_EQ(DosQuerySysInfo(QSV_MAXPRMEM, QSV_MAXPRMEM, &largest, sizeof largest), NO_ERROR);
    EXPECT_LE(largest, room / 2) << "answered " << (largest >> 20) << " MiB";
    EXPECT_GE(largest, room / 2 - (10u << 20)) << "answered " << (largest >> 20) << " MiB";
    for (int buffer = 0; buffer < 3; ++buffer) {
        void* base = nullptr;
        ASSERT_EQ(DosAllocMem(&base, largest >> 3, PAG_READ | PAG_WRITE), NO_ERROR) << buffer;
        char* last_page = static_cast<char*>(base) + (largest >> 3) - page;
        ASSERT_EQ(DosSetMem(last_page, page, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
        last_page[page - 1] = 'x';
    }
    // What the arena left is still there for the rest of the program.
    std::size_t rest = room / 4;
    void* other = mmap(nullptr, rest, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(other, MAP_FAILED);
    if (other != MAP_FAILED) {
        munmap(other, rest);
    }
}

}  // namespace
