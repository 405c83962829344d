#include <sys/stat.h>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QToolButton>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/dos/testing.h"
#include "platform/pm/test_fixture.h"

namespace {

const char* const library_text =
    "; Test library\r\n"
    ":panel 1 General help\r\n"
    "The main window shows two panes.\r\n"
    "Both scroll.\r\n"
    "\r\n"
    "* Status pane\r\n"
    "* Results pane\r\n"
    ":panel 101 Open...\r\n"
    "Opens a makefile.\r\n"
    ":panel 102 Open Append\r\n"
    "Adds a file behind the one that [[101]] loaded;\r\n"
    "see also [[601|the\r\n"
    "keys]].\r\n"
    ":panel 601 Keys\r\n"
    "ESC stops a make.\r\n";

std::vector<ULONG> client_seen;
std::vector<USHORT> client_keys;  // the virtual keys of WM_CHAR

MRESULT client_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case HM_QUERY_KEYS_HELP:
            return MRFROMSHORT(601);
        case WM_CHAR:
            client_keys.push_back(SHORT2FROMMP(mp2));
            return MRFROMLONG(TRUE);
        case HM_HELPSUBITEM_NOT_FOUND:
            client_seen.push_back(SHORT2FROMMP(mp2));
            return MRFROMLONG(TRUE);
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

class HelpTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        client_seen.clear();
        mkdir((dir + "/help").c_str(), 0700);
        std::ofstream(dir + "/help/TALVEN.HLP", std::ios::binary) << library_text;
        std::ofstream(dir + "/help/guide.inf", std::ios::binary)
            << ":panel 1 The language\r\nSections start with a caret.\r\n";
        std::ofstream(dir + "/help/books.hlp", std::ios::binary)
            << ":book guide.inf The guide\r\n:book missing.inf The lost book\r\n"
            << library_text;
        setenv("HELP", ("/nonexistent;" + dir + "/help").c_str(), 1);
        register_menu(0, 1,
                      {{2000,
                        MIS_SUBMENU | MIS_TEXT,
                        0,
                        "~File",
                        {{2001, MIS_TEXT, 0, "~Open...", {}}, {2003, MIS_TEXT, 0, "~Other", {}}}}});
        register_help_table(0, 4000, {{1, 10, 1}});
        register_help_subtable(0, 10, {{2001, 101}});
        ASSERT_TRUE(WinRegisterClass(hab, "CLIENT", client_proc, 0, 0));
        register_icon(0, 1, {{"rgrg", "grgr", "rgrg", "grgr"}, {{'r', 0xFF0000}, {'g', 0x00FF00}}});
        ULONG flags = FCF_TITLEBAR | FCF_MENU | FCF_ICON;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "CLIENT", "Help test", 0, 0, 1,
                                   &client);
        ASSERT_NE(frame, 0u);
    }

    // Each test's help windows and frame go with it, so that the next test
    // of the same process finds only its own.
    void TearDown() override {
        for (HWND help : created) {
            WinDestroyHelpInstance(help);
        }
        WinDestroyWindow(frame);
        WindowTest::TearDown();
    }

    HWND create(HELPINIT& h) {
        HWND help = WinCreateHelpInstance(hab, &h);
        if (help) {
            created.push_back(help);
        }
        return help;
    }

    HELPINIT init(const char* library, ULONG table = 4000) {
        HELPINIT h{};
        h.cb = 44;
        h.idHelpTable = table;
        h.pszHelpWindowTitle = title;
        h.fShowPanelId = CMIC_HIDE_PANEL_ID;
        h.pszHelpLibraryName = const_cast<PSZ>(library);
        return h;
    }

    // A help instance for the library, associated with the test's frame.
    HWND associated_help() {
        HELPINIT h = init("talven.hlp");
        HWND help = create(h);
        EXPECT_NE(help, 0u);
        EXPECT_TRUE(WinAssociateHelpInstance(help, frame));
        return help;
    }

    char title[32] = "Talven Help";
    HWND frame = 0, client = 0;
    std::vector<HWND> created;
};

// The help window and its parts, as the user sees them.
// The program's help window (a book opens in a window of its own).
QWidget* help_window() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("help_window") &&
            w->windowTitle() == QLatin1String("Talven Help")) {
            return w;
        }
    }
    return nullptr;
}

template <class Part>
Part* help_part(const char* name) {
    QWidget* window = help_window();
    return window ? window->findChild<Part*>(QLatin1String(name)) : nullptr;
}

