// Inside the window layer: the window records and their table
// (window_table.cpp), which stand without Qt, and the tables of functions the
// Qt side fills, each set where what it serves is kept. A record points at
// the widgets that show it (null while no window can be shown); only the Qt
// side of the layer looks through those pointers. Not for use outside
// platform/pm.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pm/controls.h"
#include "platform/pm/dialog.h"

class QAction;
class QMenu;
class QMenuBar;
class QPainter;
class QRect;
class QWidget;

enum class WindowKind {
    user,
    frame,
    menu,
    mle,
    entry,
    button,
    listbox,
    combobox,
    static_text,
    picture,
    timeline,
    help
};

struct MenuEntry {
    MENUITEM item;
    std::string text;  // as given: "~" mnemonic, "\t" shortcut text
    QAction* action = nullptr;
};

struct Window {
    HWND hwnd = 0;
    HWND parent = 0;  // HWND_DESKTOP for top-level windows
    HWND owner = 0;
    ULONG id = 0;
    ULONG style = 0;
    ULONG user_word = 0;
    HMODULE module = 0;  // dialogs: where their resources come from
    WindowKind kind = WindowKind::user;
    std::string class_name;
    PFNWP proc = nullptr;
    QWidget* widget = nullptr;
    std::thread::id thread;
    // Placement in the system's coordinates: relative to the parent's
    // bottom-left corner (the screen's for top-level windows).
    LONG x = 0, y = 0, cx = 0, cy = 0;
    LONG notified_cx = -1, notified_cy = -1;  // the size last told by WM_SIZE
    // A top-level window that the window manager places, as the shell would,
    // until code moves it (SWP_MOVE): a second copy of the program then does
    // not open exactly on top of the first.
    bool placed_by_shell = false;
    // What the window is when nothing shows it: shown (WS_VISIBLE, WinShowWindow,
    // SWP_SHOW), enabled, minimized.
    bool visible = false;
    bool enabled = true;
    bool minimized = false;
    std::string text;                    // windows whose widget keeps no text
    QPainter* painter = nullptr;         // set while the widget paints
    const QRect* last_update = nullptr;  // the part being painted, meanwhile

    // Frames.
    std::vector<ACCEL> accelerators;
    // Menus: the items, and the Qt menu bar or pull-down that shows them.
    std::vector<MenuEntry> items;
    QMenuBar* menubar = nullptr;
    QMenu* menu = nullptr;
    USHORT submenu_of = 0;  // the id of the item whose pull-down this is
    // Dialogs.
    bool is_dialog = false;
    bool dismissed = false;
    ULONG result = 0;
    // Entry fields: whether the user changed the text since EM_QUERYCHANGED.
    bool changed = false;
    // Buttons: which radio buttons form one group (the id of its first).
    HWND group = 0;
};

// What the layer that shows windows does for their records; without it a
// window is its record alone and nothing shows.
struct Presentation {
    // A new window's widget, of its kind (builtin: a control class), and the
    // procedure of a built-in control class; enabling and showing a widget;
    // a window's widget forgotten (with the table's lock held) and deleted
    // once the window is out of the table.
    void (*create_widget)(Window* w, bool builtin) = nullptr;
    PFNWP (*builtin_proc)(WindowKind kind) = nullptr;
    void (*set_enabled)(Window* w, bool enabled) = nullptr;
    void (*show)(Window* w) = nullptr;
    void (*forget_widget)(QWidget* widget) = nullptr;
    void (*delete_widget)(QWidget* widget) = nullptr;
    // A window's text as its widget shows it (a title, a control's text), and
    // a control's text read back from its widget.
    void (*show_text)(Window* w, const std::string& text) = nullptr;
    std::string (*control_text)(Window* w) = nullptr;
    // A menu's items shown again after they changed, and an item's attributes.
    void (*rebuild_menu)(Window* menu) = nullptr;
    void (*apply_menu_attributes)(MenuEntry& entry) = nullptr;
    // A new frame's widget (fl: its FCF_* flags), placed where the record
    // says; the widgets of a frame's menu bar and of a pull-down; and the
    // frame's menu bar and client laid out in it.
    void (*create_frame)(Window* frame, ULONG fl, const struct ImageTemplate* icon) = nullptr;
    void (*create_menu_bar)(Window* menu, Window* frame) = nullptr;
    void (*create_pulldown)(Window* pulldown, Window* frame) = nullptr;
    void (*layout_frame)(Window* frame) = nullptr;
    // The classifier of a multi-line entry field's lines, and the marks it
    // gives them (set_mle_line_classifier).
    BOOL(*set_line_classifier)
    (HWND hwnd, MleLineClassifier classify, const char* triggers) = nullptr;
    // A window's text drawn in the font of its PP_FONTNAMESIZE (empty: the
    // font its class gives it).
    void (*show_font)(Window* w, const std::string& font) = nullptr;
};
void set_presentation(const Presentation& shown_by);
// Without it the built-in controls are records: the procedure of a new
// control's record (multi-line entry fields, mle_records.cpp; null for the
// other controls), and a field's line classifier set there (false: no field).
PFNWP record_control(Window* w);
BOOL record_line_classifier(HWND hwnd);
const Presentation& presentation();

