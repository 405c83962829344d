/*
 * Runs plan_build_jobs over a table of small command files and compares the resulting jobs with
 * the wanted ones. The helpers workpath, out and rule build the stretches of each case, with line
 * numbers counted from 1. The wanted jobs list only the after side; the test derives the before
 * side from it.
 */
#include "make/build_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

CommandStretch workpath(ULONG line) {
    return {CommandPart::workpath, line, {}, {}};
}
CommandStretch out(ULONG line) {
    return {CommandPart::out, line, {}, {}};
}
CommandStretch rule(ULONG line, std::string target, std::vector<std::string> dependencies) {
    return {CommandPart::rule, line, std::move(target), std::move(dependencies)};
}

struct WantedJob {
    std::string text;
    bool alone;
    // Compared as a whole vector, so the indexes must stand in the same order as in the planned
    // job.
    std::vector<size_t> after;
};

struct PlanCase {
    const char* what;
    std::string text;
    std::vector<CommandStretch> stretches;
    std::vector<WantedJob> jobs;
};

const PlanCase plan_cases[] = {
    {"a rule waits for the earlier rules whose targets it names, in any case",
     "cc a\r\ncc b\r\nlink\r\n",
     {rule(1, "C:\\P\\A.O", {"C:\\P\\a.c"}), rule(2, "C:\\P\\B.O", {"C:\\P\\b.c"}),
      rule(3, "C:\\P\\PROG", {"C:\\P\\a.o", "C:\\P\\b.o", "C:\\P\\A.O"})},
     {{"cc a\r\n", false, {}}, {"cc b\r\n", false, {}}, {"link\r\n", false, {0, 1}}}},
    {"a later rule's target is no reason to wait",
     "use\r\nmake\r\n",
     {rule(1, "C:\\USE", {"C:\\MADE"}), rule(2, "C:\\MADE", {})},
     {{"use\r\n", false, {}}, {"make\r\n", false, {}}}},
    {"every earlier rule of a target twice built is waited for",
     "one\r\ntwo\r\nuse\r\n",
     {rule(1, "C:\\T", {}), rule(2, "C:\\T", {}), rule(3, "C:\\U", {"C:\\T"})},
     {{"one\r\n", false, {}}, {"two\r\n", false, {}}, {"use\r\n", false, {0, 1}}}},
    {"an out block comes after all before it and before all after it",
     "a\r\nb\r\necho between\r\nc\r\n",
     {rule(1, "C:\\A", {}), rule(2, "C:\\B", {}), out(3), rule(4, "C:\\C", {})},
     {{"a\r\n", false, {}},
      {"b\r\n", false, {}},
      {"echo between\r\n", true, {0, 1}},
      {"c\r\n", false, {2}}}},
    {"each job gets the drive and CD lines of the workpath before it",
     "@cd C:\\ONE\r\nx\r\n@D:\r\n@cd D:\\TWO\r\ny\r\n@cd D:\\THREE\r\nz\r\n@C:\r\n@cd "
     "C:\\ONE\r\nw\r\n",
     {workpath(1), rule(2, "C:\\ONE\\X", {}), workpath(3), rule(5, "D:\\TWO\\Y", {}), workpath(6),
      rule(7, "D:\\THREE\\Z", {}), workpath(8), rule(10, "C:\\ONE\\W", {})},
     {{"@cd C:\\ONE\r\nx\r\n", false, {}},
      {"@D:\r\n@cd D:\\TWO\r\ny\r\n", false, {}},
      {"@D:\r\n@cd D:\\THREE\r\nz\r\n", false, {}},
      {"@C:\r\n@cd C:\\ONE\r\nw\r\n", false, {}}}},
    {"a rule without commands is a job with nothing of its own; an empty block is none",
     "@cd C:\\P\r\nlast\r\n",
     {workpath(1), rule(2, "C:\\P\\E", {}), out(2), rule(2, "C:\\P\\L", {"C:\\P\\E"})},
     {{"@cd C:\\P\r\n", false, {}}, {"@cd C:\\P\r\nlast\r\n", false, {0}}}},
    {"text before the first stretch runs alone, and a last line without its end is kept",
     "first\r\nrule\r\ntail",
     {rule(2, "C:\\R", {})},
     {{"first\r\n", true, {}}, {"rule\r\ntail", false, {0}}}},
};

TEST(PlanBuildJobs, CutsTheCommandFileIntoJobsAndTheirOrder) {
    for (const PlanCase& c : plan_cases) {
        std::vector<BuildJob> jobs = plan_build_jobs(c.text, c.stretches);
        // Stops the test on a wrong count, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(jobs.size(), c.jobs.size()) << c.what;
        for (size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_EQ(jobs[i].text, c.jobs[i].text) << c.what << ", job " << i;
            EXPECT_EQ(jobs[i].alone, c.jobs[i].alone) << c.what << ", job " << i;
            EXPECT_EQ(jobs[i].after, c.jobs[i].after) << c.what << ", job " << i;
            for (size_t earlier : jobs[i].after) {
                const std::vector<size_t>& before = jobs[earlier].before;
                // Exactly one entry is wanted: none would mean the earlier job does not know who
                // waits for it, and two that a dependency named twice was linked twice.
                EXPECT_EQ(std::count(before.begin(), before.end(), i), 1)
                    << c.what << ": job " << earlier << " releases job " << i << " once";
            }
        }
    }
}

}  // namespace
