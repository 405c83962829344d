// The multi-line entry field on QPlainTextEdit. Text is bytes: each byte is
// one Latin-1 character, so every byte comes back as it went in, and a line
// break (LF, CR LF or a lone CR) is stored as one "\n". Undo keeps one change:
// the last one.
//
// Text appended with append_mle_text waits in one queue shared by all fields,
// in the order of the appends, and the field's thread takes it in a slice at a
// time, so a flood of output neither holds up the thread that appends it nor
// the event loop: what arrives while the field is busy is merged and goes in
// with one insert. Past the field's text limit the middle of the appended text
// is left out, most of it before it ever reaches the document.
//
// A field that does not show (it or its window is hidden) keeps its text
// queued, out of the way of other fields and of queued actions, and takes it
// in once it shows, before anything reads or changes its text, or when the
// queued text alone passes the field's limit. Nobody sees the document of
// a hidden field, so an unattended run never pays for laying its text out.
#include <QApplication>
#include <QDropEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/dos/fixed_fields.h"
#include "platform/pm/qt/bridge.h"

namespace {

// The queue's lock (text_queue.h).
std::mutex& queue_mutex = text_queues().lock;

// Pieces of queued text (piece_size, text_queue.h) follow one another until
// one step of the event loop has taken this long.
constexpr auto step_time = std::chrono::milliseconds(10);
// Removed text that a document may keep before it is rebuilt without it, in
// characters (see forget_undo).
constexpr size_t compact_after = 64 * 1024;

// The marks of a field's lines: the classifier, the characters one of which
// a line must hold to be asked about, and the colour of each mark.
struct LineMarks {
    MleLineClassifier classify = nullptr;
    std::string triggers;  // empty: every line is asked about
    LONG colours[mle_mark_count];
    // Set while appended text that holds no trigger goes in: only the line it
    // continues is asked about again.
    bool plain_text_going_in = false;
    QMetaObject::Connection watch;
};

// A read-only field keeps a cursor that the arrow keys move, so that Enter
// and the keys that select work from the keyboard as in a writable one.
void set_read_only(QPlainTextEdit* mle, bool read_only) {
    mle->setReadOnly(read_only);
    if (read_only) {
        mle->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
}

class MleWidget : public QPlainTextEdit {
public:
    MleWidget(HWND hwnd, QWidget* parent) : QPlainTextEdit(parent), hwnd_(hwnd) {
        connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int) {
            if (document()->isUndoRedoEnabled()) {
                removed_for_undo += static_cast<size_t>(removed);
            }
        });
        // Only the user's own scrolling (wheel, scroll bar, page keys) decides
        // whether the view follows: the scroll bar reports those as actions,
        // with the position they lead to.
        QScrollBar* bar = verticalScrollBar();
        connect(bar, &QScrollBar::actionTriggered, this,
                [this, bar](int) { following_end = bar->sliderPosition() >= bar->maximum(); });
        connect(bar, &QScrollBar::rangeChanged, this, [this](int, int maximum) {
            if (maximum == 0) {
                following_end = true;  // everything shows, so the end does
            }
            if (following_end) {
                show_end_later();
            }
        });
    }
    ~MleWidget() override { forget_field(hwnd_); }

    LineMarks marks;

