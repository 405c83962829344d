#include "platform/dos/file_watch.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/testing/scratch.h"

namespace {

// The reports of a watch, taken from its thread.
struct Reports {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::vector<std::string>> all;

    // The next report; empty when none came within a generous minute.
    std::vector<std::string> next() {
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait_for(lock, std::chrono::seconds(60), [this] { return !all.empty(); });
        if (all.empty()) {
            return {};
        }
        std::vector<std::string> first = all.front();
        all.erase(all.begin());
        return first;
    }
};

class FileWatch : public ::testing::Test {
protected:
    void SetUp() override {
        tree.write("src/a.c", "a", 0644, 1000000000);
        tree.write("src/b.c", "b", 0644, 1000000000);
        tree.write("other/unwatched.c", "u", 0644, 1000000000);
        // A settle time that the changes of a burst always fall within.
        ASSERT_TRUE(start_file_watch(1000, [this](const std::vector<std::string>& changed) {
            std::lock_guard<std::mutex> lock(reports.mutex);
            reports.all.push_back(changed);
            reports.arrived.notify_all();
        }));
    }
    void TearDown() override { stop_file_watch(); }

    ScratchTree tree;
    Reports reports;
};

// A stamp, a write, a file that appears and an editor's save by rename: each
// burst of them comes as one report naming each changed file once, and a
// change to a file that is not watched is not reported.
TEST_F(FileWatch, EachBurstOfChangesIsOneReport) {
    const std::string a = tree.path("src/a.c"), b = tree.path("src/b.c"),
                      fresh = tree.path("src/new.c");
    EXPECT_EQ(set_watched_files({a, b, fresh, tree.path("missing/x.c")}), 3u);

    tree.set_mtime("other/unwatched.c", 1000000100);
    tree.set_mtime("src/a.c", 1000000100);
    tree.set_mtime("src/a.c", 1000000200);
    tree.write("src/b.c", "changed");
    tree.write("src/new.c", "new");
    EXPECT_EQ(reports.next(), (std::vector<std::string>{a, b, fresh}));

    tree.write("src/a.c.tmp", "saved");
    ASSERT_EQ(rename(tree.path("src/a.c.tmp").c_str(), a.c_str()), 0);
    EXPECT_EQ(reports.next(), (std::vector<std::string>{a}));

    // A new list replaces the old one.
    EXPECT_EQ(set_watched_files({tree.path("other/unwatched.c")}), 1u);
    tree.set_mtime("src/a.c", 1000000300);
    tree.set_mtime("other/unwatched.c", 1000000300);
    EXPECT_EQ(reports.next(), (std::vector<std::string>{tree.path("other/unwatched.c")}));
}

TEST_F(FileWatch, AStoppedWatchReportsNothingAndStartsAgain) {
    EXPECT_TRUE(file_watch_running());
    stop_file_watch();
    EXPECT_FALSE(file_watch_running());
    EXPECT_EQ(set_watched_files({tree.path("src/a.c")}), 0u);
    ASSERT_TRUE(start_file_watch(10, [this](const std::vector<std::string>& changed) {
        std::lock_guard<std::mutex> lock(reports.mutex);
        reports.all.push_back(changed);
        reports.arrived.notify_all();
    }));
    EXPECT_EQ(set_watched_files({tree.path("src/a.c")}), 1u);
    tree.set_mtime("src/a.c", 1000000100);
    EXPECT_EQ(reports.next(), (std::vector<std::string>{tree.path("src/a.c")}));
}

// A file written over and over beside a watched one (a log, an editor's
// swap file) does not put the report of the watched file's change off: the
// report comes while the other file is still being written.
TEST_F(FileWatch, ChangesToOtherFilesInTheDirectoryDoNotHoldAReportBack) {
    const std::string a = tree.path("src/a.c");
    ASSERT_EQ(set_watched_files({a}), 1u);
    std::atomic<bool> reported{false};
    std::thread writer([this, &reported] {
        // Every 0.1 s, within the second of settle time, for a minute at most.
        for (int i = 0; i < 600 && !reported; ++i) {
            tree.write("src/log.txt", std::to_string(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    tree.set_mtime("src/a.c", 1000000100);
    std::vector<std::string> report = reports.next();
    bool writer_was_running = !reported.exchange(true);
    writer.join();
    EXPECT_EQ(report, (std::vector<std::string>{a}));
    EXPECT_TRUE(writer_was_running) << "the report waited until the other file was left alone";
}

// A watched directory moved away (a branch switch, a restore) tells nothing
// more of its files: they are reported as changed, so the next make looks at
// them afresh and watches them again.
TEST_F(FileWatch, AWatchedDirectoryThatGoesReportsItsFiles) {
    const std::string a = tree.path("src/a.c"), b = tree.path("src/b.c");
    ASSERT_EQ(set_watched_files({a, b}), 2u);
    ASSERT_EQ(rename(tree.path("src").c_str(), tree.path("src.old").c_str()), 0);
    EXPECT_EQ(reports.next(), (std::vector<std::string>{a, b}));
}

// One directory named two ways (its path and a link to it, as a makefile's
// ^workpath and an include may name it): a change to a file of either
// spelling is reported under the spelling it was watched by.
TEST_F(FileWatch, ADirectoryWatchedUnderTwoNamesReportsTheFilesOfBoth) {
    ASSERT_EQ(symlink(tree.path("src").c_str(), tree.path("linked").c_str()), 0);
    const std::string a = tree.path("src/a.c"), b = tree.path("linked/b.c");
    EXPECT_EQ(set_watched_files({a, b}), 2u);
    tree.set_mtime("src/a.c", 1000000100);
    EXPECT_EQ(reports.next(), (std::vector<std::string>{a}));
    tree.set_mtime("src/b.c", 1000000100);
    EXPECT_EQ(reports.next(), (std::vector<std::string>{b}));
    // The same file under both names is reported under both.
    EXPECT_EQ(set_watched_files({a, tree.path("linked/a.c")}), 2u);
    tree.set_mtime("src/a.c", 1000000200);
    EXPECT_EQ(reports.next(), (std::vector<std::string>{tree.path("linked/a.c"), a}));
}

}  // namespace
