#include "make/file_lookup.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "language/diagnostics.h"
#include "language/names.h"
#include "language/shell.h"
#include "language/text_store.h"
#include "make/rule_paths.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"

char base_path[path_buffer_size] = {};
FileStamp last_stamp = 0;
FindResult find_result = {};
bool target_rebuilt = true;

namespace {

// A table of searches: open addressing over small slots (slot_of), so that
// a probe seldom touches more than the slot; the patterns sit in one text,
// and nothing is allocated per pattern.
struct RememberedSearch {
    size_t hash;
    ULONG pattern;  // offset in SearchTable::patterns_
    ULONG length;
    bool found;
    FindResult result;
};

constexpr size_t first_table_size = 4096;  // a power of two

size_t hash_of(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

// A slot of the tables below: 0 when empty, else the upper half of the hash
// of what it files and 1 + the index of its record.
std::uint64_t slot_of(size_t hash, size_t index) {
    return (static_cast<std::uint64_t>(hash) & 0xFFFFFFFF00000000u) | (index + 1);
}

bool may_hold(std::uint64_t slot, size_t hash) {
    return ((slot ^ static_cast<std::uint64_t>(hash)) & 0xFFFFFFFF00000000u) == 0;
}

size_t record_of(std::uint64_t slot) {
    return (slot & 0xFFFFFFFFu) - 1;
}

class SearchTable {
public:
    void clear() {
        slots_.assign(first_table_size, 0);
        searches_.clear();
        patterns_.clear();
    }

    // The search filed under pattern, or null.
    const RememberedSearch* find(size_t hash, std::string_view pattern) const {
        std::uint64_t slot = slots_[place_of(hash, pattern)];
        return slot == 0 ? nullptr : &searches_[record_of(slot)];
    }

    // Files an answer under pattern unless one is filed already; either way
    // the answer that stands is returned.
    const RememberedSearch& add(size_t hash, std::string_view pattern, bool found,
                                const FindResult& result) {
        std::uint64_t& slot = slots_[place_of(hash, pattern)];
        if (slot != 0) {
            return searches_[record_of(slot)];
        }
        searches_.push_back({hash, static_cast<ULONG>(patterns_.size()),
                             static_cast<ULONG>(pattern.size()), found, result});
        patterns_.append(pattern);
        slot = slot_of(hash, searches_.size() - 1);
        if (searches_.size() * 2 > slots_.size()) {
            grow();
        }
        return searches_.back();
    }

private:
    // The slot of pattern, or the empty one where it would go.
    size_t place_of(size_t hash, std::string_view pattern) const {
        size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            std::uint64_t slot = slots_[i];
            if (slot == 0) {
                return i;
            }
            if (may_hold(slot, hash)) {
                const RememberedSearch& search = searches_[record_of(slot)];
                if (search.hash == hash && search.length == pattern.size() &&
                    std::memcmp(patterns_.data() + search.pattern, pattern.data(),
                                pattern.size()) == 0) {
                    return i;
                }
            }
        }
    }

    // Doubles the slots once half of them are taken.
    void grow() {
        slots_.assign(slots_.size() * 2, 0);
        size_t mask = slots_.size() - 1;
        for (size_t n = 0; n < searches_.size(); ++n) {
            size_t i = searches_[n].hash & mask;
            while (slots_[i] != 0) {
                i = (i + 1) & mask;
            }
            slots_[i] = slot_of(searches_[n].hash, n);
        }
    }

    std::vector<std::uint64_t> slots_ = std::vector<std::uint64_t>(first_table_size);
    std::vector<RememberedSearch> searches_;
    std::string patterns_;
};

bool stamp_memory_on = false;
SearchTable remembered;

bool search_file_system(const char* pattern, FindResult& result) {
    HDIR directory = HDIR_SYSTEM;
    FILEFINDBUF3 found = {};
    ULONG count = 1;
    APIRET rc = DosFindFirst(pattern, &directory, FILE_ARCHIVED, &found, sizeof found, &count,
                             FIL_STANDARD);
    if (rc != NO_ERROR) {
        return false;
    }
    result.size = found.cbFile;
    result.stamp =
        static_cast<FileStamp>(USHORT(found.fdateLastWrite)) << 16 | USHORT(found.ftimeLastWrite);
    return true;
}

// Zeroed memory straight from the system, and back to it: the thread's
// table is as large as the makefile has names, and the heap, which would
// keep that much in the thread's own arena after every make, never sees it.
void* fresh_pages(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void give_back_pages(void* p, size_t bytes) {
    if (p != nullptr) {
        munmap(p, bytes);
    }
}

// The answers of the thread that searches ahead of the walk. The thread is
// the only writer: it fills a record and its pattern, then publishes the
// slot, so the walk reads without a lock. Nothing moves once written, as
// the thread sets aside room for every name it may visit before it starts;
// should the room run out all the same, it stops.
class AheadTable {
public:
    // The writing thread, before anything is filed.
    void open(size_t capacity) {
        capacity_ = capacity;
        size_t slots = 1;
        while (slots < 2 * capacity_) {
            slots *= 2;
        }
        mask_ = slots - 1;
        records_ = static_cast<AheadRecord*>(fresh_pages(capacity_ * sizeof(AheadRecord)));
        auto* table = static_cast<std::atomic<std::uint64_t>*>(
            fresh_pages(slots * sizeof(std::atomic<std::uint64_t>)));
        if (records_ == nullptr || table == nullptr) {
            give_back_pages(records_, capacity_ * sizeof(AheadRecord));
            give_back_pages(table, slots * sizeof(std::atomic<std::uint64_t>));
            records_ = nullptr;
            return;
        }
        slots_.store(table, std::memory_order_release);
    }

    // Once the writing thread has ended.
    void close() {
        give_back_pages(slots_.exchange(nullptr), (mask_ + 1) * sizeof(std::atomic<std::uint64_t>));
        give_back_pages(records_, capacity_ * sizeof(AheadRecord));
        records_ = nullptr;
        count_ = 0;
        chunks_.clear();
        chunk_used_ = chunk_size;
    }

    // The answer filed under pattern, or null. Safe on any thread.
    const RememberedSearch* find(size_t hash, std::string_view pattern) const {
        std::atomic<std::uint64_t>* slots = slots_.load(std::memory_order_acquire);
        if (slots == nullptr) {
            return nullptr;
        }
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            std::uint64_t slot = slots[i].load(std::memory_order_acquire);
            if (slot == 0) {
                return nullptr;
            }
            if (may_hold(slot, hash)) {
                const AheadRecord& record = records_[record_of(slot)];
                if (record.search.hash == hash && record.search.length == pattern.size() &&
                    std::memcmp(record.text, pattern.data(), pattern.size()) == 0) {
                    return &record.search;
                }
            }
        }
    }

    // Files an answer; the writing thread only, and only for a pattern not
    // filed yet. False when the room is used up.
    bool add(size_t hash, std::string_view pattern, bool found, const FindResult& result) {
        std::atomic<std::uint64_t>* slots = slots_.load(std::memory_order_relaxed);
        if (slots == nullptr || count_ == capacity_) {
            return false;
        }
        if (chunk_used_ + pattern.size() > chunk_size) {
            chunks_.push_back(std::make_unique<char[]>(chunk_size));
            chunk_used_ = 0;
        }
        char* text = chunks_.back().get() + chunk_used_;
        std::memcpy(text, pattern.data(), pattern.size());
        chunk_used_ += pattern.size();
        AheadRecord& record = records_[count_];
        record.search = {hash, 0, static_cast<ULONG>(pattern.size()), found, result};
        record.text = text;
        ++count_;
        size_t i = hash & mask_;
        while (slots[i].load(std::memory_order_relaxed) != 0) {
            i = (i + 1) & mask_;
        }
        slots[i].store(slot_of(hash, count_ - 1), std::memory_order_release);
        return true;
    }

private:
    struct AheadRecord {
        RememberedSearch search;
        const char* text;
    };
    // Paths are at most path_buffer_size - 1 bytes, so each fits a chunk.
    static constexpr size_t chunk_size = 64 * 1024;

    std::atomic<std::atomic<std::uint64_t>*> slots_{nullptr};
    AheadRecord* records_ = nullptr;
    size_t mask_ = 0;
    size_t capacity_ = 0;
    size_t count_ = 0;
    std::vector<std::unique_ptr<char[]>> chunks_;
    size_t chunk_used_ = chunk_size;
};

struct SearchAhead {
    std::thread thread;
    bool running = false;  // begun and not ended: its answers may be taken
    bool enabled = true;
    std::atomic<bool> stop{false};
    // 0 before the walk reaches a rule, then 1 + the offset in the image of
    // the rule it is at: the thread leaves the rules up to it to the walk.
    std::atomic<ULONG> walk_reached{0};
    AheadTable found;

