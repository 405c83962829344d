#include "project/backup_dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "language/diagnostics.h"
#include "language/shell.h"
#include "language/text_store.h"
#include "make/testing/fixture.h"
#include "platform/dos/testing.h"
#include "platform/pm/controls.h"
#include "platform/pm/help.h"
#include "platform/pm/pm.h"
#include "platform/pm/resource.h"
#include "platform/pm/testing.h"
#include "project/copy_engine.h"
#include "resources/talven_ids.h"
#include "resources/talven_resources.h"

namespace {

using Paths = std::vector<std::string>;

// The expected results depend on this order: an extraction yields app, main.o, main.c and
// notes.txt, while the list box shows the same files sorted by name.
const char project[] =
    "^make(app, ld, 0) { main.o; }\r\n"
    "^make(main.o, cc, 0) { main.c; }\r\n"
    "^files { notes.txt; }\r\n";

class BackupDialogTest : public MakeTest {
protected:
    void SetUp() override {
        MakeTest::SetUp();
        start_windows();
        register_talven_resources();
        std::filesystem::create_directories(root + "/a");
        // B: is left out of the map; the test of a drive that is not ready relies on that.
        test_set_drive_map(("A=" + root + "/a;C=" + root + "/c;D=" + root + "/d").c_str());
        // The settings are global and the dialogs write to them, so each test starts from the
        // defaults.
        backup_settings = BackupSettings{};
        for (const char* file :
             {"C:\\WORK\\main.c", "C:\\WORK\\main.o", "C:\\WORK\\app", "C:\\WORK\\notes.txt"}) {
            // Each file contains its own path, which fixes its size: "C:\WORK\main.c" is 14 bytes
            // and "C:\WORK\notes.txt" is 17.
            write_file(file, file, base_time);
        }
        load(project);
        // Taken after the load and before a dialog opens, so an equal entry_count later shows that
        // the extracted entries were dropped.
        loaded = entry_count;
        test_clear_message_boxes();
        stalls = test_modal_stalls();
    }

    // Opens the dialog with inside() run once it shows; ends as its user ends it.
    ULONG run_dialog(
        ULONG id, std::function<void(HWND)> inside = [](HWND) {}) {
        // Has to be set before WinDlgBox, which runs its own message loop until the dialog ends.
        test_on_next_dialog(std::move(inside));
        // The result is the value given to WinDismissDlg: 1 for DID_OK, 2 for DID_CANCEL.
        ULONG result = WinDlgBox(
            HWND_DESKTOP, HWND_DESKTOP,
            id == dlg_backup ? backup_dialog_procedure : restore_dialog_procedure, 0, id, nullptr);
        // Handles messages still queued when the dialog closed, before the caller looks at the
        // outcome.
        test_process_messages();
        return result;
    }

    ULONG loaded = 0;
    int stalls = 0;  // before the test: the count is the process's
};

bool checked(HWND dialog, ULONG id) {
    return SHORT1FROMMR(WinSendDlgItemMsg(dialog, id, BM_QUERYCHECK, nullptr, nullptr)) != 0;
}

// Notes, for each pane line that begins with one of the prefixes, whether
// the dialog in watched_dialog showed as it was written.
HWND watched_dialog = 0;
std::vector<std::string> watched_prefixes;
// One element for each matching line, in the order written.
std::vector<bool> shown_at_lines;
// The output function that was installed before. It is a global because a lambda that converts to
// a plain function pointer cannot capture it.
void (*recording_output)(PaneId, const char*) = nullptr;

void watch_dialog_at(std::vector<std::string> prefixes) {
    watched_prefixes = std::move(prefixes);
    // These globals outlive a single test, so earlier results are cleared here.
    shown_at_lines.clear();
    // Starts from a copy of the current services, so that only append_output is replaced.
    ShellServices watching = shell();
    recording_output = watching.append_output;
    watching.append_output = [](PaneId pane, const char* text) {
        for (const std::string& prefix : watched_prefixes) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            if (std::string(text).rfind(prefix, 0) == 0) {
                shown_at_lines.push_back(WinIsWindowVisible(watched_dialog) != FALSE);
            }
        }
        // The line is still passed on; status() and results() need it.
        recording_output(pane, text);
    };
    install_shell_services(watching);
}

