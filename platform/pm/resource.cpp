/*
 * Stores program resources in memory and hands them back by address. The register functions move
 * their argument into the table for its kind, and the find functions return a pointer into that
 * same table, so nothing is copied on lookup and the table keeps ownership. Registration has to
 * come before the lookup, since a miss is simply null and nothing is loaded on demand.
 */
#include "platform/pm/resource.h"

#include <mutex>
#include <utility>

namespace {

// One table per resource kind, keyed by module and id. Resources are
// registered at start-up and read from any thread afterwards.
template <typename T>
struct ResourceTable {
    // Guards the map only while put or find runs; a caller reads through the returned pointer
    // after the lock is released.
    std::mutex lock;
    // The pointers find gives out rely on std::map leaving its elements in place when others are
    // inserted; a vector or flat map would move them.
    std::map<std::pair<HMODULE, ULONG>, T> items;

    void put(HMODULE module, ULONG id, T value) {
        std::lock_guard<std::mutex> guard(lock);
        // A new key first gets a default-constructed T, so T needs a default constructor. A known
        // key is assigned in place, which changes what earlier pointers to it show.
        items[{module, id}] = std::move(value);
    }
    // Entries are never removed, only replaced, so the address stays valid
    // until the next registration of the same id.
    const T* find(HMODULE module, ULONG id) {
        std::lock_guard<std::mutex> guard(lock);
        auto it = items.find({module, id});
        // Both parts of the key must match: id 5 registered under module 0 is not found under
        // another module.
        return it == items.end() ? nullptr : &it->second;
    }
};

ResourceTable<std::string> strings;
ResourceTable<MenuTemplate> menus;
ResourceTable<AccelTable> accelerators;
ResourceTable<DialogTemplate> dialogs;
ResourceTable<HelpTable> help_tables;
ResourceTable<HelpSubtable> help_subtables;
// Icons and bitmaps share a type but not a table, so icon 1 and bitmap 1 can coexist.
ResourceTable<ImageTemplate> icons;
ResourceTable<ImageTemplate> bitmaps;

}  // namespace

void register_string(HMODULE module, ULONG id, std::string text) {
    strings.put(module, id, std::move(text));
}
void register_menu(HMODULE module, ULONG id, MenuTemplate menu) {
    menus.put(module, id, std::move(menu));
}
void register_accelerators(HMODULE module, ULONG id, AccelTable table) {
    accelerators.put(module, id, std::move(table));
}
void register_dialog(HMODULE module, ULONG id, DialogTemplate dialog) {
    dialogs.put(module, id, std::move(dialog));
}
void register_help_table(HMODULE module, ULONG id, HelpTable table) {
    help_tables.put(module, id, std::move(table));
}
void register_help_subtable(HMODULE module, ULONG id, HelpSubtable table) {
    help_subtables.put(module, id, std::move(table));
}
void register_icon(HMODULE module, ULONG id, ImageTemplate icon) {
    icons.put(module, id, std::move(icon));
}
void register_bitmap(HMODULE module, ULONG id, ImageTemplate bitmap) {
    bitmaps.put(module, id, std::move(bitmap));
}

// A registered empty string gives a non-null pointer, which keeps it distinct from a missing one.
const std::string* find_string_resource(HMODULE module, ULONG id) {
    return strings.find(module, id);
}
const MenuTemplate* find_menu_resource(HMODULE module, ULONG id) {
    return menus.find(module, id);
}
const AccelTable* find_accel_resource(HMODULE module, ULONG id) {
    return accelerators.find(module, id);
}
const DialogTemplate* find_dialog_resource(HMODULE module, ULONG id) {
    return dialogs.find(module, id);
}
const HelpTable* find_help_table_resource(HMODULE module, ULONG id) {
    return help_tables.find(module, id);
}
const HelpSubtable* find_help_subtable_resource(HMODULE module, ULONG id) {
    return help_subtables.find(module, id);
}
const ImageTemplate* find_icon_resource(HMODULE module, ULONG id) {
    return icons.find(module, id);
}
const ImageTemplate* find_bitmap_resource(HMODULE module, ULONG id) {
    return bitmaps.find(module, id);
}
