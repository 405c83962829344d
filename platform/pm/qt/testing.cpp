// The test interface: answers given in advance, the records of boxes, file
// dialogs, alarms and help panels, the hook into the next modal dialog, and
// input delivered through the same Qt paths a user's input takes.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/pm/qt/bridge.h"
#include "platform/pm/testing.h"

namespace {

std::mutex record_lock;
bool testing_on = false;
std::deque<ULONG> box_answers;
std::deque<std::string> file_answers;
std::vector<ShownBox> boxes;
std::vector<std::string> file_titles;
std::vector<ShownHelp> helps;
std::function<void(HWND)> dialog_hook;
std::function<void()> file_dialog_hook;

// What one user does in one modal window, step by step.
using UserInput = std::vector<UserStep>;
std::deque<UserInput> user_inputs;
int modal_stalls = 0;

struct QtKey {
    USHORT vk;
    int qt;
};
constexpr QtKey qt_keys[] = {
    {VK_ESC, Qt::Key_Escape},
    {VK_NEWLINE, Qt::Key_Return},
    {VK_ENTER, Qt::Key_Enter},
    {VK_TAB, Qt::Key_Tab},
    {VK_BACKSPACE, Qt::Key_Backspace},
    {VK_DELETE, Qt::Key_Delete},
    {VK_INSERT, Qt::Key_Insert},
    {VK_F1, Qt::Key_F1},
    {VK_F3, Qt::Key_F3},
    {VK_F4, Qt::Key_F4},
    {VK_F10, Qt::Key_F10},
    {VK_ALT, Qt::Key_Alt},
    {VK_SPACE, Qt::Key_Space},
    {VK_LEFT, Qt::Key_Left},
    {VK_RIGHT, Qt::Key_Right},
    {VK_UP, Qt::Key_Up},
    {VK_DOWN, Qt::Key_Down},
    {VK_HOME, Qt::Key_Home},
    {VK_END, Qt::Key_End},
    {VK_PAGEUP, Qt::Key_PageUp},
    {VK_PAGEDOWN, Qt::Key_PageDown},
};

int qt_key_of(USHORT vk) {
    for (const QtKey& k : qt_keys) {
        if (k.vk == vk) {
            return k.qt;
        }
    }
    return 0;
}

Qt::KeyboardModifiers modifiers_of(USHORT flags) {
    Qt::KeyboardModifiers mods;
    if (flags & KC_ALT) {
        mods |= Qt::AltModifier;
    }
    if (flags & KC_CTRL) {
        mods |= Qt::ControlModifier;
    }
    if (flags & KC_SHIFT) {
        mods |= Qt::ShiftModifier;
    }
    return mods;
}

// The Qt key and text of a key given as a character (KC_CHAR) or a VK_* code;
// an upper-case letter adds Shift.
int qt_key_and_text(USHORT key, USHORT flags, Qt::KeyboardModifiers& mods, QString& text) {
    if (flags & KC_CHAR) {
        char c = static_cast<char>(key);
        text = QString(QChar::fromLatin1(c));
        if (c >= 'a' && c <= 'z') {
            return Qt::Key_A + (c - 'a');
        }
        if (c >= 'A' && c <= 'Z') {
            mods |= Qt::ShiftModifier;
            return Qt::Key_A + (c - 'A');
        }
        return QChar::fromLatin1(c).toUpper().unicode();
    }
    if (key == VK_ESC) {
        text = QString(QChar(0x1B));
    } else if (key == VK_NEWLINE || key == VK_ENTER) {
        text = QString(QChar('\r'));
    }
    return qt_key_of(key);
}

QWidget* input_widget(HWND hwnd) {
    Window* w = find_window(hwnd);
    return w ? w->widget : nullptr;
}

// A point of the widget's window (window coordinates, from its bottom-left
// corner) in the coordinates of the widget's top-level window.
QPoint top_level_point(QWidget* widget, LONG x, LONG y) {
    return widget->mapTo(widget->window(),
                         QPoint(static_cast<int>(x), widget->height() - 1 - static_cast<int>(y)));
}

}  // namespace