// The window calls that the layer showing windows answers from its widgets
// (visibility, enabling, focus, positions, painting) and the screen's size;
// without it they are answered from the records (placement.cpp). WinSetWindowPos
// records the new place and size before set_pos is called.
struct Placement {
    BOOL (*show_window)(HWND hwnd, BOOL show) = nullptr;
    BOOL (*is_visible)(HWND hwnd) = nullptr;
    BOOL (*enable_window)(HWND hwnd, BOOL enable) = nullptr;
    BOOL (*is_enabled)(HWND hwnd) = nullptr;
    BOOL (*set_focus)(HWND desktop, HWND focus) = nullptr;
    HWND (*query_focus)(HWND desktop) = nullptr;
    BOOL (*query_rect)(HWND hwnd, PRECTL rect) = nullptr;
    BOOL (*set_pos)(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) = nullptr;
    BOOL (*query_pos)(HWND hwnd, SWP* pos) = nullptr;
    BOOL (*map_points)(HWND from, HWND to, POINTL* points, LONG count) = nullptr;
    BOOL (*invalidate)(HWND hwnd, const RECTL* rect, BOOL children) = nullptr;
    BOOL (*update)(HWND hwnd) = nullptr;
    void (*screen_size)(LONG& cx, LONG& cy) = nullptr;
};
void set_placement(const Placement& placed_by);

// The desktop's services that the layer showing windows gives: a message
// box shown (it also answers boxes for tests), the pointer shown, an alarm
// sounded, and the clipboard's formats. Without it a box writes
// "caption: text" to the standard error kept by set_boxes_to_stderr (when it
// was asked for) and answers its default button, the pointer is only
// remembered, an alarm is silent (and recorded for tests either way) and the
// clipboard is empty (desktop.cpp).
struct Desktop {
    ULONG(*message_box)
    (HWND owner, const std::string& caption, const std::string& text, ULONG style) = nullptr;
    void (*show_pointer)(HPOINTER pointer) = nullptr;
    void (*alarm)(ULONG type) = nullptr;  // sounded
    ULONG (*clipboard_formats)(ULONG fmt) = nullptr;
    // A pointer loaded from an icon resource (WinLoadPointer) is made to show
    // under its handle.
    void (*load_pointer)(HPOINTER pointer, const struct ImageTemplate& icon) = nullptr;
};
void set_desktop(const Desktop& given);
// A presentation space: the window it draws in, the painter of the widget's
// paint event (null: queries only, or nothing shows), and the current
// position and colour.
struct PaintSpace {
    HWND hwnd = 0;
    QPainter* painter = nullptr;
    POINTL position = {0, 0};
    LONG color = CLR_DEFAULT;
};
// What the layer that shows windows draws and measures (paint_spaces.cpp
// keeps the spaces): the part of a window being painted, filling and
// bordering a rectangle, a string drawn at the current position (its
// advance returned), and the metrics of a window's font. Without it nothing
// is drawn and a fixed font of 8 by 16 pixels is measured.
struct Drawing {
    void (*paint_area)(Window* w, RECTL& update) = nullptr;
    void (*fill_rect)(const PaintSpace& ps, const RECTL& rect, LONG color) = nullptr;
    void (*draw_border)(const PaintSpace& ps, const RECTL& rect, LONG cx, LONG cy, LONG border,
                        LONG interior, ULONG fl) = nullptr;
    LONG (*draw_string)(const PaintSpace& ps, const std::string& text) = nullptr;
    void (*font_metrics)(HWND hwnd, FONTMETRICS& metrics) = nullptr;
};
void set_drawing(const Drawing& given);