bool help_window_shows() {
    QWidget* window = help_window();
    return window && window->isVisible();
}

QWidget* top_level_titled(const char* title) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() == QLatin1String(title)) {
            return w;
        }
    }
    return nullptr;
}

// A click at the widget's point, through the window system as the mouse does,
// once what the window system has pending is done, as a user's would come.
void click(QWidget* widget, QPoint at) {
    test_process_messages();
    QWidget* top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(top, at));
}

void click(QWidget* widget) {
    click(widget, widget->rect().center());
}

// Keys through the window system into the help window's focus widget.
void type_key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    test_process_messages();
    QTest::keyClick(help_window()->windowHandle(), key, modifiers);
}

void type_text(const char* text) {
    for (const char* c = text; *c; ++c) {
        QTest::keyClick(help_window()->windowHandle(), *c);
    }
}

// Clicks the link to the panel in the help window's text; false when the
// text shows no such link.
bool click_href(const QString& target) {
    auto* text = help_part<QTextBrowser>("help_text");
    if (!text) {
        return false;
    }
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextFragment fragment = it.fragment();
            if (fragment.charFormat().anchorHref() != target) {
                continue;
            }
            QTextCursor inside(text->document());
            inside.setPosition(fragment.position() + fragment.length() / 2);
            text->setTextCursor(inside);
            text->ensureCursorVisible();
            click(text->viewport(), text->cursorRect(inside).center());
            return true;
        }
    }
    return false;
}

bool click_link(ULONG panel) {
    return click_href(QStringLiteral("panel:%1").arg(panel));
}

ULONG panel_shown() {
    return test_help_shown().empty() ? 0 : test_help_shown().back().panel;
}

// The books a library names stand at the end of its index; a click opens
// one in a help window of its own at its contents, and a book that cannot be
// found says so.
TEST_F(HelpTest, TheIndexOpensTheBooksTheLibraryNames) {
    HELPINIT h = init("books.hlp");
    HWND help = create(h);
    ASSERT_NE(help, 0u);
    ASSERT_TRUE(WinAssociateHelpInstance(help, frame));
    WinSendMsg(help, HM_HELP_INDEX, nullptr, nullptr);
    ASSERT_FALSE(test_help_shown().empty());
    EXPECT_NE(test_help_shown().back().text.find("* The guide\n"), std::string::npos)
        << test_help_shown().back().text;
    ASSERT_TRUE(click_href(QStringLiteral("book:guide.inf")));
    test_process_messages();
    const ShownHelp& book = test_help_shown().back();
    EXPECT_EQ(book.window_title, "The guide");
    EXPECT_EQ(book.title, "Contents");
    EXPECT_EQ(book.text, "* The language\n");

    test_clear_message_boxes();
    WinSendMsg(help, HM_HELP_INDEX, nullptr, nullptr);
    ASSERT_TRUE(click_href(QStringLiteral("book:missing.inf")));
    test_process_messages();
    ASSERT_EQ(test_message_boxes().size(), 1u);
    EXPECT_EQ(test_message_boxes()[0].text, "The book missing.inf cannot be read.");
    EXPECT_EQ(test_message_boxes()[0].caption, "The lost book");
}

// The help window and a book's window show the program's icon, as its
// frame does, and not the window manager's default.
TEST_F(HelpTest, HelpWindowsShowTheProgramsIcon) {
    HELPINIT h = init("books.hlp");
    HWND help = create(h);
    ASSERT_TRUE(WinAssociateHelpInstance(help, frame));
    WinSendMsg(help, HM_HELP_INDEX, nullptr, nullptr);
    ASSERT_TRUE(click_href(QStringLiteral("book:guide.inf")));
    test_process_messages();
    QWidget* frame_widget = top_level_titled("Help test");
    ASSERT_NE(frame_widget, nullptr);
    QImage expected = frame_widget->windowIcon().pixmap(16, 16).toImage();
    ASSERT_FALSE(expected.isNull());
    for (const char* window_title : {"Talven Help", "The guide"}) {
        QWidget* window = top_level_titled(window_title);
        ASSERT_NE(window, nullptr) << window_title;
        EXPECT_EQ(window->windowIcon().pixmap(16, 16).toImage(), expected) << window_title;
    }
}