// The entry points of the window system's input that Qt's own test library
// drives: the event goes through the platform's queue, shortcuts, modality and
// focus exactly as a real key or click does.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key,
                                    Qt::KeyboardModifiers mods, const QString& text, bool autorep,
                                    ushort count);
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button,
                                      QEvent::Type type, Qt::KeyboardModifiers mods, int timestamp);

namespace {

// As a keyboard types it: with Alt, the Alt key goes down before the key and
// comes up after it, or before it when alt_up_first.
void type_key(QWindow* window, USHORT key, USHORT flags, bool alt_up_first = false) {
    Qt::KeyboardModifiers mods = modifiers_of(flags);
    QString text;
    int qt_key = qt_key_and_text(key, flags, mods, text);
    bool with_alt = (flags & KC_ALT) && key != VK_ALT;
    QPointer<QWindow> pressed_in(window);
    if (with_alt) {
        qt_handleKeyEvent(window, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, QString(), false,
                          1);
    }
    qt_handleKeyEvent(window, QEvent::KeyPress, qt_key, mods, text, false, 1);
    auto release_alt = [&] {
        if (with_alt && pressed_in) {
            qt_handleKeyEvent(window, QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier, QString(),
                              false, 1);
        }
    };
    if (alt_up_first) {
        release_alt();
        mods &= ~Qt::AltModifier;
    }
    if (pressed_in) {
        qt_handleKeyEvent(window, QEvent::KeyRelease, qt_key, mods, text, false, 1);
    }
    if (!alt_up_first) {
        release_alt();
    }
}

}  // namespace

namespace {

// The time of the last mouse event sent, in milliseconds; Qt tells a double
// click by the time between two presses.
int mouse_time = 0;

void press_and_release(QWindow* window, QPointF at, QPointF global) {
    qt_handleMouseEvent(window, at, global, Qt::LeftButton, Qt::LeftButton,
                        QEvent::MouseButtonPress, Qt::NoModifier, mouse_time);
    qt_handleMouseEvent(window, at, global, Qt::NoButton, Qt::LeftButton,
                        QEvent::MouseButtonRelease, Qt::NoModifier, mouse_time + 10);
}

}  // namespace

void test_click_at(QWidget* widget, QPoint local) {
    QWidget* top = widget->window();
    QPointF at = widget->mapTo(top, local);
    mouse_time += 1000;  // never a double click
    press_and_release(top->windowHandle(), at, top->mapToGlobal(at));
}

void test_double_click_line(HWND hwnd, LONG line) {
    auto* edit = qobject_cast<QPlainTextEdit*>(input_widget(hwnd));
    QTextBlock block = edit ? edit->document()->findBlockByNumber(line) : QTextBlock();
    if (!block.isValid()) {
        return;
    }
    QWidget* viewport = edit->viewport();
    QPoint local = edit->cursorRect(QTextCursor(block)).center() + QPoint(3, 0);
    QWidget* top = viewport->window();
    QPointF at = viewport->mapTo(top, local);
    QPointF global = top->mapToGlobal(at);
    mouse_time += 1000;
    press_and_release(top->windowHandle(), at, global);
    mouse_time += 50;
    press_and_release(top->windowHandle(), at, global);
    QApplication::processEvents();
}

namespace {

// Where a user clicks a control: a check box or radio button on its box and
// label (not in the empty part of a wide control), anything else in its middle.
QPoint click_point(QWidget* widget) {
    auto* check = qobject_cast<QCheckBox*>(widget);
    auto* radio = qobject_cast<QRadioButton*>(widget);
    if (!check && !radio) {
        return widget->rect().center();
    }
    QAbstractButton* button = check ? static_cast<QAbstractButton*>(check) : radio;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle::SubElement area =
        check ? QStyle::SE_CheckBoxClickRect : QStyle::SE_RadioButtonClickRect;
    return button->style()->subElementRect(area, &option, button).center();
}

void click_button(QWidget* top, const std::string& label) {
    QString wanted = from_bytes(label);
    for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->text().remove(QLatin1Char('&')) == wanted) {
            test_click_at(button, click_point(button));
            return;
        }
    }
    // Nobody could click it: say so, and close the window so the test goes on.
    std::fprintf(stderr, "test: no button \"%s\" in \"%s\"\n", label.c_str(),
                 to_bytes(top->windowTitle()).c_str());
    top->close();
}

