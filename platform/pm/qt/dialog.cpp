// Dialogs from templates, the default dialog procedure, message boxes shown
// and the file dialog. Modal dialogs and boxes run the
// thread's message loop (run_modal_loop) until they end, so posted messages
// are dispatched meanwhile, as they would be by any other loop.
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstring>

#include "platform/dos/drives.h"
#include "platform/pm/qt/bridge.h"
#include "platform/pm/resource.h"

namespace {

// A modal dialog or box keeps the windows it belongs to (its owner and the
// owner's owners) from input, but not the help window, which the user reads
// while it waits; one that belongs to no window keeps every window from input.
void make_modal(QWidget* widget) {
    widget->setWindowModality(widget->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
}

class DialogWidget : public PaintedWidget {
public:
    DialogWidget(HWND hwnd, QWidget* parent) : PaintedWidget(hwnd, parent, Qt::Dialog, false) {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, color_of_index(SYSCLR_DIALOGBACKGROUND));
        setPalette(p);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        WinPostMsg(hwnd_, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    }
};

LONG to_pixels_x(LONG du, const QFontMetrics& fm) {
    return du * fm.averageCharWidth() / 4;
}
LONG to_pixels_y(LONG du, const QFontMetrics& fm) {
    return du * fm.height() / 8;
}

void apply_presentation(QWidget* widget, const DialogItemTemplate& item) {
    if (!item.font.empty()) {
        widget->setFont(font_from_presentation(item.font, widget->font()));
    }
    if (item.foreground != CLR_DEFAULT) {
        QPalette p = widget->palette();
        QColor color = color_of_index(item.foreground);
        p.setColor(QPalette::WindowText, color);
        p.setColor(QPalette::ButtonText, color);
        p.setColor(QPalette::Text, color);
        widget->setPalette(p);
    }
}

Window* create_dialog(HWND hwndParent, HWND hwndOwner, PFNWP proc, HMODULE hmod, ULONG id,
                      PVOID params) {
    const DialogTemplate* t = find_dialog_resource(hmod, id);
    if (!t || !on_gui_thread()) {
        return nullptr;
    }
    Window* w = new_window(WindowKind::user, hwndParent ? hwndParent : HWND_DESKTOP, hwndOwner, id,
                           t->style);
    w->is_dialog = true;
    w->module = hmod;
    w->proc = proc ? proc : WinDefDlgProc;
    w->text = t->title;
    Window* owner = find_window(hwndOwner);
    QWidget* owner_widget = owner && owner->widget ? owner->widget->window() : nullptr;
    auto* widget = new DialogWidget(w->hwnd, owner_widget);
    bind_widget(w, widget);
    Qt::WindowFlags flags = Qt::Dialog;
    flags |= (t->frame_flags & FCF_TITLEBAR) ? Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                                             : Qt::FramelessWindowHint;
    if (t->frame_flags & FCF_SYSMENU) {
        flags |= Qt::WindowSystemMenuHint;
    }
    widget->setWindowFlags(flags);
    widget->setWindowTitle(from_bytes(t->title));
    QFontMetrics fm(widget->font());
    w->cx = to_pixels_x(t->cx, fm);
    w->cy = to_pixels_y(t->cy, fm);
    w->x = to_pixels_x(t->x, fm);
    w->y = to_pixels_y(t->y, fm);
    // The template's place counts from the owner's bottom-left corner, so a
    // dialog opens over the window it belongs to.
    if (owner_widget && w->parent == HWND_DESKTOP) {
        QRect owner_place = owner_widget->geometry();
        w->x += owner_place.x();
        w->y += parent_height(w) - owner_place.y() - owner_place.height();
    }
    apply_geometry(w);
    for (const DialogItemTemplate& item : t->items) {
        HWND control = WinCreateWindow(w->hwnd, item.cls, item.text.c_str(), item.style,
                                       to_pixels_x(item.x, fm), to_pixels_y(item.y, fm),
                                       to_pixels_x(item.cx, fm), to_pixels_y(item.cy, fm), w->hwnd,
                                       HWND_TOP, item.id, nullptr, nullptr);
        if (Window* c = find_window(control)) {
            apply_presentation(c->widget, item);
            if (c->kind == WindowKind::entry && item.text_limit != 0) {
                // The text is set again, since the default limit cut it at creation.
                WinSendMsg(control, EM_SETTEXTLIMIT, MPFROMSHORT(item.text_limit), nullptr);
                WinSetWindowText(control, item.text.c_str());
            }
        }
    }
    HWND first = 0;
    for (Window* c : children_of(w->hwnd)) {
        if (!first && c->widget->focusPolicy() != Qt::NoFocus) {
            first = c->hwnd;
        }
    }
    HWND hwnd = w->hwnd;
    MRESULT focus_set = WinSendMsg(hwnd, WM_INITDLG, MPFROMHWND(first), params);
    Window* alive = find_window(hwnd);
    if (alive && !focus_set && first) {
        WinSetFocus(HWND_DESKTOP, first);
    }
    return alive;
}

ULONG run_dialog(Window* w) {
    HWND hwnd = w->hwnd;
    if (!w->dismissed) {
        make_modal(w->widget);
        w->widget->show();
        run_dialog_hook(hwnd);
        if (Window* shown = find_window(hwnd)) {
            test_user_input_for(shown->widget);
        }
    }
    run_modal_loop([hwnd] {
        Window* open = find_window(hwnd);
        return !open || open->dismissed;
    });
    Window* alive = find_window(hwnd);
    return alive ? alive->result : DID_ERROR;
}

}  // namespace

void dialog_unit_size(QWidget* widget, LONG& unit_x_times4, LONG& unit_y_times8) {
    QFontMetrics fm(widget->font());
    unit_x_times4 = fm.averageCharWidth();
    unit_y_times8 = fm.height();
}

namespace {

// Faces that dialog templates name but a Linux desktop does not have, and the
// installed families that stand in for them, best first.
struct FaceSubstitute {
    const char* face;
    QFont::StyleHint hint;
    QStringList families;
};

const FaceSubstitute* substitute_for(const QString& face) {
    static const FaceSubstitute substitutes[] = {
        {"Times New Roman", QFont::Serif, {"DejaVu Serif", "Liberation Serif", "FreeSerif"}},
        {"Tms Rmn", QFont::Serif, {"DejaVu Serif", "Liberation Serif", "FreeSerif"}},
        {"Helv", QFont::SansSerif, {"DejaVu Sans", "Liberation Sans", "FreeSans"}},
    };
    for (const FaceSubstitute& s : substitutes) {
        if (face.compare(QLatin1String(s.face), Qt::CaseInsensitive) == 0) {
            return &s;
        }
    }
    return nullptr;
}

}  // namespace

// "12.Times New Roman Bold": the size in points, the face, then style words.
// A face with a substitute is drawn in the first of its families installed.
QFont font_from_presentation(const std::string& presentation, const QFont& base) {
    QFont font = base;
    size_t dot = presentation.find('.');
    if (dot == std::string::npos) {
        return font;
    }
    int points = std::atoi(presentation.substr(0, dot).c_str());
    QString face = from_bytes(presentation.substr(dot + 1));
    for (;;) {
        if (face.endsWith(" Bold")) {
            font.setBold(true);
            face.chop(5);
        } else if (face.endsWith(" Italic")) {
            font.setItalic(true);
            face.chop(7);
        } else {
            break;
        }
    }
    if (const FaceSubstitute* substitute = substitute_for(face)) {
        font.setFamilies(substitute->families + QStringList{face});
        font.setStyleHint(substitute->hint);
    } else {
        font.setFamily(face);
    }
    if (points > 0) {
        font.setPointSize(points);
    }
    return font;
}

ULONG shown_dialog_box(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                       PVOID pCreateParams) {
    Window* w = create_dialog(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
    if (!w) {
        return DID_ERROR;
    }
    HWND hwnd = w->hwnd;
    ULONG result = run_dialog(w);
    WinDestroyWindow(hwnd);
    return result;
}

HWND load_dialog(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                 PVOID pCreateParams) {
    Window* w = create_dialog(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
    if (!w) {
        return 0;
    }
    if ((w->style & WS_VISIBLE) && !w->dismissed) {
        w->widget->show();
    }
    return w->hwnd;
}

ULONG WinProcessDlg(HWND hwndDlg) {
    Window* w = find_window(hwndDlg);
    if (!w || !w->is_dialog) {
        return DID_ERROR;
    }
    w->dismissed = false;
    return run_dialog(w);
}

// The owner's window is active again, as it was before the dialog, and
// takes the keyboard back where it had it.
void hide_dismissed(Window* w) {
    bool was_active = w->widget->isActiveWindow() || QApplication::activeWindow() == nullptr;
    w->widget->hide();
    Window* owner = find_window(w->owner);
    if (was_active && owner && owner->widget && owner->widget->window()->isVisible()) {
        owner->widget->window()->activateWindow();
    }
}

bool dialog_units(Window* w, LONG& unit_x_times4, LONG& unit_y_times8) {
    if (!w->widget) {
        return false;
    }
    dialog_unit_size(w->widget, unit_x_times4, unit_y_times8);
    return true;
}

// ---- Message boxes -------------------------------------------------------------

namespace {

ULONG show_box(HWND owner, const std::string& caption, const std::string& text, ULONG style) {
    Window* w = find_window(owner);
    QWidget* parent = w && w->widget ? w->widget->window() : nullptr;
    QMessageBox box(parent);
    box.setWindowTitle(from_bytes(caption));
    box.setText(from_bytes(text));
    box.setIcon((style & MB_ERROR)         ? QMessageBox::Critical
                : (style & MB_WARNING)     ? QMessageBox::Warning
                : (style & MB_QUERY)       ? QMessageBox::Question
                : (style & MB_INFORMATION) ? QMessageBox::Information
                                           : QMessageBox::NoIcon);
    struct Choice {
        QPushButton* button;
        ULONG id;
    };
    std::vector<Choice> choices;
    auto add = [&](const char* label, QMessageBox::ButtonRole role, ULONG id) {
        choices.push_back(Choice{box.addButton(QString::fromLatin1(label), role), id});
    };
    switch (style & 0x000F) {
        case MB_OKCANCEL:
            add("OK", QMessageBox::AcceptRole, MBID_OK);
            add("Cancel", QMessageBox::RejectRole, MBID_CANCEL);
            break;
        case MB_YESNO:
            add("&Yes", QMessageBox::YesRole, MBID_YES);
            add("&No", QMessageBox::NoRole, MBID_NO);
            break;
        default:
            add("OK", QMessageBox::AcceptRole, MBID_OK);
            break;
    }
    ULONG fallback = default_box_answer(style);
    for (const Choice& c : choices) {
        if (c.id == fallback) {
            box.setDefaultButton(c.button);
        }
    }
    if (choices.size() > 1) {
        box.setEscapeButton(choices.back().button);
    }
    bool done = false;
    QObject::connect(&box, &QMessageBox::finished, [&done] { done = true; });
    make_modal(&box);
    box.show();
    test_user_input_for(&box);
    run_modal_loop([&done] { return done; });
    for (const Choice& c : choices) {
        if (box.clickedButton() == c.button) {
            return c.id;
        }
    }
    return choices.size() > 1 ? choices.back().id : MBID_OK;
}

}  // namespace

// A box shown, or answered as a test or the unattended run asks.
ULONG shown_message_box(HWND hwndOwner, const std::string& caption, const std::string& text,
                        ULONG flStyle) {
    ULONG answer = default_box_answer(flStyle);
    if (test_user_input_waits()) {
        run_on_gui([&] { answer = show_box(hwndOwner, caption, text, flStyle); });
    } else if (test_mode()) {
        take_box_answer(answer);
    } else if (boxes_to_stderr()) {
        write_box_to_stderr(caption, text);
    } else if (on_gui_thread()) {
        answer = show_box(hwndOwner, caption, text, flStyle);
    } else {
        run_on_gui([&] { answer = show_box(hwndOwner, caption, text, flStyle); });
    }
    record_box(hwndOwner, caption, text, flStyle, answer);
    return answer;
}

// ---- The file dialog -----------------------------------------------------------

namespace {

void set_full_file(FILEDLG* pfild, const std::string& path) {
    std::strncpy(pfild->szFullFile, path.c_str(), sizeof pfild->szFullFile - 1);
    pfild->szFullFile[sizeof pfild->szFullFile - 1] = '\0';
}

// The host directory to start in: the directory part of szFullFile.
QString start_directory(const FILEDLG* pfild) {
    std::string given = pfild->szFullFile;
    size_t cut = given.find_last_of("\\/");
    if (cut == std::string::npos) {
        return QString();
    }
    HostPath host;
    if (translate_path(given.substr(0, cut + 1).c_str(), host) != NO_ERROR) {
        return QString();
    }
    return QString::fromLocal8Bit(host.host.c_str());
}

// Every column of the file list shows whole: each as wide as its widest
// entry, and the dialog widened for all of them as far as the screen allows;
// room to spare goes to the names.
void fit_file_columns(QFileDialog* dialog) {
    auto* view = dialog->findChild<QTreeView*>();
    if (!view || !view->model()) {
        return;
    }
    int needed = 2 * view->frameWidth() + view->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < view->header()->count(); ++column) {
        if (!view->isColumnHidden(column)) {
            // As wide as its widest entry, or its heading when that is wider.
            view->resizeColumnToContents(column);
            needed += view->columnWidth(column);
        }
    }
    int extra = needed - view->width();
    if (extra > 0) {
        QScreen* screen = dialog->screen();
        int room = screen ? screen->availableGeometry().width() : dialog->width() + extra;
        dialog->resize(std::min(dialog->width() + extra, room), dialog->height());
    } else {
        // The names take the room the other columns leave.
        view->setColumnWidth(0, view->columnWidth(0) - extra);
    }
}

// The columns are fitted once the dialog shows and again whenever a folder's
// entries have been read.
void keep_file_columns_whole(QFileDialog* dialog) {
    if (auto* model = dialog->findChild<QFileSystemModel*>()) {
        QObject::connect(model, &QFileSystemModel::directoryLoaded, dialog, [dialog] {
            QTimer::singleShot(0, dialog, [dialog] { fit_file_columns(dialog); });
        });
    }
    fit_file_columns(dialog);
}

bool ask_file(HWND owner, FILEDLG* pfild, std::string& chosen) {
    Window* w = find_window(owner);
    QFileDialog dialog(w && w->widget ? w->widget->window() : nullptr,
                       from_bytes(pfild->pszTitle ? pfild->pszTitle : ""), start_directory(pfild));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode((pfild->fl & FDS_SAVEAS_DIALOG) ? QFileDialog::AnyFile
                                                       : QFileDialog::ExistingFile);
    dialog.setAcceptMode((pfild->fl & FDS_SAVEAS_DIALOG) ? QFileDialog::AcceptSave
                                                         : QFileDialog::AcceptOpen);
    dialog.setViewMode(QFileDialog::Detail);
    bool done = false;
    QObject::connect(&dialog, &QFileDialog::finished, [&done] { done = true; });
    make_modal(&dialog);
    dialog.show();
    keep_file_columns_whole(&dialog);
    run_file_dialog_hook();
    test_user_input_for(&dialog);
    run_modal_loop([&done] { return done; });
    if (dialog.result() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    // Only a file on a mapped drive can be named to the program.
    return drive_path_of_host(dialog.selectedFiles().front().toLocal8Bit().toStdString(), chosen);
}

}  // namespace

HWND shown_file_dialog(HWND hwndOwner, FILEDLG* pfild) {
    std::string title = pfild->pszTitle ? pfild->pszTitle : "";
    std::string chosen;
    bool ok = false;
    bool user = test_user_input_waits();
    record_file_dialog(title);
    if (test_mode() && !user) {
        ok = take_file_answer(chosen) && !chosen.empty();
    } else if (!boxes_to_stderr() || user) {
        ok = ask_file(hwndOwner, pfild, chosen);
    }
    // Without a display nobody can answer: the dialog ends as if cancelled.
    pfild->lReturn = ok ? static_cast<LONG>(DID_OK) : static_cast<LONG>(DID_CANCEL);
    pfild->lSRC = 0;
    if (ok) {
        set_full_file(pfild, chosen);
    }
    return hwndOwner ? hwndOwner : HWND_DESKTOP;
}
