#include "resources/talven_resources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/pm/help.h"
#include "platform/pm/resource.h"
#include "resources/talven_ids.h"

namespace {

// Every menu item by id, pull-downs included.
void collect_items(const std::vector<MenuItemTemplate>& items,
                   std::map<USHORT, const MenuItemTemplate*>& out) {
    for (const MenuItemTemplate& item : items) {
        if (!(item.style & MIS_SEPARATOR)) {
            out[item.id] = &item;
        }
        collect_items(item.items, out);
    }
}

std::map<USHORT, const MenuItemTemplate*> menu_items() {
    const MenuTemplate* menu = find_menu_resource(0, main_resources_id);
    std::map<USHORT, const MenuItemTemplate*> items;
    if (menu != nullptr) {
        collect_items(*menu, items);
    }
    return items;
}

class Resources : public ::testing::Test {
protected:
    void SetUp() override { register_talven_resources(); }
};

// The shortcut a menu text shows after its tab must be the key that the
// accelerator table sends for it, in both letter cases.
TEST_F(Resources, AcceleratorsMatchTheShortcutsTheMenuShows) {
    const AccelTable* table = find_accel_resource(0, main_resources_id);
    ASSERT_NE(table, nullptr);
    std::map<USHORT, std::set<USHORT>> keys_of_command;
    size_t alt_entries = 0;
    for (const ACCEL& accel : *table) {
        if (!(accel.fs & AF_ALT)) {
            continue;  // the find bar's keys, below
        }
        EXPECT_EQ(accel.fs, AF_CHAR | AF_ALT) << "command " << accel.cmd;
        keys_of_command[accel.cmd].insert(accel.key);
        ++alt_entries;
    }
    auto items = menu_items();
    int alt_shortcuts = 0;
    for (const auto& [id, item] : items) {
        std::smatch shortcut;
        if (!std::regex_search(item->text, shortcut, std::regex("\tAlt\\+([A-Z])$"))) {
            EXPECT_EQ(keys_of_command.count(id), 0u) << "item " << id << " has no shortcut text";
            continue;
        }
        ++alt_shortcuts;
        char letter = shortcut[1].str()[0];
        std::set<USHORT> both = {static_cast<USHORT>(letter),
                                 static_cast<USHORT>(letter - 'A' + 'a')};
        EXPECT_EQ(keys_of_command[id], both) << item->text;
    }
    EXPECT_EQ(alt_shortcuts, 8);
    EXPECT_EQ(alt_entries, 16u);
}

// The other accelerators: Ctrl and a letter (both cases), Ctrl and a digit
// or sign, a function key, or
// Shift and a function key, each the shortcut its menu item shows; keys
// that the panes and the window handle themselves are no accelerators.
TEST_F(Resources, FunctionAndCtrlKeysMatchTheShortcutsTheMenuShows) {
    const AccelTable* table = find_accel_resource(0, main_resources_id);
    ASSERT_NE(table, nullptr);
    std::set<std::pair<USHORT, std::pair<USHORT, USHORT>>> in_table;
    for (const ACCEL& accel : *table) {
        if (!(accel.fs & AF_ALT)) {
            in_table.insert({accel.cmd, {accel.fs, accel.key}});
        }
    }
    std::set<std::pair<USHORT, std::pair<USHORT, USHORT>>> shown;
    for (const auto& [id, item] : menu_items()) {
        std::smatch key;
        if (std::regex_search(item->text, key, std::regex("\tCtrl\\+([A-Z])$"))) {
            char letter = key[1].str()[0];
            shown.insert({id, {AF_CHAR | AF_CONTROL, static_cast<USHORT>(letter)}});
            shown.insert({id, {AF_CHAR | AF_CONTROL, static_cast<USHORT>(letter - 'A' + 'a')}});
        } else if (std::regex_search(item->text, key, std::regex("\tCtrl\\+([-+0-9])$"))) {
            // A digit or sign; Ctrl++ also without the Shift that '+' needs.
            char sign = key[1].str()[0];
            shown.insert({id, {AF_CHAR | AF_CONTROL, static_cast<USHORT>(sign)}});
            if (sign == '+') {
                shown.insert({id, {AF_CHAR | AF_CONTROL, static_cast<USHORT>('=')}});
            }
        } else if (std::regex_search(item->text, key, std::regex("\t(Shift\\+)?F([0-9]+)$"))) {
            USHORT flags = AF_VIRTUALKEY | (key[1].matched ? AF_SHIFT : 0);
            shown.insert({id, {flags, static_cast<USHORT>(VK_F1 + std::stoi(key[2]) - 1)}});
        }
    }
    EXPECT_EQ(in_table, shown);
    EXPECT_FALSE(shown.empty());
}

TEST_F(Resources, OnlyTheFourHelpRequestsAreHelpItems) {
    std::set<USHORT> help_items;
    for (const auto& [id, item] : menu_items()) {
        if (item->style & MIS_HELP) {
            help_items.insert(id);
        }
    }
    EXPECT_EQ(help_items,
              (std::set<USHORT>{cmd_help_index, cmd_general_help, cmd_using_help, cmd_keys_help}));
}

}  // namespace

namespace {

std::set<USHORT> library_panels() {
    std::ifstream in(TALVEN_SOURCE_DIR "/dist/talven.hlp");
    std::set<USHORT> panels;
    std::string line;
    while (std::getline(in, line)) {
        std::smatch panel;
        if (std::regex_search(line, panel, std::regex("^:panel ([0-9]+) "))) {
            panels.insert(static_cast<USHORT>(std::stoi(panel[1])));
        }
    }
    return panels;
}

// Every panel that F1, the help items or a dialog's Help button asks for.
TEST_F(Resources, HelpLibraryHoldsEveryPanelAskedFor) {
    const HelpTable* table = find_help_table_resource(0, help_table_id);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->size(), 1u);
    EXPECT_EQ((*table)[0].window_id, main_window_help_id);
    const HelpSubtable* subtable = find_help_subtable_resource(0, (*table)[0].subtable_id);
    ASSERT_NE(subtable, nullptr);
    std::set<USHORT> asked = {(*table)[0].extended_panel, panel_keys_help, 301, 302, 306, 404};
    auto items = menu_items();
    for (const HelpSubtableEntry& entry : *subtable) {
        EXPECT_EQ(items.count(entry.item), 1u) << "no menu item " << entry.item;
        asked.insert(entry.panel);
    }
    std::set<USHORT> present = library_panels();
    for (USHORT panel : asked) {
        EXPECT_EQ(present.count(panel), 1u) << "panel " << panel << " missing";
    }
}

// The help manager reads the library as it ships: every line keeps to the
// format and every link leads to a panel of the library.
TEST_F(Resources, HelpLibraryReadsWithEveryLinkLeadingToAPanel) {
    HAB hab = WinInitialize(0);
    ASSERT_NE(WinCreateMsgQueue(hab, 0), 0u);
    char title[] = "Talven Help";
    char library[] = TALVEN_SOURCE_DIR "/dist/talven.hlp";
    HELPINIT init{};
    init.cb = sizeof init;
    init.idHelpTable = help_table_id;
    init.pszHelpWindowTitle = title;
    init.pszHelpLibraryName = library;
    EXPECT_NE(WinCreateHelpInstance(hab, &init), 0u);
    EXPECT_EQ(init.ulReturnCode, HMERR_NO_ERROR);
}

}  // namespace
