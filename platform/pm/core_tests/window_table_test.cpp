// The window layer's core, linked without Qt: the window table, string
// resources and atoms work in a process that has no Qt library mapped.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/pm/event_loop.h"
#include "platform/pm/resource.h"
#include "platform/pm/window_record.h"

namespace {

// Scans the memory map Linux gives for this process, one mapping per line, and stops at the first
// path containing "libQt6". A map that cannot be opened yields no lines and so answers false.
bool qt_library_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libQt6") != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(PmCore, StandsWithoutQt) {
    // A window is made and looked up before the map is read, so the check covers a process that
    // has already used the table.
    Window* frame = new_window(WindowKind::frame, HWND_DESKTOP, 0, 1, 0);
    EXPECT_EQ(find_window(frame->hwnd), frame);
    EXPECT_FALSE(qt_library_mapped());
}

TEST(PmCore, TableAnswersRelations) {
    // The handles passed to new_window are the parent, then the owner. The dialog below has the
    // desktop as parent and the client as owner, which is what separates the two relations in this
    // test.
    Window* frame = new_window(WindowKind::frame, HWND_DESKTOP, 0, 1, 0);
    Window* client = new_window(WindowKind::user, frame->hwnd, frame->hwnd, FID_CLIENT, 0);
    Window* pane = new_window(WindowKind::mle, client->hwnd, client->hwnd, 7, 0);
    Window* dialog = new_window(WindowKind::user, HWND_DESKTOP, client->hwnd, 2, 0);
    dialog->is_dialog = true;
    Window* child_dialog = new_window(WindowKind::user, client->hwnd, client->hwnd, 3, 0);
    child_dialog->is_dialog = true;

    EXPECT_NE(frame->hwnd, client->hwnd);
    EXPECT_EQ(frame_of(pane), frame);
    // frame_of follows parents: the pane reaches the frame through the client, while the dialog
    // sits on the desktop and finds none, although its owner is inside a frame.
    EXPECT_EQ(frame_of(dialog), nullptr);
    std::vector<Window*> children = children_of(client->hwnd);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0], pane);  // creation order
    EXPECT_EQ(children[1], child_dialog);
    std::vector<Window*> owned = owned_dialogs(client->hwnd);
    ASSERT_EQ(owned.size(), 1u);  // a dialog that is also a child is not counted
    EXPECT_EQ(owned[0], dialog);
    std::vector<HWND> frames = frame_windows();
    // Only membership is checked, since frames left by earlier tests may still be in the table.
    EXPECT_NE(std::find(frames.begin(), frames.end(), frame->hwnd), frames.end());

    std::thread::id thread;
    // The record names its creating thread even before any window thread is started.
    EXPECT_TRUE(window_thread(client->hwnd, thread));
    EXPECT_EQ(thread, std::this_thread::get_id());

    // Destroying the client takes its children and the dialogs it owns along.
    EXPECT_FALSE(WinDestroyWindow(client->hwnd));  // not from the window thread
    // Answers false if this thread already became the window thread, so this test relies on no
    // earlier start in its process.
    ASSERT_TRUE(start_window_thread());
    // The handles are copied first, so the loop never reads a record that has left the table.
    HWND gone[] = {client->hwnd, pane->hwnd, dialog->hwnd, child_dialog->hwnd};
    EXPECT_TRUE(WinDestroyWindow(client->hwnd));
    for (HWND hwnd : gone) {
        EXPECT_EQ(find_window(hwnd), nullptr) << hwnd;
        EXPECT_FALSE(window_thread(hwnd, thread)) << hwnd;
    }
    // Destruction runs downwards and to owned dialogs; the parent frame stays.
    EXPECT_EQ(find_window(frame->hwnd), frame);
    EXPECT_FALSE(WinDestroyWindow(gone[0]));
}

