// The test interface of the window layer: answer message boxes and file
// dialogs in advance, read back what every box showed, which alarms sounded
// and which help panels were shown, drive menus and keys through the same
// paths the user's input takes, step into modal dialogs, process pending
// messages and grab windows as PNG files.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/pm/dialog.h"

// From now on no box or file dialog waits for a user: each takes the next
// answer given in advance, or else a box its default button and a file dialog
// DID_CANCEL. Every test_answer_* call also switches this on.
void test_begin();

// The next message box answers with this button (MBID_*); answers queue up.
void test_answer_message_box(ULONG answer);
struct ShownBox {
    HWND owner;
    std::string caption;
    std::string text;
    ULONG style;
    ULONG answer;
};
// Every box shown since the start or the last clear, in order.
const std::vector<ShownBox>& test_message_boxes();
void test_clear_message_boxes();

// The next file dialog ends with DID_OK and this drive-letter path, or with
// DID_CANCEL when path is empty.
void test_answer_file_dialog(const std::string& path);
// The titles of the file dialogs shown, in order.
const std::vector<std::string>& test_file_dialog_titles();
// Runs fn inside the next file dialog shown for real, once it shows.
void test_on_next_file_dialog(std::function<void()> fn);
// Whether the file dialog that shows lists its files with every column whole
// (as wide as its widest entry) and all columns within the list's width; why
// says what is cut when not.
bool test_file_columns_whole(std::string& why);

// The alarms sounded (WA_*), in order; clear empties the list.
const std::vector<ULONG>& test_alarms();
void test_clear_alarms();

// Runs fn(dialog) inside the next modal dialog once WM_INITDLG has been
// handled; fn may send messages, press keys and dismiss it.
void test_on_next_dialog(std::function<void(HWND)> fn);

// Input of a user for the next box, dialog or file dialog: once it shows and
// waits, the user types text into its focus widget and then presses key (a
// VK_* code, or a character with KC_CHAR; flags add KC_ALT, KC_CTRL,
// KC_SHIFT), or clicks the button labelled button ("~" marks left out).
// Keys and clicks go in through the window system's own input path, as a
// keyboard and mouse would. A box or file dialog given such input shows for
// real instead of taking an answer given in advance. Inputs queue up, one for
// each modal window shown.
void test_user_keys_next_modal(const std::string& text, USHORT key, USHORT flags);
void test_user_clicks_next_modal(const std::string& button);
// One step of a user who does several things in one box or dialog: a click on
// the button (check box, radio button) labelled button or, when button is
// empty, text typed into the focus widget and then key with flags.
struct UserStep {
    std::string button;
    std::string text;
    USHORT key = 0;
    USHORT flags = 0;
};
// The steps go into the next box or dialog in order, each once the events of
// the one before have been handled; the last one should end it.
void test_user_steps_next_modal(const std::vector<UserStep>& steps);
// How many modal windows were still running two turns of the event loop after
// their user's input had been handled: each such window would have kept its
// caller waiting for some later message (each is woken with an empty one).
int test_modal_stalls();
// Whether a pop-up (a completion list, a pull-down) is still on the screen.
bool test_popup_open();

// Processes Qt events and the calling thread's posted messages until none is left.
void test_process_messages();

// Opens the pull-down of menu item id of the frame's menu bar (or system menu)
// as a click would: WM_INITMENU first, then the items show. Closes it again.
void test_open_pulldown(HWND frame, USHORT id);
// Clicks item id of the frame's menu bar (FID_SYSMENU: the system menu's icon
// at its left) through the window system's input, as the mouse would.
void test_click_menu_bar(HWND frame, USHORT id);
// Chooses a menu item as a click would (WM_COMMAND, WM_SYSCOMMAND or WM_HELP
// for MIS_HELP items, posted to the frame's client).
void test_choose_menu_item(HWND frame, USHORT id);
// Whether the item (searched in every pull-down) is shown enabled.
bool test_menu_item_enabled(HWND menu, USHORT id);
// The item's text as shown, with "~" and "\t" as in the template.
std::string test_menu_item_text(HWND menu, USHORT id);