// Dialogs shown by the layer that shows windows: a modal dialog from a
// template run to its end, a dismissed dialog hidden (its owner active
// again), a window's dialog units (false: it has no font to measure), and
// the file dialog. Without it no dialog can show: WinDlgBox answers
// DID_ERROR, the file dialog ends as if cancelled, and dialog units are those
// of the fixed font (dialog_records.cpp).
struct Dialogs {
    ULONG(*dialog_box)
    (HWND parent, HWND owner, PFNWP proc, HMODULE hmod, ULONG id, PVOID params) = nullptr;
    void (*hide_dismissed)(Window* dialog) = nullptr;
    bool (*dialog_units)(Window* w, LONG& unit_x_times4, LONG& unit_y_times8) = nullptr;
    HWND (*file_dialog)(HWND owner, FILEDLG* fild) = nullptr;
    // A modeless dialog from a template (WinLoadDlg).
    HWND(*load_dialog)
    (HWND parent, HWND owner, PFNWP proc, HMODULE hmod, ULONG id, PVOID params) = nullptr;
};
void set_dialogs(const Dialogs& given);

// The answer of a box's default button, and writing a box to the standard
// error that set_boxes_to_stderr kept; whether boxes go there.
ULONG default_box_answer(ULONG style);
void write_box_to_stderr(const std::string& caption, const std::string& text);
bool boxes_to_stderr();

// The lock that guards the table and whatever is kept beside it per window.
std::recursive_mutex& window_table_lock();
// The window table; lookups answer null for handles that are gone.
Window* find_window(HWND hwnd);
// The thread a window lives on, read safely from any thread; false when it is gone.
bool window_thread(HWND hwnd, std::thread::id& thread);
// Adds a window to the table with a fresh handle.
Window* new_window(WindowKind kind, HWND parent, HWND owner, ULONG id, ULONG style);
// Children of a window in creation order.
std::vector<Window*> children_of(HWND parent);
// Dialogs owned by a window (not its children).
std::vector<Window*> owned_dialogs(HWND owner);
// Every top-level frame window.
std::vector<HWND> frame_windows();
// The frame at or above a window, or null.
Window* frame_of(Window* w);
// Tells the window its size (WM_SIZE) when it changed since it was last told.
void notify_size(Window* w);
// A frame's client window (FID_CLIENT), or null; and the procedure of frames.
Window* client_of(Window* frame);
MRESULT frame_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// The frame's menu bar and client laid out in it: by the layer that shows
// windows, else the client fills the frame.
void lay_out_frame(Window* frame);
// The system menu of a frame: one item whose pull-down holds the window commands.
Window* build_system_menu(Window* frame);

// Menus: the procedure of WC_MENU windows, the entry with an id in a menu
// (and, when asked, its pull-downs) with the menu that holds it, the frame's
// menu window that holds item id (searching pull-downs), the pull-down below
// the menu that holds it, and what choosing an item posts to the frame.
MRESULT menu_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MenuEntry* find_entry(Window* menu, USHORT id, bool include_submenus, Window** holder);
Window* menu_holding(Window* menu, USHORT id);
Window* pulldown_holding(Window* menu, USHORT id);
void choose_item(HWND frame, USHORT id, USHORT style);
