// The window table: every window's record, found by handle from any thread;
// the relations between windows and their words.
#include "platform/pm/window_table.h"

#include "platform/pm/window_record.h"

#include "platform/pm/event_loop.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace {

// Never destroyed: the profile watcher's thread may still ask for the frames
// while the process exits.
std::recursive_mutex& table_lock = *new std::recursive_mutex;
// Keyed by handle, and handles only count up, so walking the map visits windows in creation order.
// The unique_ptr keeps a record at one address while other windows come and go, which lets callers
// hold a plain Window pointer until that window is erased.
std::map<HWND, std::unique_ptr<Window>>& windows = *new std::map<HWND, std::unique_ptr<Window>>;
// Counts up and takes no handle back when a window is destroyed, so an old handle finds nothing
// instead of a newer window.
HWND next_handle = 0x100;
// Starts with null members, so each use here tests the member it needs and falls back to the
// record when it is null.
Presentation shown_by;

struct WindowClass {
    PFNWP proc;
    ULONG style;
};
std::map<std::string, WindowClass> classes;

struct BuiltinClass {
    PCSZ name;
    WindowKind kind;
};
constexpr BuiltinClass builtin_classes[] = {
    {WC_MLE, WindowKind::mle},           {WC_ENTRYFIELD, WindowKind::entry},
    {WC_BUTTON, WindowKind::button},     {WC_LISTBOX, WindowKind::listbox},
    {WC_COMBOBOX, WindowKind::combobox}, {WC_STATIC, WindowKind::static_text},
    {WC_PICTURE, WindowKind::picture},   {WC_TIMELINE, WindowKind::timeline},
};

}  // namespace

// Copies the table of functions. A window takes its procedure and widget at creation, so this has
// to run before the first window is created; earlier ones stay bare records.
void set_presentation(const Presentation& given) {
    shown_by = given;
}

const Presentation& presentation() {
    return shown_by;
}

// Without the layer that shows windows no field marks its lines: nothing
// shows the marks.
BOOL set_mle_line_classifier(HWND hwnd, MleLineClassifier classify, const char* triggers) {
    if (!shown_by.set_line_classifier) {
        return record_line_classifier(hwnd);
    }
    return shown_by.set_line_classifier(hwnd, classify, triggers);
}

// Recursive, so a thread that holds it can still call find_window and the other functions here
// that take it again.
std::recursive_mutex& window_table_lock() {
    return table_lock;
}

// The lock covers the lookup only. The record returned lives until WinDestroyWindow erases it,
// which happens on the window thread alone, so other threads should not keep the pointer.
Window* find_window(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> guard(table_lock);
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : it->second.get();
}

bool window_thread(HWND hwnd, std::thread::id& thread) {
    std::lock_guard<std::recursive_mutex> guard(table_lock);
    auto it = windows.find(hwnd);
    if (it == windows.end()) {
        return false;
    }
    // Copied out under the lock, so a caller on another thread never touches the record itself.
    thread = it->second->thread;
    return true;
}

Window* new_window(WindowKind kind, HWND parent, HWND owner, ULONG id, ULONG style) {
    std::lock_guard<std::recursive_mutex> guard(table_lock);
    auto w = std::make_unique<Window>();
    w->hwnd = next_handle++;
    w->kind = kind;
    w->parent = parent;
    w->owner = owner;
    w->id = id;
    w->style = style;
    w->thread = std::this_thread::get_id();
    Window* raw = w.get();
    windows[raw->hwnd] = std::move(w);
    return raw;
}