// Presses F1 while the item is highlighted in its open pull-down.
void test_help_key_on_menu_item(HWND frame, USHORT id);
// Presses and releases a key on the window as the keyboard would. key is a
// character (KC_CHAR with it) or a VK_* code; flags add KC_ALT, KC_CTRL, KC_SHIFT.
void test_press_key(HWND hwnd, USHORT key, USHORT flags);
// Presses and releases a key through the window system's input, as the
// keyboard does: it goes to the focus window of the window's top-level window
// (its frame or dialog), through shortcuts and modality. key and flags as for
// test_press_key; VK_ALT alone is the Alt key by itself.
void test_type_key(HWND hwnd, USHORT key, USHORT flags);
// As test_type_key with Alt, but the Alt key comes up before the key does, as
// a quick hand lets it go.
void test_type_key_alt_up_first(HWND hwnd, USHORT key, USHORT flags);
// As test_type_key, but the key is released only once the press has been
// handled, a modal window it ends included, and the release goes to the
// window that has the keyboard then, as a key held a moment would.
void test_type_key_held(HWND hwnd, USHORT key, USHORT flags);
// Closes a frame as its close button does: the window manager asks the window
// to close (SC_CLOSE, then WM_CLOSE to its client).
void test_close_window(HWND frame);
// Drags a file (a host path) from the desktop over the middle of the window and
// drops it there: enter, move and drop go to its top-level window as the
// window system delivers them, and Qt finds the widget that takes them.
// True when the drop was accepted.
bool test_drop_file(HWND hwnd, const std::string& host_path);
// No window has the focus any more, as when the user goes to another program.
void test_drop_focus();
// Turns the mouse wheel over the window by notches (positive: towards the
// start of the text).
void test_wheel(HWND hwnd, int notches);
// Drags the slider of a multi-line entry field's vertical scroll bar with the
// mouse down past the bar's end.
void test_drag_scroll_bar_to_end(HWND hwnd);
// Whether a multi-line entry field's view shows the end of its text.
bool test_view_at_end(HWND hwnd);
// The open pull-down's item texts as shown, with "~" and "\t" as in the
// template; empty when none is open.
std::vector<std::string> test_open_pulldown_items();

// Chooses item index of a list box or combination box as a click would.
void test_choose_list_item(HWND hwnd, LONG index);
// Moves the mouse pointer over the window's point (window coordinates).
void test_move_mouse(HWND hwnd, LONG x, LONG y);
// Presses the left button at one point of the window (window coordinates),
// moves the pointer to the other in a few steps with the button held, and
// releases it there, through the window system's input as the mouse would.
void test_drag_mouse(HWND hwnd, LONG from_x, LONG from_y, LONG to_x, LONG to_y);
// Double-clicks line (from 0) of a multi-line entry field, on its first
// characters, through the window system's input.
void test_double_click_line(HWND hwnd, LONG line);
// Clicks (twice: double-clicks) the window's point (window coordinates) with
// the left mouse button through the window system's input.
void test_click_point(HWND hwnd, LONG x, LONG y, bool twice);
// The middle of element k ("n" and k) of a picture (WC_PICTURE), scrolled
// into view, in the picture's window coordinates; false when there is none.
bool test_picture_element_point(HWND hwnd, LONG k, LONG& x, LONG& y);
// The middle of bar k (by its place among the bars set) of a timeline
// (WC_TIMELINE), scrolled into view, in the timeline's window coordinates;
// false when there is none.
bool test_timeline_bar_point(HWND hwnd, LONG k, LONG& x, LONG& y);
// Moves the mouse pointer, no button held, to the window's point (window
// coordinates) through the window system's input: the widget under it hears
// of the move as from a real mouse.
void test_hover_point(HWND hwnd, LONG x, LONG y);
// Turns the mouse wheel by notches (positive: away from the user) over the
// window's point (window coordinates) with the keys of flags (KC_CTRL,
// KC_SHIFT, KC_ALT) held: the widget under the point takes the wheel.
void test_wheel_point(HWND hwnd, LONG x, LONG y, int notches, USHORT flags);
// Gives the window the focus as a click would.
void test_click_focus(HWND hwnd);
// Clicks the window with the left mouse button through the window system's
// input, as the mouse would: a check box or radio button on its box, anything
// else in its middle. A window that does not show takes no click, and a
// disabled one ignores it.
void test_click(HWND hwnd);

// The help panel shown last: its id, title and the help window's title;
// id 0 and empty texts when none was shown.
struct ShownHelp {
    ULONG panel;
    std::string title;
    std::string window_title;
    std::string text;  // the panel's text as plain lines
};
const std::vector<ShownHelp>& test_help_shown();

// The font a control's text is drawn in, as the font database resolved it.
struct ShownFont {
    std::string family;
    int points;
    bool bold;
    bool italic;
};
ShownFont test_control_font(HWND hwnd);

// Whether the window shows its text whole: a control is as wide as its text
// (and a check box's box beside it) needs; a dialog or frame is wide enough
// for its title in bold beside the title bar's icon and buttons.
bool test_shows_whole(HWND hwnd);

// Whether the window has the keyboard and draws the mark that shows it (a
// style draws it once the keyboard, not the mouse, moved the focus).
bool test_shows_focus(HWND hwnd);

// The window's current look, pixel by pixel, as 0xRRGGBB; at() takes window
// coordinates (origin bottom-left) and answers 0 outside the window.
struct WindowImage {
    LONG width = 0;
    LONG height = 0;
    std::vector<ULONG> rows;  // from the top row down, width values each
    ULONG at(LONG x, LONG y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return 0;
        }
        return rows[static_cast<size_t>((height - 1 - y) * width + x)];
    }
};
WindowImage test_window_image(HWND hwnd);

// Saves the window's current look as a PNG file; false when it cannot.
bool test_grab_window(HWND hwnd, const std::string& png_path);

// Whether text appended with append_mle_text still waits to go into a field
// that shows (text a hidden field keeps does not count), or an action waits
// behind such text.
bool test_text_queued();
// From now on a timer on the window thread notes the longest time between two
// of its turns; test_longest_event_loop_gap reads it in seconds.
void test_watch_event_loop();
double test_longest_event_loop_gap();
