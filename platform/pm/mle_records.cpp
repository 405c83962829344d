// Multi-line entry fields as records, for a run in which nothing shows them:
// the text as the field's document would hold it (bytes, each line break one
// "\n"), its length and offsets counted as the shown field counts them (in
// UTF-16 units of the text read as UTF-8, a byte of no well-formed sequence
// one unit), the selection, the flags, and the text limit, past which the
// middle of the text is left out in the same way as in a shown field. Text
// queued for a field goes in when a message reads or changes it, or when the
// queued text alone passes the field's limit, since nobody sees it before.
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/pm/event_loop.h"
#include "platform/pm/text_queue.h"
#include "platform/pm/window_record.h"

namespace {

struct FieldRecord {
    std::string text;
    size_t units = 0;  // the text's length
    size_t anchor = 0, cursor = 0;
    bool changed = false;
    bool read_only = false;
    int refresh_disabled = 0;
    size_t text_limit = default_text_limit;
    // The marker line that stands for the text left out past the limit.
    bool past_limit = false;
    size_t marker = 0;  // where it starts
    bool marker_breaks_line = false;
    unsigned long long left_out = 0;
};

// Taken before the text queue's lock, never after it.
std::mutex records_lock;
std::map<HWND, FieldRecord> records;

size_t units_of(const char* text, size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t units = 0;
    for (size_t i = 0; i < size;) {
        if (bytes[i] < 0x80) {
            ++units;
            ++i;
            continue;
        }
        size_t length = utf8_sequence_length(bytes + i, size - i);
        units += length == 4 ? 2 : 1;
        i += length == 0 ? 1 : length;
    }
    return units;
}

// The byte offset of a unit offset (one inside a character: its start).
size_t byte_at(const FieldRecord& r, size_t unit) {
    if (r.units == r.text.size()) {
        return unit;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(r.text.data());
    size_t units = 0;
    size_t i = 0;
    while (i < r.text.size()) {
        size_t length = bytes[i] < 0x80 ? 1 : utf8_sequence_length(bytes + i, r.text.size() - i);
        size_t next = units + (length == 4 ? 2 : 1);
        if (next > unit) {
            return i;
        }
        units = next;
        i += length == 0 ? 1 : length;
    }
    return i;
}

size_t unit_at(const FieldRecord& r, size_t byte) {
    return r.units == r.text.size() ? byte : units_of(r.text.data(), byte);
}

// Replaces units [from, to) of the text with bytes.
void replace(FieldRecord& r, size_t from, size_t to, const std::string& bytes) {
    size_t begin = byte_at(r, from), end = byte_at(r, to);
    size_t removed = units_of(r.text.data() + begin, end - begin);
    r.text.replace(begin, end - begin, bytes);
    r.units = r.units - removed + units_of(bytes.data(), bytes.size());
}

// The start of the line that holds unit offset at.
size_t line_start_of(const FieldRecord& r, size_t at) {
    size_t b = byte_at(r, at);
    size_t found = b == 0 ? std::string::npos : r.text.rfind('\n', b - 1);
    return found == std::string::npos ? 0 : unit_at(r, found + 1);
}

bool marker_intact(const FieldRecord& r) {
    std::string expected = left_out_line(r.left_out, r.marker_breaks_line);
    size_t at = byte_at(r, r.marker);
    return r.marker + expected.size() <= r.units &&
           r.text.compare(at, expected.size(), expected) == 0;
}

// The first line start at or after offset at of the field's text (the
// record's, then its queued text), or at itself when the line goes on to
// the end.
size_t line_start_from(const FieldRecord& r, HWND field, size_t at, size_t total) {
    size_t length = r.units;
    if (at < length) {
        if (line_start_of(r, at) == at) {
            return at;
        }
        size_t found = r.text.find('\n', byte_at(r, at));
        if (found != std::string::npos) {
            return unit_at(r, found + 1);
        }
    } else if (at == length && (length == 0 || r.text.back() == '\n')) {
        return at;
    }
    return queued_line_start(field, at, length, total);
}

// The cut past the limit on a record's text.
class RecordText final : public LimitedDocument {
public:
    RecordText(FieldRecord& r, HWND field) : r_(r), field_(field) {}
    size_t length() override { return r_.units; }
    bool marker_intact() override { return ::marker_intact(r_); }
    size_t marker_start() override { return r_.marker; }
    size_t marker_end() override {
        return r_.marker + left_out_line(r_.left_out, r_.marker_breaks_line).size();
    }
    size_t line_start_of(size_t at) override { return ::line_start_of(r_, at); }
    size_t line_start_from(size_t at, size_t total) override {
        return ::line_start_from(r_, field_, at, total);
    }
    void put_marker(size_t from, size_t to, const std::string& line) override {
        replace(r_, from, to, line);
        r_.marker = from;
    }

private:
    FieldRecord& r_;
    HWND field_;
};

size_t keep_within_limit(FieldRecord& r, HWND field) {
    RecordText text(r, field);
    return keep_within_limit(text, {r.past_limit, r.left_out, r.marker_breaks_line}, field,
                             r.text_limit, piece_size);
}

bool takes_text_in(HWND field, size_t queued_bytes) {
    std::lock_guard<std::mutex> guard(records_lock);
    auto it = records.find(field);
    return it == records.end() || queued_bytes > it->second.text_limit;
}

// Text goes in at the end; the insertion point moves behind it.
bool take_piece(HWND field) {
    std::lock_guard<std::mutex> guard(records_lock);
    auto it = records.find(field);
    if (it == records.end()) {
        return false;
    }
    FieldRecord& r = it->second;
    size_t most = keep_within_limit(r, field);
    std::string piece;
    if (take_queued_front(field, most, piece)) {
        r.text += piece;
        r.units += units_of(piece.data(), piece.size());
        r.anchor = r.cursor = r.units;
    }
    return true;
}

constexpr FieldSide record_fields{.takes_text_in = takes_text_in, .take_piece = take_piece};

// No event loop waits behind a step when nothing shows: it takes all it can.
void take_queued_step() {
    if (take_queued_for(record_fields, std::chrono::steady_clock::duration::max())) {
        post_on_window_thread(take_queued_step);
    }
}

size_t clamp_offset(const FieldRecord& r, MPARAM mp) {
    auto value = static_cast<LONG>(LONGFROMMP(mp));
    return value < 0 || static_cast<size_t>(value) > r.units ? r.units : static_cast<size_t>(value);
}

// A change from code: a CR at the end of the queued text no longer joins
// with an LF that follows.
void begin_change(HWND hwnd) {
    end_cr_join(hwnd);
}

MRESULT field_message(FieldRecord& r, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case MLM_QUERYTEXTLENGTH:
            return MRFROMLONG(static_cast<ULONG>(r.units));
        case MLM_SETSEL:
            r.anchor = clamp_offset(r, mp1);
            r.cursor = clamp_offset(r, mp2);
            return MRFROMLONG(TRUE);
        case MLM_QUERYSEL:
            return selection_answer(LONGFROMMP(mp1), r.anchor, r.cursor);
        case MLM_CLEAR: {
            begin_change(hwnd);
            size_t low = std::min(r.anchor, r.cursor), high = std::max(r.anchor, r.cursor);
            replace(r, low, high, std::string());
            // The marker moves with the text before it; one that lost text is
            // no longer intact and is found so before the next cut.
            if (high <= r.marker) {
                r.marker -= high - low;
            } else if (low < r.marker) {
                r.marker = low;
            }
            r.anchor = r.cursor = low;
            return MRFROMLONG(static_cast<ULONG>(high - low));
        }
        case MLM_UNDO:
            return MRFROMLONG(FALSE);
        case MLM_QUERYUNDO:
            return MRFROM2SHORT(0, 0);
        case MLM_RESETUNDO:
            return MRFROMLONG(TRUE);
        case MLM_SETCHANGED: {
            bool previous = r.changed;
            r.changed = LONGFROMMP(mp1) != 0;
            return MRFROMLONG(previous ? TRUE : FALSE);
        }
        case MLM_QUERYCHANGED:
            return MRFROMLONG(r.changed ? TRUE : FALSE);
        case MLM_SETREADONLY: {
            bool previous = r.read_only;
            r.read_only = LONGFROMMP(mp1) != 0;
            return MRFROMLONG(previous ? TRUE : FALSE);
        }
        case MLM_QUERYREADONLY:
            return MRFROMLONG(r.read_only ? TRUE : FALSE);
        case MLM_DISABLEREFRESH:
            ++r.refresh_disabled;
            return MRFROMLONG(TRUE);
        case MLM_ENABLEREFRESH:
            if (r.refresh_disabled > 0) {
                --r.refresh_disabled;
            }
            return MRFROMLONG(TRUE);
        case MLM_SETTEXTLIMIT: {
            size_t previous = r.text_limit;
            r.text_limit = LONGFROMMP(mp1) != 0 ? LONGFROMMP(mp1) : default_text_limit;
            return MRFROMLONG(static_cast<ULONG>(previous));
        }
        case MLM_SETMARKCOLOR: {
            ULONG mark = LONGFROMMP(mp1);
            return MRFROMLONG(mark != 0 && mark < mle_mark_count ? TRUE : FALSE);
        }
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT record_mle_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_DESTROY) {
        {
            std::lock_guard<std::mutex> guard(records_lock);
            records.erase(hwnd);
        }
        forget_field(hwnd);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    if (msg < MLM_INSERT || msg > MLM_FINDMARKEDLINE) {
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    if (!leaves_text_alone(msg)) {
        take_queued_text_of(record_fields, hwnd);
    }
    std::lock_guard<std::mutex> guard(records_lock);
    auto it = records.find(hwnd);
    if (it == records.end()) {
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    return field_message(it->second, hwnd, msg, mp1, mp2);
}

}  // namespace

PFNWP record_control(Window* w) {
    if (w->kind != WindowKind::mle) {
        return nullptr;
    }
    FieldRecord r;
    bool ends_in_cr = false;
    append_with_breaks(r.text, w->text.data(), w->text.size(), ends_in_cr);
    r.units = units_of(r.text.data(), r.text.size());
    {
        std::lock_guard<std::mutex> guard(records_lock);
        records[w->hwnd] = std::move(r);
    }
    set_queued_text_step(take_queued_step);
    open_text_field(w->hwnd);
    return record_mle_proc;
}

BOOL record_line_classifier(HWND hwnd) {
    {
        std::lock_guard<std::mutex> guard(records_lock);
        if (records.find(hwnd) == records.end()) {
            return FALSE;
        }
    }
    take_queued_text_of(record_fields, hwnd);
    return TRUE;
}