// Works from the outside in: the window hears WM_DESTROY while its record, children and dialogs
// still exist, then children and owned dialogs go through this same function, and its own record
// and widget go last.
BOOL WinDestroyWindow(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w || !on_gui_thread()) {
        return FALSE;
    }
    WinSendMsg(hwnd, WM_DESTROY, nullptr, nullptr);
    for (Window* child : children_of(hwnd)) {
        WinDestroyWindow(child->hwnd);
    }
    // Dialogs this window owns go with it; Qt would delete their widgets anyway.
    for (Window* owned : owned_dialogs(hwnd)) {
        WinDestroyWindow(owned->hwnd);
    }
    // Kept in a local because the erase below frees the record that w points at.
    QWidget* widget = w->widget;
    {
        // Forgetting the widget and erasing the record happen under one hold of the lock, so no
        // other thread can find the record in between.
        std::lock_guard<std::recursive_mutex> guard(table_lock);
        if (widget && shown_by.forget_widget) {
            shown_by.forget_widget(widget);
        }
        windows.erase(hwnd);
    }
    // Children's widgets went with their own windows above.
    if (widget && shown_by.delete_widget) {
        // Runs after the lock is released and the record is gone, so a lookup of this handle made
        // during the deletion answers null.
        shown_by.delete_widget(widget);
    }
    return TRUE;
}

BOOL WinIsWindow(HAB /*hab*/, HWND hwnd) {
    return find_window(hwnd) ? TRUE : FALSE;
}

// The result is a snapshot, so WinDestroyWindow can erase windows while it walks the list. An
// unknown parent gives an empty list.
std::vector<Window*> children_of(HWND parent) {
    std::lock_guard<std::recursive_mutex> guard(table_lock);
    std::vector<Window*> result;
    for (auto& [hwnd, w] : windows) {
        if (w->parent == parent) {
            result.push_back(w.get());
        }
    }
    return result;
}

std::vector<Window*> owned_dialogs(HWND owner) {
    std::lock_guard<std::recursive_mutex> guard(table_lock);
    std::vector<Window*> result;
    for (auto& [hwnd, w] : windows) {
        // A dialog whose parent is also its owner is left out: children_of already lists it, and
        // WinDestroyWindow would otherwise count it in both loops.
        if (w->is_dialog && w->owner == owner && w->parent != owner) {
            result.push_back(w.get());
        }
    }
    return result;
}

// Gives handles, not records, because the profile notice runs through this list without the lock;
// a frame destroyed meanwhile is then merely a handle that no longer resolves.
std::vector<HWND> frame_windows() {
    std::lock_guard<std::recursive_mutex> guard(table_lock);
    std::vector<HWND> result;
    for (auto& [hwnd, w] : windows) {
        if (w->kind == WindowKind::frame) {
            result.push_back(hwnd);
        }
    }
    return result;
}

// A frame answers itself. The walk ends with null once a parent is not in the table, as for a
// window without a frame above it.
Window* frame_of(Window* w) {
    while (w && w->kind != WindowKind::frame) {
        w = find_window(w->parent);
    }
    return w;
}

// ---- Relations and words ---------------------------------------------------

HWND WinWindowFromID(HWND hwndParent, ULONG id) {
    // Direct children only; when ids repeat, the child created first wins.
    for (Window* child : children_of(hwndParent)) {
        if (child->id == id) {
            return child->hwnd;
        }
    }
    return 0;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
    Window* w = find_window(hwnd);
    if (!w) {
        return 0;
    }
    switch (cmd) {
        case QW_PARENT:
            return w->parent;
        case QW_OWNER:
            return w->owner;
        default: {
            // Siblings stand in creation order and include w itself. With 0x101, 0x102 and 0x103
            // under one parent, QW_NEXT of 0x102 is 0x103 and QW_PREV is 0x101; past either end
            // the answer is 0.
            std::vector<Window*> siblings = children_of(w->parent);
            auto it = std::find(siblings.begin(), siblings.end(), w);
            if (cmd == QW_NEXT && it != siblings.end() && it + 1 != siblings.end()) {
                return (*(it + 1))->hwnd;
            }
            if (cmd == QW_PREV && it != siblings.begin() && it != siblings.end()) {
                return (*(it - 1))->hwnd;
            }
            if (cmd == QW_TOP && !siblings.empty()) {
                return siblings.back()->hwnd;
            }
            if (cmd == QW_BOTTOM && !siblings.empty()) {
                return siblings.front()->hwnd;
            }
            return 0;
        }
    }
}