    // Marks the line of block and draws it in its mark's colour, if any.
    void mark_block(QTextBlock block) {
        QString text = block.text();
        ULONG mark = 0;
        if (marks.classify && holds_trigger(text)) {
            std::string bytes = to_bytes(text);
            mark = marks.classify(bytes.data(), static_cast<ULONG>(bytes.size())) % mle_mark_count;
        }
        int before = block.userState();
        block.setUserState(static_cast<int>(mark));
        bool coloured = mark != 0 && marks.colours[mark] != CLR_DEFAULT;
        if (coloured) {
            QTextCharFormat format;
            format.setForeground(color_of_index(marks.colours[mark]));
            block.layout()->setFormats(
                {QTextLayout::FormatRange{0, static_cast<int>(text.size()), format}});
        } else if (before > 0 || !block.layout()->formats().isEmpty()) {
            block.layout()->clearFormats();
        } else {
            return;
        }
        document()->markContentsDirty(block.position(), block.length());
    }
    void mark_all() {
        for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
            mark_block(b);
        }
    }
    // The lines a change of the text touched.
    void mark_changed(int from, int added) {
        QTextBlock block = document()->findBlock(from);
        if (marks.plain_text_going_in) {
            mark_block(block);
            return;
        }
        QTextBlock last = document()->findBlock(from + added);
        for (; block.isValid(); block = block.next()) {
            mark_block(block);
            if (block == last) {
                break;
            }
        }
    }
    void watch_lines() {
        if (!marks.watch) {
            std::fill(std::begin(marks.colours), std::end(marks.colours), CLR_DEFAULT);
            marks.watch = connect(document(), &QTextDocument::contentsChange, this,
                                  [this](int from, int, int added) {
                                      if (marks.classify) {
                                          mark_changed(from, added);
                                      }
                                  });
        }
    }
    bool holds_trigger(const QString& text) const {
        if (marks.triggers.empty()) {
            return true;
        }
        for (char c : marks.triggers) {
            if (text.contains(QLatin1Char(c))) {
                return true;
            }
        }
        return false;
    }

    int refresh_disabled = 0;
    // Characters removed while undo was on, whose text the document still
    // holds (see forget_undo).
    size_t removed_for_undo = 0;
    // Whether the view follows the end of the text: a fresh field's does; a
    // scroll by the user away from the end stops it, one back to the end (or
    // Ctrl+End) starts it again. Kept as a flag, since how close to the end
    // the text's own scrolling lands depends on the font's metrics.
    bool following_end = true;
    bool scroll_pending = false;
    size_t text_limit = default_text_limit;
    // Once appends have passed the limit: where the marker line starts in the
    // document (a cursor, so it follows the user's editing before it), its
    // length, the count it shows and whether it begins with a line break.
    bool past_limit = false;
    QTextCursor marker;
    int marker_length = 0;
    unsigned long long left_out = 0;
    bool marker_breaks_line = false;

    // After the user's keys, or a selection made for the user from code (a
    // match found, a diagnostic chosen): when that moved the view, it
    // follows the end only if it stands there now.
    void note_view_moved(int before) {
        QScrollBar* bar = verticalScrollBar();
        if (bar->value() != before) {
            following_end = bar->value() >= bar->maximum();
        }
    }

    // The view goes to the end of the text and follows it from now on.
    void follow_end() {
        following_end = true;
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->maximum());
    }

    // Scrolling to the end waits until the current burst of appends is over,
    // so a long build output is laid out once, not per line; it also comes
    // after the text's own adjustment of the view to its new length.
    void show_end_later() {
        if (scroll_pending) {
            return;
        }
        scroll_pending = true;
        QTimer::singleShot(0, this, [this] {
            scroll_pending = false;
            if (following_end) {
                follow_end();
            }
        });
    }

protected:
    bool event(QEvent* event) override {
        // The edit keys are the field's own, ahead of any shortcut.
        if (event->type() == QEvent::ShortcutOverride &&
            edit_message(static_cast<QKeyEvent*>(event)) != 0) {
            event->accept();
            return true;
        }
        return QPlainTextEdit::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (activates_line(event) && activate(textCursor().blockNumber())) {
            event->accept();
            return;
        }
        if (is_plain_enter(event) && enter_is_no_text()) {
            event->accept();
            return;
        }
        // Ctrl+Home and Ctrl+End go to the start and to the end, read-only or
        // not; at the end the view follows it.
        bool to_start = event->matches(QKeySequence::MoveToStartOfDocument);
        if (to_start || event->matches(QKeySequence::MoveToEndOfDocument)) {
            QTextCursor cursor = textCursor();
            cursor.movePosition(to_start ? QTextCursor::Start : QTextCursor::End);
            setTextCursor(cursor);
            if (to_start) {
                verticalScrollBar()->setValue(0);
                following_end = verticalScrollBar()->maximum() == 0;
            } else {
                follow_end();
            }
            event->accept();
            return;
        }
        if (ULONG message = edit_message(event)) {
            WinSendMsg(hwnd_, message, nullptr, nullptr);
            event->accept();
            return;
        }
        int before = verticalScrollBar()->value();
        QPlainTextEdit::keyPressEvent(event);
        note_view_moved(before);
        if (!event->isAccepted() || event->key() == Qt::Key_Escape) {
            forward(event, false);
        }
    }
    void keyReleaseEvent(QKeyEvent* event) override { forward(event, true); }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton &&
            activate(cursorForPosition(event->position().toPoint()).blockNumber())) {
            event->accept();
            return;
        }
        QPlainTextEdit::mouseDoubleClickEvent(event);
    }
    // Files dragged from the desktop are the frame's to take, not text to
    // insert: ignored here, the drag goes on to the frame.
    bool viewportEvent(QEvent* event) override {
        bool drag = event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
                    event->type() == QEvent::Drop;
        if (drag && static_cast<QDropEvent*>(event)->mimeData()->hasUrls()) {
            event->ignore();
            return false;
        }
        return QPlainTextEdit::viewportEvent(event);
    }
    void showEvent(QShowEvent* event) override {
        QPlainTextEdit::showEvent(event);
        field_shown(hwnd_);
    }

