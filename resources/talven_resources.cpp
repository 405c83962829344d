#include "resources/talven_resources.h"

#include "platform/pm/dialog.h"
#include "platform/pm/resource.h"
#include "resources/talven_ids.h"

namespace {

// The number in an error text is written out by hand and equals the string's id: "Error 21"
// belongs to str_cannot_open_file, which is 21. If an id changes, its text must change with it.
void register_strings() {
    register_string(0, str_title, "Talven Utility");
    register_string(0, str_open_file, "Open File");
    register_string(0, str_append_file, "Append File");
    register_string(0, str_cannot_find_help, "Error 12 Cannot find Help");
    register_string(0, str_cannot_open_file, "Error 21 Cannot open File");
    register_string(0, str_cannot_load_file, "Error 22 Cannot load File");
    register_string(0, str_cannot_save_file, "Error 23 Cannot save File");
    register_string(0, str_cannot_find_source, "Error 24 Cannot find File");
    register_string(0, str_help_resources_missing, "Error 25 Helpfile resource(s) missing");
    register_string(0, str_cannot_start_editor, "Error 26 Cannot start Editor");
    register_string(0, str_unable_to_start_session, "Error 27 Unable to Start Session");
    register_string(0, str_almost_out_of_memory, "PANIC 41 ALMOST OUT OF MEMORY");
    register_string(0, str_save_results, "Save Results");
    register_string(0, str_save_both_panes, "Save Both Panes");
}

// In the text, ~ marks the letter that selects the item and a tab moves the shortcut to the
// right-hand column. The shortcut is only displayed; the key works through main_accelerators or
// the window that handles it.
MenuItemTemplate item(USHORT id, const char* text, USHORT style = MIS_TEXT) {
    return {id, style, 0, text, {}};
}

// The separators share id 0, so none of them can be addressed by id. MIA_DISABLED keeps the line
// from being chosen.
MenuItemTemplate separator() {
    return {0, MIS_SEPARATOR, MIA_DISABLED, "", {}};
}

// The items are taken by value and moved into the template. MIS_SUBMENU makes the entry open them
// instead of sending a command.
MenuItemTemplate pull_down(USHORT id, const char* text, std::vector<MenuItemTemplate> items) {
    return {id, static_cast<USHORT>(MIS_SUBMENU | MIS_TEXT), 0, text, std::move(items)};
}

// The Edit shortcuts in the texts are keys the panes handle themselves. No
// pull-down's letter is one that an Alt accelerator takes (O opens, M makes),
// so Menus and Options are reached by N and I.
MenuTemplate main_menu() {
    return {
        pull_down(menu_file, "~File",
                  {item(cmd_open, "~Open...\tAlt+O"),
                   item(cmd_open_append, "Open ~Append...\tAlt+A"),
                   separator(),
                   item(cmd_save_results, "Save ~Results..."),
                   item(cmd_save_both_panes, "Save ~Both Panes..."),
                   {exit_separator_id, MIS_SEPARATOR, MIA_DISABLED, "", {}},
                   item(cmd_exit, "E~xit\tCtrl+Q")}),
        pull_down(
            menu_edit, "~Edit",
            {item(cmd_undo, "~Undo\tAlt+Backspace"), separator(), item(cmd_cut, "Cu~t\tShift+Del"),
             item(cmd_copy, "~Copy\tCtrl+Ins"), item(cmd_paste, "~Paste\tShift+Ins"), separator(),
             item(cmd_clear, "Cl~ear\tDelete"), separator(), item(cmd_find, "~Find...\tCtrl+F"),
             item(cmd_find_next, "Find ~Next\tF3"),
             item(cmd_find_previous, "Find Pre~vious\tShift+F3"), separator(),
             item(cmd_next_diagnostic, "Next ~Diagnostic\tF4"),
             item(cmd_previous_diagnostic, "Previous Dia~gnostic\tShift+F4")}),
        pull_down(
            menu_project, "~Project",
            {item(cmd_backup, "~Backup...\tAlt+B"), item(cmd_restore, "~Restore...\tAlt+R"),
             separator(), item(cmd_dependencies, "~Dependencies...\tAlt+D"),
             item(cmd_write_compile_commands, "Write ~compile_commands.json"),
             item(cmd_graph, "~Graph..."), item(cmd_build_timeline, "Build t~imeline..."),
             item(cmd_test_make, "~Test Make\tAlt+T"), item(cmd_make, "~Make\tAlt+M"), separator(),
             item(cmd_make_all, "Make A~ll\tAlt+L"), item(cmd_watch, "~Watch"), separator(),
             item(cmd_stop_build, "~Stop build\tESC"), item(cmd_explain, "~Explain decisions")}),
        pull_down(menu_menus, "Me~nus", {}),
        pull_down(menu_options, "Opt~ions",
                  {item(cmd_save_screensize, "Save ~Screensize"),
                   item(cmd_save_backup_options, "Save ~Backup options"),
                   item(cmd_statistics, "S~tatistics..."), separator(),
                   item(cmd_zoom_in, "~Zoom In\tCtrl++"), item(cmd_zoom_out, "Zoom ~Out\tCtrl+-"),
                   item(cmd_zoom_reset, "~Normal Size\tCtrl+0"),
                   item(cmd_problems_list, "Problems ~List"), separator(),
                   item(cmd_editor, "~Editor..."), item(cmd_parallel_jobs, "~Parallel jobs")}),
        pull_down(menu_help, "~Help",
                  {item(cmd_help_index, "~Help index", MIS_HELP),
                   item(cmd_general_help, "~General help", MIS_HELP),
                   item(cmd_using_help, "~Using help", MIS_HELP),
                   item(cmd_keys_help, "~Keys help", MIS_HELP), separator(),
                   item(cmd_product_information, "~Product Information")}),
    };
}

// Exit, and the zoom of the panes: Ctrl++ also as Ctrl+= (the same key
// without Shift), Ctrl+- and Ctrl+0.
void add_window_accelerators(AccelTable& table) {
    const USHORT control = AF_CHAR | AF_CONTROL;
    table.push_back({control, 'Q', cmd_exit});
    table.push_back({control, 'q', cmd_exit});
    table.push_back({control, '+', cmd_zoom_in});
    table.push_back({control, '=', cmd_zoom_in});
    table.push_back({control, '-', cmd_zoom_out});
    table.push_back({control, '0', cmd_zoom_reset});
}

// The menu's accelerators are Alt and a letter, in both cases; those of the
// find bar and the diagnostics follow them.
AccelTable main_accelerators() {
    struct LetterCommand {
        char letter;
        USHORT command;
    };
    const LetterCommand keys[] = {
        {'A', cmd_open_append}, {'B', cmd_backup}, {'D', cmd_dependencies}, {'L', cmd_make_all},
        {'M', cmd_make},        {'O', cmd_open},   {'R', cmd_restore},      {'T', cmd_test_make},
    };
    AccelTable table;
    for (const LetterCommand& k : keys) {
        const USHORT flags = AF_CHAR | AF_ALT;
        table.push_back({flags, static_cast<USHORT>(k.letter), k.command});
        table.push_back({flags, static_cast<USHORT>(k.letter - 'A' + 'a'), k.command});
    }
    // The keys of the find bar and of the diagnostics.
    table.push_back({AF_CHAR | AF_CONTROL, 'F', cmd_find});
    table.push_back({AF_CHAR | AF_CONTROL, 'f', cmd_find});
    table.push_back({AF_VIRTUALKEY, VK_F3, cmd_find_next});
    table.push_back({AF_VIRTUALKEY | AF_SHIFT, VK_F3, cmd_find_previous});
    table.push_back({AF_VIRTUALKEY, VK_F4, cmd_next_diagnostic});
    table.push_back({AF_VIRTUALKEY | AF_SHIFT, VK_F4, cmd_previous_diagnostic});
    add_window_accelerators(table);
    return table;
}

// Items 2203, 2303, 2501, 2503 and 2505 have no entry: the main window
// answers the help requests for 2501 and 2503 itself.
HelpSubtable main_help_subtable() {
    return {
        {menu_file, 100},
        {cmd_open, 101},
        {cmd_open_append, 102},
        {cmd_save_results, 103},
        {cmd_save_both_panes, 103},
        {cmd_test_make, 303},
        {cmd_make, 304},
        {cmd_make_all, 305},
        {cmd_stop_build, 307},
        {cmd_explain, 308},
        {cmd_write_compile_commands, panel_compile_commands},
        {cmd_graph, 315},
        {cmd_build_timeline, panel_build_timeline},
        {cmd_watch, panel_watch},
        {menu_edit, 200},
        {cmd_undo, 201},
        {cmd_cut, 202},
        {cmd_copy, 203},
        {cmd_paste, 204},
        {cmd_clear, 205},
        {cmd_find, 206},
        {cmd_find_next, 206},
        {cmd_find_previous, 206},
        {cmd_next_diagnostic, 207},
        {cmd_previous_diagnostic, 207},
        {menu_project, 300},
        {cmd_backup, 301},
        {cmd_restore, 302},
        {menu_options, 400},
        {cmd_save_screensize, 402},
        {cmd_save_backup_options, 403},
        {cmd_editor, 405},
        {cmd_parallel_jobs, 406},
        {cmd_zoom_in, panel_zoom},
        {cmd_zoom_out, panel_zoom},
        {cmd_zoom_reset, panel_zoom},
        {cmd_problems_list, panel_problems_list},
        {cmd_exit, panel_exit},
        {menu_menus, 500},
        {menu_help, 600},
        {cmd_general_help, panel_general_help},
        {cmd_keys_help, panel_keys_help},
    };
}

// A blue page with a white T over an orange bar.
ImageTemplate main_icon() {
    // There are 32 rows, two to a source line, from top to bottom, with one letter per pixel. The
    // table at the end gives each letter its colour as 0xRRGGBB; the dot of the margin has no
    // entry there.
    return {{"................................", "................................",
             "..kkkkkkkkkkkkkkkkkkkkkkkkkkkk..", "..kbbbbbbbbbbbbbbbbbbbbbbbbbbk..",
             "..kbbbbbbbbbbbbbbbbbbbbbbbbbbk..", "..kbbbbbbbbbbbbbbbbbbbbbbbbbbk..",
             "..kbbbbbbbbbbbbbbbbbbbbbbbbbbk..", "..kbbbbbwwwwwwwwwwwwwwwwbbbbbk..",
             "..kbbbbbwwwwwwwwwwwwwwwwbbbbbk..", "..kbbbbbwwwwwwwwwwwwwwwwbbbbbk..",
             "..kbbbbbwwwwwwwwwwwwwwwwbbbbbk..", "..kbbbbbbbbbbbwwwwbbbbbbbbbbbk..",
             "..kbbbbbbbbbbbwwwwbbbbbbbbbbbk..", "..kbbbbbbbbbbbwwwwbbbbbbbbbbbk..",
             "..kbbbbbbbbbbbwwwwbbbbbbbbbbbk..", "..kbbbbbbbbbbbwwwwbbbbbbbbbbbk..",
             "..kbbbbbbbbbbbwwwwbbbbbbbbbbbk..", "..kbbbbbbbbbbbwwwwbbbbbbbbbbbk..",
             "..kbbbbbbbbbbbwwwwbbbbbbbbbbbk..", "..kbbbbbbbbbbbwwwwbbbbbbbbbbbk..",
             "..kbbbbbbbbbbbwwwwbbbbbbbbbbbk..", "..kbbbbbbbbbbbwwwwbbbbbbbbbbbk..",
             "..kbbbbbbbbbbbwwwwbbbbbbbbbbbk..", "..kbbbbbbbbbbbwwwwbbbbbbbbbbbk..",
             "..kbbbbbbbbbbbwwwwbbbbbbbbbbbk..", "..kbbbbbbbbbbbbbbbbbbbbbbbbbbk..",
             "..kbboooooooooooooooooooooobbk..", "..kbboooooooooooooooooooooobbk..",
             "..kbbbbbbbbbbbbbbbbbbbbbbbbbbk..", "..kkkkkkkkkkkkkkkkkkkkkkkkkkkk..",
             "................................", "................................"},
            {{'k', 0x102040}, {'b', 0x2050A0}, {'w', 0xFFFFFF}, {'o', 0xF08020}}};
}

// Static texts that nothing addresses share this id.
constexpr ULONG unnamed_item = 0xFFFF;
// WS_TABSTOP lets the Tab key reach the button. BS_DEFAULT is left out and added to the one button
// per dialog that Enter should press.
constexpr ULONG push_button = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// Static texts take no input, so they have no tab stop.
constexpr ULONG text_left = WS_VISIBLE | SS_TEXT | DT_LEFT;
constexpr ULONG text_centred = WS_VISIBLE | SS_TEXT | DT_CENTER;

// Positions and sizes are in dialog units, and y grows upwards from the dialog's lower edge, so
// the buttons at y = 4 or 6 form the bottom row. An empty font and CLR_DEFAULT leave the look to
// the control's defaults.
DialogItemTemplate control(PCSZ cls, const char* text, ULONG id, SHORT x, SHORT y, SHORT cx,
                           SHORT cy, ULONG style, const char* font = "",
                           LONG foreground = CLR_DEFAULT) {
    return {cls, text, id, x, y, cx, cy, style, font, foreground};
}

// The check boxes, one per option, and the title come at run time. Cancel
// puts back the states the dialog opened with.
DialogTemplate user_menu_options_dialog() {
    return {"",
            FCF_TITLEBAR | FCF_DLGBORDER,
            0,
            0,
            128,
            24,
            {control(WC_BUTTON, "Ok", DID_OK, 4, 4, 40, 14, push_button | WS_GROUP | BS_DEFAULT),
             control(WC_BUTTON, "Cancel", DID_CANCEL, 48, 4, 40, 14, push_button)}};
}

// One group box of the Statistics dialog: its "Size =" and "Alloc =" labels
// with their value fields, all in the dialog's font; the dialog is wide
// enough for "0x" and eight digits twice in one row.
void add_statistics_group(std::vector<DialogItemTemplate>& items, const char* label, SHORT y,
                          ULONG size_id, ULONG alloc_id) {
    items.push_back(
        control(WC_STATIC, label, unnamed_item, 4, y, 192, 22, WS_VISIBLE | SS_GROUPBOX));
    SHORT row = static_cast<SHORT>(y + 2);
    items.push_back(control(WC_STATIC, "Size =", unnamed_item, 8, row, 28, 8, text_left));
    items.push_back(control(WC_STATIC, "", size_id, 36, row, 60, 8, text_left));
    items.push_back(control(WC_STATIC, "Alloc =", unnamed_item, 100, row, 32, 8, text_left));
    items.push_back(control(WC_STATIC, "", alloc_id, 132, row, 60, 8, text_left));
}

// The version label stands clear above the first group's title.
DialogTemplate statistics_dialog() {
    std::vector<DialogItemTemplate> items = {
        control(WC_STATIC, "Version", version_label_item, 4, 92, 192, 8, text_left),
    };
    add_statistics_group(items, "Makefile", 65, statistics_makefile_size,
                         statistics_makefile_alloc);
    add_statistics_group(items, "Workarea", 43, statistics_workarea_size,
                         statistics_workarea_alloc);
    add_statistics_group(items, "Stringtable", 21, statistics_stringtable_size,
                         statistics_stringtable_alloc);
    items.push_back(
        control(WC_BUTTON, "Ok", DID_OK, 6, 4, 40, 14, push_button | WS_GROUP | BS_DEFAULT));
    items.push_back(
        control(WC_BUTTON, "Help", statistics_help_button, 154, 4, 40, 14, push_button));
    return {"Talven Statistics", FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, 0, 0, 200, 104, items};
}

// The frame around each panel and the dialog's border are painted by its
// procedure; the four plain lines say what the program is. The version label
// stands clear above Done.
DialogTemplate product_information_dialog() {
    return {
        "Product Information",
        FCF_BORDER,
        0,
        0,
        166,
        130,
        {
            control(WC_STATIC, "", product_title_panel, 8, 106, 150, 20, text_left),
            control(WC_STATIC, "#1", main_resources_id, 12, 108, 20, 16, WS_VISIBLE | SS_ICON),
            control(WC_STATIC, "Talven", unnamed_item, 40, 116, 81, 10, text_centred,
                    "12.Times New Roman Bold", CLR_RED),
            control(WC_STATIC, "Version 1.00", unnamed_item, 40, 106, 81, 10, text_centred,
                    "12.Tms Rmn Bold Italic", CLR_RED),
            control(WC_STATIC, "", product_text_panel, 8, 66, 150, 36, text_left),
            control(WC_STATIC, "Talven: a windowed make utility", unnamed_item, 12, 92, 140, 8,
                    text_left, "", CLR_BLACK),
            control(WC_STATIC, "Makes what is out of date,", unnamed_item, 28, 84, 124, 8,
                    text_left, "", CLR_BLACK),
            control(WC_STATIC, "switches options from menus,", unnamed_item, 28, 76, 124, 8,
                    text_left, "", CLR_BLACK),
            control(WC_STATIC, "backs up and restores files.", unnamed_item, 28, 68, 124, 8,
                    text_left, "", CLR_BLACK),
            control(WC_STATIC, "", version_label_item, 8, 21, 152, 8, text_centred),
            control(WC_BUTTON, "Done", DID_OK, 62, 4, 40, 14, push_button | WS_GROUP | BS_DEFAULT),
        }};
}

// The combination box's rectangle holds its list as it drops down below the
// chosen file; the file's line is the rectangle's top.
DialogTemplate query_dependencies_dialog() {
    // The combination box reaches from y = 48 to 130, so its open list covers the caption at 104
    // and much of the target list, which spans 36 to 102. While it is closed only the line at the
    // top shows and both stay visible. LS_HORZSCROLL lets a target path wider than the box be
    // read. There is no DID_OK button and no default one: Cancel closes the dialog.
    return {
        "Query Dependencies",
        FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER,
        0,
        0,
        260,
        146,
        {
            control(WC_STATIC, "This File", query_file_label, 8, 132, 120, 8, text_left),
            control(WC_COMBOBOX, "", query_files_box, 8, 48, 244, 82,
                    WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST),
            control(WC_STATIC, "is responsible for", query_caption, 8, 104, 120, 8, text_left),
            control(WC_LISTBOX, "", query_targets_box, 8, 36, 244, 66,
                    WS_VISIBLE | WS_TABSTOP | LS_HORZSCROLL),
            control(WC_STATIC, "These results may depend", unnamed_item, 8, 22, 120, 8, text_left),
            control(WC_STATIC, "upon the User Menu's", unnamed_item, 8, 12, 120, 8, text_left),
            control(WC_BUTTON, "Cancel", DID_CANCEL, 140, 6, 52, 14, push_button),
            control(WC_BUTTON, "Help", query_help_button, 200, 6, 52, 14, push_button),
        }};
}

constexpr ULONG group_box = WS_VISIBLE | SS_GROUPBOX;
// The AUTO styles make a button change its own mark when clicked, so the dialog procedure only
// reads the state.
constexpr ULONG check_box = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
// Choosing one clears the others of its group, which runs from a control with WS_GROUP up to the
// next one that has it.
constexpr ULONG radio_button = WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON;

DialogTemplate backup_dialog() {
    // WS_GROUP on "Source files only" opens the group of the two radio buttons, and the one on
    // Test closes it; the one on Backup separates the push buttons from the check boxes. Order in
    // the list therefore matters as much as position. The template marks no button, so the first
    // choice has to be set when the dialog opens. ES_AUTOSCROLL lets a path longer than the field
    // scroll.
    return {
        "Backup files",
        FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER,
        0,
        0,
        220,
        112,
        {
            control(WC_STATIC, "Enter save drive and path", unnamed_item, 8, 98, 204, 8, text_left),
            control(WC_ENTRYFIELD, "", backup_path_field, 10, 84, 200, 10,
                    WS_VISIBLE | WS_TABSTOP | ES_MARGIN | ES_AUTOSCROLL),
            control(WC_STATIC, "Files to backup", unnamed_item, 8, 28, 100, 48, group_box),
            control(WC_BUTTON, "Source files only", backup_source_button, 14, 50, 90, 10,
                    radio_button | WS_GROUP),
            control(WC_BUTTON, "All project files", backup_all_button, 14, 36, 90, 10,
                    radio_button),
            control(WC_STATIC, "Execution Mode", unnamed_item, 112, 28, 100, 48, group_box),
            control(WC_BUTTON, "Test", backup_test_box, 118, 56, 90, 10, check_box | WS_GROUP),
            control(WC_BUTTON, "Verify", backup_verify_box, 118, 44, 90, 10, check_box),
            control(WC_BUTTON, "Updated only", backup_updated_only_box, 118, 32, 90, 10, check_box),
            control(WC_BUTTON, "Backup", DID_OK, 8, 6, 56, 14, push_button | WS_GROUP | BS_DEFAULT),
            control(WC_BUTTON, "Cancel", DID_CANCEL, 82, 6, 56, 14, push_button),
            control(WC_BUTTON, "Help", backup_help_button, 156, 6, 56, 14, push_button),
        }};
}

DialogTemplate restore_dialog() {
    // "Wait..." is the text shown until the status is first set. LS_MULTIPLESEL allows several
    // files to be picked for "Selected files", and LS_NOADJUSTPOS keeps the list at exactly 66
    // units instead of shrinking it to whole lines. The three radio buttons form one group, which
    // ends at the WS_GROUP of Test; a button placed after that would no longer be cleared with
    // them.
    return {
        "Restore selected files",
        FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER,
        0,
        0,
        260,
        170,
        {
            control(WC_STATIC, "Status", unnamed_item, 8, 146, 244, 20, group_box),
            control(WC_STATIC, "Wait...", restore_status_text, 14, 150, 232, 8, text_left),
            control(WC_LISTBOX, "", restore_files_box, 8, 76, 244, 66,
                    WS_VISIBLE | WS_TABSTOP | LS_MULTIPLESEL | LS_HORZSCROLL | LS_NOADJUSTPOS),
            control(WC_STATIC, "Files to restore", unnamed_item, 8, 26, 120, 46, group_box),
            control(WC_BUTTON, "Selected files", restore_selected_button, 14, 52, 108, 10,
                    radio_button | WS_GROUP),
            control(WC_BUTTON, "Source files only", restore_source_button, 14, 41, 108, 10,
                    radio_button),
            control(WC_BUTTON, "All project files", restore_all_button, 14, 30, 108, 10,
                    radio_button),
            control(WC_STATIC, "Execution Mode", unnamed_item, 136, 26, 116, 46, group_box),
            control(WC_BUTTON, "Test", restore_test_box, 142, 50, 104, 10, check_box | WS_GROUP),
            control(WC_BUTTON, "Verify", restore_verify_box, 142, 36, 104, 10, check_box),
            control(WC_BUTTON, "Restore", DID_OK, 8, 6, 64, 14,
                    push_button | WS_GROUP | BS_DEFAULT),
            control(WC_BUTTON, "Cancel", DID_CANCEL, 98, 6, 64, 14, push_button),
            control(WC_BUTTON, "Help", restore_help_button, 188, 6, 64, 14, push_button),
        }};
}

// The command in one long field; Default puts in the one VISUAL or EDITOR
// gives.
DialogTemplate editor_dialog() {
    // The field is built apart from the list because control() has no argument for a text limit.
    DialogItemTemplate field = control(WC_ENTRYFIELD, "", editor_command_field, 6, 26, 228, 10,
                                       WS_VISIBLE | WS_TABSTOP | ES_MARGIN | ES_AUTOSCROLL);
    // Without a limit of its own an entry field keeps PM's short default, which would cut off a
    // command with a long path.
    field.text_limit = 259;
    // The field is placed after the two texts and before the buttons, so it is the first stop of
    // the Tab key. Enter presses Ok, which has BS_DEFAULT; the button labelled Default is an
    // ordinary one with its own id, so pressing it does not end the dialog as DID_OK would.
    return {"Editor",
            FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER,
            0,
            0,
            240,
            70,
            {
                control(WC_STATIC, "The command that opens a file at a line:", unnamed_item, 6, 54,
                        228, 8, text_left),
                control(WC_STATIC, "%f the file, %l the line, %c the column", unnamed_item, 6, 42,
                        228, 8, text_left),
                field,
                control(WC_BUTTON, "Ok", DID_OK, 6, 4, 40, 14, push_button | WS_GROUP | BS_DEFAULT),
                control(WC_BUTTON, "Cancel", DID_CANCEL, 52, 4, 40, 14, push_button),
                control(WC_BUTTON, "~Default", editor_default_button, 194, 4, 40, 14, push_button),
            }};
}

}  // namespace

