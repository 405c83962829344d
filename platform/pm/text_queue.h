// Inside the window layer: the queue of text appended to multi-line entry
// fields, which stands without Qt. One queue holds the text for all fields in
// the order of the appends, in reused chunks, with actions that run in their
// turn; the text of a field that does not take text in now is held aside for
// it while what was queued behind goes ahead. Not for use outside
// platform/pm.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/pm/controls.h"

struct QueuedText {
    HWND field = 0;  // 0: action runs in its turn
    std::string text;
    size_t start = 0;  // text before this has been taken in
    std::function<void()> action;
};

// What is queued for one field. Text that reached the front of the queue
// while the field did not take text in waits in held, in order, so that what
// was queued behind it goes ahead; held text comes before the field's text
// still in the queue.
struct FieldQueue {
    // Whether its queued text ended in a CR, so that a CR LF split between two
    // appends still makes one line break.
    bool ends_in_cr = false;
    // The start of a UTF-8 sequence that the last append left unfinished; the
    // next append to the field may finish it (a pipe read can end inside a
    // character). Anything else that comes first gives it up as it is.
    std::string partial;
    size_t bytes = 0;    // queued text not yet taken in
    size_t entries = 0;  // its entries, held or in the queue
    std::deque<QueuedText> held;
};

// The queue's state; the lock guards all of it.
struct TextQueues {
    std::mutex lock;
    std::deque<QueuedText> queued;
    std::map<HWND, FieldQueue> open_fields;  // the fields that exist
    size_t queued_actions = 0;
};
TextQueues& text_queues();

// A field's text limit until MLM_SETTEXTLIMIT gives one.
constexpr size_t default_text_limit = 16u << 20;
// Queued text goes into a field in pieces of this size; both sides cut the
// text at the same places with it.
constexpr size_t piece_size = 256 * 1024;

// take_queued_piece with this takes text in for every field, shown or not.
constexpr HWND every_field = static_cast<HWND>(-1);

// The step that takes queued text into the fields, run on the window thread
// through the event loop whenever text or actions wait; the layer that shows
// the fields gives it.
void set_queued_text_step(void (*step)());

// Runs fn on the window thread once the text queued for multi-line entry
// fields before this call is in its fields (at once when none is queued);
// text that a hidden field keeps does not hold it up.
void post_after_queued_text(std::function<void()> fn);

// A new field, and one that is gone (its queued text goes with it).
void open_text_field(HWND hwnd);
void forget_field(HWND hwnd);
// A field shows: a step comes if text waits for it.
void field_shown(HWND hwnd);

// Appends text to out with each CR LF and lone CR made one "\n"; ends_in_cr
// carries a CR at the end over to the next append.
void append_with_breaks(std::string& out, const char* text, size_t left, bool& ends_in_cr);

// The rest of these hold the lock.

// Whether the field has text or an empty append waiting.
bool has_queued(HWND field);
// The offset in the field's queued text of its first line break at or after
// from, or -1.
long long find_queued_break(HWND field, FieldQueue& fq, size_t from);
// Leaves out the first count bytes of the field's queued text.
void drop_queued_front(HWND field, FieldQueue& fq, size_t count);

enum class Next { nothing, again, field };
// Finds the field whose text goes in next, runs the action next in turn, or
// sets aside the text of fields that do not take it in now (fields: each
// field with text waiting, and whether it takes it in now).
Next find_next(const std::vector<std::pair<HWND, bool>>& fields, std::unique_lock<std::mutex>& lock,
               HWND& field);

// What both sides of the fields use to cut a field's text past its limit;
// these take the lock. The first line start in the field's queued text
// behind a break at offset from or later, counted from the end of a text of
// length bytes and kept below total (else at); the line that stands for the
// bytes left out; and the end of a CR join, as a change from code makes it.
size_t queued_line_start(HWND field, size_t at, size_t length, size_t total);
std::string left_out_line(unsigned long long left_out, bool breaks_line);
void end_cr_join(HWND field);

// The cut past a field's text limit, for a shown field's document and for a
// record's text alike: the field keeps its first quarter (up to the start of
// the line it ends in), one line that stands for what is left out, and its
// last half (from a line start); queued text that is left out never goes in.
// What the cut asks of the field's text:
class LimitedDocument {
public:
    virtual size_t length() = 0;
    virtual bool marker_intact() = 0;
    virtual size_t marker_start() = 0;
    virtual size_t marker_end() = 0;
    // The start of the line that holds offset at.
    virtual size_t line_start_of(size_t at) = 0;
    // The first line start at or after at, in the text or then in its queued text.
    virtual size_t line_start_from(size_t at, size_t total) = 0;
    // Puts line in place of [from, to) and remembers it as the marker.
    virtual void put_marker(size_t from, size_t to, const std::string& line) = 0;

protected:
    ~LimitedDocument() = default;
};
// The field's state past its limit: whether the marker stands, the count it
// shows and whether it begins with a line break.
struct LimitState {
    bool& past_limit;
    unsigned long long& left_out;
    bool& marker_breaks_line;
};
// Cuts the text when it and its queued text pass limit; returns how much of
// the queued text may go in next, at most piece.
size_t keep_within_limit(LimitedDocument& doc, LimitState state, HWND field, size_t limit,
                         size_t piece);

// The side that takes the fields' text in (the widgets that show them, or the
// records when nothing shows): whether a field takes its queued text in now,
// and one piece taken into it (false: the field is gone).
struct FieldSide {
    bool (*takes_text_in)(HWND field, size_t queued_bytes) = nullptr;
    bool (*take_piece)(HWND field) = nullptr;
};
// These take the lock themselves. The fields with text waiting, each with
// whether it takes the text in now (forced: this one does, or every field
// does); one piece taken into a field that takes it in now, or the action
// next in turn run (false: nothing to do); and everything queued for a field
// taken in, with all that was queued before it for fields that take text in
// now, as a message that reads or changes its text needs.
std::vector<std::pair<HWND, bool>> fields_with_text(const FieldSide& side, HWND forced);
bool take_queued_piece(const FieldSide& side, HWND forced);
void take_queued_text_of(const FieldSide& side, HWND field);
// The step that takes queued text in: pieces for fields that take text in
// now, until none is left or budget has passed; true when another step must
// follow (else none is scheduled, and what is left waits for its field).
bool take_queued_for(const FieldSide& side, std::chrono::steady_clock::duration budget);

// Takes the lock: moves up to most bytes of the field's text next in turn into
// piece, ending between characters; false when none of it is left.
bool take_queued_front(HWND field, size_t most, std::string& piece);

// The length of the well-formed UTF-8 sequence at text (which has left bytes),
// or 0 when none starts there: overlong forms, surrogates and code points past
// U+10FFFF are not well formed.
size_t utf8_sequence_length(const unsigned char* text, size_t left);

// Whether a message to a field leaves its queued text where it is: window
// messages (WM_DESTROY above all) and the field messages that neither read
// nor change the text.
bool leaves_text_alone(ULONG msg);

// The answer to MLM_QUERYSEL (which: its MLFQS_* value) for a selection from
// anchor to cursor.
MRESULT selection_answer(ULONG which, size_t anchor, size_t cursor);
