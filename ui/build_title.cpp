#include "ui/build_title.h"

#include <cstdio>

#include "make/command_lines.h"
#include "make/make_driver.h"
#include "platform/pm/window.h"
#include "ui/build_output.h"
#include "ui/build_progress.h"
#include "ui/services.h"
#include "ui/startup.h"
#include "ui/watch_mode.h"

namespace {

std::string news;

std::string counted(ULONG n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string elapsed_text(ULONG seconds) {
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%lu:%02lu:%02lu",
                      static_cast<unsigned long>(seconds / 3600),
                      static_cast<unsigned long>(seconds / 60 % 60),
                      static_cast<unsigned long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lu:%02lu", static_cast<unsigned long>(seconds / 60),
                      static_cast<unsigned long>(seconds % 60));
    }
    return text;
}

std::string counts_text(ULONG errors, ULONG warnings) {
    return counted(errors, "error", "errors") + ", " + counted(warnings, "warning", "warnings");
}

std::string ended_build_text(SessionEnd end, ULONG exit_code, ULONG errors, ULONG warnings) {
    std::string counts = counts_text(errors, warnings);
    if (end == SessionEnd::not_started) {
        return "Build could not start";
    }
    if (end == SessionEnd::stopped) {
        return "Build stopped, " + counts;
    }
    if (exit_code != 0) {
        return "Build failed: exit(" + std::to_string(exit_code) + "), " + counts;
    }
    return counts;
}

void show_ended_build() {
    end_build_progress();
    BuildCounts counts = build_counts();
    set_title_news(
        ended_build_text(last_session_end, last_exit_code, counts.errors, counts.warnings));
    show_title();
}

std::string progress_text(ULONG rule, ULONG rules, ULONG seconds) {
    return "[" + std::to_string(rule) + "/" + std::to_string(rules) + "] " + elapsed_text(seconds);
}

std::string jobs_progress_text(ULONG done, ULONG running, ULONG jobs, ULONG seconds) {
    return "[" + std::to_string(done) + "/" + std::to_string(jobs) + ", " +
           std::to_string(running) + " running] " + elapsed_text(seconds);
}

void show_jobs_progress(ULONG done, ULONG running, ULONG jobs, ULONG seconds) {
    set_title_news(jobs_progress_text(done, running, jobs, seconds));
    show_title();
    show_build_progress(done, jobs, seconds);
}

void show_progress(ULONG line, ULONG seconds) {
    ULONG rule = rule_running_at(line);
    set_title_news(progress_text(rule, rules_in_command_file(), seconds));
    show_title();
    // The rule that runs is not done yet.
    show_build_progress(rule > 0 ? rule - 1 : 0, rules_in_command_file(), seconds);
}

void show_session_started() {
    if (!session_thread_active()) {
        return;
    }
    if (command_file_jobs() != 0) {
        show_jobs_progress(0, 0, rules_in_command_file(), 0);
    } else {
        show_progress(0, 0);
    }
}

void set_title_news(const std::string& text) {
    news = text;
}

std::string shown_title() {
    std::string shown = news.empty() ? std::string(title) : news + " - " + title;
    return watching() ? "Watching - " + shown : shown;
}

void show_title() {
    WinSetWindowText(frame_window, shown_title().c_str());
}