// A book opens beside the help window it was opened from where the screen
// has room, and else a title bar's height below and right of it: never
// exactly over it, and whole on the screen.
TEST_F(HelpTest, ABookOpensOffsetFromTheHelpWindow) {
    HELPINIT h = init("books.hlp");
    HWND help = create(h);
    ASSERT_TRUE(WinAssociateHelpInstance(help, frame));
    QWidget* frame_widget = top_level_titled("Help test");
    ASSERT_NE(frame_widget, nullptr);
    const QRect screen = frame_widget->screen()->availableGeometry();
    LONG screen_cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, screen.left() + 10, screen_cy - 50 - 300, 200, 300,
                                SWP_MOVE | SWP_SIZE));
    WinSendMsg(help, HM_HELP_INDEX, nullptr, nullptr);
    ASSERT_TRUE(click_href(QStringLiteral("book:guide.inf")));
    test_process_messages();
    QWidget* book = top_level_titled("The guide");
    ASSERT_NE(book, nullptr);
    QRect help_place = help_window()->frameGeometry(), book_place = book->frameGeometry();
    int step = book->fontMetrics().height();
    bool beside = !help_place.intersects(book_place);
    bool offset = book_place.left() - help_place.left() >= step &&
                  book_place.top() - help_place.top() >= step;
    EXPECT_TRUE(beside || offset) << "help at " << help_place.x() << "," << help_place.y()
                                  << ", the book at " << book_place.x() << "," << book_place.y();
    EXPECT_TRUE(screen.contains(book_place));
}

// However wide the window, no line of a panel ends between an option's
// hyphen and its letter; text copied from it reads "-Qname" as typed.
TEST_F(HelpTest, AnOptionIsNeverBrokenAtItsHyphen) {
    std::ofstream(dir + "/help/options.hlp", std::ios::binary)
        << ":panel 1 Options\r\nCommand-line options: -A makes every target, -Iname loads "
           "the file name first, -R makes what is out of date, -S starts minimised, -T runs "
           "makes in test mode, -X makes and closes, and -Qname prints the targets that the "
           "file name takes part in, -J2 runs two jobs.\r\n";
    HELPINIT h = init("options.hlp");
    HWND help = create(h);
    ASSERT_TRUE(WinAssociateHelpInstance(help, frame));
    WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(1), MPFROMSHORT(HM_RESOURCEID));
    test_process_messages();
    auto* text = help_part<QTextBrowser>("help_text");
    ASSERT_NE(text, nullptr);
    int lines_seen = 0;
    for (int width = 200; width <= 640; width += 3) {
        help_window()->resize(width, help_window()->height());
        test_process_messages();
        for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
            QTextLayout* layout = block.layout();
            for (int i = 0; i + 1 < layout->lineCount(); ++i) {
                QString line =
                    block.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength());
                QString next = block.text().mid(layout->lineAt(i + 1).textStart(), 1);
                ++lines_seen;
                EXPECT_FALSE(line.trimmed().endsWith(QLatin1Char('-')) &&
                             next.at(0).isLetterOrNumber())
                    << width << " pixels: \"" << line.toStdString() << "\" / \""
                    << next.toStdString() << "\"";
            }
        }
    }
    EXPECT_GT(lines_seen, 100) << "the text was laid out in lines";
    click(text->viewport());
    type_key(Qt::Key_A, Qt::ControlModifier);
    type_key(Qt::Key_C, Qt::ControlModifier);
    QString copied = QApplication::clipboard()->text();
    EXPECT_NE(copied.indexOf(QStringLiteral(" -Qname prints")), -1) << copied.toStdString();
    EXPECT_EQ(copied.indexOf(QChar(0x2060)), -1);
}

