// The help manager. A help instance holds the panels of its library (the
// text format of HELPFORMAT.md), the help table of the program and the frame
// it is associated with; it shows panels in a help window of its own, beside
// that frame, where links lead to other panels, Back and Forward go through
// the panels shown, a search lists the panels that hold some words and ESC
// closes the window. The instance is a window, so the program talks to it
// with WinSendMsg and the HM_* messages.
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/pm/help.h"
#include "platform/pm/help_library.h"
#include "platform/pm/qt/bridge.h"
#include "platform/pm/resource.h"
#include "platform/pm/testing.h"

namespace {
std::map<HWND, HelpInstance>& instances = help_instances();

void go_to(HWND hwnd, const HelpPage& page);
void go_back(HWND hwnd, int steps);
void open_book(HWND hwnd, const std::string& file);

// The help window: Back, Forward, Index and the search field above the
// panel's text. Its parts carry object names, so that tests can find them.

// Joins an option's hyphen to its letter ("-Qname"), so a line never ends
// between them.
constexpr QChar word_joiner(0x2060);

// The panel's text: what is copied from it has no word joiners, so an
// option copied from the help reads as it is typed.
class HelpText : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

protected:
    QMimeData* createMimeDataFromSelection() const override {
        auto* copied = new QMimeData;
        copied->setText(textCursor().selection().toPlainText().remove(word_joiner));
        return copied;
    }
};

}  // namespace

class HelpWindow : public QWidget {
public:
    explicit HelpWindow(HWND instance) : QWidget(nullptr, Qt::Window) {
        setObjectName(QStringLiteral("help_window"));
        back = tool_button(QStringLiteral("help_back"), QStringLiteral("Back"), QKeySequence::Back);
        forward = tool_button(QStringLiteral("help_forward"), QStringLiteral("Forward"),
                              QKeySequence::Forward);
        index = tool_button(QStringLiteral("help_index"), QStringLiteral("&Index"),
                            QKeySequence(Qt::ALT | Qt::Key_I));
        search = new QLineEdit(this);
        search->setObjectName(QStringLiteral("help_search"));
        search->setPlaceholderText(QStringLiteral("Search the help"));
        search->setClearButtonEnabled(true);
        text = new HelpText(this);
        text->setObjectName(QStringLiteral("help_text"));
        text->setOpenLinks(false);

        auto* bar = new QHBoxLayout;
        bar->addWidget(back);
        bar->addWidget(forward);
        bar->addWidget(index);
        bar->addWidget(search, 1);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(bar);
        layout->addWidget(text, 1);

        connect(back, &QToolButton::clicked, [instance] { go_back(instance, 1); });
        connect(forward, &QToolButton::clicked, [instance] { go_back(instance, -1); });
        connect(index, &QToolButton::clicked,
                [instance] { go_to(instance, HelpPage(PageKind::index)); });
        connect(search, &QLineEdit::returnPressed, [this, instance] {
            std::string words = to_bytes(search->text().simplified());
            if (!words.empty()) {
                go_to(instance, HelpPage(PageKind::search, 0, words));
            }
        });
        connect(text, &QTextBrowser::anchorClicked, [instance](const QUrl& url) {
            bool ok = false;
            ULONG panel = url.path().toULong(&ok);
            if (url.scheme() == QLatin1String("panel") && ok) {
                go_to(instance, HelpPage(PageKind::panel, panel));
            } else if (url.scheme() == QLatin1String("book")) {
                open_book(instance, to_bytes(url.path()));
            }
        });
        // Keys for the whole window, wherever its focus is; they act at once,
        // where a button's own shortcut would click it a moment later.
        auto* back_key = new QShortcut(QKeySequence::Back, this);
        connect(back_key, &QShortcut::activated, [instance] { go_back(instance, 1); });
        auto* forward_key = new QShortcut(QKeySequence::Forward, this);
        connect(forward_key, &QShortcut::activated, [instance] { go_back(instance, -1); });
        auto* find = new QShortcut(QKeySequence::Find, this);
        connect(find, &QShortcut::activated, [this] {
            search->setFocus(Qt::ShortcutFocusReason);
            search->selectAll();
        });
        installEventFilter(this);
        for (QWidget* part : findChildren<QWidget*>()) {
            part->installEventFilter(this);
        }
        resize(480, 400);
    }