void deliver(QWidget* top, const UserStep& step) {
    if (!step.button.empty()) {
        click_button(top, step.button);
        return;
    }
    QWindow* window = top->windowHandle();
    // A window manager activates a modal window as it shows, so its keys and
    // its buttons' letters reach it; the offscreen platform does so a turn later.
    if (QApplication::activeWindow() != top) {
        top->activateWindow();
        QApplication::processEvents();
    }
    for (char c : step.text) {
        type_key(window, static_cast<unsigned char>(c), KC_CHAR);
    }
    type_key(window, step.key, step.flags);
}

// Two turns of the event loop after the input: a modal loop that has not
// returned by then waits for a message that may never come.
// A window the input did not end is closed, so the test goes on.
void check_after_input(QPointer<QWidget> top, unsigned loop, int turns) {
    QTimer::singleShot(0, qApp, [top, loop, turns] {
        if (turns > 1) {
            check_after_input(top, loop, turns - 1);
        } else if (modal_loop_running(loop)) {
            ++modal_stalls;
            if (top && top->isVisible()) {
                std::fprintf(stderr, "test: \"%s\" is still open after its input\n",
                             to_bytes(top->windowTitle()).c_str());
                top->close();
            }
            WinPostMsg(0, WM_NULL, nullptr, nullptr);
        }
    });
}

// Runs inside the modal loop, once the window is up: one step a turn of the
// event loop, so what a step started has happened before the next.
void deliver_steps(QPointer<QWidget> top, UserInput input, size_t next) {
    QTimer::singleShot(0, qApp, [top, input = std::move(input), next] {
        if (!top || next >= input.size()) {
            return;
        }
        unsigned loop = innermost_modal_loop();
        deliver(top, input[next]);
        if (next + 1 < input.size()) {
            deliver_steps(top, input, next + 1);
        } else if (input[next].flags & KC_ALT) {
            // A button's letter clicks it as Qt animates a click: a tenth of
            // a second later.
            QTimer::singleShot(150, qApp, [top, loop] { check_after_input(top, loop, 2); });
        } else {
            check_after_input(top, loop, 2);
        }
    });
}

}  // namespace

bool test_user_input_waits() {
    std::lock_guard<std::mutex> guard(record_lock);
    return !user_inputs.empty();
}

void test_user_input_for(QWidget* modal) {
    UserInput input;
    {
        std::lock_guard<std::mutex> guard(record_lock);
        if (user_inputs.empty()) {
            return;
        }
        input = user_inputs.front();
        user_inputs.pop_front();
    }
    deliver_steps(QPointer<QWidget>(modal->window()), std::move(input), 0);
}

void test_user_keys_next_modal(const std::string& text, USHORT key, USHORT flags) {
    std::lock_guard<std::mutex> guard(record_lock);
    testing_on = true;
    user_inputs.push_back(UserInput{UserStep{{}, text, key, flags}});
}

void test_user_clicks_next_modal(const std::string& button) {
    std::lock_guard<std::mutex> guard(record_lock);
    testing_on = true;
    user_inputs.push_back(UserInput{UserStep{button, {}, 0, 0}});
}

void test_user_steps_next_modal(const std::vector<UserStep>& steps) {
    std::lock_guard<std::mutex> guard(record_lock);
    testing_on = true;
    user_inputs.push_back(steps);
}

int test_modal_stalls() {
    return modal_stalls;
}

bool test_popup_open() {
    QWidget* popup = QApplication::activePopupWidget();
    return popup != nullptr && popup->isVisible();
}

QWidget* test_key_target = nullptr;

bool test_mode() {
    std::lock_guard<std::mutex> guard(record_lock);
    return testing_on;
}

bool take_box_answer(ULONG& answer) {
    std::lock_guard<std::mutex> guard(record_lock);
    if (box_answers.empty()) {
        return false;
    }
    answer = box_answers.front();
    box_answers.pop_front();
    return true;
}

