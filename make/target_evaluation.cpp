#include "make/target_evaluation.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "language/command_sink.h"
#include "language/diagnostics.h"
#include "language/names.h"
#include "language/scanning.h"
#include "language/shell.h"
#include "language/startup_flags.h"
#include "language/substitution.h"
#include "language/text_store.h"
#include "make/command_lines.h"
#include "make/file_lookup.h"

void (*rule_listener)(const DecidedRule& decided) = nullptr;

namespace {

// Why a rule is built, as the line after its "      ...make" says it: the
// first dependency with a reason of its own, or Make All.
struct BuildReason {
    NewerReason reason = NewerReason::not_newer;
    std::string dependency;
};

// Must run right after dependency_is_newer, whose verdict it reads from last_newer_reason. The
// first reason is kept, except that a dependency's own reason replaces Make All: with old.c and
// then a.c under Make All, all_asked gives way to a.c's dependency_newer, and nothing later
// replaces that.
void note_reason(BuildReason& best, const char* dependency) {
    bool own = last_newer_reason != NewerReason::all_asked;
    if (best.reason == NewerReason::not_newer || (own && best.reason == NewerReason::all_asked)) {
        best.reason = last_newer_reason;
        best.dependency = dependency;
    }
}

// Force is tested first, so a forced rule is explained as forced even when a dependency is newer
// as well.
void explain(LONG force, const BuildReason& why) {
    std::string line = "      ...because ";
    if (force != 0) {
        line += "the rule is forced";
    } else if (why.reason == NewerReason::target_missing) {
        line += "the target is missing";
    } else if (why.reason == NewerReason::dependency_newer) {
        line += why.dependency + " is newer";
    } else if (why.reason == NewerReason::built_above) {
        line += why.dependency + " was made by an earlier rule";
    } else {
        line += "Make All makes every rule";
    }
    append_output(status_pane, (line + "\n").c_str());
}

}  // namespace

ULONG change_work_path(const char* s) {
    char* directory = expand_argument(find_argument(s, 1), false);
    stop_at_nul(directory);
    char out[path_buffer_size];
    resolve_path(base_path, directory, out);
    if (out[0] == '\0') {
        // Without a directory there is no drive to compare and nothing to cd to.
        force_stop(directory, "File Name Error");
        truncate_text(directory);
        return skip_construct(s);
    }
    truncate_text(directory);

    // Compared before base_path is overwritten below, and by exact character: c:\X written while
    // the base is on C: gets a drive line too.
    if (out[0] != base_path[0]) {
        ULONG length = 0;
        char* drive = name_part(out, length, drive_part);
        emit_text("@");
        emit_text(drive);
        emit_text("\n");
        truncate_text(drive);
    }
    emit_text("@cd ");
    emit_text(out);
    // From here on a path without a drive takes this one: after D:\A, \B resolves to D:\B.
    std::memcpy(base_path, out, sizeof base_path);
    emit_text("\n");

    append_status_line("Directory   -> %s\n", base_path);
    return skip_construct(s);
}

// One step from the construct's start reaches the first block entry, so further entries are
// skipped and not written.
ULONG emit_out_block(const char* s) {
    expand_to_output(next_block_entry(s), variable_mode, true);
    return skip_construct(s);
}

ULONG evaluate_rule(const char* s) {
    // 1. The force flag.
    char* force_text = expand_argument(find_argument(s, 3), false);
    LONG force = read_number(force_text);
    truncate_text(force_text);

    // 2. The target entry holds the resolved path, which stays in the string table.
    char* target_text = expand_argument(find_argument(s, 1), false);
    char resolved[path_buffer_size];
    resolve_path(base_path, target_text, resolved);
    truncate_text(target_text);
    append_span(target_text, resolved, static_cast<ULONG>(std::strlen(resolved)));
    terminate_text();
    Entry* target = nullptr;
    add_file_entry(target_entry, target_text, target);
    target->flag = 0;
    note_rule_target(resolved);
    DecidedRule decided{s, rule_listener != nullptr ? resolved : "", {}, false};

    // 3. The target's name as written, kept until the rule is done.
    char* name = expand_argument(find_argument(s, 1), false);
    terminate_text();
    ULONG entries = entry_count;

    // 4-6.
    {
        ReadingAt reading(find_argument(s, 1));
        read_file_stamp(name);
    }
    append_status_line("Make        -> %s", name);
    Entry* file = nullptr;
    add_file_entry(file_entry, name, file);

    // 7-8. Every dependency is examined and listed, also after a newer one.
    bool out_of_date = force != 0;
    BuildReason why;
    ULONG n = block_entry_count(s);
    const char* entry = s;
    for (ULONG i = 1; i <= n; ++i) {
        entry = next_block_entry(entry);
        char* dependency = expand_argument(entry, true);
        terminate_text();
        note_rule_dependency(dependency);
        if (rule_listener != nullptr) {
            char path[path_buffer_size];
            resolve_path(base_path, dependency, path);
            if (path[0] != '\0') {
                decided.dependencies.emplace_back(path);
            }
        }
        ReadingAt reading(entry);
        if (dependency_is_newer(dependency)) {
            out_of_date = true;
            note_reason(why, dependency);
        }
        add_file_entry(file_entry, dependency, file);
    }

    // 9.
    if (out_of_date) {
        target->flag = 1;
        target_rebuilt = true;
        // The lines counted are those that reached the file.
        if (command_sink_attached()) {
            if (!flush_command_sink()) {
                stop_for_unwritten_command_file();
            }
            note_rule_commands(name);
        }
        expand_to_output(find_argument(s, 2), action_mode, false);
        append_output(status_pane, "      ...make\n");
        if (explain_make) {
            explain(force, why);
        }
    } else {
        target->flag = 0;
        append_output(status_pane, "      ...is up to date\n");
    }

    if (rule_listener != nullptr) {
        decided.out_of_date = out_of_date;
        rule_listener(decided);
    }

    // 10-11.
    entry_count = entries;
    truncate_text(name);
    return skip_construct(s);
}
