/*
 * Sets up the buffers in two steps: reserve_buffers sizes and reserves them, and after that text
 * can be placed in the image. set_image_text empties the image and passes the text on to
 * append_image_text, which commits pages through grow_buffer and writes the closing characters.
 * Both need the base address that reserve_buffers stores.
 */
#include "language/testing/image.h"

#include <cstring>

#include "language/text_store.h"
#include "platform/dos/memory.h"

namespace {

bool reserve(GrowBuffer& buffer) {
    void* base = nullptr;
    // Without PAG_COMMIT this only sets addresses aside; grow_buffer commits the pages later.
    if (DosAllocMem(&base, reserve_size, PAG_READ | PAG_WRITE | PAG_EXECUTE) != NO_ERROR) {
        return false;
    }
    buffer = GrowBuffer{};
    buffer.base = static_cast<char*>(base);
    return true;
}

void release(GrowBuffer& buffer) {
    if (buffer.base) {
        DosFreeMem(buffer.base);
    }
    buffer = GrowBuffer{};
}

// Back to the state of a fresh reservation.
void empty(GrowBuffer& buffer) {
    // Decommitting needs base and committed, so it comes before the fields are reset. base is
    // carried over because it is the only record of the reservation.
    decommit_buffer(buffer);
    char* base = buffer.base;
    buffer = GrowBuffer{};
    buffer.base = base;
}

}  // namespace

bool reserve_buffers() {
    ULONG max_private = 0;
    if (DosQuerySysInfo(QSV_MAXPRMEM, QSV_MAXPRMEM, &max_private, sizeof max_private) != NO_ERROR) {
        return false;
    }
    entry_count = 0;
    // Reservations are not handed back to the address space, so buffers of
    // the same size are emptied and kept rather than reserved again.
    if (makefile_image.base && reserve_size == (max_private >> 3)) {
        release_buffers();
        return true;
    }
    for (GrowBuffer* buffer : {&makefile_image, &work_area, &string_table}) {
        release(*buffer);
    }
    // reserve reads reserve_size, so the new size is stored first. A limit of 8 MiB gives 1 MiB
    // per buffer.
    reserve_size = max_private >> 3;
    return reserve(makefile_image) && reserve(work_area) && reserve(string_table);
}

void release_buffers() {
    empty(makefile_image);
    empty(work_area);
    empty(string_table);
    entry_count = 0;
}

void set_image_text(std::string_view text) {
    decommit_buffer(makefile_image);
    clear_buffer(makefile_image);
    append_image_text(text);
}

void append_image_text(std::string_view text) {
    GrowBuffer& image = makefile_image;
    if (image.size != 0) {
        --image.size;  // the next text replaces the end mark
    }
    auto pending = static_cast<ULONG>(text.size());
    // Grow as the file load does: by the file's size plus two, measured from
    // what is committed already.
    if (!grow_buffer(pending + 2, image)) {
        return;
    }
    // An empty text still adds one character, the end mark, so size is at least 1 when the last
    // character is tested below.
    if (pending == 0) {
        image.base[image.size] = end_mark;
        pending = 1;
    } else {
        std::memcpy(image.base + image.size, text.data(), pending);
    }
    image.size += pending;
    // A text that brings its own end mark gets no second one. Loading "ab" into an empty image
    // gives size 3, with the NUL at offset 3, outside the count.
    if (image.base[image.size - 1] != end_mark) {
        image.base[image.size] = end_mark;
        ++image.size;
    }
    image.base[image.size] = '\0';
}

std::string example_makefile(int debug_state) {
    return "Example project: everything outside constructs is commentary\r\n"
           "^vars {\r\n"
           "CC = icc;\r\n"
           "CFLAGS = /c /Ss ^get(11, /Ti+, );\r\n"
           "}\r\n"
           "^actions {\r\n"
           "compile = $CC $CFLAGS $*.c;\r\n"
           "link = link386 $*.obj;\r\n"
           "}\r\n"
           "^menu(10, Build options) {\r\n"
           "(11, Debug information, " +
           std::to_string(debug_state) +
           ");\r\n"
           "}\r\n"
           "^projectroot(C:\\PROJ);\r\n"
           "^workpath(C:\\PROJ\\SRC);\r\n"
           "^out { echo Building...\r\n"
           "; }\r\n"
           "^make(main.obj, $compile\r\n"
           ", 0) { main.c; main.h; }\r\n"
           "^make(app.exe, $link\r\n"
           ", 0) { main.obj; }\r\n";
}