private:
    // Enter activates the line when the line is selected whole, as a move to
    // it selects it, or when nothing could be typed anyway.
    bool activates_line(const QKeyEvent* event) {
        if (!is_plain_enter(event)) {
            return false;
        }
        QTextCursor cursor = textCursor();
        QTextBlock block = document()->findBlock(cursor.selectionStart());
        bool whole_line = cursor.hasSelection() && cursor.selectionStart() == block.position() &&
                          cursor.selectionEnd() == block.position() + block.length() - 1;
        return whole_line || isReadOnly();
    }
    static bool is_plain_enter(const QKeyEvent* event) {
        bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        return enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    }
    bool enter_is_no_text() const {
        Window* w = find_window(hwnd_);
        return w && (w->style & MLS_ENTERNOTTEXT);
    }
    // Asks the owner to take the line; true when it did.
    bool activate(int line) {
        Window* w = find_window(hwnd_);
        if (!w || !w->owner || w->owner == HWND_DESKTOP || line < 0) {
            return false;
        }
        MRESULT taken = WinSendMsg(w->owner, WM_CONTROL,
                                   MPFROM2SHORT(static_cast<USHORT>(w->id), MLN_LINEACTIVATE),
                                   MPFROMLONG(static_cast<ULONG>(line)));
        return LONGFROMMR(taken) != 0;
    }

    // The message that an edit key of the Edit menu stands for, or 0. A
    // read-only field only copies; Delete without a selection deletes the next
    // character as usual.
    ULONG edit_message(const QKeyEvent* event) {
        struct EditKey {
            int key;
            Qt::KeyboardModifiers mods;
            ULONG message;
        };
        static const EditKey keys[] = {
            {Qt::Key_Backspace, Qt::AltModifier, MLM_UNDO},
            {Qt::Key_Delete, Qt::ShiftModifier, MLM_CUT},
            {Qt::Key_Insert, Qt::ControlModifier, MLM_COPY},
            {Qt::Key_Insert, Qt::ShiftModifier, MLM_PASTE},
            {Qt::Key_Delete, Qt::NoModifier, MLM_CLEAR},
        };
        Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        for (const EditKey& k : keys) {
            if (event->key() != k.key || mods != k.mods) {
                continue;
            }
            if (k.message == MLM_CLEAR && !textCursor().hasSelection()) {
                return 0;
            }
            return isReadOnly() && k.message != MLM_COPY ? 0 : k.message;
        }
        return 0;
    }

    // Keys the field does not use go on to its owner.
    void forward(QKeyEvent* event, bool release) {
        if (Window* w = find_window(hwnd_)) {
            if (w->owner && w->owner != HWND_DESKTOP) {
                KeyInfo key = translate_key(event, release);
                WinSendMsg(w->owner, WM_CHAR, MPFROM2SHORT(key.flags, 1),
                           MPFROM2SHORT(key.ch, key.vk));
            }
        }
        event->accept();
    }
    HWND hwnd_;
};

MleWidget* mle_of(Window* w) {
    return w ? dynamic_cast<MleWidget*>(w->widget) : nullptr;
}

LONG text_length(MleWidget* mle) {
    return mle->document()->characterCount() - 1;
}