bool take_file_answer(std::string& path) {
    std::lock_guard<std::mutex> guard(record_lock);
    if (file_answers.empty()) {
        return false;
    }
    path = file_answers.front();
    file_answers.pop_front();
    return true;
}

void record_box(HWND owner, const std::string& caption, const std::string& text, ULONG style,
                ULONG answer) {
    std::lock_guard<std::mutex> guard(record_lock);
    boxes.push_back(ShownBox{owner, caption, text, style, answer});
}

void record_file_dialog(const std::string& title) {
    std::lock_guard<std::mutex> guard(record_lock);
    file_titles.push_back(title);
}

void record_help(ULONG panel, const std::string& title, const std::string& window_title,
                 const std::string& text) {
    std::lock_guard<std::mutex> guard(record_lock);
    helps.push_back(ShownHelp{panel, title, window_title, text});
}

void run_dialog_hook(HWND dialog) {
    std::function<void(HWND)> hook;
    {
        std::lock_guard<std::mutex> guard(record_lock);
        hook.swap(dialog_hook);
    }
    if (hook) {
        hook(dialog);
    }
}

void run_file_dialog_hook() {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(record_lock);
        hook.swap(file_dialog_hook);
    }
    if (hook) {
        hook();
    }
}

void test_on_next_file_dialog(std::function<void()> fn) {
    std::lock_guard<std::mutex> guard(record_lock);
    file_dialog_hook = std::move(fn);
}

bool test_file_columns_whole(std::string& why) {
    QFileDialog* dialog = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* shown = qobject_cast<QFileDialog*>(top); shown && shown->isVisible()) {
            dialog = shown;
        }
    }
    auto* view = dialog ? dialog->findChild<QTreeView*>() : nullptr;
    if (!view || !view->model()) {
        why = "no file list shows";
        return false;
    }
    // The folder's entries are read in the background.
    for (int turn = 0; turn < 200 && view->model()->rowCount(view->rootIndex()) == 0; ++turn) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int turn = 0; turn < 20; ++turn) {
        QApplication::processEvents();
    }
    int total = 0;
    for (int column = 0; column < view->header()->count(); ++column) {
        if (view->isColumnHidden(column)) {
            continue;
        }
        int width = view->columnWidth(column);
        view->resizeColumnToContents(column);
        int need = view->columnWidth(column);
        view->setColumnWidth(column, width);
        total += width;
        if (width < need) {
            why = "column " + std::to_string(column) + " is " + std::to_string(width) +
                  " wide, its entries need " + std::to_string(need);
            return false;
        }
    }
    if (total > view->viewport()->width()) {
        why = "the columns take " + std::to_string(total) + " of a list " +
              std::to_string(view->viewport()->width()) + " wide";
        return false;
    }
    return true;
}

void test_begin() {
    std::lock_guard<std::mutex> guard(record_lock);
    testing_on = true;
}

void test_answer_message_box(ULONG answer) {
    std::lock_guard<std::mutex> guard(record_lock);
    testing_on = true;
    box_answers.push_back(answer);
}

const std::vector<ShownBox>& test_message_boxes() {
    return boxes;
}

void test_clear_message_boxes() {
    std::lock_guard<std::mutex> guard(record_lock);
    boxes.clear();
}

void test_answer_file_dialog(const std::string& path) {
    std::lock_guard<std::mutex> guard(record_lock);
    testing_on = true;
    file_answers.push_back(path);
}

const std::vector<std::string>& test_file_dialog_titles() {
    return file_titles;
}

void test_on_next_dialog(std::function<void(HWND)> fn) {
    std::lock_guard<std::mutex> guard(record_lock);
    dialog_hook = std::move(fn);
}

const std::vector<ShownHelp>& test_help_shown() {
    return helps;
}

