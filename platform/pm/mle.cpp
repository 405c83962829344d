// The multi-line entry field on QPlainTextEdit. Text is bytes: each byte is
// one Latin-1 character, so every byte comes back as it went in, and a line
// break (LF, CR LF or a lone CR) is stored as one "\n". Appends go through a
// text cursor at the end, which stays cheap however long the text grows. Undo
// keeps one change: the last one.
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <cstring>

#include "platform/pm/bridge.h"

namespace {

class MleWidget : public QPlainTextEdit {
public:
    MleWidget(HWND hwnd, QWidget* parent) : QPlainTextEdit(parent), hwnd_(hwnd) {}

    int refresh_disabled = 0;
    bool scroll_pending = false;

    // Scrolling to the insertion point waits until the current burst of
    // appends is over, so a long build output is laid out once, not per line.
    void scroll_later() {
        if (scroll_pending) {
            return;
        }
        scroll_pending = true;
        QTimer::singleShot(0, this, [this] {
            scroll_pending = false;
            ensureCursorVisible();
        });
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        QPlainTextEdit::keyPressEvent(event);
        if (!event->isAccepted() || event->key() == Qt::Key_Escape) {
            forward(event, false);
        }
    }
    void keyReleaseEvent(QKeyEvent* event) override { forward(event, true); }

private:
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

// A change from code is the one change that MLM_UNDO takes back.
void begin_change(MleWidget* mle) {
    mle->document()->clearUndoRedoStacks();
}

}  // namespace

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
    mle->setReadOnly(w->style & MLS_READONLY);
    mle->setUndoRedoEnabled(true);
    if (!w->text.empty()) {
        mle->setPlainText(from_bytes(w->text));
    }
    watch_pointer(mle->viewport(), SPTR_TEXT);
    return mle;
}

void set_mle_text(Window* w, const std::string& text) {
    if (MleWidget* mle = mle_of(w)) {
        begin_change(mle);
        mle->setPlainText(from_bytes(text));
    }
}

std::string mle_text(Window* w) {
    MleWidget* mle = mle_of(w);
    return mle ? to_bytes(mle->toPlainText()) : std::string();
}

MRESULT mle_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    MleWidget* mle = mle_of(find_window(hwnd));
    if (!mle) {
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    switch (msg) {
        case MLM_QUERYTEXTLENGTH:
            return MRFROMLONG(static_cast<ULONG>(text_length(mle)));
        case MLM_SETSEL: {
            QTextCursor cursor = mle->textCursor();
            cursor.setPosition(clamp_offset(mle, mp1));
            cursor.setPosition(clamp_offset(mle, mp2), QTextCursor::KeepAnchor);
            mle->setTextCursor(cursor);
            return MRFROMLONG(TRUE);
        }
        case MLM_QUERYSEL: {
            QTextCursor cursor = mle->textCursor();
            auto low = static_cast<ULONG>(cursor.selectionStart());
            auto high = static_cast<ULONG>(cursor.selectionEnd());
            switch (LONGFROMMP(mp1)) {
                case MLFQS_MINSEL:
                    return MRFROMLONG(low);
                case MLFQS_MAXSEL:
                    return MRFROMLONG(high);
                case MLFQS_ANCHORSEL:
                    return MRFROMLONG(static_cast<ULONG>(cursor.anchor()));
                case MLFQS_CURSORSEL:
                    return MRFROMLONG(static_cast<ULONG>(cursor.position()));
                default:
                    return MRFROM2SHORT(static_cast<USHORT>(low), static_cast<USHORT>(high));
            }
        }
        case MLM_INSERT: {
            const char* text = static_cast<const char*>(PVOIDFROMMP(mp1));
            if (!text) {
                return MRFROMLONG(0);
            }
            begin_change(mle);
            QTextCursor cursor = mle->textCursor();
            cursor.insertText(from_bytes(text));
            mle->setTextCursor(cursor);
            mle->scroll_later();
            return MRFROMLONG(static_cast<ULONG>(std::strlen(text)));
        }
        case MLM_CLEAR: {
            begin_change(mle);
            QTextCursor cursor = mle->textCursor();
            ULONG removed = static_cast<ULONG>(cursor.selectionEnd() - cursor.selectionStart());
            cursor.removeSelectedText();
            mle->setTextCursor(cursor);
            return MRFROMLONG(removed);
        }
        case MLM_CUT:
            begin_change(mle);
            mle->cut();
            return MRFROMLONG(TRUE);
        case MLM_COPY:
            mle->copy();
            return MRFROMLONG(TRUE);
        case MLM_PASTE:
            begin_change(mle);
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
            mle->document()->clearUndoRedoStacks();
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
            mle->setReadOnly(LONGFROMMP(mp1) != 0);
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
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}
