// Inside the window layer's Qt side: the bridges between windows and their
// Qt widgets. Every window lives on the thread that runs Qt (the first to
// call WinInitialize); other threads reach it through WinSendMsg and
// WinPostMsg. Not for use outside platform/pm/qt.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/pm/event_loop.h"
#include "platform/pm/text_queue.h"
#include "platform/pm/window_record.h"

// The window of a widget, and the nearest window at or above a widget.
Window* window_of_widget(const QWidget* widget);
Window* nearest_window(const QWidget* widget);
void bind_widget(Window* w, QWidget* widget);
// Runs fn on the Qt thread and waits for it; calls fn there and returns its
// result (widgets are touched there only).
inline void run_on_gui(const std::function<void()>& fn) {
    run_on_window_thread(fn);
}
template <typename Fn>
auto call_on_gui(Fn fn) -> decltype(fn()) {
    return call_on_window_thread(fn);
}
// Runs fn on the Qt thread soon, without waiting.
void post_to_gui(std::function<void()> fn);
// Takes every queued text into its field now, hidden fields too; the Qt
// thread only.
void take_all_queued_text();
// Whether queued text waits for a field that shows, or an action behind it.
bool text_queued();

// The default procedure's part for windows that show (see EventLoop).
MRESULT shown_default_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// The built-in procedures of the control kinds.
MRESULT mle_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL set_line_classifier(HWND hwnd, MleLineClassifier classify, const char* triggers);
MRESULT control_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT picture_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT timeline_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// A control tells its owner of a change the user made: WM_CONTROL with its id
// and code, and its window in mp2.
void notify_owner(HWND hwnd, USHORT code);
MRESULT help_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void delete_help_window(class HelpWindow* window);

// Creation of the built-in classes' widgets; the window record exists.
QWidget* create_mle_widget(Window* w, QWidget* parent);
QWidget* create_control_widget(Window* w, QWidget* parent);
QWidget* create_picture_widget(Window* w, QWidget* parent);
// The middle of a picture's element k in the picture window's coordinates,
// scrolled into view first; false when it has no such element.
bool picture_element_point(HWND hwnd, LONG k, LONG& x, LONG& y);
QWidget* create_timeline_widget(Window* w, QWidget* parent);
// The middle of a timeline's bar k in the timeline window's coordinates,
// scrolled into view first; false when it has no such bar.
bool timeline_bar_point(HWND hwnd, LONG k, LONG& x, LONG& y);
QWidget* create_user_widget(Window* w, QWidget* parent);
QWidget* create_menu_widget(Window* w, Window* frame);

// Placement helpers.
void apply_geometry(Window* w);
void place_children(Window* parent);
void layout_frame(Window* frame);
void create_frame_widget(Window* frame, ULONG fl, const struct ImageTemplate* icon);
void create_menu_bar(Window* menu, Window* frame);
void create_pulldown(Window* pulldown, Window* frame);
LONG parent_height(const Window* w);

// Key and pointer translation shared by the bridges.
struct KeyInfo {
    USHORT flags;  // KC_*
    USHORT ch;
    USHORT vk;
};
KeyInfo translate_key(const class QKeyEvent* event, bool release);
void send_char_message(Window* w, const KeyInfo& key);
void set_pointer_from(HWND hwnd_owner, ULONG control_id, HPOINTER default_pointer);

// Windows the layer paints itself (client windows and dialogs): painting, size
// changes and keys on the widget become the window's own messages.
void paint_window(Window* w, const QRect& update);
class PaintedWidget : public QWidget {
public:
    // sends_size: a size change also sends WM_SIZE (dialogs leave it out).
    PaintedWidget(HWND hwnd, QWidget* parent, Qt::WindowFlags flags, bool sends_size)
        : QWidget(parent, flags), hwnd_(hwnd), sends_size_(sends_size) {}

protected:
    void paintEvent(class QPaintEvent* event) override;
    void resizeEvent(class QResizeEvent* event) override;
    void keyPressEvent(class QKeyEvent* event) override { key(event, false); }
    void keyReleaseEvent(class QKeyEvent* event) override { key(event, true); }

    HWND hwnd_;

private:
    void key(class QKeyEvent* event, bool release);
    bool sends_size_;
};
// Mouse moves over the widget ask the control's owner for the pointer
// (WM_CONTROLPOINTER), starting from default_pointer.
void watch_pointer(QWidget* widget, HPOINTER default_pointer);