TEST_F(HelpTest, KnownPanelShowsWithItsTitleAndText) {
    HELPINIT h = init("talven.hlp");
    HWND help = create(h);
    ASSERT_NE(help, 0u);
    EXPECT_EQ(h.ulReturnCode, 0u);
    ASSERT_TRUE(WinAssociateHelpInstance(help, frame));
    EXPECT_EQ(WinQueryHelpInstance(client), help);

    EXPECT_EQ(
        LONGFROMMR(WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(101), MPFROMSHORT(HM_RESOURCEID))),
        0u);
    ASSERT_FALSE(test_help_shown().empty());
    const ShownHelp& shown = test_help_shown().back();
    EXPECT_EQ(shown.panel, 101u);
    EXPECT_EQ(shown.title, "Open...");
    EXPECT_EQ(shown.window_title, "Talven Help");
    EXPECT_EQ(shown.text, "Opens a makefile.\n");

    WinSendMsg(help, HM_EXT_HELP, nullptr, nullptr);
    EXPECT_EQ(test_help_shown().back().panel, 1u);
    EXPECT_EQ(test_help_shown().back().text,
              "The main window shows two panes. Both scroll.\n* Status pane\n* Results pane\n");

    WinSendMsg(help, HM_KEYS_HELP, nullptr, nullptr);
    EXPECT_EQ(test_help_shown().back().panel, 601u) << "asked the window for its keys panel";

    EXPECT_EQ(LONGFROMMR(WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(999), nullptr)),
              HMERR_INVALID_PANEL);
    WinSendMsg(help, HM_HELP_INDEX, nullptr, nullptr);
    EXPECT_EQ(test_help_shown().back().text, "* General help\n* Keys\n* Open Append\n* Open...\n");

    // A link shows as the title of its panel, or as the text it gives.
    WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(102), MPFROMSHORT(HM_RESOURCEID));
    EXPECT_EQ(test_help_shown().back().text,
              "Adds a file behind the one that Open... loaded; see also the keys.\n");
}

TEST_F(HelpTest, MissingOrDamagedLibraryIsReported) {
    struct Case {
        const char* name;
        const char* content;  // null: no such file
        ULONG code;
    };
    const Case cases[] = {
        {"absent.hlp", nullptr, HMERR_OPEN_LIB_FILE},
        {"damaged.hlp", "text before any panel\n", HMERR_READ_LIB_FILE},
        {"badid.hlp", ":panel x Title\n", HMERR_READ_LIB_FILE},
        {"unclosed.hlp", ":panel 1 Title\nSee [[1 there.\n", HMERR_READ_LIB_FILE},
        {"nowhere.hlp", ":panel 1 Title\nSee [[2]].\n", HMERR_READ_LIB_FILE},
        {"badlink.hlp", ":panel 1 Title\nSee [[one|this]].\n", HMERR_READ_LIB_FILE},
    };
    for (const Case& c : cases) {
        if (c.content) {
            std::ofstream(dir + "/help/" + c.name) << c.content;
        }
        HELPINIT h = init(c.name);
        EXPECT_EQ(create(h), 0u) << c.name;
        EXPECT_EQ(h.ulReturnCode, c.code) << c.name;
    }
}

// An installer puts the library into the system's help directory by
// default, and a program started from the desktop has no HELP: without HELP
// that directory is searched; HELP, once set, replaces it.
TEST_F(HelpTest, WithoutHelpTheSystemHelpDirectoryIsSearched) {
    mkdir((dir + "/c").c_str(), 0700);
    std::filesystem::create_directories(dir + "/c/os2/apps/help");
    std::ofstream(dir + "/c/os2/apps/help/installed.hlp", std::ios::binary) << library_text;
    test_set_drive_map(("C=" + dir + "/c").c_str());
    struct Case {
        const char* help;  // null: HELP unset
        bool found;
    };
    const Case cases[] = {{nullptr, true}, {"/nonexistent", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.help ? c.help : "HELP unset");
        if (c.help) {
            setenv("HELP", c.help, 1);
        } else {
            unsetenv("HELP");
        }
        HELPINIT h = init("installed.hlp");
        EXPECT_EQ(create(h) != 0, c.found);
        EXPECT_EQ(h.ulReturnCode, c.found ? HMERR_NO_ERROR : HMERR_OPEN_LIB_FILE);
    }
    test_set_drive_map(nullptr);
}

TEST_F(HelpTest, AssociationNeedsTheHelpTable) {
    HELPINIT h = init("talven.hlp", 4001);
    HWND help = create(h);
    ASSERT_NE(help, 0u);
    EXPECT_FALSE(WinAssociateHelpInstance(help, frame));
    EXPECT_EQ(WinQueryHelpInstance(frame), 0u);
}

TEST_F(HelpTest, F1OnAMenuItemUsesTheSubtableOrAsksTheWindow) {
    HELPINIT h = init("talven.hlp");
    HWND help = create(h);
    ASSERT_TRUE(WinAssociateHelpInstance(help, frame));
    test_help_key_on_menu_item(frame, 2001);
    ASSERT_FALSE(test_help_shown().empty());
    EXPECT_EQ(test_help_shown().back().panel, 101u);
    EXPECT_TRUE(client_seen.empty());
    size_t shown = test_help_shown().size();
    test_help_key_on_menu_item(frame, 2003);
    EXPECT_EQ(client_seen, (std::vector<ULONG>{2003}));
    EXPECT_EQ(test_help_shown().size(), shown) << "the window dealt with it";
}