void click(HWND dialog, ULONG id) {
    test_click(WinWindowFromID(dialog, id));
}

// A fresh profile's options: both dialogs in Test mode, the Backup dialog
// with "Updated only" and "Source files only", the Restore dialog with
// "Selected files".
TEST_F(BackupDialogTest, FreshOptionsOpenInTestMode) {
    // When the variable is set, a picture of each dialog is also saved to that directory; when it
    // is not, only the controls are checked.
    const char* png_dir = std::getenv("TALVEN_PNG_DIR");
    test_user_clicks_next_modal("Cancel");
    run_dialog(dlg_backup, [&](HWND dialog) {
        EXPECT_EQ(text_of(dialog, backup_path_field), "A:");
        EXPECT_TRUE(checked(dialog, backup_test_box));
        EXPECT_FALSE(checked(dialog, backup_verify_box));
        EXPECT_TRUE(checked(dialog, backup_updated_only_box));
        EXPECT_TRUE(checked(dialog, backup_source_button));
        EXPECT_FALSE(checked(dialog, backup_all_button));
        if (png_dir) {
            EXPECT_TRUE(test_grab_window(dialog, std::string(png_dir) + "/backup.png"));
        }
    });
    test_user_clicks_next_modal("Cancel");
    run_dialog(dlg_restore, [&](HWND dialog) {
        EXPECT_TRUE(checked(dialog, restore_test_box));
        EXPECT_FALSE(checked(dialog, restore_verify_box));
        EXPECT_TRUE(checked(dialog, restore_selected_button));
        EXPECT_FALSE(checked(dialog, restore_source_button));
        EXPECT_EQ(text_of(dialog, restore_status_text), "Ready...");
        if (png_dir) {
            EXPECT_TRUE(test_grab_window(dialog, std::string(png_dir) + "/restore.png"));
        }
    });
    EXPECT_EQ(test_modal_stalls(), stalls);
    // Opening the Restore dialog extracts files for its list, and Cancel must take them away
    // again.
    EXPECT_EQ(entry_count, loaded);
}

// Backup stores the path without one trailing backslash, Cancel as typed,
// also past the 32 characters a field takes unless told otherwise; the
// other choices are kept either way.
TEST_F(BackupDialogTest, BackupDropsOneTrailingBackslashAndCancelKeepsIt) {
    struct Case {
        const char* button;
        const char* typed;
        const char* stored;
    };
    // The last path has 37 characters, so it would come back cut if the field still had its limit
    // of 32.
    const Case cases[] = {
        {"Backup", "A:\\", "A:"},
        {"Cancel", "A:\\", "A:\\"},
        {"Backup", "A:\\SAVE\\\\", "A:\\SAVE\\"},
        {"Backup", "", ""},
        {"Cancel", "A:\\SAVE\\PROJECTS\\TALVEN\\RELEASE-1.00\\",
         "A:\\SAVE\\PROJECTS\\TALVEN\\RELEASE-1.00\\"},
    };
    for (const Case& c : cases) {
        backup_settings = BackupSettings{};
        // Clears the default "A:", so the typed text is the whole path.
        backup_settings.backup_path[0] = '\0';
        // From the defaults these clicks turn Verify on and "Updated only" off, which is why
        // copy_all is expected to be true below.
        test_user_steps_next_modal({{"", c.typed, VK_END, 0},
                                    {"Verify", "", 0, 0},
                                    {"All project files", "", 0, 0},
                                    {"Updated only", "", 0, 0},
                                    {c.button, "", 0, 0}});
        // With an empty path check_drive fails on each of its three attempts and shows a box each
        // time; every box needs its own OK.
        if (c.typed[0] == '\0') {
            for (int i = 0; i < 3; ++i) {
                test_user_clicks_next_modal("OK");  // no drive named
            }
        }
        run_dialog(dlg_backup);
        EXPECT_STREQ(backup_settings.backup_path, c.stored) << c.button << " " << c.typed;
        EXPECT_TRUE(backup_settings.backup_verify);
        EXPECT_TRUE(backup_settings.backup_all_files);
        EXPECT_TRUE(backup_settings.copy_all);
        EXPECT_TRUE(backup_settings.backup_test);
        EXPECT_EQ(entry_count, loaded) << "the extraction goes";
    }
}

