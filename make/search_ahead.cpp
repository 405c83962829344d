#include "make/search_ahead.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "make/file_lookup.h"
#include "make/rule_paths.h"
#include "make/stamp_memory.h"
#include "platform/dos/mapped_pages.h"
#include "platform/dos/wait_word.h"

namespace {

// Data that one thread writes often and others read is kept apart on lines
// of this size.
constexpr size_t cache_line = 64;

// The searches ahead of the walk. One thread reads the image for the names
// of its rules (scan_rule_paths) and files each distinct path once, in the
// order met; searcher threads take the filed paths in that order and search
// them. A path has one answer per make: whoever claims it first (a searcher,
// or the walk reaching it before any searcher did) searches it, and everyone
// else waits for that answer.
//
// Nothing filed moves: a record and its path sit together in chunks that are
// only ever added to, so the walk reads them without a lock. The slots that
// find a record by its path are replaced by a table twice the size as they
// fill; a reader still holding the old table may miss a path filed since,
// and then searches it itself as if it had not been filed.
class AheadTable {
public:
    // A path filed, its answer and who holds it.
    struct Record {
        size_t hash;
        std::atomic<ULONG> state;  // unclaimed ... answered_missing
        USHORT length;
        FindResult result;  // once answered and found

        // The path's length bytes follow the record; no NUL ends them.
        char* text() { return reinterpret_cast<char*>(this + 1); }
        const char* text() const { return reinterpret_cast<const char*>(this + 1); }
    };
    static constexpr ULONG unclaimed = 0;
    static constexpr ULONG claimed = 1;
    static constexpr ULONG claimed_awaited = 2;  // and a thread sleeps until it is answered
    static constexpr ULONG answered_found = 3;
    static constexpr ULONG answered_missing = 4;

    // Before anything is filed; most bounds the paths the scanner meets,
    // likely is about as many as it will file.
    bool open(size_t most, size_t likely) {
        most_ = most;
        order_ = static_cast<Record**>(reserved_pages(most_ * sizeof(Record*)));
        met_in_order_ = static_cast<Record**>(reserved_pages(most_ * sizeof(Record*)));
        size_t slots = first_slots;
        while (slots < 2 * likely) {
            slots *= 2;
        }
        if (order_ != nullptr && met_in_order_ != nullptr) {
            install(slots);
        }
        if (table_.load(std::memory_order_relaxed) == nullptr) {
            close();
            return false;
        }
        return true;
    }

    // Once no other thread uses the table.
    void close() {
        for (Slots* old : tables_) {
            give_back_pages(old, slots_bytes(old->mask + 1));
        }
        tables_.clear();
        table_.store(nullptr, std::memory_order_relaxed);
        for (char* chunk : chunks_) {
            give_back_pages(chunk, chunk_size);
        }
        chunks_.clear();
        chunk_used_ = chunk_size;
        give_back_pages(order_, most_ * sizeof(Record*));
        give_back_pages(met_in_order_, most_ * sizeof(Record*));
        order_ = nullptr;
        met_in_order_ = nullptr;
        met_ = 0;
        met_published_.store(0, std::memory_order_relaxed);
        published_.store(0, std::memory_order_relaxed);
        filed_ = 0;
    }

    // Brings the first slot of hash into the cache; the filing thread only.
    void prefetch(size_t hash) const {
        const Slots* table = table_.load(std::memory_order_relaxed);
        if (table != nullptr) {
            __builtin_prefetch(&table->slot()[hash & table->mask]);
        }
    }

    // The record filed under pattern, or null. Safe on any thread.
    Record* find(size_t hash, std::string_view pattern) const {
        const Slots* table = table_.load(std::memory_order_acquire);
        return table == nullptr ? nullptr : find_in(table, hash, pattern);
    }

    // Files pattern unless it is filed already: the filing thread only.
    // False when there is no room for it.
    // Either way the path is noted as met once more.
    bool add(size_t hash, std::string_view pattern) {
        const Slots* table = table_.load(std::memory_order_relaxed);
        if (table == nullptr || met_ == most_) {
            return false;
        }
        Record* record = find_in(table, hash, pattern);
        if (record == nullptr) {
            record = file(hash, pattern);
            if (record == nullptr) {
                return false;
            }
        }
        met_in_order_[met_++] = record;
        return true;
    }