LONG clamp_offset(MleWidget* mle, MPARAM mp) {
    auto value = static_cast<LONG>(LONGFROMMP(mp));
    LONG length = text_length(mle);
    return value < 0 || value > length ? length : value;
}

// ---- The field's side -----------------------------------------------------

// Puts the document's text back into a fresh document, keeping the
// selection, the marker line, the changed flag and the view.
void rebuild_document(MleWidget* mle) {
    QTextDocument* doc = mle->document();
    QTextCursor cursor = mle->textCursor();
    int anchor = cursor.anchor();
    int position = cursor.position();
    int marker = mle->marker.isNull() ? -1 : mle->marker.position();
    bool modified = doc->isModified();
    int vertical = mle->verticalScrollBar()->value();
    int horizontal = mle->horizontalScrollBar()->value();
    // The raw text keeps every character as it is (the plain text would turn
    // a no-break space, byte 0xA0, into a blank).
    doc->setPlainText(doc->toRawText());
    cursor = QTextCursor(doc);
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    mle->setTextCursor(cursor);
    if (marker >= 0) {
        mle->marker = QTextCursor(doc);
        mle->marker.setPosition(marker);
    }
    doc->setModified(modified);
    mle->verticalScrollBar()->setValue(vertical);
    mle->horizontalScrollBar()->setValue(horizontal);
}

// Drops what undo would take back. Text that was removed while undo was on
// stays in the document's buffer after its undo record is gone, and the
// document never reclaims it, so a pane cleared before every make would grow
// by each make's text. Once such text outweighs half of the text the field
// holds, or whenever the field is empty and it costs nothing, the document
// is rebuilt without it.
void forget_undo(MleWidget* mle) {
    mle->document()->clearUndoRedoStacks();
    auto length = static_cast<size_t>(text_length(mle));
    size_t removed = mle->removed_for_undo;
    if (removed == 0 || (length > 0 && (removed < compact_after || removed < length / 2))) {
        return;
    }
    mle->removed_for_undo = 0;
    rebuild_document(mle);
}

// A change from code is the one change that MLM_UNDO takes back.
void begin_change(MleWidget* mle, HWND hwnd) {
    forget_undo(mle);
    end_cr_join(hwnd);
}

// False once the user's editing has removed or changed the marker line.
bool marker_intact(MleWidget* mle) {
    QString expected = from_bytes(left_out_line(mle->left_out, mle->marker_breaks_line));
    expected.replace(QLatin1Char('\n'), QChar::ParagraphSeparator);
    int end = mle->marker.position() + static_cast<int>(expected.size());
    if (expected.size() != mle->marker_length || end > text_length(mle)) {
        return false;
    }
    QTextCursor line = mle->marker;
    line.setPosition(end, QTextCursor::KeepAnchor);
    return line.selectedText() == expected;
}

// The first line start at or after offset at of the field's text (the
// document, then its queued text), or at itself when the line goes on to the
// end.
size_t line_start_from(MleWidget* mle, HWND field, size_t at, size_t total) {
    QTextDocument* doc = mle->document();
    auto length = static_cast<size_t>(text_length(mle));
    if (at < length) {
        QTextBlock block = doc->findBlock(static_cast<int>(at));
        if (static_cast<size_t>(block.position()) == at) {
            return at;
        }
        QTextBlock next = block.next();
        if (next.isValid()) {
            return static_cast<size_t>(next.position());
        }
        // The document's last line goes on in the queued text.
    } else if (at == length && (length == 0 || doc->lastBlock().length() == 1)) {
        return at;
    }
    return queued_line_start(field, at, length, total);
}

