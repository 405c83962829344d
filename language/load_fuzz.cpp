// Loads any byte string as a makefile, then expands every argument, block
// entry and output text of every construct it finds. The image is exactly as
// large as a loaded file makes it; the bytes behind its closing NUL are
// poisoned, so any read past the image is reported.
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "language/diagnostics.h"
#include "language/loader.h"
#include "language/names.h"
#include "language/scanning.h"
#include "language/shell.h"
#include "language/startup_flags.h"
#include "language/substitution.h"
#include "language/testing/image.h"
#include "language/text_store.h"

namespace {

// Enough to reach every kind of argument without quadratic runs on long lists.
constexpr ULONG most_arguments = 16;
constexpr ULONG most_entries = 64;

// Runs expand under an abort point of its own, so a STOP ends only it.
template <typename Expand>
void expand_apart(Expand&& expand) {
    char* start = text_end();
    run_pass(expand);
    stop_requested = 0;
    truncate_text(start);
}

void expand_arguments(const char* s) {
    const char* previous = nullptr;
    for (ULONG n = 1; n <= most_arguments; ++n) {
        const char* argument = nullptr;
        expand_apart([&] {
            argument = find_argument(s, n);
            expand_argument(argument, false);
        });
        // Past the last argument find_argument keeps giving the last one.
        if (!argument || argument == previous || argument == not_found_text) {
            break;
        }
        previous = argument;
    }
}

// The block entries, expanded one by one; those of a ^make also become the
// rule's file entries, as the make adds them, and stay for its command text.
void expand_entries(const char* s, bool as_files) {
    ULONG count = ~ULONG{0};
    expand_apart([&] { find_block_entry(s, count); });
    for (ULONG i = 1; i <= count && i <= most_entries; ++i) {
        auto expand_entry = [&] {
            ULONG n = i;
            char* entry = expand_argument(find_block_entry(s, n), true);
            if (as_files) {
                terminate_text();
                Entry* file = nullptr;
                add_file_entry(file_entry, entry, file);
            }
        };
        if (as_files) {
            run_pass(expand_entry);
            stop_requested = 0;
        } else {
            expand_apart(expand_entry);
        }
    }
}

void expand_construct_texts(const char* s) {
    ULONG entries_before = entry_count;
    char* texts_before = text_end();
    expand_arguments(s);
    SectionKind kind = classify_section(s);
    expand_entries(s, kind == make_section);
    if (kind == make_section) {
        expand_apart([&] { expand_to_output(find_argument(s, 2), action_mode, false); });
    } else if (kind == out_section) {
        expand_apart([&] {
            ULONG n = 1;
            expand_to_output(find_block_entry(s, n), variable_mode, true);
        });
    }
    entry_count = entries_before;
    truncate_text(texts_before);
}

void walk_and_expand() {
    const char* image = makefile_image.base;
    ULONG pos = 0;
    while (pos < makefile_image.size && !stop_requested) {
        char c = image[pos];
        if (c == '"') {
            pos += skip_quoted(image + pos);
        } else if (c == '^') {
            expand_construct_texts(image + pos);
            pos += skip_construct(image + pos);
        } else {
            ++pos;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool reserved = reserve_buffers();
    if (!reserved || size > reserve_size / 2) {
        return 0;
    }
    reset_shell_record();
    test_make = 1;
    set_image_text(std::string_view(reinterpret_cast<const char*>(data), size));
    char* image_end = makefile_image.base + makefile_image.size + 1;
    ULONG tail = makefile_image.committed - (makefile_image.size + 1);
    __asan_poison_memory_region(image_end, tail);

    load_makefile();
    stop_requested = 0;
    run_pass(walk_and_expand);

    __asan_unpoison_memory_region(image_end, tail);
    return 0;
}