TEST_F(HelpTest, LinksInTheIndexAndInPanelsOpenTheirPanels) {
    HWND help = associated_help();
    WinSendMsg(help, HM_HELP_INDEX, nullptr, nullptr);
    ASSERT_TRUE(click_link(101));
    EXPECT_EQ(panel_shown(), 101u);
    EXPECT_EQ(test_help_shown().back().title, "Open...");

    WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(102), MPFROMSHORT(HM_RESOURCEID));
    ASSERT_TRUE(click_link(601)) << "the link written over two lines";
    EXPECT_EQ(panel_shown(), 601u);
    WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(102), MPFROMSHORT(HM_RESOURCEID));
    ASSERT_TRUE(click_link(101));
    EXPECT_EQ(panel_shown(), 101u);
}

TEST_F(HelpTest, BackAndForwardGoThroughThePanelsShown) {
    HWND help = associated_help();
    WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(1), MPFROMSHORT(HM_RESOURCEID));
    auto* back = help_part<QToolButton>("help_back");
    auto* forward = help_part<QToolButton>("help_forward");
    ASSERT_TRUE(back && forward);
    EXPECT_FALSE(back->isEnabled());
    WinSendMsg(help, HM_HELP_INDEX, nullptr, nullptr);
    ASSERT_TRUE(click_link(102));
    ASSERT_TRUE(click_link(601));
    EXPECT_FALSE(forward->isEnabled());

    // Buttons and keys, each way: 601, 102, the index, panel 1 and back up.
    click(back);
    EXPECT_EQ(panel_shown(), 102u);
    type_key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(test_help_shown().back().title, "Help index");
    click(back);
    EXPECT_EQ(panel_shown(), 1u);
    EXPECT_FALSE(back->isEnabled());
    click(back);
    EXPECT_EQ(panel_shown(), 1u) << "nothing before the first panel";
    type_key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(test_help_shown().back().title, "Help index");
    click(forward);
    EXPECT_EQ(panel_shown(), 102u);

    // A new panel shown from there leaves 601 behind.
    ASSERT_TRUE(click_link(101));
    EXPECT_FALSE(forward->isEnabled());
    click(back);
    EXPECT_EQ(panel_shown(), 102u);
}

TEST_F(HelpTest, SearchListsThePanelsThatHoldEveryWord) {
    struct Case {
        const char* words;
        const char* results;
    };
    const Case cases[] = {
        {"opens", "Panels that hold \"opens\":\n* Open...\n"},
        // Titles that hold the words first, then the texts.
        {"open", "Panels that hold \"open\":\n* Open Append\n* Open...\n"},
        {"make  keys", "Panels that hold \"make keys\":\n* Keys\n"},
        {"panes both", "Panels that hold \"panes both\":\n* General help\n"},
        {"pane nothing", "No panel holds \"pane nothing\".\n"},
    };
    HWND help = associated_help();
    WinSendMsg(help, HM_HELP_INDEX, nullptr, nullptr);
    auto* search = help_part<QLineEdit>("help_search");
    ASSERT_NE(search, nullptr);
    for (const Case& c : cases) {
        click(search);
        type_key(Qt::Key_A, Qt::ControlModifier);
        type_text(c.words);
        type_key(Qt::Key_Return);
        EXPECT_EQ(test_help_shown().back().title, "Search results") << c.words;
        EXPECT_EQ(test_help_shown().back().text, c.results) << c.words;
    }
    type_key(Qt::Key_Left, Qt::AltModifier);
    type_key(Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(click_link(601)) << "a result is a link";
    EXPECT_EQ(panel_shown(), 601u);
}

// Help asked for from a dialog (its Help button) is read while the dialog
// waits: the dialog keeps its owner from input, but not the help window.
TEST_F(HelpTest, TheHelpWindowTakesInputWhileADialogWaits) {
    HWND help = associated_help();
    register_dialog(0, 510, {"Asking", FCF_TITLEBAR, 10, 6, 80, 40, {}});
    bool searched = false;
    test_on_next_dialog([&](HWND dlg) {
        WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(101), MPFROMSHORT(HM_RESOURCEID));
        auto* search = help_part<QLineEdit>("help_search");
        if (search) {
            click(search);
            type_text("open");
            type_key(Qt::Key_Return);
            test_process_messages();
            searched = test_help_shown().back().title == "Search results";
        }
        WinDismissDlg(dlg, 1);
    });
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, client, nullptr, 0, 510, nullptr), 1u);
    EXPECT_TRUE(searched) << "the help window took no input while the dialog waited";
    EXPECT_EQ(test_modal_stalls(), 0);
}