// The cut past the limit on a shown field's document; it is made once the
// first quarter is in the document, so it can be found there.
class DocumentText final : public LimitedDocument {
public:
    DocumentText(MleWidget* mle, HWND field) : mle_(mle), field_(field) {}
    size_t length() override { return static_cast<size_t>(text_length(mle_)); }
    bool marker_intact() override { return ::marker_intact(mle_); }
    size_t marker_start() override { return static_cast<size_t>(mle_->marker.position()); }
    size_t marker_end() override {
        return static_cast<size_t>(mle_->marker.position() + mle_->marker_length);
    }
    size_t line_start_of(size_t at) override {
        return static_cast<size_t>(mle_->document()->findBlock(static_cast<int>(at)).position());
    }
    size_t line_start_from(size_t at, size_t total) override {
        return ::line_start_from(mle_, field_, at, total);
    }
    void put_marker(size_t from, size_t to, const std::string& line) override {
        forget_undo(mle_);
        QTextDocument* doc = mle_->document();
        doc->setUndoRedoEnabled(false);
        QTextCursor cursor(doc);
        cursor.setPosition(static_cast<int>(from));
        cursor.setPosition(static_cast<int>(to), QTextCursor::KeepAnchor);
        int marker_start = cursor.selectionStart();
        cursor.insertText(from_bytes(line));
        doc->setUndoRedoEnabled(true);
        mle_->marker = QTextCursor(doc);
        mle_->marker.setPosition(marker_start);
        mle_->marker_length = cursor.position() - marker_start;
    }

private:
    MleWidget* mle_;
    HWND field_;
};

size_t keep_within_limit(MleWidget* mle, HWND field) {
    DocumentText text(mle, field);
    return keep_within_limit(text, {mle->past_limit, mle->left_out, mle->marker_breaks_line}, field,
                             mle->text_limit, piece_size);
}

// The insertion point moves behind the new text; the view follows it only
// while it is at the end, so a user who has scrolled back keeps reading there.
void insert_at_end(MleWidget* mle, const std::string& piece) {
    if (!piece.empty()) {
        forget_undo(mle);
    }
    QTextDocument* doc = mle->document();
    int kept = mle->verticalScrollBar()->value();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    if (!piece.empty()) {
        doc->setUndoRedoEnabled(false);
        mle->marks.plain_text_going_in = !mle->marks.triggers.empty();
        for (char c : mle->marks.triggers) {
            if (std::memchr(piece.data(), c, piece.size()) != nullptr) {
                mle->marks.plain_text_going_in = false;
            }
        }
        cursor.insertText(from_bytes(piece));
        mle->marks.plain_text_going_in = false;
        doc->setUndoRedoEnabled(true);
    }
    mle->setTextCursor(cursor);
    if (mle->following_end) {
        mle->show_end_later();
    } else {
        mle->verticalScrollBar()->setValue(kept);
    }
}

// Whether the field takes its queued text in now: while it shows, and when
// its queued text alone passes its limit, so the queue never holds more than
// that for a hidden field. A field that is gone answers true, so that its
// text is dropped.
bool takes_text_in(HWND field, size_t queued_bytes) {
    MleWidget* mle = mle_of(find_window(field));
    return !mle || mle->isVisible() || queued_bytes > mle->text_limit;
}

// Takes one piece of the field's queued text in; false when the field is gone.
bool take_piece(HWND field) {
    MleWidget* mle = mle_of(find_window(field));
    if (!mle) {
        return false;
    }
    size_t most = keep_within_limit(mle, field);
    std::string piece;
    if (take_queued_front(field, most, piece)) {
        insert_at_end(mle, piece);
    }
    return true;
}

constexpr FieldSide shown_fields{.takes_text_in = takes_text_in, .take_piece = take_piece};

void take_queued_step() {
    if (take_queued_for(shown_fields, step_time)) {
        QTimer::singleShot(0, qApp, take_queued_step);
    }
}

// The line's block, invalid past the last line.
QTextBlock block_of_line(MleWidget* mle, MPARAM mp) {
    return mle->document()->findBlockByNumber(static_cast<int>(LONGFROMMP(mp)));
}

// MLM_FINDMARKEDLINE.
LONG find_marked_line(MleWidget* mle, LONG from, bool backward, ULONG mask) {
    QTextDocument* doc = mle->document();
    QTextBlock block = from < 0   ? (backward ? doc->lastBlock() : doc->firstBlock())
                       : backward ? doc->findBlockByNumber(from).previous()
                                  : doc->findBlockByNumber(from).next();
    for (; block.isValid(); block = backward ? block.previous() : block.next()) {
        int mark = block.userState();
        if (mark > 0 && (mask == 0 || (mask & (1u << mark)) != 0)) {
            return block.blockNumber();
        }
    }
    return -1;
}

