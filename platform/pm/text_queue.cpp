// The queue of text appended to multi-line entry fields (see text_queue.h).
#include "platform/pm/text_queue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/pm/event_loop.h"

TextQueues& text_queues() {
    // Never destroyed: a session thread may still append while the process exits.
    static TextQueues& queues = *new TextQueues;
    return queues;
}

namespace {

std::mutex& queue_mutex = text_queues().lock;
std::deque<QueuedText>& queued = text_queues().queued;
std::map<HWND, FieldQueue>& open_fields = text_queues().open_fields;
size_t& queued_actions = text_queues().queued_actions;
void (*queued_text_step)() = nullptr;
// Also under the queue's lock: whether a step is coming, and chunks taken in
// and kept for reuse (never destroyed, as the queue is not).
bool step_scheduled = false;
std::vector<std::string>& spare_chunks = *new std::vector<std::string>;

// Queued text is kept in chunks of about this size, reused once taken in, so
// a flood does not keep copying one growing buffer into fresh memory.
constexpr size_t text_chunk_size = 1024 * 1024;

// With the lock held: calls visit on each of the field's queued entries in
// order, until it answers false.
template <typename Visit>
void for_each_queued(HWND field, FieldQueue& fq, Visit visit) {
    size_t left = fq.entries;
    for (QueuedText& q : fq.held) {
        --left;
        if (!visit(q)) {
            return;
        }
    }
    for (auto it = queued.begin(); left > 0 && it != queued.end(); ++it) {
        if (it->field == field) {
            --left;
            if (!visit(*it)) {
                return;
            }
        }
    }
}

// How many bytes at the end of text begin a UTF-8 sequence that the text
// does not finish (0 to 3): text that follows may finish it.
size_t utf8_incomplete_tail(const char* text, size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t back = 1; back <= 3 && back <= size; ++back) {
        unsigned char c = bytes[size - back];
        if ((c & 0xC0) == 0x80) {
            continue;  // a continuation byte: its lead is further back
        }
        if (c < 0xC2 || c > 0xF4) {
            return 0;  // not the lead of a sequence
        }
        size_t wanted = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        return wanted > back ? back : 0;
    }
    return 0;
}

}  // namespace

void set_queued_text_step(void (*step)()) {
    queued_text_step = step;
}

void open_text_field(HWND hwnd) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    open_fields[hwnd] = FieldQueue{};
}

namespace {

// While the queue holds entries not yet looked at, or a field that takes
// text in has held text, a step is coming.
void schedule_step() {
    if (!step_scheduled) {
        step_scheduled = true;
        if (queued_text_step) {
            post_on_window_thread(queued_text_step);
        }
    }
}

}  // namespace

// Appends text to out with each CR LF and lone CR made one "\n"; ends_in_cr
// carries a CR at the end over to the next append.
void append_with_breaks(std::string& out, const char* text, size_t left, bool& ends_in_cr) {
    if (ends_in_cr && left > 0 && *text == '\n') {
        ++text;
        --left;
    }
    ends_in_cr = false;
    while (left > 0) {
        const char* cr = static_cast<const char*>(std::memchr(text, '\r', left));
        if (!cr) {
            out.append(text, left);
            return;
        }
        out.append(text, static_cast<size_t>(cr - text));
        out += '\n';
        left -= static_cast<size_t>(cr - text) + 1;
        text = cr + 1;
        if (left == 0) {
            ends_in_cr = true;
        } else if (*text == '\n') {
            ++text;
            --left;
        }
    }
}

void forget_field(HWND hwnd) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    auto field = open_fields.find(hwnd);
    if (field == open_fields.end()) {
        return;
    }
    if (field->second.entries > field->second.held.size()) {
        std::erase_if(queued, [hwnd](const QueuedText& q) { return q.field == hwnd; });
    }
    open_fields.erase(field);
}

// Whether the field has text or an empty append waiting.
bool has_queued(HWND field) {
    auto it = open_fields.find(field);
    return it != open_fields.end() && it->second.entries > 0;
}

