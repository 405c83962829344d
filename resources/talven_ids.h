// Identifiers of talven's resources: the string table, the menu bar's items
// and commands, the panes, the help tables and panels.
#pragma once

#include "platform/os2types.h"

// Menu bar, accelerator table and icon of the main window.
constexpr ULONG main_resources_id = 1;
// The main window's id in the help table.
constexpr USHORT main_window_help_id = 1;

// String table.
constexpr ULONG str_title = 1;
constexpr ULONG str_open_file = 2;
constexpr ULONG str_append_file = 3;
constexpr ULONG str_cannot_find_help = 12;
constexpr ULONG str_cannot_open_file = 21;
constexpr ULONG str_cannot_load_file = 22;
constexpr ULONG str_cannot_save_file = 23;
constexpr ULONG str_help_resources_missing = 25;
constexpr ULONG str_cannot_find_source = 24;
constexpr ULONG str_cannot_start_editor = 26;
constexpr ULONG str_unable_to_start_session = 27;
constexpr ULONG str_almost_out_of_memory = 41;
constexpr ULONG str_save_results = 50;
constexpr ULONG str_save_both_panes = 51;

// Menu bar: pull-downs and items.
constexpr USHORT menu_file = 2000;
constexpr USHORT cmd_open = 2001;
constexpr USHORT cmd_open_append = 2002;
constexpr USHORT cmd_save_results = 2003;
constexpr USHORT cmd_save_both_panes = 2004;
// The last item of the File pull-down, below its own separator.
constexpr USHORT exit_separator_id = 2008;
constexpr USHORT cmd_exit = 2009;
// The recent makefiles at the end of the File pull-down: a separator, then
// item first_recent_command + i for the i-th most recent.
constexpr USHORT recent_separator_id = 2010;
constexpr USHORT first_recent_command = 2011;
constexpr ULONG recent_makefile_count = 4;
constexpr USHORT menu_edit = 2100;
constexpr USHORT cmd_undo = 2101;
constexpr USHORT cmd_cut = 2102;
constexpr USHORT cmd_copy = 2103;
constexpr USHORT cmd_paste = 2104;
constexpr USHORT cmd_clear = 2105;
constexpr USHORT cmd_find = 2106;
constexpr USHORT cmd_find_next = 2107;
constexpr USHORT cmd_find_previous = 2108;
constexpr USHORT cmd_next_diagnostic = 2109;
constexpr USHORT cmd_previous_diagnostic = 2110;
constexpr USHORT menu_project = 2200;
constexpr USHORT cmd_backup = 2201;
constexpr USHORT cmd_restore = 2202;
constexpr USHORT cmd_dependencies = 2203;
constexpr USHORT cmd_test_make = 2204;
constexpr USHORT cmd_make = 2205;
constexpr USHORT cmd_make_all = 2206;
constexpr USHORT cmd_stop_build = 2207;
constexpr USHORT cmd_explain = 2208;
// Writes compile_commands.json beside the makefile.
constexpr USHORT cmd_write_compile_commands = 2211;
// The rules' graph in a window of its own.
constexpr USHORT cmd_graph = 2215;
// Watches the makefile's files and makes again after each change.
constexpr USHORT cmd_watch = 2216;
// The last build's jobs over time in a window of its own.
constexpr USHORT cmd_build_timeline = 2217;
constexpr USHORT menu_options = 2300;
constexpr USHORT cmd_save_screensize = 2301;
constexpr USHORT cmd_save_backup_options = 2302;
constexpr USHORT cmd_statistics = 2303;
constexpr USHORT cmd_editor = 2304;
constexpr USHORT cmd_parallel_jobs = 2305;
// The panes' text a point larger, a point smaller, and back to its own size.
constexpr USHORT cmd_zoom_in = 2306;
constexpr USHORT cmd_zoom_out = 2307;
constexpr USHORT cmd_zoom_reset = 2308;
constexpr USHORT cmd_problems_list = 2316;
constexpr USHORT menu_menus = 2400;
constexpr USHORT menu_help = 2500;
constexpr USHORT cmd_help_index = 2501;
constexpr USHORT cmd_general_help = 2502;
constexpr USHORT cmd_using_help = 2503;
constexpr USHORT cmd_keys_help = 2504;
constexpr USHORT cmd_product_information = 2505;
// User-menu items are first_user_menu_command + the menu's number.
constexpr USHORT first_user_menu_command = 8000;