// Menus and accelerators of a frame.
bool handle_accelerator(Window* frame, const KeyInfo& key);
void rebuild_menu_actions(Window* menu);
void apply_attributes(MenuEntry& entry);
// The window table's side of a widget going: it and its children are no
// window's any more; and the widget deleted.
void forget_widgets(QWidget* widget);
void delete_widget(QWidget* widget);
// The rest of the window table's presentation (see Presentation).
void create_widget(Window* w, bool builtin);
PFNWP builtin_proc(WindowKind kind);
void set_widget_enabled(Window* w, bool enabled);
void show_widget(Window* w);
void show_text(Window* w, const std::string& text);
std::string shown_control_text(Window* w);
// The window calls answered from the widgets (see Placement).
BOOL shown_show_window(HWND hwnd, BOOL fShow);
BOOL shown_is_visible(HWND hwnd);
BOOL shown_enable_window(HWND hwnd, BOOL fEnable);
BOOL shown_is_enabled(HWND hwnd);
BOOL shown_set_focus(HWND hwndDesktop, HWND hwndNewFocus);
HWND shown_query_focus(HWND hwndDesktop);
BOOL shown_query_rect(HWND hwnd, PRECTL prcl);
BOOL shown_set_pos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL shown_query_pos(HWND hwnd, SWP* pswp);
BOOL shown_map_points(HWND hwndFrom, HWND hwndTo, POINTL* pptl, LONG cwpt);
BOOL shown_invalidate(HWND hwnd, const RECTL* prcl, BOOL fIncludeChildren);
BOOL shown_update(HWND hwnd);
void shown_screen_size(LONG& cx, LONG& cy);
// The desktop's services shown (see Desktop).
ULONG shown_message_box(HWND owner, const std::string& caption, const std::string& text,
                        ULONG style);
void show_pointer(HPOINTER pointer);
void load_pointer(HPOINTER pointer, const struct ImageTemplate& icon);
void sound_alarm(ULONG type);
ULONG clipboard_formats(ULONG fmt);
// Dialogs shown (see Dialogs).
ULONG shown_dialog_box(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                       PVOID pCreateParams);
void hide_dismissed(Window* w);
bool dialog_units(Window* w, LONG& unit_x_times4, LONG& unit_y_times8);
HWND shown_file_dialog(HWND hwndOwner, FILEDLG* pfild);
HWND load_dialog(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                 PVOID pCreateParams);
// Drawing and measuring shown (see Drawing).
void paint_area(Window* w, RECTL& update);
void fill_rect(const PaintSpace& ps, const RECTL& rect, LONG color);
void draw_border(const PaintSpace& ps, const RECTL& rect, LONG cx, LONG cy, LONG color_border,
                 LONG color_interior, ULONG fl);
LONG draw_string(const PaintSpace& ps, const std::string& bytes);
void font_metrics(HWND hwnd, FONTMETRICS& m);
void show_font(Window* w, const std::string& font);
// The menu bar is being activated (a click, F10, Alt): WM_INITMENU with
// FID_MENU goes to its frame before any pull-down opens, so the items on the
// bar itself can be enabled first.
void init_menu_bar(Window* bar);

// Dialog units of a window's font.
void dialog_unit_size(QWidget* widget, LONG& unit_x_times4, LONG& unit_y_times8);
QFont font_from_presentation(const std::string& presentation, const QFont& base);
QColor color_of_index(LONG index);
QPixmap pixmap_of_image(const struct ImageTemplate& image);
QCursor cursor_of_pointer(HPOINTER pointer);

// The modal loop: dispatches the calling thread's messages and Qt's events
// until done answers true; it is asked after every event.
void run_modal_loop(const std::function<bool()>& done);

// Text between the system's bytes (UTF-8; a byte outside a well-formed
// sequence stands for its Latin-1 character) and Qt.
QString from_bytes(const char* text, size_t size);
QString from_bytes(const char* text);
QString from_bytes(const std::string& text);
std::string to_bytes(const QString& text);
QString mnemonic_text(const std::string& text);

// Recording for the test interface.
bool test_mode();
bool take_box_answer(ULONG& answer);
bool take_file_answer(std::string& path);
void record_box(HWND owner, const std::string& caption, const std::string& text, ULONG style,
                ULONG answer);
void record_file_dialog(const std::string& title);
void record_help(ULONG panel, const std::string& title, const std::string& window_title,
                 const std::string& text);
void run_dialog_hook(HWND dialog);
void run_file_dialog_hook();
// A left click at a point of the widget through the window system's input.
void test_click_at(QWidget* widget, QPoint local);
// Whether a test has input of a user waiting for the next modal window, which
// then shows for real; and hands that input to the modal window just shown.
bool test_user_input_waits();
void test_user_input_for(QWidget* modal);
// The serial number of the innermost modal loop running (0: none), and
// whether the loop with that number still runs.
unsigned innermost_modal_loop();
bool modal_loop_running(unsigned serial);