// The offset in the field's queued text of its first line break at or after
// from, or -1.
long long find_queued_break(HWND field, FieldQueue& fq, size_t from) {
    size_t offset = 0;
    long long found = -1;
    for_each_queued(field, fq, [&](const QueuedText& q) {
        size_t length = q.text.size() - q.start;
        if (from < offset + length) {
            size_t skip = from > offset ? from - offset : 0;
            const char* begin = q.text.data() + q.start + skip;
            const void* hit = std::memchr(begin, '\n', length - skip);
            if (hit) {
                found = static_cast<long long>(
                    offset + skip + static_cast<size_t>(static_cast<const char*>(hit) - begin));
                return false;
            }
        }
        offset += length;
        return true;
    });
    return found;
}

// Leaves out the first count bytes of the field's queued text.
void drop_queued_front(HWND field, FieldQueue& fq, size_t count) {
    size_t visited = 0;
    for_each_queued(field, fq, [&](QueuedText& q) {
        if (count == 0) {
            return false;
        }
        ++visited;
        size_t n = std::min(count, q.text.size() - q.start);
        q.start += n;
        count -= n;
        fq.bytes -= n;
        return true;
    });
    auto spent = [field](const QueuedText& q) {
        return q.field == field && q.start == q.text.size();
    };
    bool reached_queue = visited > fq.held.size();
    fq.entries -= std::erase_if(fq.held, spent);
    if (reached_queue) {
        fq.entries -= std::erase_if(queued, spent);
    }
}

namespace {

// With the lock held: queues size bytes of text for the field.
void queue_bytes(HWND hwnd, FieldQueue& fq, const char* text, size_t size) {
    if (queued.empty() || queued.back().field != hwnd ||
        queued.back().text.size() >= text_chunk_size) {
        // A spare chunk goes to a flood of one field's text, which has filled
        // the chunk before; a chunk opened because the text switched fields
        // costs only what its text costs.
        bool flood = !queued.empty() && queued.back().field == hwnd;
        queued.push_back(QueuedText{hwnd, {}, 0, {}});
        ++fq.entries;
        if (flood && !spare_chunks.empty()) {
            queued.back().text = std::move(spare_chunks.back());
            spare_chunks.pop_back();
        }
    }
    std::string& chunk = queued.back().text;
    size_t before = chunk.size();
    append_with_breaks(chunk, text, size, fq.ends_in_cr);
    fq.bytes += chunk.size() - before;
    schedule_step();
}

// With the lock held: the unfinished sequence waiting for the field's next
// append goes into the queue as it is (its bytes then show one by one).
void give_up_partial(HWND hwnd, FieldQueue& fq) {
    if (!fq.partial.empty()) {
        std::string partial = std::move(fq.partial);
        fq.partial.clear();
        queue_bytes(hwnd, fq, partial.data(), partial.size());
    }
}

// The same for every field but kept.
void give_up_partials_except(HWND kept) {
    for (auto& [hwnd, fq] : open_fields) {
        if (hwnd != kept) {
            give_up_partial(hwnd, fq);
        }
    }
}

}  // namespace

// Called with the lock held: finds the field whose text goes in next, runs
// the action next in turn, or sets aside the text of fields that do not take
// it in now. Text for a field that is not in fields came after the list was
// made: the caller asks again.
Next find_next(const std::vector<std::pair<HWND, bool>>& fields, std::unique_lock<std::mutex>& lock,
               HWND& field) {
    for (const auto& [hwnd, takes] : fields) {
        auto fq = open_fields.find(hwnd);
        if (takes && fq != open_fields.end() && !fq->second.held.empty()) {
            field = hwnd;
            return Next::field;
        }
    }
    while (!queued.empty()) {
        QueuedText& front = queued.front();
        if (front.field == 0) {
            std::function<void()> action = std::move(front.action);
            queued.pop_front();
            --queued_actions;
            lock.unlock();
            action();
            return Next::again;
        }
        auto known = std::find_if(fields.begin(), fields.end(),
                                  [&front](const auto& f) { return f.first == front.field; });
        auto fq = open_fields.find(front.field);
        if (known == fields.end() || fq == open_fields.end()) {
            return Next::again;
        }
        if (known->second) {
            field = front.field;
            return Next::field;
        }
        fq->second.held.push_back(std::move(front));
        queued.pop_front();
    }
    return Next::nothing;
}

