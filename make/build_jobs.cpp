#include "make/build_jobs.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace {

// Target names compare as file names do here: without regard to case.
std::string name_key(const std::string& name) {
    std::string key = name;
    for (char& c : key) {
        // toupper is defined only for unsigned char values and EOF, so a char that may be negative
        // is converted first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return key;
}

// Where each line begins in text (from line 1), and the end as one more.
std::vector<size_t> line_starts(const std::string& text) {
    // Line k runs from starts[k-1] to starts[k]. "a\r\nb" gives 0, 3, 4; "a\r\n" gives 0, 3, as
    // its last line break already marks the end.
    std::vector<size_t> starts{0};
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        starts.push_back(at + 1);
    }
    if (starts.back() != text.size()) {
        starts.push_back(text.size());
    }
    return starts;
}

// The text of lines first .. before-1 (from 1), within the file's lines.
std::string lines_of(const std::string& text, const std::vector<size_t>& starts, ULONG first,
                     ULONG before) {
    size_t count = starts.size() - 1;
    // A first line past the end gives an empty text, and so does a range whose end is not after
    // its start. Limiting from to count first keeps the bounds of clamp in order.
    size_t from = std::min<size_t>(first - 1, count);
    size_t to = std::clamp<size_t>(before - 1, from, count);
    return text.substr(starts[from], starts[to] - starts[from]);
}

void link(std::vector<BuildJob>& jobs, size_t earlier, size_t later) {
    jobs[later].after.push_back(earlier);
    jobs[earlier].before.push_back(later);
}

}  // namespace

std::vector<BuildJob> plan_build_jobs(const std::string& text,
                                      const std::vector<CommandStretch>& stretches) {
    std::vector<size_t> starts = line_starts(text);
    ULONG end_line = static_cast<ULONG>(starts.size());
    std::vector<BuildJob> jobs;
    std::unordered_map<std::string, std::vector<size_t>> jobs_of_target;
    std::string drive_line;
    std::string cd_line;
    // The last job that runs alone, and the jobs since it.
    size_t barrier = SIZE_MAX;
    std::vector<size_t> since_barrier;

    auto add_job = [&](std::string lines, bool alone, ULONG first_line) {
        size_t index = jobs.size();
        jobs.push_back(BuildJob{});
        jobs[index].first_line = first_line;
        jobs[index].has_commands = !lines.empty();
        jobs[index].text = drive_line + cd_line + lines;
        jobs[index].alone = alone;
        if (alone) {
            for (size_t earlier : since_barrier) {
                link(jobs, earlier, index);
            }
            since_barrier.clear();
        }
        if (barrier != SIZE_MAX) {
            link(jobs, barrier, index);
        }
        if (alone) {
            barrier = index;
        } else {
            since_barrier.push_back(index);
        }
        return index;
    };

    ULONG first_stretch = stretches.empty() ? end_line : stretches.front().first_line;
    if (first_stretch > 1) {
        add_job(lines_of(text, starts, 1, first_stretch), true, 1);
    }
    for (size_t i = 0; i < stretches.size(); ++i) {
        const CommandStretch& stretch = stretches[i];
        ULONG next = i + 1 < stretches.size() ? stretches[i + 1].first_line : end_line;
        std::string lines = lines_of(text, starts, stretch.first_line, next);
        if (stretch.part == CommandPart::workpath) {
            // The drive line, when there is one, comes before the CD line.
            size_t cd = lines.find("@cd ");
            if (cd == std::string::npos) {
                cd = lines.size();
            }
            if (cd > 0) {
                drive_line = lines.substr(0, cd);
            }
            if (cd < lines.size()) {
                cd_line = lines.substr(cd);
            }
            continue;
        }
        if (stretch.part == CommandPart::out) {
            if (!lines.empty()) {
                add_job(std::move(lines), true, stretch.first_line);
            }
            continue;
        }
        size_t index = add_job(std::move(lines), false, stretch.first_line);
        for (const std::string& dependency : stretch.dependencies) {
            auto found = jobs_of_target.find(name_key(dependency));
            if (found != jobs_of_target.end()) {
                for (size_t earlier : found->second) {
                    link(jobs, earlier, index);
                }
            }
        }
        std::vector<size_t>& after = jobs[index].after;
        std::sort(after.begin(), after.end());
        after.erase(std::unique(after.begin(), after.end()), after.end());
        jobs_of_target[name_key(stretch.target)].push_back(index);
    }
    // The links made twice (the same target named twice) are dropped from
    // the other side too.
    for (BuildJob& job : jobs) {
        std::sort(job.before.begin(), job.before.end());
        job.before.erase(std::unique(job.before.begin(), job.before.end()), job.before.end());
    }
    return jobs;
}