    // A program that ends in the middle of a make stops the thread first.
    ~SearchAhead() {
        stop = true;
        if (thread.joinable()) {
            thread.join();
        }
    }
};
SearchAhead ahead;

// Once the walk has caught up with the thread, the thread leaves this many
// rules beyond the walk to it and goes on after them, so that the two share
// the searches instead of making the same ones side by side.
constexpr ULONG rules_left_to_walk = 64;

struct AheadState {
    ULONG rule = 0xFFFFFFFFu;  // the rule whose names are being visited
    ULONG rules_to_skip = 0;
    bool skipping = false;  // the current rule is left to the walk
};

bool search_one_ahead(const char* path, ULONG rule, void* context) {
    auto& state = *static_cast<AheadState*>(context);
    if (ahead.stop.load(std::memory_order_relaxed)) {
        return false;
    }
    if (rule != state.rule) {
        state.rule = rule;
        if (rule < ahead.walk_reached.load(std::memory_order_relaxed)) {
            state.rules_to_skip = rules_left_to_walk;
        }
        state.skipping = state.rules_to_skip > 0;
        if (state.skipping) {
            --state.rules_to_skip;
        }
    }
    if (state.skipping) {
        return true;
    }
    std::string_view text(path);
    size_t hash = hash_of(text);
    if (ahead.found.find(hash, text) != nullptr) {
        return true;
    }
    FindResult result = {};
    bool found = search_file_system(path, result);
    return ahead.found.add(hash, text, found, result);
}

// Every name the scan visits ends at its own ',', ')', ';' or '}', so their
// count bounds the names of the image.
size_t most_names(const char* image, ULONG size) {
    size_t count = 0;
    for (ULONG i = 0; i < size; ++i) {
        char c = image[i];
        count += c == ',' || c == ')' || c == ';' || c == '}';
    }
    return count;
}

void search_ahead(const char* image, ULONG size, const char* base) {
    ahead.found.open(most_names(image, size));
    AheadState state;
    scan_rule_paths(image, size, base, search_one_ahead, &state);
}

// The answer the thread found for pattern, or null.
const RememberedSearch* found_ahead(size_t hash, std::string_view pattern) {
    return ahead.running ? ahead.found.find(hash, pattern) : nullptr;
}

// Writes the first base_length characters of base, one '\' and tail into
// out; leaves out empty when the whole would not fit.
void join_path(const char* base, size_t base_length, const char* tail, char* out) {
    size_t tail_length = std::strlen(tail);
    if (base_length + 1 + tail_length > path_buffer_size - 1) {
        return;
    }
    std::memcpy(out, base, base_length);
    out[base_length] = '\\';
    std::memcpy(out + base_length + 1, tail, tail_length + 1);
}

// The length of base left after climbing one directory up from length.
size_t parent_length(const char* base, size_t length) {
    if (length == 0) {
        return 0;
    }
    if (base[length - 1] == '\\') {
        return length - 1;
    }
    for (size_t i = length - 1; i > 0; --i) {
        if (base[i - 1] == '\\') {
            return i - 1;
        }
    }
    return 0;
}

void resolve_relative(const char* base, const char* name, char* out) {
    if (name[0] == '\\') {
        join_path(base, strnlen(base, 2), name + 1, out);
        return;
    }
    while (name[0] == '.' && name[1] == '\\') {
        name += 2;
    }
    unsigned levels = 0;
    while (name[0] == '.' && name[1] == '.' && name[2] == '\\') {
        name += 3;
        ++levels;
    }
    size_t length = std::strlen(base);
    for (unsigned i = 0; i < levels; ++i) {
        length = parent_length(base, length);
    }
    join_path(base, length, name, out);
}

}  // namespace

