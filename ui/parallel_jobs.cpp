#include "ui/parallel_jobs.h"

#include <cstring>
#include <string>

#include "make/command_lines.h"
#include "platform/pm/profile.h"

namespace {

constexpr const char* application = "Program Maintenance TALVEN";
constexpr const char* jobs_key = "Parallel Jobs";
constexpr const char* load_key = "Load Limit";
constexpr const char* job_server_key = "Job Server";

// The count a profile key holds, 0 when it holds none.
ULONG profile_count(const char* key) {
    char text[16] = {};
    PrfQueryProfileString(HINI_USERPROFILE, application, key, "", text, sizeof text);
    return jobs_from_profile_text(text);
}

}  // namespace

ULONG jobs_from_profile_text(const char* text) {
    // An empty value is no count, though -J alone is one.
    ULONG jobs = 0;
    return parse_job_count(text, jobs) ? jobs : 0;
}

void load_jobs_setting(const CommandLine& line) {
    build_jobs = line.has_jobs ? line.jobs : profile_count(jobs_key);
    build_load_limit = line.has_load_limit ? line.load_limit : profile_count(load_key);
    char form[16] = {};
    PrfQueryProfileString(HINI_USERPROFILE, application, job_server_key, "", form, sizeof form);
    job_server_descriptors = std::strcmp(form, "fifo") != 0;
}

void toggle_parallel_jobs() {
    build_jobs = build_jobs != 0 ? 0 : core_count();
    // Null deletes the key, so turning jobs off leaves no entry behind instead of a stored 0.
    PrfWriteProfileString(HINI_USERPROFILE, application, jobs_key,
                          build_jobs != 0 ? std::to_string(build_jobs).c_str() : nullptr);
}