    // Makes what add filed and met visible to the other threads; the filing
    // thread only.
    void publish() {
        published_.store(filed_, std::memory_order_release);
        met_published_.store(met_, std::memory_order_release);
    }
    size_t published() const { return published_.load(std::memory_order_acquire); }
    Record* filed(size_t n) const { return order_[n]; }
    // The paths in the order the scanner met them, each time it met one.
    size_t met_published() const { return met_published_.load(std::memory_order_acquire); }
    Record* met(size_t n) const { return met_in_order_[n]; }
    // Gives back the whole pages of the paths met before n, from released
    // bytes on, and returns how far they are given back: the walk reads
    // each once, and nothing else reads them.
    size_t release_met_before(size_t n, size_t released) const {
        size_t bytes = n * sizeof(Record*) / release_unit * release_unit;
        if (bytes > released) {
            release_pages(reinterpret_cast<char*>(met_in_order_) + released, bytes - released);
            return bytes;
        }
        return released;
    }

private:
    Record* file(size_t hash, std::string_view pattern) {
        size_t bytes = (sizeof(Record) + pattern.size() + 7) & ~size_t{7};
        if (chunk_used_ + bytes > chunk_size) {
            char* chunk = static_cast<char*>(fresh_pages(chunk_size));
            if (chunk == nullptr) {
                return nullptr;
            }
            chunks_.push_back(chunk);
            chunk_used_ = 0;
        }
        auto* record = new (chunks_.back() + chunk_used_) Record;
        const Slots* table = table_.load(std::memory_order_relaxed);
        chunk_used_ += bytes;
        record->hash = hash;
        record->state.store(unclaimed, std::memory_order_relaxed);
        record->length = static_cast<USHORT>(pattern.size());
        std::memcpy(record->text(), pattern.data(), pattern.size());
        order_[filed_++] = record;
        if (filed_ * 2 > table->mask + 1) {
            install((table->mask + 1) * 2);
        } else {
            place(table_.load(std::memory_order_relaxed), record);
        }
        return record;
    }

    // The mask, then mask + 1 slots.
    struct Slots {
        size_t mask;

        std::atomic<std::uint64_t>* slot() {
            return reinterpret_cast<std::atomic<std::uint64_t>*>(this + 1);
        }
        const std::atomic<std::uint64_t>* slot() const {
            return reinterpret_cast<const std::atomic<std::uint64_t>*>(this + 1);
        }
    };
    static constexpr size_t first_slots = 4096;
    static constexpr size_t release_unit = 64 * 1024;  // whole pages
    // Paths are at most path_buffer_size - 1 bytes, so each fits a chunk.
    static constexpr size_t chunk_size = 256 * 1024;

    static size_t slots_bytes(size_t slots) {
        return sizeof(Slots) + slots * sizeof(std::atomic<std::uint64_t>);
    }

    // A slot holds the upper 16 bits of the hash over the record's address,
    // which fits the lower 48: 0 is an empty slot.
    static std::uint64_t slot_for(const Record* record) {
        return (static_cast<std::uint64_t>(record->hash) & 0xFFFF000000000000u) |
               reinterpret_cast<std::uintptr_t>(record);
    }

    static Record* find_in(const Slots* table, size_t hash, std::string_view pattern) {
        auto tag = static_cast<std::uint64_t>(hash) & 0xFFFF000000000000u;
        for (size_t i = hash & table->mask;; i = (i + 1) & table->mask) {
            std::uint64_t slot = table->slot()[i].load(std::memory_order_acquire);
            if (slot == 0) {
                return nullptr;
            }
            if ((slot & 0xFFFF000000000000u) == tag) {
                auto* record = reinterpret_cast<Record*>(slot & 0x0000FFFFFFFFFFFFu);
                if (record->hash == hash && record->length == pattern.size() &&
                    std::memcmp(record->text(), pattern.data(), pattern.size()) == 0) {
                    return record;
                }
            }
        }
    }

    static void place(Slots* table, const Record* record) {
        size_t i = record->hash & table->mask;
        while (table->slot()[i].load(std::memory_order_relaxed) != 0) {
            i = (i + 1) & table->mask;
        }
        table->slot()[i].store(slot_for(record), std::memory_order_release);
    }

