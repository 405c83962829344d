#include "ui/recent_makefiles.h"

#include <strings.h>

#include <cstdio>

#include "language/startup_flags.h"
#include "platform/pm/controls.h"
#include "platform/pm/profile.h"
#include "platform/pm/window.h"
#include "resources/talven_ids.h"
#include "ui/loading.h"
#include "ui/services.h"

namespace {

constexpr const char* application = "Program Maintenance TALVEN";

std::string key_of(ULONG i) {
    return "Recent Makefile " + std::to_string(i + 1);
}

void store(const std::vector<std::string>& names) {
    // Runs over every slot, not just the names given: null deletes a key, so a shorter list leaves
    // no old entry behind.
    for (ULONG i = 0; i < recent_makefile_count; ++i) {
        PrfWriteProfileString(HINI_USERPROFILE, application, key_of(i).c_str(),
                              i < names.size() ? names[i].c_str() : nullptr);
    }
}

void delete_item(HWND pulldown, USHORT id) {
    WinSendMsg(pulldown, MM_DELETEITEM, MPFROM2SHORT(id, FALSE), MPFROMLONG(0));
}

// The position of item id in the pull-down; MIT_END when it is not there.
SHORT position_of(HWND pulldown, USHORT id) {
    ULONG count = LONGFROMMR(WinSendMsg(pulldown, MM_QUERYITEMCOUNT, nullptr, nullptr));
    for (ULONG position = 0; position < count; ++position) {
        MENUITEM item = {};
        if (LONGFROMMR(
                WinSendMsg(pulldown, MM_QUERYITEMBYPOS, MPFROMLONG(position), MPFROMP(&item))) &&
            item.id == id) {
            return static_cast<SHORT>(position);
        }
    }
    return MIT_END;
}

}  // namespace

std::vector<std::string> recent_makefiles() {
    std::vector<std::string> names;
    for (ULONG i = 0; i < recent_makefile_count; ++i) {
        char name[name_buffer_size] = {};
        PrfQueryProfileString(HINI_USERPROFILE, application, key_of(i).c_str(), "", name,
                              sizeof name);
        // Empty slots are skipped and the list closes up, so an index here need not match the
        // number in the key.
        if (name[0] != '\0') {
            names.emplace_back(name);
        }
    }
    return names;
}

void remember_makefile(const char* name) {
    std::vector<std::string> names = {name};
    for (const std::string& earlier : recent_makefiles()) {
        // With A, B, C, D stored, reopening C gives C, A, B, D; opening E gives E, A, B, C, and D
        // finds no room.
        if (strcasecmp(earlier.c_str(), name) != 0 && names.size() < recent_makefile_count) {
            names.push_back(earlier);
        }
    }
    store(names);
}

std::string recent_item_text(ULONG i, const std::string& name) {
    // The tilde before the digit makes that digit the item's mnemonic key.
    std::string text = "~" + std::to_string(i + 1) + " ";
    for (char c : name) {
        text += c;
        if (c == '~') {
            text += '~';
        }
    }
    return text;
}

void rebuild_recent_items() {
    HWND pulldown = find_pulldown(menu_file);
    if (pulldown == 0) {
        return;
    }
    delete_item(pulldown, recent_separator_id);
    for (ULONG i = 0; i < recent_makefile_count; ++i) {
        delete_item(pulldown, static_cast<USHORT>(first_recent_command + i));
    }
    std::vector<std::string> names = recent_makefiles();
    if (names.empty()) {
        return;
    }
    // They stand above Exit and its separator, the pull-down's last items.
    SHORT at = position_of(pulldown, exit_separator_id);
    MENUITEM separator = {at, MIS_SEPARATOR, 0, recent_separator_id, 0, 0};
    WinSendMsg(pulldown, MM_INSERTITEM, MPFROMP(&separator), MPFROMP(""));
    for (ULONG i = 0; i < names.size(); ++i) {
        SHORT next = at == MIT_END ? MIT_END : static_cast<SHORT>(at + 1 + i);
        MENUITEM item = {next, MIS_TEXT, 0, static_cast<USHORT>(first_recent_command + i), 0, 0};
        WinSendMsg(pulldown, MM_INSERTITEM, MPFROMP(&item),
                   MPFROMP(recent_item_text(i, names[i]).c_str()));
    }
}

bool is_recent_command(USHORT command) {
    return command >= first_recent_command &&
           command < first_recent_command + recent_makefile_count;
}

void open_recent_makefile(USHORT command) {
    std::vector<std::string> names = recent_makefiles();
    // For a command below the range this is no usable index; it counts only once is_recent_command
    // has passed.
    ULONG i = command - first_recent_command;
    if (is_recent_command(command) && i < names.size()) {
        open_makefile_named(names[i].c_str());
    }
}