// The run: the START line, the scan of the files chosen and the copy
// engine's lines, with the dialog hidden meanwhile.
TEST_F(BackupDialogTest, BackupRunsTheScanAndTheEngineWhileHidden) {
    // One line begins with "End", hence the single false expected below.
    watch_dialog_at({"End"});
    // A small round figure makes the running total easy to follow: 1000 - 14 = 986, 986 - 14 =
    // 972, 972 - 17 = 955.
    test_set_free_space('A', {1000});
    test_user_clicks_next_modal("Backup");
    ULONG result = run_dialog(dlg_backup, [](HWND dialog) { watched_dialog = dialog; });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(shown_at_lines, std::vector<bool>{false});
    std::string s = status();
    EXPECT_EQ(
        s.rfind("START ***** -> BACKUP ** Test -> Source **\nExtracting SOURCE Files...\n", 0), 0u)
        << s;
    // The End line asks the drive again, and test mode has written nothing, so it reports 1000 and
    // not 955.
    EXPECT_EQ(s.substr(s.find("End")), "End -> Backup finished:- A: has 1000 bytes free\n");
    // app is missing because the default choice is source files only.
    EXPECT_EQ(results(),
              "Test -> C:\\WORK\\main.o to A:\\main.o  ...14 bytes. 986 available\n"
              "Test -> C:\\WORK\\main.c to A:\\main.c  ...14 bytes. 972 available\n"
              "Test -> C:\\WORK\\notes.txt to A:\\notes.txt  ...17 bytes. 955 available\n");
    EXPECT_EQ(entry_count, loaded);
    test_set_free_space('A', {});
}

// The user starts a copy onto a drive without room: the disk box comes,
// and its Cancel, clicked, ends the backup with a STOP line and the End
// line; nothing is copied, and the dialog ends as after any backup.
TEST_F(BackupDialogTest, CancelInTheDiskBoxEndsTheBackup) {
    test_set_free_space('A', {10});
    test_user_steps_next_modal({{"Test", "", 0, 0}, {"Backup", "", 0, 0}});
    test_user_clicks_next_modal("Cancel");
    ULONG result = run_dialog(dlg_backup);
    EXPECT_EQ(result, 1u);
    ASSERT_EQ(test_message_boxes().size(), 1u);
    EXPECT_EQ(test_message_boxes()[0].caption, "No More Disk Space");
    EXPECT_EQ(test_message_boxes()[0].answer, MBID_CANCEL);
    std::string s = status();
    EXPECT_EQ(s.substr(s.find("STOP")),
              "STOP - A:\\main.o-> No More Disk Space\n"
              "End -> Backup finished:- A: has 10 bytes free\n");
    EXPECT_EQ(results(), "");
    EXPECT_FALSE(std::filesystem::exists(root + "/a/main.o"));
    test_set_free_space('A', {});
}