    // A table of slots holding every record filed, in place of the last.
    void install(size_t slots) {
        auto* table = static_cast<Slots*>(fresh_pages(slots_bytes(slots)));
        if (table == nullptr) {
            table_.store(nullptr, std::memory_order_release);
            return;
        }
        table->mask = slots - 1;
        for (size_t n = 0; n < filed_; ++n) {
            place(table, order_[n]);
        }
        tables_.push_back(table);
        table_.store(table, std::memory_order_release);
    }

    // What the readers use, seldom written; then what only the filing
    // thread writes, and what it publishes, each on cache lines of their own,
    // so that the filing does not take the readers' lines away from them.
    std::atomic<Slots*> table_{nullptr};
    Record** order_ = nullptr;         // the records in the order filed
    Record** met_in_order_ = nullptr;  // the records in the order met, as often as met
    size_t most_ = 0;                  // the room of both

    alignas(cache_line) std::vector<Slots*> tables_;  // the last in use; all given back at close
    std::vector<char*> chunks_;
    size_t chunk_used_ = chunk_size;
    size_t filed_ = 0;
    size_t met_ = 0;

    alignas(cache_line) std::atomic<size_t> published_{0};
    std::atomic<size_t> met_published_{0};
};

using AheadRecord = AheadTable::Record;

struct SearchAhead {
    std::thread scanner;
    std::vector<std::thread> searchers;
    bool running = false;  // begun and not ended: its answers may be taken
    int mode = 0;          // test_set_search_ahead: 0 by the image's size, 1 always, -1 never
    std::atomic<bool> stop{false};
    std::atomic<bool> scanned{false};  // the scanner has filed all it will
    // Bumped when the scanner publishes more, or ends; the searchers with
    // nothing to do sleep on it, and say so in sleepers.
    alignas(cache_line) std::atomic<ULONG> news{0};
    std::atomic<ULONG> sleepers{0};
    // The next record filed that no searcher took yet: taken for every
    // search, so on a line of its own.
    alignas(cache_line) std::atomic<size_t> cursor{0};
    AheadTable table;

    void wake_searchers() {
        news.fetch_add(1);
        if (sleepers.load() != 0) {
            wake_all(news);
        }
    }

    void join() {
        if (scanner.joinable()) {
            scanner.join();
        }
        for (std::thread& searcher : searchers) {
            searcher.join();
        }
        searchers.clear();
    }