bool find_file(const char* pattern) {
    if (!stamp_memory_on) {
        return search_file_system(pattern, find_result);
    }
    std::string_view text(pattern);
    size_t hash = hash_of(text);
    // An answer found ahead never changes, and one the walk found itself
    // is kept first, so either way a path keeps its first answer.
    const RememberedSearch* search = remembered.find(hash, text);
    if (search == nullptr) {
        search = found_ahead(hash, text);
    }
    if (search == nullptr) {
        FindResult result = {};
        bool found = search_file_system(pattern, result);
        search = &remembered.add(hash, text, found, result);
    }
    // A failed search leaves the find result as it was, remembered or not.
    if (search->found) {
        find_result = search->result;
    }
    return search->found;
}

void begin_stamp_memory() {
    end_search_ahead();
    remembered.clear();
    begin_directory_memory();
    stamp_memory_on = true;
}

void end_stamp_memory() {
    end_search_ahead();
    stamp_memory_on = false;
    end_directory_memory();
    remembered.clear();
}

void begin_search_ahead(const char* image, ULONG size) {
    end_search_ahead();
    if (!stamp_memory_on || !ahead.enabled || image == nullptr || size == 0) {
        return;
    }
    char base[path_buffer_size];
    if (!current_directory_path(base)) {
        return;
    }
    ahead.stop = false;
    ahead.walk_reached = 0;
    ahead.running = true;
    std::string start(base);
    ahead.thread = std::thread([image, size, start] { search_ahead(image, size, start.c_str()); });
}

