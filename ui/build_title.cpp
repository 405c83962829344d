#include "ui/build_title.h"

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

void set_title_news(const std::string& text) {
    news = text;
}

std::string shown_title() {
    return news.empty() ? std::string(title) : news + " - " + title;
}

void show_title() {
    WinSetWindowText(frame_window, shown_title().c_str());
}