    // A program that ends in the middle of a make stops the threads first.
    ~SearchAhead() {
        stop = true;
        wake_searchers();
        join();
    }
};
SearchAhead ahead;

// Images smaller than this are walked without searching ahead: starting the
// threads would take longer than the few searches they could spare the walk.
constexpr ULONG smallest_image_searched_ahead = 8 * 1024;
// One searcher per this many bytes of image, up to the most.
constexpr ULONG image_bytes_per_searcher = 32 * 1024;

size_t most_searchers() {
    unsigned cores = std::thread::hardware_concurrency();
    // The walk and the scanner have cores of their own where there are enough.
    return std::clamp<size_t>(cores > 2 ? cores - 2 : 1, 1, 8);
}

// Searches the record's path and publishes the answer; the claimer only.
void answer(AheadRecord& record) {
    char path[path_buffer_size];
    std::memcpy(path, record.text(), record.length);
    path[record.length] = '\0';
    FindResult result = {};
    bool found = search_file_system(path, result);
    record.result = result;
    ULONG was =
        record.state.exchange(found ? AheadTable::answered_found : AheadTable::answered_missing,
                              std::memory_order_acq_rel);
    if (was == AheadTable::claimed_awaited) {
        wake_all(record.state);
    }
}

// The answer of a record, searched by the caller when nobody has claimed it.
bool answer_of(AheadRecord& record, FindResult& result) {
    ULONG state = record.state.load(std::memory_order_acquire);
    if (state == AheadTable::unclaimed &&
        record.state.compare_exchange_strong(state, AheadTable::claimed,
                                             std::memory_order_acquire)) {
        answer(record);
        state = record.state.load(std::memory_order_acquire);
    }
    // A search takes microseconds when the disk's blocks are cached: a
    // short spin mostly sees it done; a longer one sleeps.
    for (int spins = 0; spins < 256 && state == AheadTable::claimed; ++spins) {
        pause_briefly();
        state = record.state.load(std::memory_order_acquire);
    }
    while (state == AheadTable::claimed || state == AheadTable::claimed_awaited) {
        if (state == AheadTable::claimed &&
            !record.state.compare_exchange_weak(state, AheadTable::claimed_awaited,
                                                std::memory_order_acquire)) {
            continue;
        }
        sleep_while(record.state, AheadTable::claimed_awaited);
        state = record.state.load(std::memory_order_acquire);
    }
    if (state == AheadTable::answered_found) {
        result = record.result;
        return true;
    }
    return false;
}

void search_filed() {
    pthread_setname_np(pthread_self(), "search ahead");
    for (;;) {
        // The searchers share the records in the order filed: each takes
        // the next one, and leaves it when the walk has claimed it first.
        size_t next = ahead.cursor.fetch_add(1, std::memory_order_relaxed);
        for (;;) {
            ULONG news = ahead.news.load();
            if (ahead.stop.load(std::memory_order_relaxed)) {
                return;
            }
            if (next < ahead.table.published()) {
                break;
            }
            if (ahead.scanned.load(std::memory_order_acquire) && next >= ahead.table.published()) {
                return;
            }
            ahead.sleepers.fetch_add(1);
            if (ahead.news.load() == news) {
                sleep_while(ahead.news, news);
            }
            ahead.sleepers.fetch_sub(1);
        }
        AheadRecord& record = *ahead.table.filed(next);
        ULONG state = AheadTable::unclaimed;
        if (record.state.load(std::memory_order_relaxed) == AheadTable::unclaimed &&
            record.state.compare_exchange_strong(state, AheadTable::claimed,
                                                 std::memory_order_acquire)) {
            answer(record);
        }
    }
}

// The scanner publishes what it met in batches this large, and wakes the
// searchers that wait for more only every few batches, as waking them costs
// the scanner more than filing the names.
constexpr size_t names_per_batch = 16;
constexpr size_t batches_per_wake = 32;
// The scanner files each name this many names after it met it, having
// fetched the name's slot into the cache meanwhile.
constexpr size_t names_in_flight = 8;

struct PendingName {
    size_t hash;
    size_t length;
    char text[path_buffer_size];
};

struct ScanState {
    size_t unpublished = 0;
    size_t unwoken = 0;
    PendingName pending[names_in_flight];
    size_t oldest = 0;
    size_t count = 0;
};

bool file_oldest(ScanState& state) {
    const PendingName& name = state.pending[state.oldest];
    state.oldest = (state.oldest + 1) % names_in_flight;
    --state.count;
    if (!ahead.table.add(name.hash, std::string_view(name.text, name.length))) {
        return false;
    }
    if (++state.unpublished == names_per_batch) {
        state.unpublished = 0;
        ahead.table.publish();
        if (++state.unwoken == batches_per_wake) {
            state.unwoken = 0;
            ahead.wake_searchers();
        }
    }
    return true;
}

bool file_one(const char* path, ULONG, void* context) {
    auto& state = *static_cast<ScanState*>(context);
    if (ahead.stop.load(std::memory_order_relaxed)) {
        return false;
    }
    if (state.count == names_in_flight && !file_oldest(state)) {
        return false;
    }
    PendingName& name = state.pending[(state.oldest + state.count) % names_in_flight];
    ++state.count;
    name.length = std::strlen(path);
    std::memcpy(name.text, path, name.length);
    name.hash = path_hash(std::string_view(name.text, name.length));
    ahead.table.prefetch(name.hash);
    return true;
}

void scan_ahead(const char* image, ULONG size, const char* base) {
    pthread_setname_np(pthread_self(), "scan ahead");
    ScanState state;
    scan_rule_paths(image, size, base, file_one, &state);
    while (state.count > 0 && !ahead.stop.load(std::memory_order_relaxed) && file_oldest(state)) {
    }
    ahead.table.publish();
    ahead.scanned.store(true, std::memory_order_release);
    ahead.wake_searchers();
}

// Every name the scan visits ends at its own ',', ')', ';' or '}' and holds
// at least one other byte, so half the image bounds the names.
size_t most_names(ULONG size) {
    return size / 2 + 1;
}

// The distinct paths a makefile of size bytes names, roughly: one per 64
// bytes, as in a makefile of many short rules. The slots are sized for that
// many at first, so that such a makefile's table seldom grows; one with
// fewer paths spends at most a quarter of its size on slots, and one with
// more grows the table as it needs.
size_t likely_paths(ULONG size) {
    return size / 64;
}

// The walk asks for the paths in the order the scanner meets them, but for
// those the scanner cannot read off the image: so the next few paths met
// after the last one the walk took mostly hold the one it asks for, found
// there without the hash and the slots' cache misses.
// The first path met that the walk has not reached, on a line of its own.
alignas(cache_line) size_t walk_met = 0;
size_t walk_met_released = 0;  // bytes of the paths met given back
constexpr size_t met_looked_at = 3;

AheadRecord* met_next(std::string_view pattern) {
    size_t published = ahead.table.met_published();
    for (size_t n = walk_met; n < published && n < walk_met + met_looked_at; ++n) {
        AheadRecord* record = ahead.table.met(n);
        if (record->length == pattern.size() &&
            std::memcmp(record->text(), pattern.data(), pattern.size()) == 0) {
            walk_met = n + 1;
            walk_met_released = ahead.table.release_met_before(walk_met, walk_met_released);
            return record;
        }
    }
    return nullptr;
}

// find_file's answer from a record; a miss leaves the find result alone.
bool answer_for_walk(AheadRecord& record) {
    FindResult result;
    if (!answer_of(record, result)) {
        return false;
    }
    find_result = result;
    return true;
}

// After a path found by its hash: when the scanner met it a little way on
// from where the walk is, the walk goes on from there.
constexpr size_t met_caught_up = 64;

void catch_up_with(const AheadRecord* record) {
    size_t published = ahead.table.met_published();
    for (size_t n = walk_met; n < published && n < walk_met + met_caught_up; ++n) {
        if (ahead.table.met(n) == record) {
            walk_met = n + 1;
            return;
        }
    }
}

// The record the scanner filed for pattern, or null.
AheadRecord* filed_ahead(size_t hash, std::string_view pattern) {
    return ahead.running ? ahead.table.find(hash, pattern) : nullptr;
}
}  // namespace