// On opening the list holds every project file, although "Selected files"
// is checked; "Source files only" lists the source files, and "Selected
// files" then keeps that list.
TEST_F(BackupDialogTest, TheRestoreListFollowsTheFileChoice) {
    test_user_clicks_next_modal("Cancel");
    run_dialog(dlg_restore, [](HWND dialog) {
        const Paths all = {"C:\\WORK\\app", "C:\\WORK\\main.c", "C:\\WORK\\main.o",
                           "C:\\WORK\\notes.txt"};
        // main.o is built by a rule met after the one that uses it.
        const Paths source = {"C:\\WORK\\main.c", "C:\\WORK\\main.o", "C:\\WORK\\notes.txt"};
        EXPECT_EQ(items_of(dialog, restore_files_box), all);
        click(dialog, restore_source_button);
        EXPECT_EQ(items_of(dialog, restore_files_box), source);
        // The choice is stored at the click, not just when the dialog closes.
        EXPECT_EQ(backup_settings.restore_selection, 1);
        click(dialog, restore_selected_button);
        EXPECT_EQ(items_of(dialog, restore_files_box), source);
        EXPECT_EQ(backup_settings.restore_selection, 0);
        click(dialog, restore_all_button);
        EXPECT_EQ(items_of(dialog, restore_files_box), all);
        EXPECT_EQ(text_of(dialog, restore_status_text), "Ready...");
    });
    EXPECT_EQ(backup_settings.restore_selection, 2) << "Cancel keeps the choice";
    EXPECT_EQ(entry_count, loaded);
}

// What "Restore" restores: the selected items, or with a file choice every
// file of the extraction whatever is selected.
TEST_F(BackupDialogTest, RestoreTakesTheSelectionOrTheWholeExtraction) {
    struct Case {
        const char* name;
        std::vector<LONG> chosen;  // items clicked in the list
        ULONG choice;              // radio button clicked, 0 for none
        std::string results;
    };
    // Selected items come out in list order, so 1 and 3 are main.c and notes.txt. The two file
    // choices follow the extraction, where main.o precedes main.c. The "source files" case also
    // selects item 0 to show that a selection is then ignored.
    const Case cases[] = {
        {"nothing selected", {}, 0, ""},
        {"two selected",
         {1, 3},
         0,
         "Test -> A:\\main.c to C:\\WORK\\main.c\nTest -> A:\\notes.txt to C:\\WORK\\notes.txt\n"},
        {"source files",
         {0},
         restore_source_button,
         "Test -> A:\\main.o to C:\\WORK\\main.o\nTest -> A:\\main.c to C:\\WORK\\main.c\n"
         "Test -> A:\\notes.txt to C:\\WORK\\notes.txt\n"},
        {"all files",
         {},
         restore_all_button,
         "Test -> A:\\app to C:\\WORK\\app\nTest -> A:\\main.o to C:\\WORK\\main.o\n"
         "Test -> A:\\main.c to C:\\WORK\\main.c\nTest -> A:\\notes.txt to C:\\WORK\\notes.txt\n"},
    };
    for (const Case& c : cases) {
        // The dialog keeps the last choice, so without this a case would open with the radio
        // button of the one before it.
        backup_settings = BackupSettings{};
        test_user_clicks_next_modal("Restore");
        ULONG result = run_dialog(dlg_restore, [&c](HWND dialog) {
            // Items are chosen before the radio button is clicked, since that click refills the
            // list.
            for (LONG item : c.chosen) {
                test_choose_list_item(WinWindowFromID(dialog, restore_files_box), item);
            }
            if (c.choice) {
                click(dialog, c.choice);
            }
        });
        EXPECT_EQ(result, 1u) << c.name;
        EXPECT_EQ(results(), c.results) << c.name;
        std::string s = status();
        // 24 is the length of the expected line with its newline, so this compares the very end of
        // the pane.
        EXPECT_EQ(s.substr(s.size() - 24), "End -> Restore finished\n") << c.name;
        EXPECT_EQ(entry_count, loaded) << c.name;
    }
}