USHORT WinQueryWindowUShort(HWND hwnd, LONG index) {
    Window* w = find_window(hwnd);
    // Only the low 16 bits of the id survive: 0x12345 is answered as 0x2345.
    return w && index == QWS_ID ? static_cast<USHORT>(w->id) : 0;
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
    Window* w = find_window(hwnd);
    if (!w) {
        return 0;
    }
    // An index other than these two answers 0, the same as a missing window or an unset user word.
    return index == QWL_STYLE ? w->style : index == QWL_USER ? w->user_word : 0;
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG value) {
    Window* w = find_window(hwnd);
    // Only the user word can be set; the style is read-only through this call.
    if (!w || index != QWL_USER) {
        return FALSE;
    }
    w->user_word = value;
    return TRUE;
}

// ---- Classes, creation ------------------------------------------------------

BOOL WinRegisterClass(HAB /*hab*/, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                      ULONG /*cbWindowData*/) {
    if (!pszClassName || !*pszClassName) {
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> guard(table_lock);
    // Registering a name again replaces its entry. Windows already created keep the procedure they
    // copied.
    classes[pszClassName] = WindowClass{pfnWndProc, flStyle};
    return TRUE;
}

void notify_size(Window* w) {
    if (w->cx == w->notified_cx && w->cy == w->notified_cy) {
        return;
    }
    // The notified size stays at -1 here, so the first real size is still told later. Once a size
    // was told, shrinking to nothing does send WM_SIZE.
    if (w->notified_cx < 0 && w->cx <= 0 && w->cy <= 0) {
        return;  // a window that never had a size has nothing to tell yet
    }
    // The message carries unsigned 16-bit halves, in which -1 would read as 65535, so negatives
    // become 0. A new 200 by 100 window is told old size 0, 0 and new size 200, 100.
    LONG old_cx = std::max<LONG>(w->notified_cx, 0), old_cy = std::max<LONG>(w->notified_cy, 0);
    // Recorded before sending, so a handler that leads back here with the size unchanged returns
    // at once instead of sending again.
    w->notified_cx = w->cx;
    w->notified_cy = w->cy;
    WinSendMsg(w->hwnd, WM_SIZE,
               MPFROM2SHORT(static_cast<USHORT>(old_cx), static_cast<USHORT>(old_cy)),
               MPFROM2SHORT(static_cast<USHORT>(std::max<LONG>(w->cx, 0)),
                            static_cast<USHORT>(std::max<LONG>(w->cy, 0))));
}

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND /*hwndInsertBehind*/, ULONG id,
                     PVOID pCtlData, PVOID /*pPresParams*/) {
    if (!on_gui_thread() || !pszClass) {
        return 0;
    }
    WindowKind kind = WindowKind::user;
    PFNWP proc = nullptr;
    bool builtin = false;
    // Built-in names are looked up first, so a class registered under one of them is not used by
    // creation.
    for (const BuiltinClass& c : builtin_classes) {
        if (std::strcmp(c.name, pszClass) == 0) {
            kind = c.kind;
            builtin = true;
        }
    }
    if (!builtin) {
        std::lock_guard<std::recursive_mutex> guard(table_lock);
        auto it = classes.find(pszClass);
        if (it == classes.end()) {
            return 0;
        }
        proc = it->second.proc;
    }
    // Checked before the record is made, so a refusal leaves nothing to undo.
    if (hwndParent != HWND_DESKTOP && hwndParent != HWND_OBJECT && !find_window(hwndParent)) {
        return 0;
    }
    Window* w = new_window(kind, hwndParent, hwndOwner, id, flStyle);
    w->class_name = pszClass;
    w->text = pszName ? pszName : "";
    // A control that nothing shows is a record, which starts from its text.
    if (!builtin) {
        w->proc = proc;
    } else if (shown_by.builtin_proc) {
        w->proc = shown_by.builtin_proc(kind);
    } else {
        w->proc = record_control(w);
    }
    // The geometry is in the record before the widget is made and WM_CREATE is sent, so both can
    // read it.
    w->x = x;
    w->y = y;
    w->cx = cx;
    w->cy = cy;
    if (shown_by.create_widget) {
        shown_by.create_widget(w, builtin);
    }
    // A non-null answer to WM_CREATE refuses the window, which is then destroyed in full,
    // WM_DESTROY included. Built-in controls are not sent WM_CREATE.
    if (!builtin && WinSendMsg(w->hwnd, WM_CREATE, pCtlData, nullptr) != nullptr) {
        WinDestroyWindow(w->hwnd);
        return 0;
    }
    if (Window* alive = find_window(w->hwnd)) {
        alive->enabled = !(flStyle & WS_DISABLED);
        alive->visible = (flStyle & WS_VISIBLE) != 0;
        if ((flStyle & WS_DISABLED) && shown_by.set_enabled) {
            shown_by.set_enabled(alive, false);
        }
        if ((flStyle & WS_VISIBLE) && shown_by.show) {
            shown_by.show(alive);
        }
        // Comes last, so this WM_SIZE follows WM_CREATE; a size already told during creation is
        // not repeated.
        notify_size(alive);
        return alive->hwnd;
    }
    return 0;
}