bool take_queued_front(HWND field, size_t most, std::string& piece) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    auto it = open_fields.find(field);
    if (it == open_fields.end()) {
        return false;
    }
    FieldQueue& fq = it->second;
    std::deque<QueuedText>& from = fq.held.empty() ? queued : fq.held;
    if (from.empty() || from.front().field != field) {
        return false;  // all of it was left out
    }
    QueuedText& front = from.front();
    size_t left = front.text.size() - front.start;
    size_t n = std::min(most, left);
    // A piece ends between characters, so each goes in whole.
    for (size_t back = 0;
         n < left && back < 3 && n > 1 && (front.text[front.start + n] & 0xC0) == 0x80; ++back) {
        --n;
    }
    piece.assign(front.text, front.start, n);
    front.start += n;
    fq.bytes -= n;
    if (front.start == front.text.size()) {
        if (spare_chunks.size() < 8 && front.text.capacity() <= 2 * text_chunk_size) {
            front.text.clear();
            spare_chunks.push_back(std::move(front.text));
        }
        from.pop_front();
        --fq.entries;
    }
    return true;
}

void field_shown(HWND hwnd) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    if (has_queued(hwnd)) {
        schedule_step();
    }
}

BOOL append_mle_text(HWND hwnd, const char* text) {
    if (!text) {
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(queue_mutex);
    auto field = open_fields.find(hwnd);
    if (field == open_fields.end()) {
        return FALSE;
    }
    give_up_partials_except(hwnd);
    FieldQueue& fq = field->second;
    std::string joined;
    size_t size = std::strlen(text);
    if (!fq.partial.empty()) {
        joined = std::move(fq.partial) + text;
        fq.partial.clear();
        text = joined.c_str();
        size = joined.size();
    }
    size_t tail = utf8_incomplete_tail(text, size);
    queue_bytes(hwnd, fq, text, size - tail);
    fq.partial.assign(text + size - tail, tail);
    return TRUE;
}

void post_after_queued_text(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(queue_mutex);
        give_up_partials_except(0);
        if (!queued.empty()) {
            queued.push_back(QueuedText{0, {}, 0, std::move(fn)});
            ++queued_actions;
            schedule_step();
            return;
        }
    }
    if (on_gui_thread()) {
        fn();
    } else {
        post_on_window_thread(std::move(fn));
    }
}

std::vector<std::pair<HWND, bool>> fields_with_text(const FieldSide& side, HWND forced) {
    std::vector<std::pair<HWND, size_t>> waiting;
    {
        std::lock_guard<std::mutex> lock(queue_mutex);
        for (const auto& [hwnd, fq] : open_fields) {
            if (fq.entries > 0) {
                waiting.emplace_back(hwnd, fq.bytes);
            }
        }
    }
    std::vector<std::pair<HWND, bool>> fields;
    for (const auto& [hwnd, bytes] : waiting) {
        fields.emplace_back(
            hwnd, forced == every_field || hwnd == forced || side.takes_text_in(hwnd, bytes));
    }
    return fields;
}

bool take_queued_piece(const FieldSide& side, HWND forced) {
    std::vector<std::pair<HWND, bool>> fields = fields_with_text(side, forced);
    HWND field = 0;
    {
        std::unique_lock<std::mutex> lock(queue_mutex);
        switch (find_next(fields, lock, field)) {
            case Next::nothing:
                return false;
            case Next::again:
                return true;
            case Next::field:
                break;
        }
    }
    if (!side.take_piece(field)) {
        forget_field(field);
    }
    return true;
}

bool take_queued_for(const FieldSide& side, std::chrono::steady_clock::duration budget) {
    auto start = std::chrono::steady_clock::now();
    bool more = true;
    while ((more = take_queued_piece(side, 0)) &&
           std::chrono::steady_clock::now() - start < budget) {
    }
    std::lock_guard<std::mutex> lock(queue_mutex);
    if (!more && queued.empty()) {
        step_scheduled = false;  // what is left waits for its field
        return false;
    }
    return true;
}

void take_queued_text_of(const FieldSide& side, HWND field) {
    {
        std::lock_guard<std::mutex> lock(queue_mutex);
        auto fq = open_fields.find(field);
        if (fq != open_fields.end()) {
            give_up_partial(field, fq->second);
        }
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(queue_mutex);
            if (!has_queued(field)) {
                return;
            }
        }
        take_queued_piece(side, field);
    }
}