// The release of ESC goes to the window that has the focus by then, which is
// the main window once the help window has gone: it must not see a key
// that would stop its build.
TEST_F(HelpTest, EscClosesTheHelpWindowWhereverItsFocusIs) {
    HWND help = associated_help();
    QWidget* frame_widget = top_level_titled("Help test");
    ASSERT_NE(frame_widget, nullptr);
    for (const char* focus : {"help_text", "help_search", "help_back"}) {
        WinSendMsg(help, HM_HELP_INDEX, nullptr, nullptr);
        ASSERT_TRUE(help_window_shows());
        click(help_part<QWidget>(focus));
        client_keys.clear();
        QTest::keyPress(help_window()->windowHandle(), Qt::Key_Escape);
        QWidget* focused = help_window_shows() ? help_window() : frame_widget;
        QTest::keyRelease(focused->windowHandle(), Qt::Key_Escape);
        test_process_messages();
        EXPECT_FALSE(help_window_shows()) << focus;
        EXPECT_TRUE(client_keys.empty()) << focus;
    }
}

// Beside the frame, on the side with room, level with its top and whole on
// the screen; without room beside it, at the screen's bottom where it covers
// least of the frame's top; a help window that shows already stays where it is.
TEST_F(HelpTest, TheHelpWindowOpensBesideItsFrameOnTheScreen) {
    HWND help = associated_help();
    QWidget* frame_widget = top_level_titled("Help test");
    ASSERT_NE(frame_widget, nullptr);
    const QRect screen = frame_widget->screen()->availableGeometry();
    WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(1), MPFROMSHORT(HM_RESOURCEID));
    test_process_messages();
    const QSize size = help_window()->frameGeometry().size();
    ASSERT_GE(screen.width(), 250 + size.width()) << "the screen holds a frame and the window";

    struct Case {
        const char* where;
        QRect frame;  // the frame's window, without what the window manager adds
        std::function<QPoint(const QRect& outer)> help;  // where the help window's corner goes
    };
    const int right = screen.right() + 1, bottom = screen.bottom() + 1;
    const Case cases[] = {
        {"room on the right",
         {screen.left() + 10, screen.top() + 50, 200, 300},
         [](const QRect& outer) { return QPoint(outer.right() + 1, outer.top()); }},
        {"room on the left only",
         {right - 210, screen.top() + 50, 200, 300},
         [&](const QRect& outer) { return QPoint(outer.left() - size.width(), outer.top()); }},
        {"no room beside it: flush with the bottom, clear of the frame's title",
         {screen.left() + 100, screen.top() + 20, screen.width() - 200, 300},
         [&](const QRect&) { return QPoint(right - size.width(), bottom - size.height()); }},
        {"near the bottom",
         {screen.left() + 10, bottom - 100, 200, 90},
         [&](const QRect& outer) { return QPoint(outer.right() + 1, bottom - size.height()); }},
    };
    for (const Case& c : cases) {
        type_key(Qt::Key_Escape);
        ASSERT_FALSE(help_window_shows());
        // The system's coordinates count from the bottom of the screen.
        LONG screen_cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
        ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, c.frame.left(),
                                    screen_cy - c.frame.top() - c.frame.height(), c.frame.width(),
                                    c.frame.height(), SWP_MOVE | SWP_SIZE));
        test_process_messages();
        const QRect outer = frame_widget->frameGeometry();
        ASSERT_EQ(frame_widget->geometry(), c.frame) << c.where;
        WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(101), MPFROMSHORT(HM_RESOURCEID));
        test_process_messages();
        QRect placed = help_window()->frameGeometry();
        EXPECT_EQ(placed.topLeft(), c.help(outer)) << c.where;
        EXPECT_TRUE(screen.contains(placed)) << c.where;
    }

    const QPoint moved = screen.topLeft() + QPoint(5, 7);
    help_window()->move(moved);
    test_process_messages();
    WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(1), MPFROMSHORT(HM_RESOURCEID));
    test_process_messages();
    EXPECT_EQ(help_window()->frameGeometry().topLeft(), moved);
}

}  // namespace