// ---- Texts -----------------------------------------------------------------

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
    Window* w = find_window(hwnd);
    if (!w) {
        return FALSE;
    }
    std::string text = pszText ? pszText : "";
    if (!on_gui_thread()) {
        BOOL ok = FALSE;
        // The call borrows text and ok from this frame, so it relies on having run before
        // run_on_window_thread returns. It looks the handle up again, since the window may have
        // been destroyed in the meantime.
        run_on_window_thread([&] { ok = WinSetWindowText(hwnd, text.c_str()); });
        return ok;
    }
    w->text = text;
    if (shown_by.show_text) {
        shown_by.show_text(w, text);
    }
    return TRUE;
}

namespace {

BOOL set_font(HWND hwnd, const std::string& font) {
    Window* w = find_window(hwnd);
    if (!w) {
        return FALSE;
    }
    if (!on_gui_thread()) {
        BOOL ok = FALSE;
        run_on_window_thread([&] { ok = set_font(hwnd, font); });
        return ok;
    }
    // Only a window that shows has a font to change.
    if (shown_by.show_font) {
        shown_by.show_font(w, font);
    }
    return TRUE;
}

}  // namespace

BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam) {
    if (id != PP_FONTNAMESIZE || pbParam == nullptr) {
        return FALSE;
    }
    const char* text = static_cast<const char*>(pbParam);
    return set_font(hwnd, std::string(text, strnlen(text, cbParam)));
}

BOOL WinRemovePresParam(HWND hwnd, ULONG id) {
    return id == PP_FONTNAMESIZE ? set_font(hwnd, std::string()) : FALSE;
}

namespace {
std::string window_text(Window* w) {
    // These kinds keep their text in the record, even when a widget shows it.
    if (w->kind == WindowKind::frame || w->kind == WindowKind::user || w->is_dialog ||
        w->kind == WindowKind::menu || w->kind == WindowKind::help) {
        return w->text;
    }
    // A control keeps its text in the widget that shows it, when there is one.
    return shown_by.control_text ? shown_by.control_text(w) : w->text;
}
}  // namespace

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCHAR pchBuffer) {
    // The switch comes before the lookup, so the record and its widget are read on the window
    // thread only.
    if (!on_gui_thread()) {
        return call_on_window_thread(
            [&] { return WinQueryWindowText(hwnd, cchBufferMax, pchBuffer); });
    }
    Window* w = find_window(hwnd);
    if (!w || cchBufferMax <= 0 || !pchBuffer) {
        return 0;
    }
    std::string text = window_text(w);
    // One place is kept for the terminator: "Hello!" into a buffer of 5 copies "Hell" and returns
    // 4. A buffer of 1 receives just the terminator and returns 0.
    size_t n = std::min<size_t>(text.size(), static_cast<size_t>(cchBufferMax - 1));
    std::memcpy(pchBuffer, text.data(), n);
    pchBuffer[n] = '\0';
    return static_cast<LONG>(n);
}

// Counts bytes without the terminator, so a buffer for the whole text needs one more.
LONG WinQueryWindowTextLength(HWND hwnd) {
    if (!on_gui_thread()) {
        return call_on_window_thread([&] { return WinQueryWindowTextLength(hwnd); });
    }
    Window* w = find_window(hwnd);
    return w ? static_cast<LONG>(window_text(w).size()) : 0;
}
