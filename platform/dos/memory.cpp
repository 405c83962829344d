#include "platform/dos/memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/dos/testing.h"

namespace {

constexpr std::uint64_t page_bytes = 4096;
// Room for the guard pages between regions on top of the private memory.
constexpr std::uint64_t arena_slack = 1u << 20;
constexpr ULONG default_max_private_memory = 0x80000000u;  // 2 GiB
// The private memory is a whole number of these, so that an eighth of it
// (a region of the makefile's buffers) is whole pages; an arena smaller
// than one is not worth reserving.
constexpr std::uint64_t private_memory_unit = 8u << 20;

std::mutex arena_mutex;
char* arena_start = nullptr;
std::uint64_t arena_next = page_bytes;  // offset 0 stays unused so that it can mean null
// region offset -> reserved bytes; never destroyed, as threads may still
// allocate while the program exits.
std::map<std::uint64_t, std::uint64_t>& regions = *new std::map<std::uint64_t, std::uint64_t>;
// What DosQuerySysInfo answers for QSV_MAXPRMEM; 0 until the arena is
// reserved (which decides it) or a test sets it.
ULONG max_private_memory = 0;
// The arena holds as much as the process may allocate (QSV_MAXPRMEM) and no
// more, so the program starts under an address-space limit that leaves room
// for that; every offset still fits 32 bits.
std::uint64_t arena_bytes = 0;

// The bytes of address space the process has mapped (VmSize, what
// RLIMIT_AS counts); 0 when it cannot be read.
std::uint64_t mapped_bytes() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) {
        return 0;
    }
    unsigned long long pages = 0;
    bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    return read ? pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// The private memory the address-space limit allows: half of what the limit
// leaves beside what is mapped already, since the heap, the thread stacks
// and the libraries loaded later need the other half; 2 GiB when there is
// no limit or it leaves more.
std::uint64_t private_memory_allowed() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return default_max_private_memory;
    }
    std::uint64_t mapped = mapped_bytes();
    std::uint64_t room = limit.rlim_cur > mapped ? (limit.rlim_cur - mapped) / 2 : 0;
    room = room > arena_slack ? room - arena_slack : 0;
    return std::min<std::uint64_t>(default_max_private_memory,
                                   room / private_memory_unit * private_memory_unit);
}

// Reserves the arena for the private memory a test set, or else for what
// the address-space limit allows; when the address space still refuses
// that, for half as much, down to one unit.
bool arena_ready() {
    if (arena_start) {
        return true;
    }
    bool chosen = max_private_memory == 0;
    std::uint64_t wanted = chosen ? private_memory_allowed() : max_private_memory;
    while (wanted != 0) {
        std::uint64_t bytes = wanted + arena_slack;
        void* p =
            mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p != MAP_FAILED) {
            arena_start = static_cast<char*>(p);
            arena_bytes = bytes;
            max_private_memory = static_cast<ULONG>(wanted);
            return true;
        }
        if (!chosen || wanted <= private_memory_unit) {
            return false;
        }
        wanted = wanted / 2 / private_memory_unit * private_memory_unit;
    }
    return false;
}

std::uint64_t round_to_pages(std::uint64_t bytes) {
    return (bytes + page_bytes - 1) / page_bytes * page_bytes;
}

// The region that holds [offset, offset + bytes), or regions.end().
std::map<std::uint64_t, std::uint64_t>::iterator region_holding(std::uint64_t offset,
                                                                std::uint64_t bytes) {
    auto it = regions.upper_bound(offset);
    if (it == regions.begin()) {
        return regions.end();
    }
    --it;
    if (offset + bytes > it->first + it->second) {
        return regions.end();
    }
    return it;
}

bool commit_pages(char* p, std::uint64_t bytes) {
    return mprotect(p, bytes, PROT_READ | PROT_WRITE) == 0;
}

bool decommit_pages(char* p, std::uint64_t bytes) {
    // Fresh anonymous pages replace the old ones, so a later commit reads zeros.
    void* q =
        mmap(p, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    return q != MAP_FAILED;
}

}  // namespace

APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag) {
    if (!ppb || cb == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(arena_mutex);
    if (!arena_ready()) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    std::uint64_t bytes = round_to_pages(cb);
    // Regions are handed out upwards; a guard page separates neighbours.
    if (arena_next + bytes + page_bytes > arena_bytes) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    std::uint64_t offset = arena_next;
    char* p = arena_start + offset;
    if ((flag & PAG_COMMIT) && !commit_pages(p, bytes)) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    regions[offset] = bytes;
    arena_next = offset + bytes + page_bytes;
    *ppb = p;
    return NO_ERROR;
}

APIRET DosSetMem(PVOID pb, ULONG cb, ULONG flag) {
    bool commit = flag & PAG_COMMIT;
    bool decommit = flag & PAG_DECOMMIT;
    if (!pb || cb == 0 || commit == decommit) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(arena_mutex);
    char* p = static_cast<char*>(pb);
    if (!arena_start || p < arena_start || p >= arena_start + arena_bytes) {
        return ERROR_INVALID_ADDRESS;
    }
    std::uint64_t offset = static_cast<std::uint64_t>(p - arena_start);
    std::uint64_t bytes = round_to_pages(cb);
    if (offset % page_bytes != 0 || region_holding(offset, bytes) == regions.end()) {
        return ERROR_INVALID_ADDRESS;
    }
    bool ok = commit ? commit_pages(p, bytes) : decommit_pages(p, bytes);
    return ok ? NO_ERROR : ERROR_NOT_ENOUGH_MEMORY;
}

APIRET DosFreeMem(PVOID pb) {
    std::lock_guard<std::mutex> lock(arena_mutex);
    char* p = static_cast<char*>(pb);
    if (!arena_start || p < arena_start || p >= arena_start + arena_bytes) {
        return ERROR_INVALID_ADDRESS;
    }
    auto it = regions.find(static_cast<std::uint64_t>(p - arena_start));
    if (it == regions.end()) {
        return ERROR_INVALID_ADDRESS;
    }
    decommit_pages(p, it->second);
    regions.erase(it);
    return NO_ERROR;
}

APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf) {
    if (!pBuf || iStart != QSV_MAXPRMEM || iLast != QSV_MAXPRMEM || cbBuf < sizeof(ULONG)) {
        return ERROR_INVALID_PARAMETER;
    }
    // The answer is what the arena holds, so it is reserved here if it is
    // not yet: under an address-space limit that leaves no room for any
    // arena, there is no private memory to answer.
    std::lock_guard<std::mutex> lock(arena_mutex);
    if (!arena_ready()) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *static_cast<ULONG*>(pBuf) = max_private_memory;
    return NO_ERROR;
}

ULONG arena_offset(const void* p) {
    if (!p) {
        return 0;
    }
    return static_cast<ULONG>(static_cast<const char*>(p) - arena_start);
}

char* arena_address(ULONG offset) {
    return offset ? arena_start + offset : nullptr;
}

void test_set_max_private_memory(ULONG bytes) {
    std::lock_guard<std::mutex> lock(arena_mutex);
    max_private_memory = bytes;
}