void test_press_key(HWND hwnd, USHORT key, USHORT flags) {
    QWidget* widget = input_widget(hwnd);
    if (!widget) {
        return;
    }
    Qt::KeyboardModifiers mods = modifiers_of(flags);
    QString text;
    int qt_key = qt_key_and_text(key, flags, mods, text);
    // The widget receives the keys as the focus widget would.
    test_key_target = widget;
    QKeyEvent override_event(QEvent::ShortcutOverride, qt_key, mods, text);
    QApplication::sendEvent(widget, &override_event);
    QKeyEvent press(QEvent::KeyPress, qt_key, mods, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, qt_key, mods, text);
    QApplication::sendEvent(widget, &release);
    test_key_target = nullptr;
}

void test_type_key(HWND hwnd, USHORT key, USHORT flags) {
    QWidget* widget = input_widget(hwnd);
    if (!widget || !widget->window()->windowHandle()) {
        return;
    }
    type_key(widget->window()->windowHandle(), key, flags);
    QApplication::processEvents();
}

void test_type_key_alt_up_first(HWND hwnd, USHORT key, USHORT flags) {
    QWidget* widget = input_widget(hwnd);
    if (!widget || !widget->window()->windowHandle()) {
        return;
    }
    type_key(widget->window()->windowHandle(), key, flags | KC_ALT, true);
    QApplication::processEvents();
}

void test_type_key_held(HWND hwnd, USHORT key, USHORT flags) {
    QWidget* widget = input_widget(hwnd);
    if (!widget || !widget->window()->windowHandle()) {
        return;
    }
    Qt::KeyboardModifiers mods = modifiers_of(flags);
    QString text;
    int qt_key = qt_key_and_text(key, flags, mods, text);
    qt_handleKeyEvent(widget->window()->windowHandle(), QEvent::KeyPress, qt_key, mods, text, false,
                      1);
    test_process_messages();
    QWindow* now = QGuiApplication::focusWindow();
    if (now) {
        qt_handleKeyEvent(now, QEvent::KeyRelease, qt_key, mods, text, false, 1);
    }
    test_process_messages();
}

// The widget that takes a field's mouse input: its viewport.
QWidget* mouse_widget(HWND hwnd) {
    QWidget* widget = input_widget(hwnd);
    if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
        return text->viewport();
    }
    return widget;
}

void test_close_window(HWND frame) {
    if (QWidget* widget = input_widget(frame)) {
        widget->close();
        QApplication::processEvents();
    }
}

bool test_drop_file(HWND hwnd, const std::string& host_path) {
    QWidget* widget = input_widget(hwnd);
    if (!widget || !widget->window()->windowHandle()) {
        return false;
    }
    QWindow* window = widget->window()->windowHandle();
    QPointF at = widget->mapTo(widget->window(), widget->rect().center());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromLocal8Bit(host_path.c_str()))});
    const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;
    QDragEnterEvent enter(at.toPoint(), actions, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at.toPoint(), actions, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(window, &leave);
        return false;
    }
    QDropEvent drop(at, actions, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    QApplication::processEvents();
    return drop.isAccepted();
}

void test_drop_focus() {
    if (QWidget* focus = QApplication::focusWidget()) {
        focus->clearFocus();
    }
    QApplication::processEvents();
}

void test_wheel(HWND hwnd, int notches) {
    QWidget* widget = mouse_widget(hwnd);
    if (!widget) {
        return;
    }
    QPointF at(widget->width() / 2, widget->height() / 2);
    // One event a notch, as a wheel sends them.
    for (int i = 0; i < std::abs(notches); ++i) {
        QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(),
                          QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &wheel);
    }
    QApplication::processEvents();
}

void test_drag_scroll_bar_to_end(HWND hwnd) {
    auto* text = qobject_cast<QPlainTextEdit*>(input_widget(hwnd));
    QScrollBar* bar = text ? text->verticalScrollBar() : nullptr;
    if (!bar || !bar->isVisible()) {
        return;
    }
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    QRect slider = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                QStyle::SC_ScrollBarSlider, bar);
    QWidget* top = bar->window();
    QPointF from = bar->mapTo(top, slider.center());
    QPointF to = bar->mapTo(top, QPoint(slider.center().x(), bar->height() + slider.height()));
    QWindow* window = top->windowHandle();
    mouse_time += 1000;
    qt_handleMouseEvent(window, from, top->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                        QEvent::MouseButtonPress, Qt::NoModifier, mouse_time);
    qt_handleMouseEvent(window, to, top->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        QEvent::MouseMove, Qt::NoModifier, mouse_time + 10);
    qt_handleMouseEvent(window, to, top->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                        QEvent::MouseButtonRelease, Qt::NoModifier, mouse_time + 20);
    QApplication::processEvents();
}