TEST(PmCore, RelationsAndWords) {
    Window* frame = new_window(WindowKind::frame, HWND_DESKTOP, 0, 1, 0x80000000);
    Window* first = new_window(WindowKind::user, frame->hwnd, frame->hwnd, 10, 0);
    // This child has a parent but no owner, so the QW_OWNER case can tell 0 from the frame.
    Window* middle = new_window(WindowKind::mle, frame->hwnd, 0, 11, 0);
    Window* last = new_window(WindowKind::entry, frame->hwnd, frame->hwnd, 12, 0);
    struct Case {
        HWND hwnd;
        LONG cmd;
        HWND expected;
    };
    // Siblings are ordered by creation: QW_NEXT goes to the later one, QW_TOP to the newest and
    // QW_BOTTOM to the oldest. Running off either end, or asking about an unknown handle, gives 0.
    const Case cases[] = {
        {middle->hwnd, QW_PARENT, frame->hwnd},
        {middle->hwnd, QW_OWNER, 0},
        {last->hwnd, QW_OWNER, frame->hwnd},
        {middle->hwnd, QW_NEXT, last->hwnd},
        {middle->hwnd, QW_PREV, first->hwnd},
        {last->hwnd, QW_NEXT, 0},
        {first->hwnd, QW_PREV, 0},
        {middle->hwnd, QW_TOP, last->hwnd},
        {middle->hwnd, QW_BOTTOM, first->hwnd},
        {0x7777, QW_PARENT, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WinQueryWindow(c.hwnd, c.cmd), c.expected) << c.hwnd << " " << c.cmd;
    }
    EXPECT_EQ(WinWindowFromID(frame->hwnd, 11), middle->hwnd);
    EXPECT_EQ(WinWindowFromID(frame->hwnd, 13), 0u);
    EXPECT_EQ(WinQueryWindowUShort(last->hwnd, QWS_ID), 12);
    EXPECT_EQ(WinQueryWindowULong(frame->hwnd, QWL_STYLE), 0x80000000u);
    EXPECT_TRUE(WinSetWindowULong(first->hwnd, QWL_USER, 42));
    EXPECT_FALSE(WinSetWindowULong(first->hwnd, QWL_STYLE, 42));  // only the user word is set
    EXPECT_EQ(WinQueryWindowULong(first->hwnd, QWL_USER), 42u);
    // The refused write above left the style as it was created.
    EXPECT_EQ(WinQueryWindowULong(first->hwnd, QWL_STYLE), 0u);
}

TEST(PmCore, StringsAndAtoms) {
    register_string(0, 4711, "Hello there");
    struct Case {
        LONG buffer;
        LONG length;
        const char* text;
    };
    // The buffer size counts the closing NUL: 6 bytes hold "Hello" and return 5, and 1 byte holds
    // just the NUL and returns 0.
    const Case cases[] = {{64, 11, "Hello there"}, {6, 5, "Hello"}, {1, 0, ""}};
    for (const Case& c : cases) {
        // Starting from "x" shows that an empty result was really written.
        char buffer[64] = "x";
        EXPECT_EQ(WinLoadString(0, 0, 4711, c.buffer, buffer), c.length) << c.buffer;
        EXPECT_STREQ(buffer, c.text) << c.buffer;
    }
    char missing[8] = "x";
    EXPECT_EQ(WinLoadString(0, 0, 4712, sizeof missing, missing), 0);
    EXPECT_STREQ(missing, "");

    HATOMTBL table = WinQuerySystemAtomTable();
    // Adding the name again in another case returns the same atom and counts a second use, which
    // is why two deletes are needed below.
    ATOM atom = WinAddAtom(table, "Project.MAK");
    ASSERT_NE(atom, 0);
    EXPECT_EQ(WinAddAtom(table, "project.mak"), atom);  // the same name in any case
    EXPECT_EQ(WinFindAtom(table, "PROJECT.MAK"), atom);
    char name[32];
    EXPECT_EQ(WinQueryAtomName(table, atom, name, sizeof name), 11u);
    // The spelling of the first add is the one kept.
    EXPECT_STREQ(name, "Project.MAK");
    EXPECT_EQ(WinDeleteAtom(table, atom), atom);  // one use left
    // The last use is gone, so the delete answers 0 and the name can no longer be found.
    EXPECT_EQ(WinDeleteAtom(table, atom), 0);
    EXPECT_EQ(WinFindAtom(table, "project.mak"), 0);
}

}  // namespace