// A project of more files than a signed 16-bit index counts: the files
// selected past the 32768th are restored, each under its own name.
TEST_F(BackupDialogTest, RestoreTakesSelectedItemsPastTheSignedShortRange) {
    const int files = 32771;
    std::string makefile = "^files {";
    for (int i = 0; i < files; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, " f%05d;", i);
        makefile += name;
    }
    makefile += " }\r\n";
    load(makefile);
    const LONG chosen[] = {32766, 32767, 32768, 32770};
    std::string expected;
    for (LONG item : chosen) {
        char line[80];
        std::snprintf(line, sizeof line, "Test -> A:\\f%05ld to C:\\WORK\\f%05ld\n",
                      static_cast<long>(item), static_cast<long>(item));
        expected += line;
    }
    test_user_clicks_next_modal("Restore");
    ULONG result = run_dialog(dlg_restore, [&chosen](HWND dialog) {
        HWND list = WinWindowFromID(dialog, restore_files_box);
        ASSERT_EQ(items_of(dialog, restore_files_box).size(), static_cast<std::size_t>(files));
        for (LONG item : chosen) {
            test_choose_list_item(list, item);
        }
    });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(results(), expected);
}

TEST_F(BackupDialogTest, RestoreIsHiddenWhileItRuns) {
    watch_dialog_at({"Test ->", "End"});
    // Selection 1 makes the run go through the three source files without a click on a radio
    // button.
    backup_settings.restore_selection = 1;
    test_user_clicks_next_modal("Restore");
    // The handle is noted while the dialog is open, so the recorder can query it once the restore
    // has started.
    EXPECT_EQ(run_dialog(dlg_restore, [](HWND dialog) { watched_dialog = dialog; }), 1u);
    EXPECT_EQ(shown_at_lines, std::vector<bool>(4, false)) << "three files and the End line";
}

// A drive that does not answer: its three boxes, the STOP line, nothing
// restored, and the End line.
TEST_F(BackupDialogTest, RestoreFromADriveThatIsNotReadyRestoresNothing) {
    std::snprintf(backup_settings.backup_path, sizeof backup_settings.backup_path, "B:");
    backup_settings.restore_selection = 2;
    test_user_clicks_next_modal("Restore");
    // One OK for each attempt of check_drive, queued after the click that starts the restore.
    for (int i = 0; i < 3; ++i) {
        test_user_clicks_next_modal("OK");
    }
    run_dialog(dlg_restore);
    EXPECT_EQ(test_message_boxes().size(), 3u);
    std::string s = status();
    // Comparing from STOP to the end of the pane also shows that nothing was written between the
    // two lines.
    EXPECT_EQ(s.substr(s.find("STOP")),
              "STOP - B:-> Cannot access drive\nEnd -> Restore finished\n");
    EXPECT_EQ(results(), "");
}

// Enter on the focused Cancel cancels, with Test off too: nothing starts and
// nothing is copied; Enter on Help shows help and the dialog stays.
TEST_F(BackupDialogTest, EnterPressesTheFocusedButton) {
    struct Case {
        ULONG dialog;
        ULONG test_box;
        ULONG focused;
        ULONG help_panel;  // 0: none shown
    };
    const Case cases[] = {
        {dlg_backup, backup_test_box, DID_CANCEL, 0},
        {dlg_restore, restore_test_box, DID_CANCEL, 0},
        {dlg_backup, backup_test_box, backup_help_button, 301},
        {dlg_restore, restore_test_box, restore_help_button, 302},
    };
    test_set_free_space('A', {1000});
    for (const Case& c : cases) {
        reset_shell_record();
        backup_settings = BackupSettings{};
        if (c.help_panel != 0) {
            test_user_clicks_next_modal("Cancel");
        }
        ULONG result = run_dialog(c.dialog, [&c](HWND dialog) {
            click(dialog, c.test_box);
            EXPECT_FALSE(checked(dialog, c.test_box));
            HWND button = WinWindowFromID(dialog, c.focused);
            test_click_focus(button);
            test_type_key(button, VK_NEWLINE, 0);
        });
        EXPECT_EQ(result, static_cast<ULONG>(DID_CANCEL)) << c.dialog << " " << c.focused;
        EXPECT_EQ(status().find("START"), std::string::npos) << status();
        EXPECT_EQ(results(), "") << c.dialog << " " << c.focused;
        ASSERT_EQ(shell_record().help.size(), c.help_panel != 0 ? 1u : 0u) << c.dialog;
        if (c.help_panel != 0) {
            EXPECT_EQ(SHORT1FROMMP(shell_record().help[0].mp1), c.help_panel);
        }
    }
    test_set_free_space('A', {});
}

