// Qt's event loop under the message queues. The window thread, the one
// that first calls WinInitialize, runs Qt; its queue is pumped together with
// Qt's events, so a message posted from another thread wakes Qt's event loop.
// Messages sent across threads run on the window's thread inside whatever
// event loop it is in, while the sender waits.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <algorithm>
#include <vector>

#include "platform/pm/help_library.h"
#include "platform/pm/qt/bridge.h"

namespace {

QApplication* application = nullptr;
int app_argc = 1;
char app_name[] = "talven";
char* app_argv[] = {app_name, nullptr};

// Any posted event makes a waiting processEvents return.
void wake_qt() {
    if (application) {
        QCoreApplication::postEvent(application, new QEvent(QEvent::User));
    }
}

void process_qt_events(bool wait) {
    QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents
                                         : QEventLoop::AllEvents);
}

void post_on_qt_thread(std::function<void()> fn) {
    if (application) {
        QMetaObject::invokeMethod(application, std::move(fn), Qt::QueuedConnection);
    }
}

void set_qt_idle_action(void (*action)()) {
    static QMetaObject::Connection idle;
    QObject::disconnect(idle);
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (action && dispatcher) {
        idle = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, action);
    }
}

void call_on_qt_thread(const std::function<void()>& fn) {
    if (application) {
        QMetaObject::invokeMethod(application, fn, Qt::BlockingQueuedConnection);
    }
}

}  // namespace

// The window system starts showing windows: Qt starts on this thread, the
// window thread, and the core is handed the tables of what Qt shows.
extern "C" void talven_show_windows() {
    if (!QCoreApplication::instance()) {
        application = new QApplication(app_argc, app_argv);
    } else {
        application = qobject_cast<QApplication*>(QCoreApplication::instance());
    }
    QApplication::setQuitOnLastWindowClosed(false);
    set_presentation(Presentation{
        .create_widget = create_widget,
        .builtin_proc = builtin_proc,
        .set_enabled = set_widget_enabled,
        .show = show_widget,
        .forget_widget = forget_widgets,
        .delete_widget = delete_widget,
        .show_text = show_text,
        .control_text = shown_control_text,
        .rebuild_menu = rebuild_menu_actions,
        .apply_menu_attributes = apply_attributes,
        .create_frame = create_frame_widget,
        .create_menu_bar = create_menu_bar,
        .create_pulldown = create_pulldown,
        .layout_frame = layout_frame,
        .set_line_classifier = set_line_classifier,
        .show_font = show_font,
    });
    set_placement(Placement{
        .show_window = shown_show_window,
        .is_visible = shown_is_visible,
        .enable_window = shown_enable_window,
        .is_enabled = shown_is_enabled,
        .set_focus = shown_set_focus,
        .query_focus = shown_query_focus,
        .query_rect = shown_query_rect,
        .set_pos = shown_set_pos,
        .query_pos = shown_query_pos,
        .map_points = shown_map_points,
        .invalidate = shown_invalidate,
        .update = shown_update,
        .screen_size = shown_screen_size,
    });
    set_desktop(Desktop{
        .message_box = shown_message_box,
        .show_pointer = show_pointer,
        .alarm = sound_alarm,
        .clipboard_formats = clipboard_formats,
        .load_pointer = load_pointer,
    });
    set_drawing(Drawing{
        .paint_area = paint_area,
        .fill_rect = fill_rect,
        .draw_border = draw_border,
        .draw_string = draw_string,
        .font_metrics = font_metrics,
    });
    set_dialogs(Dialogs{
        .dialog_box = shown_dialog_box,
        .hide_dismissed = hide_dismissed,
        .dialog_units = dialog_units,
        .file_dialog = shown_file_dialog,
        .load_dialog = load_dialog,
    });
    set_help_shown(HelpShown{.proc = help_proc, .delete_window = delete_help_window});
    set_event_loop(EventLoop{
        .wake = wake_qt,
        .process = process_qt_events,
        .call = call_on_qt_thread,
        .shown_default_proc = shown_default_proc,
        .post = post_on_qt_thread,
        .set_idle = set_qt_idle_action,
    });
    // The minimal platform shows nothing, so nothing needs an image format or
    // style beyond Qt's built-in ones: later lookups skip the plugin folders.
    if (QGuiApplication::platformName() == QLatin1String("minimal")) {
        QCoreApplication::setLibraryPaths({});
    }
}

void post_to_gui(std::function<void()> fn) {
    if (on_gui_thread()) {
        fn();
    } else if (application) {
        QMetaObject::invokeMethod(application, std::move(fn), Qt::QueuedConnection);
    }
}

namespace {
// The serial numbers of the modal loops running, innermost last.
std::vector<unsigned> running_loops;
unsigned next_loop_serial = 1;
}  // namespace

unsigned innermost_modal_loop() {
    return running_loops.empty() ? 0 : running_loops.back();
}

bool modal_loop_running(unsigned serial) {
    return std::find(running_loops.begin(), running_loops.end(), serial) != running_loops.end();
}

// The flag is set by an event handled inside Qt's loop (a click, a key, a
// close), so it is looked at after every turn of that loop, not only when a
// posted message arrives: a dismissed box returns to its caller at once.
void run_modal_loop(const std::function<bool()>& done) {
    struct Running {
        Running() { running_loops.push_back(next_loop_serial++); }
        ~Running() { running_loops.pop_back(); }
    } running;
    QMSG msg;
    while (!done()) {
        if (WinPeekMsg(0, &msg, 0, 0, 0, PM_REMOVE)) {
            if (msg.msg == WM_QUIT) {
                // The program is ending: leave the dialog and let the outer loop see WM_QUIT.
                WinPostMsg(0, WM_QUIT, msg.mp1, msg.mp2);
                return;
            }
            WinDispatchMsg(0, &msg);
            continue;
        }
        if (done()) {
            return;
        }
        // A message posted meanwhile wakes this wait too (see wake).
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
}

void test_process_messages() {
    QMSG msg;
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        bool any = false;
        while (WinPeekMsg(0, &msg, 0, 0, 0, PM_REMOVE)) {
            any = true;
            if (msg.msg == WM_QUIT) {
                // Kept for the program's own loop to see.
                WinPostMsg(0, WM_QUIT, msg.mp1, msg.mp2);
                return;
            }
            WinDispatchMsg(0, &msg);
        }
        if (!any) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!WinPeekMsg(0, &msg, 0, 0, 0, PM_NOREMOVE)) {
                return;
            }
        }
    }
}