MRESULT line_message(MleWidget* mle, ULONG msg, MPARAM mp1, MPARAM mp2) {
    QTextDocument* doc = mle->document();
    switch (msg) {
        case MLM_LINEFROMCHAR: {
            auto at = static_cast<LONG>(LONGFROMMP(mp1));
            int offset =
                at < 0 ? mle->textCursor().position() : std::min<int>(at, text_length(mle));
            return MRFROMLONG(static_cast<ULONG>(doc->findBlock(offset).blockNumber()));
        }
        case MLM_CHARFROMLINE: {
            QTextBlock block = block_of_line(mle, mp1);
            return MRFROMLONG(block.isValid() ? static_cast<ULONG>(block.position()) : 0xFFFFFFFFu);
        }
        case MLM_QUERYLINELENGTH: {
            QTextBlock block = block_of_line(mle, mp1);
            return MRFROMLONG(block.isValid() ? static_cast<ULONG>(block.length() - 1) : 0);
        }
        case MLM_QUERYLINETEXT: {
            QTextBlock block = block_of_line(mle, mp1);
            std::string text = block.isValid() ? to_bytes(block.text()) : std::string();
            if (auto* request = static_cast<MLEEXPORT*>(PVOIDFROMMP(mp2))) {
                size_t n = request->buffer ? std::min<size_t>(request->count, text.size()) : 0;
                std::memcpy(request->buffer, text.data(), n);
                request->count = static_cast<ULONG>(n);
            }
            return MRFROMLONG(static_cast<ULONG>(text.size()));
        }
        case MLM_SETMARKCOLOR: {
            ULONG mark = LONGFROMMP(mp1);
            if (mark == 0 || mark >= mle_mark_count) {
                return MRFROMLONG(FALSE);
            }
            mle->watch_lines();
            mle->marks.colours[mark] = static_cast<LONG>(LONGFROMMP(mp2));
            mle->mark_all();
            return MRFROMLONG(TRUE);
        }
        case MLM_QUERYLINEMARK: {
            QTextBlock block = block_of_line(mle, mp1);
            return MRFROMLONG(block.isValid() && block.userState() > 0
                                  ? static_cast<ULONG>(block.userState())
                                  : 0);
        }
        default:
            return MRFROMLONG(
                static_cast<ULONG>(find_marked_line(mle, static_cast<LONG>(LONGFROMMP(mp1)),
                                                    SHORT1FROMMP(mp2) != 0, SHORT2FROMMP(mp2))));
    }
}

// MLM_SEARCH.
BOOL search(MleWidget* mle, ULONG flags, MLE_SEARCHDATA* request) {
    if (!request || !request->pchFind || !*request->pchFind) {
        return FALSE;
    }
    QTextDocument::FindFlags options;
    options.setFlag(QTextDocument::FindCaseSensitively, flags & MLFSEARCH_CASESENSITIVE);
    options.setFlag(QTextDocument::FindWholeWords, flags & MLFSEARCH_WHOLEWORD);
    options.setFlag(QTextDocument::FindBackward, flags & MLFSEARCH_BACKWARD);
    QTextCursor selection = mle->textCursor();
    int from = request->iptStart >= 0              ? static_cast<int>(request->iptStart)
               : (flags & MLFSEARCH_BACKWARD) != 0 ? selection.selectionStart()
                                                   : selection.selectionEnd();
    QTextCursor found = mle->document()->find(from_bytes(request->pchFind),
                                              std::min(from, text_length(mle)), options);
    if (found.isNull()) {
        return FALSE;
    }
    request->iptFound = found.selectionStart();
    request->cchFound = static_cast<ULONG>(found.selectionEnd() - found.selectionStart());
    if (flags & MLFSEARCH_SELECTMATCH) {
        mle->setTextCursor(found);
    }
    return TRUE;
}

}  // namespace

BOOL set_line_classifier(HWND hwnd, MleLineClassifier classify, const char* triggers) {
    MleWidget* mle = mle_of(find_window(hwnd));
    if (!mle) {
        return FALSE;
    }
    take_queued_text_of(shown_fields, hwnd);
    mle->watch_lines();
    mle->marks.classify = classify;
    mle->marks.triggers = triggers ? triggers : "";
    mle->mark_all();
    return TRUE;
}