// Every group box draws its top line through the middle of its title, as
// the dialogs are laid out for: each control inside stands at least a quarter
// line below that line, and the title stands above it.
TEST_F(BackupDialogTest, GroupBoxLinesStandClearOfTheControlsInside) {
    for (ULONG id : {dlg_backup, dlg_restore}) {
        test_user_clicks_next_modal("Cancel");
        run_dialog(id, [id](HWND dialog) {
            const DialogTemplate* dialog_template = find_dialog_resource(0, id);
            ASSERT_NE(dialog_template, nullptr);
            WindowImage image = test_window_image(dialog);
            auto pixels = [dialog](LONG x, LONG y) {
                POINTL p = {x, y};
                WinMapDlgPoints(dialog, &p, 1, TRUE);
                return p;
            };
            LONG quarter_line = pixels(0, 2).y;
            for (const DialogItemTemplate& group : dialog_template->items) {
                if ((group.style & 0x000F) != SS_GROUPBOX || std::string(group.cls) != WC_STATIC) {
                    continue;
                }
                POINTL low = pixels(group.x, group.y);
                POINTL high = pixels(group.x + group.cx, group.y + group.cy);
                LONG column = high.x - (high.x - low.x) / 8;
                ULONG background = image.at(column, high.y - 1);
                LONG line = high.y - 1;
                while (line > low.y && image.at(column, line) == background) {
                    --line;
                }
                EXPECT_LT(high.y - 1 - line, quarter_line * 4) << group.text << ": no top line";
                for (const DialogItemTemplate& inside : dialog_template->items) {
                    if (&inside == &group || inside.x < group.x || inside.y < group.y ||
                        inside.x + inside.cx > group.x + group.cx ||
                        inside.y + inside.cy > group.y + group.cy) {
                        continue;
                    }
                    LONG top = pixels(inside.x, inside.y + inside.cy).y;
                    EXPECT_GE(line - top, quarter_line)
                        << group.text << ": \"" << inside.text << "\" touches the line at row "
                        << line << " with its top at " << top;
                }
            }
        });
    }
}

TEST_F(BackupDialogTest, HelpShowsPanels301And302AndTheDialogStays) {
    for (ULONG id : {dlg_backup, dlg_restore}) {
        // Each pass counts its own help messages, so the record of the previous dialog is cleared.
        reset_shell_record();
        // The Cancel step can work only if Help left the dialog open; the result of 2 then
        // confirms that Cancel ended it.
        test_user_steps_next_modal({{"Help", "", 0, 0}, {"Cancel", "", 0, 0}});
        EXPECT_EQ(run_dialog(id), 2u);
        ASSERT_EQ(shell_record().help.size(), 1u);
        EXPECT_EQ(shell_record().help[0].message, HM_DISPLAY_HELP);
        // The first parameter carries the panel number, and the second says that it is a resource
        // id and not a panel name.
        EXPECT_EQ(SHORT1FROMMP(shell_record().help[0].mp1), id == dlg_backup ? 301 : 302);
        EXPECT_EQ(SHORT1FROMMP(shell_record().help[0].mp2), HM_RESOURCEID);
    }
    EXPECT_EQ(test_modal_stalls(), stalls);
}

}  // namespace
