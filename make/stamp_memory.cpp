#include "make/stamp_memory.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "make/file_lookup.h"
#include "make/search_ahead.h"
#include "platform/dos/drives.h"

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

// A slot of the table below: 0 when empty, else the upper half of the hash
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

    bool empty() const { return searches_.empty(); }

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
}  // namespace

bool stamp_memory_in_force() {
    return stamp_memory_on;
}

bool find_remembered(const char* pattern) {
    std::string_view text(pattern);
    // A path the walk searched itself keeps that answer, even should the
    // scanner file it later; any other path is answered once, by whoever
    // claims its record first.
    bool found = false;
    if (remembered.empty() && answer_met_next(text, found)) {
        return found;
    }
    size_t hash = path_hash(text);
    const RememberedSearch* search = remembered.empty() ? nullptr : remembered.find(hash, text);
    if (search == nullptr) {
        if (!remembered.empty() && answer_met_next(text, found)) {
            return found;
        }
        if (answer_filed_ahead(hash, text, found)) {
            return found;
        }
        FindResult result = {};
        found = search_file_system(pattern, result);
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
