// The STOP diagnostic and the pass abort. Every scanning loop hands each
// character it steps over to stop_check; meeting the end mark (or a STOP
// already requested) writes one STOP line, sounds the error alarm and ends the
// running pass at once. Owns stop_requested and the abort points.
#pragma once

#include "language/text_store.h"
#include "platform/os2types.h"

// 1 after a STOP or an Esc, until the next pass clears it.
extern int stop_requested;

// Number of abort points in force (a pass driver sets one around its walk).
extern int abort_points;

// The construct the running walk is at (its '^'), or the part of it being
// read (ReadingAt), for the place of a STOP whose own texts do not lie in the
// makefile image; null outside a walk.
extern const char* walk_position;

// For its life, walk_position is text: the argument or block entry whose
// expanded copy is being looked at, so that a STOP about the copy (a file
// not found, a bad name) is placed where the text is written.
class ReadingAt {
public:
    explicit ReadingAt(const char* text) : outer_(walk_position) { walk_position = text; }
    ~ReadingAt() { walk_position = outer_; }
    ReadingAt(const ReadingAt&) = delete;
    ReadingAt& operator=(const ReadingAt&) = delete;

private:
    const char* outer_;
};

// Told of every STOP as its line is written: the line without its line
// breaks, and the message and context the STOP was raised with.
using StopListener = void (*)(const char* line, const char* message, const char* context);
// Null: nobody is told.
void set_stop_listener(StopListener listener);

// The record a pass abort carries up to its driver.
struct PassAbort {};

// Ends the running pass: control resumes after the driver's walk.
[[noreturn]] void abort_pass();

// Raises the STOP for c when it is the end mark and none is in force yet.
int report_stop(char c, const char* message, const char* context);

// Returns stop_requested after looking at c: the end mark raises a STOP with
// message and up to 79 characters of context. Inside a pass a raised STOP does
// not return.
inline int stop_check(char c, const char* message, const char* context) {
    if (c != end_mark && !stop_requested) {
        return 0;
    }
    return report_stop(c, message, context);
}

// Raises a STOP with message and context whatever character is being read.
inline int force_stop(const char* message, const char* context) {
    return stop_check(end_mark, message, context);
}

// As force_stop, for a STOP written below a log that stays in the pane: its
// line follows the log's last line without an empty line between them.
int force_stop_below_log(const char* message, const char* context);

// An abort point for the life of the object.
struct AbortPoint {
    AbortPoint() { ++abort_points; }
    ~AbortPoint() { --abort_points; }
    AbortPoint(const AbortPoint&) = delete;
    AbortPoint& operator=(const AbortPoint&) = delete;
};

// Runs walk under an abort point. True when it ran to its end, false when a
// STOP abandoned it.
template <typename Walk>
bool run_pass(Walk&& walk) {
    AbortPoint point;
    try {
        walk();
        return true;
    } catch (const PassAbort&) {
        return false;
    }
}