bool answer_met_next(std::string_view pattern, bool& found) {
    if (!ahead.running) {
        return false;
    }
    AheadRecord* record = met_next(pattern);
    if (record == nullptr) {
        return false;
    }
    found = answer_for_walk(*record);
    return true;
}

bool answer_filed_ahead(std::size_t hash, std::string_view pattern, bool& found) {
    AheadRecord* record = filed_ahead(hash, pattern);
    if (record == nullptr) {
        return false;
    }
    catch_up_with(record);
    found = answer_for_walk(*record);
    return true;
}

void begin_search_ahead(const char* image, ULONG size) {
    end_search_ahead();
    if (!stamp_memory_in_force() || ahead.mode < 0 || image == nullptr || size == 0 ||
        (ahead.mode == 0 && size < smallest_image_searched_ahead)) {
        return;
    }
    char base[path_buffer_size];
    if (!current_directory_path(base) || !ahead.table.open(most_names(size), likely_paths(size))) {
        return;
    }
    ahead.stop = false;
    ahead.scanned = false;
    ahead.cursor = 0;
    walk_met = 0;
    walk_met_released = 0;
    std::string start(base);
    // Threads the system will not start are done without: with no scanner
    // the walk searches everything itself, and what no searcher answers the
    // walk claims as it reaches it.
    try {
        ahead.scanner =
            std::thread([image, size, start] { scan_ahead(image, size, start.c_str()); });
    } catch (const std::system_error&) {
        ahead.table.close();
        return;
    }
    ahead.running = true;
    size_t searchers = most_searchers();
    if (ahead.mode == 0) {
        searchers = std::clamp<size_t>(size / image_bytes_per_searcher, 1, searchers);
    }
    try {
        for (size_t i = 0; i < searchers; ++i) {
            ahead.searchers.emplace_back(search_filed);
        }
    } catch (const std::system_error&) {
        // The searchers that started share the paths.
    }
}

void test_set_search_ahead(bool enabled) {
    ahead.mode = enabled ? 1 : -1;
}

void test_finish_search_ahead() {
    ahead.join();
}

void end_search_ahead() {
    if (!ahead.running) {
        return;
    }
    ahead.stop = true;
    ahead.wake_searchers();
    ahead.join();
    ahead.running = false;
    ahead.table.close();
}