size_t utf8_sequence_length(const unsigned char* text, size_t left) {
    unsigned char lead = text[0];
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (left < length || text[1] < low || text[1] > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

bool leaves_text_alone(ULONG msg) {
    switch (msg) {
        case MLM_SETREADONLY:
        case MLM_QUERYREADONLY:
        case MLM_DISABLEREFRESH:
        case MLM_ENABLEREFRESH:
        case MLM_SETTEXTLIMIT:
        case MLM_SETMARKCOLOR:
            return true;
        default:
            return msg < MLM_INSERT || msg > MLM_FINDMARKEDLINE;
    }
}

namespace {

// The bytes queued for the field (0 for a field that is gone).
size_t queued_bytes_of(HWND field) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    auto fq = open_fields.find(field);
    return fq == open_fields.end() ? 0 : fq->second.bytes;
}

// Leaves out the field's first count queued bytes.
void drop_queued_front_of(HWND field, size_t count) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    auto fq = open_fields.find(field);
    if (fq != open_fields.end()) {
        drop_queued_front(field, fq->second, count);
    }
}

}  // namespace

size_t queued_line_start(HWND field, size_t at, size_t length, size_t total) {
    // A line starts behind a break at offset at - 1 or later.
    size_t queue_from = at > length ? at - 1 - length : 0;
    std::lock_guard<std::mutex> lock(queue_mutex);
    auto fq = open_fields.find(field);
    long long hit = fq == open_fields.end() ? -1 : find_queued_break(field, fq->second, queue_from);
    if (hit < 0) {
        return at;
    }
    size_t start = length + static_cast<size_t>(hit) + 1;
    return start < total ? start : at;
}

std::string left_out_line(unsigned long long left_out, bool breaks_line) {
    char line[80];
    std::snprintf(line, sizeof line, "%s***** %llu bytes left out *****\n", breaks_line ? "\n" : "",
                  left_out);
    return line;
}

void end_cr_join(HWND field) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    auto fq = open_fields.find(field);
    if (fq != open_fields.end()) {
        fq->second.ends_in_cr = false;
    }
}

size_t keep_within_limit(LimitedDocument& doc, LimitState state, HWND field, size_t limit,
                         size_t piece) {
    bool& past_limit = state.past_limit;
    unsigned long long& left_out = state.left_out;
    bool& marker_breaks_line = state.marker_breaks_line;
    size_t own = doc.length();
    size_t total = own + queued_bytes_of(field);
    if (total <= limit) {
        return piece;
    }
    if (past_limit && !doc.marker_intact()) {
        past_limit = false;
        left_out = 0;
    }
    size_t head = limit / 4;
    size_t keep_from = 0;
    if (past_limit) {
        keep_from = doc.marker_end();
    } else {
        if (own < head) {
            return std::min(piece, head - own);
        }
        keep_from = doc.line_start_of(head);
        marker_breaks_line = keep_from == 0;
        if (keep_from == 0) {
            keep_from = head;
        }
    }
    size_t tail_from = doc.line_start_from(total - limit / 2, total);
    if (tail_from <= keep_from) {
        return piece;
    }
    size_t document_end = std::min(tail_from, own);
    size_t from_queue = tail_from - document_end;
    if (from_queue > 0) {
        drop_queued_front_of(field, from_queue);
    }
    left_out += document_end - keep_from + from_queue;
    doc.put_marker(past_limit ? doc.marker_start() : keep_from, document_end,
                   left_out_line(left_out, marker_breaks_line));
    past_limit = true;
    return piece;
}

MRESULT selection_answer(ULONG which, size_t anchor, size_t cursor) {
    auto low = static_cast<ULONG>(std::min(anchor, cursor));
    auto high = static_cast<ULONG>(std::max(anchor, cursor));
    switch (which) {
        case MLFQS_MINSEL:
            return MRFROMLONG(low);
        case MLFQS_MAXSEL:
            return MRFROMLONG(high);
        case MLFQS_ANCHORSEL:
            return MRFROMLONG(static_cast<ULONG>(anchor));
        case MLFQS_CURSORSEL:
            return MRFROMLONG(static_cast<ULONG>(cursor));
        default:
            return MRFROM2SHORT(static_cast<USHORT>(low), static_cast<USHORT>(high));
    }
}