void take_all_queued_text() {
    while (take_queued_piece(shown_fields, every_field)) {
    }
}

QWidget* create_mle_widget(Window* w, QWidget* parent) {
    auto* mle = new MleWidget(w->hwnd, parent);
    mle->setLineWrapMode((w->style & MLS_WORDWRAP) ? QPlainTextEdit::WidgetWidth
                                                   : QPlainTextEdit::NoWrap);
    mle->setVerticalScrollBarPolicy((w->style & MLS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                             : Qt::ScrollBarAlwaysOff);
    mle->setHorizontalScrollBarPolicy((w->style & MLS_HSCROLL) ? Qt::ScrollBarAsNeeded
                                                               : Qt::ScrollBarAlwaysOff);
    if (!(w->style & MLS_BORDER)) {
        mle->setFrameShape(QFrame::NoFrame);
    }
    set_read_only(mle, (w->style & MLS_READONLY) != 0);
    mle->setUndoRedoEnabled(true);
    // Build output lines up in columns (a compiler's marker under its column).
    mle->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (!w->text.empty()) {
        mle->setPlainText(from_bytes(w->text));
    }
    watch_pointer(mle->viewport(), SPTR_TEXT);
    set_queued_text_step(take_queued_step);
    open_text_field(w->hwnd);
    return mle;
}

void set_mle_text(Window* w, const std::string& text) {
    if (MleWidget* mle = mle_of(w)) {
        take_queued_text_of(shown_fields, w->hwnd);
        begin_change(mle, w->hwnd);
        mle->setPlainText(from_bytes(text));
        mle->removed_for_undo = 0;  // a fresh document
    }
}

std::string mle_text(Window* w) {
    MleWidget* mle = mle_of(w);
    if (!mle) {
        return std::string();
    }
    take_queued_text_of(shown_fields, w->hwnd);
    return to_bytes(mle->toPlainText());
}

MRESULT mle_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    MleWidget* mle = mle_of(find_window(hwnd));
    if (!mle) {
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    if (!leaves_text_alone(msg)) {
        take_queued_text_of(shown_fields, hwnd);
    }
    switch (msg) {
        case MLM_QUERYTEXTLENGTH:
            return MRFROMLONG(static_cast<ULONG>(text_length(mle)));
        case MLM_SETSEL: {
            int before = mle->verticalScrollBar()->value();
            QTextCursor cursor = mle->textCursor();
            cursor.setPosition(clamp_offset(mle, mp1));
            cursor.setPosition(clamp_offset(mle, mp2), QTextCursor::KeepAnchor);
            mle->setTextCursor(cursor);
            mle->note_view_moved(before);
            return MRFROMLONG(TRUE);
        }
        case MLM_QUERYSEL: {
            QTextCursor cursor = mle->textCursor();
            return selection_answer(LONGFROMMP(mp1), static_cast<size_t>(cursor.anchor()),
                                    static_cast<size_t>(cursor.position()));
        }
        case MLM_INSERT: {
            const char* text = static_cast<const char*>(PVOIDFROMMP(mp1));
            if (!text) {
                return MRFROMLONG(0);
            }
            begin_change(mle, hwnd);
            QTextCursor cursor = mle->textCursor();
            cursor.insertText(from_bytes(text));
            mle->setTextCursor(cursor);
            if (cursor.atEnd()) {
                mle->following_end = true;
                mle->show_end_later();
            } else {
                mle->ensureCursorVisible();
            }
            return MRFROMLONG(static_cast<ULONG>(std::strlen(text)));
        }
        case MLM_CLEAR: {
            begin_change(mle, hwnd);
            QTextCursor cursor = mle->textCursor();
            ULONG removed = static_cast<ULONG>(cursor.selectionEnd() - cursor.selectionStart());
            cursor.removeSelectedText();
            mle->setTextCursor(cursor);
            return MRFROMLONG(removed);
        }
        case MLM_CUT:
            begin_change(mle, hwnd);
            mle->cut();
            return MRFROMLONG(TRUE);
        case MLM_COPY:
            mle->copy();
            return MRFROMLONG(TRUE);
        case MLM_PASTE:
            begin_change(mle, hwnd);
            mle->paste();
            return MRFROMLONG(TRUE);
        case MLM_UNDO:
            if (!mle->document()->isUndoAvailable()) {
                return MRFROMLONG(FALSE);
            }
            mle->undo();
            return MRFROMLONG(TRUE);
        case MLM_QUERYUNDO:
            return MRFROM2SHORT(mle->document()->isUndoAvailable() ? 1 : 0, 0);
        case MLM_RESETUNDO:
            forget_undo(mle);
            return MRFROMLONG(TRUE);
        case MLM_SETCHANGED: {
            bool previous = mle->document()->isModified();
            mle->document()->setModified(LONGFROMMP(mp1) != 0);
            return MRFROMLONG(previous ? TRUE : FALSE);
        }
        case MLM_QUERYCHANGED:
            return MRFROMLONG(mle->document()->isModified() ? TRUE : FALSE);
        case MLM_SETREADONLY: {
            bool previous = mle->isReadOnly();
            set_read_only(mle, LONGFROMMP(mp1) != 0);
            return MRFROMLONG(previous ? TRUE : FALSE);
        }
        case MLM_QUERYREADONLY:
            return MRFROMLONG(mle->isReadOnly() ? TRUE : FALSE);
        case MLM_DISABLEREFRESH:
            if (mle->refresh_disabled++ == 0) {
                mle->setUpdatesEnabled(false);
            }
            return MRFROMLONG(TRUE);
        case MLM_ENABLEREFRESH:
            if (mle->refresh_disabled > 0 && --mle->refresh_disabled == 0) {
                mle->setUpdatesEnabled(true);
            }
            return MRFROMLONG(TRUE);
        case MLM_SETTEXTLIMIT: {
            size_t previous = mle->text_limit;
            mle->text_limit = LONGFROMMP(mp1) != 0 ? LONGFROMMP(mp1) : default_text_limit;
            return MRFROMLONG(static_cast<ULONG>(previous));
        }
        case MLM_QUERYFORMATTEXTLENGTH:
            return MRFROMLONG(static_cast<ULONG>(to_bytes(mle->toPlainText()).size()));
        case MLM_EXPORT: {
            auto* request = static_cast<MLEEXPORT*>(PVOIDFROMMP(mp1));
            if (!request || !request->buffer) {
                return MRFROMLONG(0);
            }
            std::string text = to_bytes(mle->toPlainText());
            size_t offset = std::min<size_t>(request->offset, text.size());
            size_t n = std::min<size_t>(request->count, text.size() - offset);
            std::memcpy(request->buffer, text.data() + offset, n);
            request->count = static_cast<ULONG>(n);
            return MRFROMLONG(static_cast<ULONG>(n));
        }
        case MLM_QUERYSELTEXT: {
            QString selected = mle->textCursor().selectedText();
            selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
            std::string text = to_bytes(selected);
            auto* buffer = static_cast<char*>(PVOIDFROMMP(mp1));
            ULONG size = LONGFROMMP(mp2);
            copy_bounded(buffer, size, text);
            return MRFROMLONG(static_cast<ULONG>(text.size()));
        }
        case MLM_LINEFROMCHAR:
        case MLM_CHARFROMLINE:
        case MLM_QUERYLINELENGTH:
        case MLM_QUERYLINETEXT:
        case MLM_SETMARKCOLOR:
        case MLM_QUERYLINEMARK:
        case MLM_FINDMARKEDLINE:
            return line_message(mle, msg, mp1, mp2);
        case MLM_SEARCH: {
            int before = mle->verticalScrollBar()->value();
            BOOL found =
                search(mle, LONGFROMMP(mp1), static_cast<MLE_SEARCHDATA*>(PVOIDFROMMP(mp2)));
            mle->note_view_moved(before);
            return MRFROMLONG(found);
        }
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

bool text_queued() {
    if (!on_gui_thread()) {
        return call_on_gui([] { return text_queued(); });
    }
    for (const auto& [hwnd, takes] : fields_with_text(shown_fields, 0)) {
        if (takes) {
            return true;
        }
    }
    std::lock_guard<std::mutex> lock(queue_mutex);
    return text_queues().queued_actions > 0;
}
