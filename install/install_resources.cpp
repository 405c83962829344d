#include "install/install_resources.h"

#include <cstddef>
#include <string>
#include <vector>

#include "install/install_ids.h"
#include "platform/pm/dialog.h"
#include "platform/pm/resource.h"
#include "talven_version.h"

namespace {

// ---- Pictures ---------------------------------------------------------------

// A picture drawn in filled rectangles on rows of palette characters;
// '.' is transparent.
struct Canvas {
    // Row 0 is the top of the picture, and all rows have the same width.
    std::vector<std::string> rows;

    Canvas(std::size_t width, std::size_t height) : rows(height, std::string(width, '.')) {}

    // Nothing is clipped: the rectangle must lie inside the canvas, or the writes run past the
    // strings. A later fill replaces what it covers, so pictures are painted from back to front.
    void fill(int x, int y, int cx, int cy, char colour) {
        for (int row = y; row < y + cy; ++row) {
            for (int column = x; column < x + cx; ++column) {
                rows[static_cast<size_t>(row)][static_cast<size_t>(column)] = colour;
            }
        }
    }

    // A glyph of the 5 by 7 letters below, each dot a square of scale pixels.
    void letter(const char* const glyph[7], int x, int y, int scale, char colour) {
        // Dots other than '#' are skipped, so the background stays visible between the strokes. At
        // scale 3 a glyph covers 15 by 21 pixels.
        for (int row = 0; row < 7; ++row) {
            for (int column = 0; column < 5; ++column) {
                if (glyph[row][column] == '#') {
                    fill(x + column * scale, y + row * scale, scale, scale, colour);
                }
            }
        }
    }
};

// Each glyph needs seven strings of at least five characters, since letter() reads that many
// without checking a length.
constexpr const char* glyph_t[7] = {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."};
constexpr const char* glyph_a[7] = {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
constexpr const char* glyph_l[7] = {"#....", "#....", "#....", "#....", "#....", "#....", "#####"};
constexpr const char* glyph_v[7] = {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."};
constexpr const char* glyph_e[7] = {"#####", "#....", "#....", "####.", "#....", "#....", "#####"};
constexpr const char* glyph_n[7] = {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"};

// The name in white block letters on dark blue, over an orange bar.
ImageTemplate banner_bitmap() {
    Canvas c(120, 38);
    c.fill(0, 0, 120, 38, 'b');
    const char* const* word[] = {glyph_t, glyph_a, glyph_l, glyph_v, glyph_e, glyph_n};
    int x = 8;
    for (const char* const* glyph : word) {
        c.letter(glyph, x, 4, 3, 'w');
        // Fifteen pixels of glyph and a gap of three: the six letters start at columns 8, 26, 44,
        // 62, 80 and 98, and the last ends at 112, within the width of 120.
        x += 18;
    }
    c.fill(8, 30, 103, 3, 'o');
    return {c.rows, {{'b', 0x203060}, {'w', 0xFFFFFF}, {'o', 0xF08020}}};
}

// The product: a blue page with a white T over an orange bar.
ImageTemplate product_icon() {
    Canvas c(32, 32);
    c.fill(2, 2, 28, 28, 'k');
    // One pixel smaller on each side, which leaves the darker fill as a border.
    c.fill(3, 3, 26, 26, 'b');
    c.fill(8, 7, 16, 4, 'w');
    c.fill(14, 11, 4, 14, 'w');
    c.fill(5, 26, 22, 2, 'o');
    return {c.rows, {{'k', 0x102040}, {'b', 0x2050A0}, {'w', 0xFFFFFF}, {'o', 0xF08020}}};
}

// The installer: a blue arrow down into an open brown box.
ImageTemplate window_pointer() {
    Canvas c(32, 32);
    c.fill(12, 1, 8, 12, 'a');
    // The arrow head narrows by one pixel on each side per row, from 20 wide at column 6 in row 13
    // to 6 wide at column 13 in row 20.
    for (int row = 0; row < 8; ++row) {
        c.fill(6 + row, 13 + row, 20 - 2 * row, 1, 'a');
    }
    // Painted after the arrow, so the box hides the last three rows of the head (18 to 20) and the
    // arrow seems to enter it.
    c.fill(3, 18, 26, 13, 'k');
    c.fill(4, 19, 24, 11, 'r');
    c.fill(4, 19, 24, 2, 'd');
    return {c.rows, {{'a', 0x2050A0}, {'k', 0x402010}, {'r', 0xB07030}, {'d', 0x805020}}};
}

// ---- Dialogs ----------------------------------------------------------------

DialogItemTemplate text(const char* label, ULONG id, SHORT x, SHORT y, SHORT cx) {
    return {WC_STATIC, label, id, x, y, cx, 8, WS_VISIBLE | SS_TEXT | DT_LEFT, ""};
}

DialogItemTemplate directory_field(ULONG id, SHORT y) {
    DialogItemTemplate field{WC_ENTRYFIELD,
                             "",
                             id,
                             60,
                             y,
                             160,
                             10,
                             WS_VISIBLE | WS_TABSTOP | ES_AUTOSCROLL | ES_MARGIN,
                             ""};
    // Limits typing only as a first guard; the length is checked again when Install is pressed.
    field.text_limit = directory_field_limit;
    return field;
}

// The box toggles itself when clicked, so the dialog procedure only has to query its state.
DialogItemTemplate check_box(const char* label, ULONG id, SHORT y) {
    return {WC_BUTTON, label, id, 8, y, 150, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, ""};
}

// The id comes back as the command number in WM_COMMAND. Extra style bits, such as BS_DEFAULT for
// the button that Enter presses, are added to the common ones.
DialogItemTemplate push_button(const char* label, ULONG id, SHORT x, ULONG style = 0) {
    return {WC_BUTTON, label, id, x, 6, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | style,
            ""};
}

// The directory fields come first, so the install directory has the focus
// when the dialog opens.
DialogTemplate main_dialog() {
    return {std::string("Talven - Install V") + talven_version,
            FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER,
            0,
            0,
            230,
            152,
            {
                directory_field(install_directory_field, 108),
                directory_field(help_directory_field, 94),
                text("Install to:-", 0, 8, 109, 50),
                text("Help File:-", 0, 8, 95, 50),
                {WC_STATIC, "#111", banner_bitmap_id, 8, 124, 90, 22, WS_VISIBLE | SS_BITMAP, ""},
                {WC_STATIC, "#112", product_icon_id, 196, 124, 24, 20, WS_VISIBLE | SS_ICON, ""},
                check_box("Install Folder on Desktop", folder_check, 80),
                check_box("Install Readme File", readme_check, 68),
                check_box("Install Documentation", documentation_check, 56),
                check_box("Uninstall", uninstall_check, 44),
                {WC_STATIC, "Status", status_text, 8, 26, 212, 12,
                 WS_VISIBLE | SS_TEXT | DT_LEFT | SS_HALFTONEFRAME, ""},
                push_button("Install", cmd_install, 8, BS_DEFAULT),
                push_button("Exit", cmd_exit, 64),
                push_button("Help", cmd_help, 170),
            }};
}

// Runs with the default dialog procedure: Done sends command 1, which ends it.
DialogTemplate help_dialog() {
    struct Line {
        const char* text;
        SHORT y;
    };
    // A heading line starts the second and the third group.
    const Line lines[] = {
        {"Please look at the read.me file in", 108},
        {"this directory for the latest info.", 99},
        {"Install to:-", 86},
        {"This is the path where all the", 77},
        {"executables, and documents are", 68},
        {"placed.", 59},
        {"Help File:-", 46},
        {"Look at the HELPPATH statement in", 37},
        {"config.sys or use the default.", 28},
    };
    // Over the middle of the main dialog, which owns it.
    DialogTemplate dialog{
        "Help for install", FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, 30, 14, 170, 124, {}};
    // Lines of a group are 9 units apart and groups 13, as from 99 to 86. The lowest, at 28,
    // clears the button, whose top is at 20.
    for (const Line& line : lines) {
        dialog.items.push_back(text(line.text, 0, 8, line.y, 154));
    }
    dialog.items.push_back(push_button("Done", DID_OK, 60, BS_DEFAULT));
    return dialog;
}

}  // namespace

// The main dialog and the window icon share the number 100; they are registered, and later loaded,
// as different kinds of resource.
void register_install_resources() {
    register_dialog(0, main_dialog_id, main_dialog());
    register_dialog(0, help_dialog_id, help_dialog());
    register_bitmap(0, banner_bitmap_id, banner_bitmap());
    register_icon(0, product_icon_id, product_icon());
    register_icon(0, window_pointer_id, window_pointer());
}