void test_set_search_ahead(bool enabled) {
    ahead.enabled = enabled;
}

void test_finish_search_ahead() {
    if (ahead.thread.joinable()) {
        ahead.thread.join();
    }
}

void note_walk_offset(ULONG offset) {
    ahead.walk_reached.store(offset + 1, std::memory_order_relaxed);
}

void end_search_ahead() {
    if (!ahead.running) {
        return;
    }
    ahead.stop = true;
    if (ahead.thread.joinable()) {
        ahead.thread.join();
    }
    ahead.running = false;
    ahead.found.close();
}

PathKind classify_path(const char* name) {
    size_t n = std::strlen(name);
    if (n == 0) {
        return not_a_file_name;
    }
    if (n >= 2 && name[1] == ':') {
        return n == 2 ? not_a_file_name : drive_path;
    }
    if (name[0] == '.') {
        return n <= 2 ? not_a_file_name : relative_path;
    }
    if (name[n - 1] == '\\') {
        return not_a_file_name;
    }
    return std::memchr(name, '\\', n - 1) ? relative_path : plain_name;
}

void resolve_path(const char* base, const char* name, char* out) {
    out[0] = '\0';
    switch (classify_path(name)) {
        case not_a_file_name:
            return;
        case drive_path:
            if (std::strlen(name) < path_buffer_size) {
                std::strcpy(out, name);
            }
            return;
        case relative_path:
            resolve_relative(base, name, out);
            return;
        case plain_name:
            join_path(base, std::strlen(base), name, out);
            return;
    }
}

bool current_directory_path(char* out) {
    ULONG disk = 0;
    ULONG drives = 0;
    if (DosQueryCurrentDisk(&disk, &drives) != NO_ERROR || disk < 1 || disk > 26) {
        return false;
    }
    BYTE directory[path_buffer_size];
    ULONG length = sizeof directory;
    if (DosQueryCurrentDir(0, directory, &length) != NO_ERROR) {
        return false;
    }
    const char drive[3] = {static_cast<char>('A' + disk - 1), ':', '\0'};
    char path[path_buffer_size] = {};
    if (directory[0] == '\0') {
        std::memcpy(path, drive, sizeof drive);
    } else {
        join_path(drive, 2, reinterpret_cast<const char*>(directory), path);
        if (path[0] == '\0') {
            return false;
        }
    }
    std::memcpy(out, path, sizeof path);
    return true;
}

bool set_base_to_current_directory() {
    return current_directory_path(base_path);
}

bool read_file_stamp(const char* name) {
    char out[path_buffer_size];
    resolve_path(base_path, name, out);
    if (out[0] == '\0') {
        force_stop(name, "File Name Error");
        return false;
    }
    last_stamp = find_file(out) ? find_result.stamp : 0;
    return true;
}

NewerReason last_newer_reason = NewerReason::not_newer;

bool dependency_is_newer(const char* name) {
    last_newer_reason = NewerReason::not_newer;
    bool result = make_all != 0;
    NewerReason reason = result ? NewerReason::all_asked : NewerReason::not_newer;
    char out[path_buffer_size];
    resolve_path(base_path, name, out);
    if (out[0] == '\0') {
        force_stop(name, "File Name Error");
        return false;
    }
    Entry* target = nullptr;
    if (target_rebuilt && find_entry(target_entry, out, target, 0) && target->flag == 1) {
        result = true;
        reason = NewerReason::built_above;
    }
    if (find_file(out)) {
        if (find_result.stamp > last_stamp) {
            last_newer_reason =
                last_stamp == 0 ? NewerReason::target_missing : NewerReason::dependency_newer;
            return true;
        }
        last_newer_reason = reason;
        return result;
    }
    if (result) {
        last_newer_reason = reason;
        return true;
    }
    force_stop(out, "File Not Found");
    return false;
}
