#include "ui/build_title.h"

#include <cstdio>

#include "make/command_lines.h"
#include "make/make_driver.h"
#include "platform/pm/window.h"
#include "ui/services.h"
#include "ui/startup.h"

namespace {

std::string news;

std::string counted(ULONG n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string counts_text(ULONG errors, ULONG warnings) {
    return counted(errors, "error", "errors") + ", " + counted(warnings, "warning", "warnings");
}

std::string progress_text(ULONG rule, ULONG rules, ULONG seconds) {
    char text[64];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "[%lu/%lu] %lu:%02lu:%02lu",
                      static_cast<unsigned long>(rule), static_cast<unsigned long>(rules),
                      static_cast<unsigned long>(seconds / 3600),
                      static_cast<unsigned long>(seconds / 60 % 60),
                      static_cast<unsigned long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "[%lu/%lu] %lu:%02lu", static_cast<unsigned long>(rule),
                      static_cast<unsigned long>(rules), static_cast<unsigned long>(seconds / 60),
                      static_cast<unsigned long>(seconds % 60));
    }
    return text;
}

void show_progress(ULONG line, ULONG seconds) {
    set_title_news(progress_text(rule_running_at(line), rules_in_command_file(), seconds));
    show_title();
}

void show_session_started() {
    if (session_thread_active()) {
        show_progress(0, 0);
    }
}

void set_title_news(const std::string& text) {
    news = text;
}

std::string shown_title() {
    return news.empty() ? std::string(title) : news + " - " + title;
}

void show_title() {
    WinSetWindowText(frame_window, shown_title().c_str());
}