// The options dialog of a user menu: its Ok button is DID_OK, and the check
// box of option o gets first_user_menu_command + o.
constexpr ULONG dlg_user_menu_options = 3000;

// Statistics: the version label, the Help button and the six value fields.
constexpr ULONG dlg_statistics = 3400;
constexpr ULONG statistics_help_button = 3401;
constexpr ULONG statistics_makefile_size = 3402;
constexpr ULONG statistics_makefile_alloc = 3403;
constexpr ULONG statistics_workarea_size = 3404;
constexpr ULONG statistics_workarea_alloc = 3405;
constexpr ULONG statistics_stringtable_size = 3406;
constexpr ULONG statistics_stringtable_alloc = 3407;

// Product Information: the two panels with a sunken frame, and the version
// label (which the Statistics dialog shares).
constexpr ULONG dlg_product_information = 3800;
constexpr ULONG product_title_panel = 3802;
constexpr ULONG product_text_panel = 3803;
constexpr ULONG version_label_item = 3804;

// Query Dependencies: the label over the project files, the files, the
// caption over the targets found, the targets and the Help button.
constexpr ULONG dlg_query_dependencies = 3600;
constexpr ULONG query_file_label = 3601;  // "This File"; "Wait..." while a search runs
constexpr ULONG query_files_box = 3602;
constexpr ULONG query_caption = 3603;
constexpr ULONG query_targets_box = 3604;
constexpr ULONG query_help_button = 3605;

// Backup files: the path field, the Help button, the three execution modes
// and the two file selections.
constexpr ULONG dlg_backup = 3101;
constexpr ULONG backup_help_button = 3102;
constexpr ULONG backup_path_field = 3103;
constexpr ULONG backup_test_box = 3104;
constexpr ULONG backup_verify_box = 3105;
constexpr ULONG backup_updated_only_box = 3106;
constexpr ULONG backup_source_button = 3107;
constexpr ULONG backup_all_button = 3108;

// Restore selected files: the Help button, the status text, the list of
// files, the two execution modes and the three file selections.
constexpr ULONG dlg_restore = 3200;
constexpr ULONG restore_help_button = 3201;
constexpr ULONG restore_status_text = 3202;
constexpr ULONG restore_files_box = 3203;
constexpr ULONG restore_test_box = 3204;
constexpr ULONG restore_verify_box = 3205;
constexpr ULONG restore_selected_button = 3206;
constexpr ULONG restore_source_button = 3207;
constexpr ULONG restore_all_button = 3208;

// Editor: the command's entry field and the Default button.
constexpr ULONG dlg_editor = 3900;
constexpr ULONG editor_command_field = 3901;
constexpr ULONG editor_default_button = 3902;

// The two output panes.
constexpr ULONG results_pane_id = 3300;
constexpr ULONG status_pane_id = 3301;

// The find bar over a pane and its controls.
constexpr ULONG find_bar_id = 3310;
constexpr ULONG find_label_id = 3311;
constexpr ULONG find_text_id = 3312;
constexpr ULONG find_case_id = 3313;
constexpr ULONG find_word_id = 3314;
constexpr ULONG find_result_id = 3315;
constexpr ULONG find_close_id = 3316;

// The problems list: its panel, the filters of errors and warnings, the rows.
constexpr ULONG problems_list_id = 3320;
constexpr ULONG problems_errors_id = 3321;
constexpr ULONG problems_warnings_id = 3322;
constexpr ULONG problems_rows_id = 3323;

// Help.
constexpr ULONG help_table_id = 4000;
constexpr USHORT main_help_subtable_id = 10;
constexpr USHORT panel_general_help = 1;
constexpr USHORT panel_keys_help = 601;
constexpr USHORT panel_statistics = 404;
constexpr USHORT panel_dependencies = 306;
constexpr USHORT panel_backup = 301;
constexpr USHORT panel_restore = 302;
constexpr USHORT panel_recent_makefiles = 104;
constexpr USHORT panel_exit = 105;
constexpr USHORT panel_zoom = 407;
constexpr USHORT panel_compile_commands = 311;
constexpr USHORT panel_watch = 309;
constexpr USHORT panel_build_timeline = 316;
constexpr USHORT panel_problems_list = 408;