    QToolButton* back;
    QToolButton* forward;
    QToolButton* index;
    QLineEdit* search;
    QTextBrowser* text;

protected:
    // ESC closes the window once it is let go: closed as it goes down, the
    // window would leave its release to the window that gets the focus
    // next, and the main window takes that as the user's stop of a build.
    // Its parts see ESC first (the search field would keep it), so the
    // window watches their keys.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
            return QWidget::eventFilter(watched, event);
        }
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) {
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            escape_down_ = true;
        } else if (escape_down_ && !key->isAutoRepeat()) {
            escape_down_ = false;
            hide();
        }
        return true;
    }

private:
    bool escape_down_ = false;

    QToolButton* tool_button(const QString& name, const QString& label, const QKeySequence& key) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setText(label);
        button->setToolTip(QStringLiteral("%1 (%2)").arg(QString(label).remove(QLatin1Char('&')),
                                                         key.toString(QKeySequence::NativeText)));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return button;
    }
};

namespace {

QString html_escape(const std::string& text) {
    return from_bytes(text).toHtmlEscaped();
}

// The text of a span, with each hyphen that begins a word (an option's) joined
// to the letter after it.
QString span_html(const std::string& text) {
    static const QRegularExpression option_hyphen(QStringLiteral("(^|[\\s(\\[])-(?=\\w)"));
    return html_escape(text).replace(option_hyphen, QStringLiteral("\\1-") + word_joiner);
}

HelpBlock plain_block(bool list_item, const std::string& text) {
    return HelpBlock{list_item, {HelpSpan{text, 0, {}}}};
}

HelpBlock link_item(const std::string& title, ULONG panel) {
    return HelpBlock{true, {HelpSpan{title, panel, {}}}};
}

HelpPanel using_help_panel() {
    return HelpPanel{
        "Using help",
        {plain_block(false,
                     "Choose a topic from the index or press F1 on a menu item to read about it."),
         plain_block(true, "Underlined words are links: click one to read that panel."),
         plain_block(true,
                     "Back (Alt+Left) and Forward (Alt+Right) go through the panels you read."),
         plain_block(true, "Index shows the help index, which lists every panel by title."),
         plain_block(true,
                     "Type words into the search field and press Enter to list the panels that "
                     "hold them all; Ctrl+F goes to the search field."),
         plain_block(true, "General help describes the window you are working in."),
         plain_block(true, "Keys help lists the keys of the program."),
         plain_block(true, "ESC closes the help window.")}};
}

bool title_before(const HelpPanel& a, const HelpPanel& b) {
    return strcasecmp(a.title.c_str(), b.title.c_str()) < 0;
}

// Links to the panels, by title.
std::vector<HelpBlock> links_by_title(const HelpInstance& h, const std::vector<ULONG>& ids) {
    std::vector<ULONG> sorted = ids;
    std::stable_sort(sorted.begin(), sorted.end(), [&h](ULONG a, ULONG b) {
        return title_before(h.panels().at(a), h.panels().at(b));
    });
    std::vector<HelpBlock> links;
    for (ULONG id : sorted) {
        links.push_back(link_item(h.panels().at(id).title, id));
    }
    return links;
}

HelpPanel index_panel(const HelpInstance& h) {
    std::vector<ULONG> ids;
    for (const auto& [id, panel] : h.panels()) {
        ids.push_back(id);
    }
    HelpPanel index{"Help index", links_by_title(h, ids)};
    if (!h.books().empty()) {
        index.blocks.push_back(plain_block(false, "Books:"));
        for (const HelpBook& book : h.books()) {
            index.blocks.push_back(HelpBlock{true, {HelpSpan{book.title, 0, book.file}}});
        }
    }
    return index;
}

HelpPanel contents_panel(const HelpInstance& h) {
    HelpPanel contents{"Contents", {}};
    for (const auto& [id, panel] : h.panels()) {
        contents.blocks.push_back(link_item(panel.title, id));
    }
    return contents;
}

// Whether every word is in the text, without regard to case.
bool holds_all(const QString& text, const QStringList& words) {
    return std::all_of(words.begin(), words.end(), [&text](const QString& word) {
        return text.contains(word, Qt::CaseInsensitive);
    });
}

// The panels whose title or text holds every word; those whose title holds
// them all come first.
HelpPanel search_panel(const HelpInstance& h, const std::string& words) {
    QStringList wanted = from_bytes(words).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<ULONG> in_title, in_text;
    for (const auto& [id, panel] : h.panels()) {
        QString title = from_bytes(panel.title);
        if (holds_all(title, wanted)) {
            in_title.push_back(id);
        } else if (holds_all(title + QLatin1Char('\n') + from_bytes(plain_text(panel)), wanted)) {
            in_text.push_back(id);
        }
    }
    HelpPanel results{"Search results", {}};
    if (in_title.empty() && in_text.empty()) {
        results.blocks.push_back(plain_block(false, "No panel holds \"" + words + "\"."));
        return results;
    }
    results.blocks.push_back(plain_block(false, "Panels that hold \"" + words + "\":"));
    for (const auto* group : {&in_title, &in_text}) {
        std::vector<HelpBlock> links = links_by_title(h, *group);
        results.blocks.insert(results.blocks.end(), links.begin(), links.end());
    }
    return results;
}

QString block_html(const HelpBlock& block) {
    QString html;
    for (const HelpSpan& s : block.spans) {
        if (!s.book.empty()) {
            html += QStringLiteral("<a href=\"book:%1\">%2</a>")
                        .arg(html_escape(s.book), span_html(s.text));
        } else if (s.link) {
            html +=
                QStringLiteral("<a href=\"panel:%1\">%2</a>").arg(s.link).arg(span_html(s.text));
        } else {
            html += span_html(s.text);
        }
    }
    return html;
}

QString panel_html(const HelpInstance& h, ULONG id, const HelpPanel& panel) {
    QString html =
        QStringLiteral("<h2>%1%2</h2>")
            .arg(h.show_ids && id ? QString::number(id) + QStringLiteral(" ") : QString())
            .arg(html_escape(panel.title));
    bool in_list = false;
    for (const HelpBlock& b : panel.blocks) {
        if (b.list_item && !in_list) {
            html += QStringLiteral("<ul>");
        } else if (!b.list_item && in_list) {
            html += QStringLiteral("</ul>");
        }
        in_list = b.list_item;
        html += (b.list_item ? QStringLiteral("<li>%1</li>") : QStringLiteral("<p>%1</p>"))
                    .arg(block_html(b));
    }
    if (in_list) {
        html += QStringLiteral("</ul>");
    }
    return html;
}

// Moves the window's outer corner to the point. A window shown before keeps
// its native window while hidden, and that does not follow a move of the
// hidden widget by itself.
void move_frame(QWidget* window, QPoint corner) {
    window->move(corner);
    if (QWindow* native = window->windowHandle()) {
        native->setFramePosition(corner);
    }
}

// What the window manager adds around a window's inside, as the shown
// window tells it; a window not shown yet has no frame of its own.
QMargins decoration_of(const QWidget* window) {
    QRect outer = window->frameGeometry(), inner = window->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

// Beside the window it belongs to: to its right where the screen has room,
// else to its left, its top level with that window's; always whole on the
// screen. The window it belongs to is the frame the instance is associated
// with, or for a book the help window it was opened from. Without room on
// either side, a help window goes to the side with more room, flush with the
// screen's bottom, so the frame's title and menu bar stay in sight; a book
// stands a title bar's height below and right of the help window. Without a
// frame, in the middle of the screen.
void place_beside_owner(QWidget* help, HWND frame, QWidget* opener) {
    Window* owner_window = find_window(frame);
    QWidget* owner = opener && opener->isVisible() ? opener
                     : owner_window                ? owner_window->widget
                                                   : nullptr;
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    QRect room = screen->availableGeometry();
    // The owner's frame tells how much the window manager adds around the text.
    QMargins decoration = owner ? decoration_of(owner) : QMargins();
    QSize extra(decoration.left() + decoration.right(), decoration.top() + decoration.bottom());
    QSize outer = (help->size() + extra).boundedTo(room.size());
    help->resize(outer - extra);
    if (!owner) {
        move_frame(help, room.center() - QPoint(outer.width() / 2, outer.height() / 2));
        return;
    }
    QRect beside = owner->frameGeometry();
    int room_right = room.right() - beside.right();
    int room_left = beside.left() - room.left();
    int x = room_right >= outer.width()  ? beside.right() + 1
            : room_left >= outer.width() ? beside.left() - outer.width()
            : room_right >= room_left    ? room.right() + 1 - outer.width()
                                         : room.left();
    int y = beside.top();
    bool no_room = room_right < outer.width() && room_left < outer.width();
    if (no_room && owner == opener) {
        int step = std::max(decoration.top(), 2 * help->fontMetrics().height());
        x = std::min(beside.left() + step, room.right() + 1 - outer.width());
        y = beside.top() + step;
    } else if (no_room) {
        y = room.bottom() + 1 - outer.height();
    }
    y = std::clamp(y, room.top(), room.bottom() + 1 - outer.height());
    move_frame(help, QPoint(x, y));
}

void update_buttons(const HelpInstance& h) {
    h.window->back->setEnabled(h.current > 0);
    h.window->forward->setEnabled(h.current + 1 < h.history.size());
}

// Shows the current page of the history; the window opens beside its owner
// when it is not on the screen already, and keeps its place otherwise.
void show_current(HelpInstance& h) {
    const HelpPage& page = h.history[h.current];
    ULONG id = 0;
    HelpPanel panel;
    switch (page.kind) {
        case PageKind::panel:
            id = page.panel;
            panel = h.panels().at(id);
            break;
        case PageKind::using_help:
            panel = using_help_panel();
            break;
        case PageKind::index:
            panel = index_panel(h);
            break;
        case PageKind::contents:
            panel = contents_panel(h);
            break;
        case PageKind::search:
            panel = search_panel(h, page.words);
            break;
    }
    HelpWindow* window = h.window;
    window->setWindowTitle(from_bytes(h.window_title));
    window->text->setHtml(panel_html(h, id, panel));
    update_buttons(h);
    if (!window->isVisible()) {
        auto opener = instances.find(h.opened_from);
        place_beside_owner(window, h.frame,
                           opener != instances.end() ? opener->second.window : nullptr);
        window->text->setFocus();
    }
    window->show();
    window->raise();
    window->activateWindow();
    record_help(id, panel.title, h.window_title, plain_text(panel));
}

// Shows the page and makes it the newest of the history.
void go_to(HWND hwnd, const HelpPage& page) {
    auto it = instances.find(hwnd);
    if (it == instances.end()) {
        return;
    }
    HelpInstance& h = it->second;
    if (!h.window) {
        h.window = new HelpWindow(hwnd);
        // The program's icon, as its other windows show it.
        if (Window* frame = find_window(h.frame); frame && frame->widget) {
            h.window->setWindowIcon(frame->widget->windowIcon());
        }
    }
    if (h.history.empty() || !(h.history[h.current] == page)) {
        // What lay ahead of the current page is left behind, as in a browser.
        auto ahead = h.history.begin() + static_cast<long>(h.history.empty() ? 0 : h.current + 1);
        h.history.erase(ahead, h.history.end());
        h.history.push_back(page);
        h.current = h.history.size() - 1;
    }
    show_current(h);
}

// Steps back through the history (forward for negative steps).
void go_back(HWND hwnd, int steps) {
    auto it = instances.find(hwnd);
    if (it == instances.end() || !it->second.window) {
        return;
    }
    HelpInstance& h = it->second;
    auto target = static_cast<long>(h.current) - steps;
    if (target < 0 || target >= static_cast<long>(h.history.size())) {
        return;
    }
    h.current = static_cast<std::size_t>(target);
    show_current(h);
}

MRESULT display(HWND hwnd, HelpInstance& h, ULONG id) {
    if (id == 0) {
        go_to(hwnd, HelpPage(PageKind::using_help));
        return MRFROMLONG(HMERR_NO_ERROR);
    }
    if (h.panels().find(id) == h.panels().end()) {
        if (h.frame) {
            WinSendMsg(h.frame, HM_ERROR, MPFROMLONG(HMERR_INVALID_PANEL), nullptr);
        }
        return MRFROMLONG(HMERR_INVALID_PANEL);
    }
    go_to(hwnd, HelpPage(PageKind::panel, id));
    return MRFROMLONG(HMERR_NO_ERROR);
}

const HelpTableEntry* table_entry(const HelpInstance& h) {
    const HelpTable* table = find_help_table_resource(h.table_module, h.table_id);
    Window* frame = find_window(h.frame);
    if (!table || !frame) {
        return nullptr;
    }
    for (const HelpTableEntry& e : *table) {
        if (e.window_id == frame->id) {
            return &e;
        }
    }
    return nullptr;
}

HWND client_or_frame(HWND frame) {
    HWND client = WinWindowFromID(frame, FID_CLIENT);
    return client ? client : frame;
}

// A book opens in a help window of its own, found as the library was, at
// its contents; one that cannot be read says so.
void open_book(HWND hwnd, const std::string& file) {
    static std::map<std::string, HWND> opened;
    auto it = instances.find(hwnd);
    if (it == instances.end()) {
        return;
    }
    std::string title = file;
    for (const HelpBook& book : it->second.books()) {
        if (book.file == file) {
            title = book.title;
        }
    }
    HWND frame = it->second.frame;
    HWND& book_instance = opened[file];
    if (book_instance == 0 || instances.find(book_instance) == instances.end()) {
        HELPINIT init = {};
        init.cb = sizeof init;
        init.pszHelpWindowTitle = title.data();
        init.pszHelpLibraryName = const_cast<char*>(file.c_str());
        book_instance = WinCreateHelpInstance(0, &init);
        if (book_instance == 0) {
            std::string text = "The book " + file + " cannot be read.";
            WinMessageBox(HWND_DESKTOP, frame, text.c_str(), title.c_str(), 0, MB_OK | MB_ERROR);
            return;
        }
        instances[book_instance].frame = frame;
    }
    instances[book_instance].opened_from = hwnd;
    go_to(book_instance, HelpPage(PageKind::contents));
}

}  // namespace

MRESULT help_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto it = instances.find(hwnd);
    if (it == instances.end()) {
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    HelpInstance& h = it->second;
    switch (msg) {
        case HM_DISPLAY_HELP:
            return display(hwnd, h, LONGFROMMP(mp1));
        case HM_HELP_INDEX:
            go_to(hwnd, HelpPage(PageKind::index));
            return MRFROMLONG(HMERR_NO_ERROR);
        case HM_HELP_CONTENTS:
            go_to(hwnd, HelpPage(PageKind::contents));
            return MRFROMLONG(HMERR_NO_ERROR);
        case HM_EXT_HELP: {
            const HelpTableEntry* entry = table_entry(h);
            return entry ? display(hwnd, h, entry->extended_panel)
                         : MRFROMLONG(HMERR_NO_HELP_TABLE);
        }
        case HM_KEYS_HELP: {
            if (!h.frame) {
                return MRFROMLONG(HMERR_NO_HELP_TABLE);
            }
            ULONG panel = LONGFROMMR(
                WinSendMsg(client_or_frame(h.frame), HM_QUERY_KEYS_HELP, nullptr, nullptr));
            return display(hwnd, h, panel & 0xFFFF);
        }
        case HM_DISMISS_WINDOW:
            if (h.window) {
                h.window->hide();
            }
            return MRFROMLONG(HMERR_NO_ERROR);
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// The help window of an instance that goes.
void delete_help_window(HelpWindow* window) {
    delete window;
}

// F1 on a menu item: its panel from the frame's help subtable, or else the
// window is asked (HM_HELPSUBITEM_NOT_FOUND); unanswered, extended help shows.
void help_for_menu_key(Window* menu_window, USHORT item) {
    Window* frame = find_window(menu_window->owner);
    HWND help_hwnd = 0;
    HelpInstance* h = frame ? instance_of_frame(frame->hwnd, &help_hwnd) : nullptr;
    if (!h) {
        return;
    }
    if (const HelpTableEntry* entry = table_entry(*h)) {
        if (const HelpSubtable* sub =
                find_help_subtable_resource(h->table_module, entry->subtable_id)) {
            for (const HelpSubtableEntry& e : *sub) {
                if (e.item == item) {
                    display(help_hwnd, *h, e.panel);
                    return;
                }
            }
        }
    }
    MRESULT handled = WinSendMsg(client_or_frame(frame->hwnd), HM_HELPSUBITEM_NOT_FOUND,
                                 MPFROMSHORT(HM_MENU), MPFROM2SHORT(menu_window->submenu_of, item));
    if (!LONGFROMMR(handled)) {
        WinSendMsg(help_hwnd, HM_EXT_HELP, nullptr, nullptr);
    }
}

void help_for_frame_key(Window* frame) {
    HWND help_hwnd = 0;
    if (instance_of_frame(frame->hwnd, &help_hwnd)) {
        WinSendMsg(help_hwnd, HM_EXT_HELP, nullptr, nullptr);
    }
}