bool test_view_at_end(HWND hwnd) {
    take_all_queued_text();
    QApplication::processEvents();
    auto* text = qobject_cast<QPlainTextEdit*>(input_widget(hwnd));
    return text && text->verticalScrollBar()->value() == text->verticalScrollBar()->maximum();
}

std::vector<std::string> test_open_pulldown_items() {
    std::vector<std::string> items;
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* action : menu->actions()) {
            items.push_back(to_bytes(action->text()));
        }
    }
    return items;
}

void test_choose_list_item(HWND hwnd, LONG index) {
    QWidget* widget = input_widget(hwnd);
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
        if (QListWidgetItem* item = list->item(index)) {
            // A click in a single-selection list replaces the selection; in a
            // multiple-selection list it toggles the item.
            if (list->selectionMode() == QAbstractItemView::SingleSelection) {
                list->setCurrentItem(item);
            } else {
                item->setSelected(!item->isSelected());
            }
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        if (index >= 0 && index < combo->count()) {
            combo->setCurrentIndex(index);
            emit combo->activated(index);
        }
    }
}

void test_move_mouse(HWND hwnd, LONG x, LONG y) {
    QWidget* widget = input_widget(hwnd);
    if (!widget) {
        return;
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
        widget = text->viewport();
    }
    QPointF local(x, widget->height() - 1 - y);
    QMouseEvent move(QEvent::MouseMove, local, widget->mapToGlobal(local), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

void test_drag_mouse(HWND hwnd, LONG from_x, LONG from_y, LONG to_x, LONG to_y) {
    QWidget* widget = input_widget(hwnd);
    if (!widget || !widget->isVisible()) {
        return;
    }
    QWidget* top = widget->window();
    auto at = [&](LONG x, LONG y) { return QPointF(top_level_point(widget, x, y)); };
    QWindow* window = top->windowHandle();
    mouse_time += 1000;
    QPointF from = at(from_x, from_y);
    qt_handleMouseEvent(window, from, top->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                        QEvent::MouseButtonPress, Qt::NoModifier, mouse_time);
    QApplication::processEvents();
    const int steps = 4;
    for (int i = 1; i <= steps; ++i) {
        QPointF p = at(from_x + (to_x - from_x) * i / steps, from_y + (to_y - from_y) * i / steps);
        qt_handleMouseEvent(window, p, top->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                            QEvent::MouseMove, Qt::NoModifier, mouse_time + 10 * i);
        QApplication::processEvents();
    }
    QPointF to = at(to_x, to_y);
    qt_handleMouseEvent(window, to, top->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                        QEvent::MouseButtonRelease, Qt::NoModifier, mouse_time + 100);
    QApplication::processEvents();
}

void test_click(HWND hwnd) {
    QWidget* widget = input_widget(hwnd);
    if (!widget || !widget->isVisible()) {
        return;
    }
    test_click_at(widget, click_point(widget));
}

void test_click_point(HWND hwnd, LONG x, LONG y, bool twice) {
    QWidget* widget = input_widget(hwnd);
    if (!widget || !widget->isVisible()) {
        return;
    }
    QWidget* top = widget->window();
    QPointF at = top_level_point(widget, x, y);
    QPointF global = top->mapToGlobal(at);
    mouse_time += 1000;
    press_and_release(top->windowHandle(), at, global);
    if (twice) {
        mouse_time += 50;
        press_and_release(top->windowHandle(), at, global);
    }
    QApplication::processEvents();
}

bool test_picture_element_point(HWND hwnd, LONG k, LONG& x, LONG& y) {
    return picture_element_point(hwnd, k, x, y);
}

bool test_timeline_bar_point(HWND hwnd, LONG k, LONG& x, LONG& y) {
    return timeline_bar_point(hwnd, k, x, y);
}

void test_hover_point(HWND hwnd, LONG x, LONG y) {
    QWidget* widget = input_widget(hwnd);
    if (!widget || !widget->isVisible()) {
        return;
    }
    QWidget* top = widget->window();
    QPointF at = top_level_point(widget, x, y);
    mouse_time += 20;
    qt_handleMouseEvent(top->windowHandle(), at, top->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                        QEvent::MouseMove, Qt::NoModifier, mouse_time);
    QApplication::processEvents();
}

void test_wheel_point(HWND hwnd, LONG x, LONG y, int notches, USHORT flags) {
    QWidget* widget = input_widget(hwnd);
    if (!widget || !widget->isVisible()) {
        return;
    }
    QWidget* top = widget->window();
    QPoint at = top_level_point(widget, x, y);
    QWidget* under = top->childAt(at);
    under = under ? under : top;
    QPointF local = under->mapFrom(top, at);
    for (int i = 0; i < std::abs(notches); ++i) {
        QWheelEvent wheel(local, under->mapToGlobal(local), QPoint(),
                          QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton, modifiers_of(flags),
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(under, &wheel);
    }
    QApplication::processEvents();
}

void test_click_focus(HWND hwnd) {
    QWidget* widget = input_widget(hwnd);
    if (!widget) {
        return;
    }
    widget->window()->activateWindow();
    QApplication::processEvents();
    widget->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
}

ShownFont test_control_font(HWND hwnd) {
    QWidget* widget = input_widget(hwnd);
    if (!widget) {
        return {};
    }
    QFontInfo info(widget->font());
    return {to_bytes(info.family()), info.pointSize(), info.bold(), info.italic()};
}

bool test_shows_whole(HWND hwnd) {
    QWidget* widget = input_widget(hwnd);
    if (!widget) {
        return false;
    }
    if (!widget->isWindow()) {
        return widget->sizeHint().width() <= widget->width();
    }
    QFont title_font = widget->font();
    title_font.setBold(true);
    QFontMetrics fm(title_font);
    return fm.horizontalAdvance(widget->windowTitle()) + 4 * fm.height() <= widget->width();
}

bool test_shows_focus(HWND hwnd) {
    QWidget* widget = input_widget(hwnd);
    return widget && widget->hasFocus() &&
           widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

WindowImage test_window_image(HWND hwnd) {
    take_all_queued_text();
    QWidget* widget = input_widget(hwnd);
    if (!widget) {
        return {};
    }
    QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    WindowImage image{shot.width(), shot.height(), {}};
    image.rows.reserve(static_cast<size_t>(shot.width()) * static_cast<size_t>(shot.height()));
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            image.rows.push_back(shot.pixel(x, y) & 0xFFFFFF);
        }
    }
    return image;
}

bool test_grab_window(HWND hwnd, const std::string& png_path) {
    take_all_queued_text();
    QWidget* widget = input_widget(hwnd);
    if (!widget) {
        return false;
    }
    QPixmap shot = widget->grab();
    return !shot.isNull() && shot.save(QString::fromLocal8Bit(png_path.c_str()), "PNG");
}

bool test_text_queued() {
    return text_queued();
}

namespace {
QTimer* loop_watch = nullptr;
std::chrono::steady_clock::time_point last_turn;
double longest_gap = 0;
}  // namespace

void test_watch_event_loop() {
    if (!loop_watch) {
        loop_watch = new QTimer(qApp);
        loop_watch->setInterval(5);
        loop_watch->setTimerType(Qt::PreciseTimer);
        QObject::connect(loop_watch, &QTimer::timeout, [] {
            auto now = std::chrono::steady_clock::now();
            longest_gap =
                std::max(longest_gap, std::chrono::duration<double>(now - last_turn).count());
            last_turn = now;
        });
        loop_watch->start();
    }
    last_turn = std::chrono::steady_clock::now();
    longest_gap = 0;
}

double test_longest_event_loop_gap() {
    return longest_gap;
}