// The leading 0 stands for the program's own module. Menu, accelerators and icon all use
// main_resources_id without clashing because each kind is looked up separately, and a PM frame
// window takes a single id for the three of them.
void register_talven_resources() {
    register_strings();
    register_menu(0, main_resources_id, main_menu());
    register_accelerators(0, main_resources_id, main_accelerators());
    // The table has one row: the main window's id, the subtable for its items and the panel for
    // general help. The subtable must be registered under the same id that the row names, or its
    // items would find no panels.
    register_help_table(0, help_table_id,
                        {{main_window_help_id, main_help_subtable_id, panel_general_help}});
    register_help_subtable(0, main_help_subtable_id, main_help_subtable());
    register_icon(0, main_resources_id, main_icon());
    // The dialogs do not depend on each other, so their order is free. A new one needs its id in
    // the header, a builder above and a line here.
    register_dialog(0, dlg_user_menu_options, user_menu_options_dialog());
    register_dialog(0, dlg_statistics, statistics_dialog());
    register_dialog(0, dlg_product_information, product_information_dialog());
    register_dialog(0, dlg_editor, editor_dialog());
    register_dialog(0, dlg_query_dependencies, query_dependencies_dialog());
    register_dialog(0, dlg_backup, backup_dialog());
    register_dialog(0, dlg_restore, restore_dialog());
}
