#include "platform/dos/testing/scratch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

// Sets TMPDIR for one test and puts it back.
class ScratchTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* before = std::getenv("TMPDIR");
        had_tmpdir = before != nullptr;
        kept_tmpdir = before ? before : "";
    }
    void TearDown() override {
        if (had_tmpdir) {
            setenv("TMPDIR", kept_tmpdir.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

    bool had_tmpdir = false;
    std::string kept_tmpdir;
};

// What the child of a removal case reports through its exit status.
enum RemovalOutcome { removed = 0, left_behind = 1, no_user = 2, no_tree = 3 };

// In a child process (as an unprivileged user when the test runs as root,
// whom no mode keeps out), makes a tree under base with a directory
// "locked/inner" holding files, gives both directories mode, and lets the
// tree go; the outcome says whether the tree is gone, and root (read from the
// child) names it.
RemovalOutcome remove_locked_tree(const std::string& base, mode_t mode, std::string& root) {
    int report[2];
    if (pipe(report) != 0) {
        return no_tree;
    }
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        if (geteuid() == 0 &&
            (setresgid(4343, 4343, 4343) != 0 || setresuid(4242, 4242, 4242) != 0)) {
            _exit(no_user);
        }
        setenv("TMPDIR", base.c_str(), 1);
        std::string made;
        try {
            ScratchTree tree("locked");
            made = tree.path();
            tree.write("locked/file", "kept\n");
            tree.write("locked/inner/file", "kept\n", 0444);
            chmod(tree.path("locked/inner").c_str(), mode);
            chmod(tree.path("locked").c_str(), mode);
            (void)!write(report[1], made.data(), made.size());
        } catch (const std::exception&) {
            _exit(no_tree);
        }
        struct stat status;
        _exit(lstat(made.c_str(), &status) != 0 && errno == ENOENT ? removed : left_behind);
    }
    close(report[1]);
    char text[4096];
    ssize_t length = read(report[0], text, sizeof text);
    close(report[0]);
    root.assign(text, length > 0 ? static_cast<std::size_t>(length) : 0);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return no_tree;
    }
    return static_cast<RemovalOutcome>(WEXITSTATUS(status));
}

// A tree goes with everything in it, also directories a test locked: one
// that is read-only, one that can be entered but not read, one that can only
// be entered, and one without any permission.
TEST_F(ScratchTreeTest, RemovesItsTreeWhateverTheModesOfItsDirectories) {
    struct Case {
        const char* what;
        mode_t mode;
    };
    const Case cases[] = {
        {"read-only directories", 0555},
        {"directories that cannot be read", 0300},
        {"directories that can only be entered", 0100},
        {"directories without any permission", 0},
    };
    ScratchTree base("scratch-base");
    // The unprivileged child makes its trees here.
    ASSERT_EQ(chmod(base.path().c_str(), 0777), 0);
    for (const Case& c : cases) {
        std::string root;
        RemovalOutcome outcome = remove_locked_tree(base.path(), c.mode, root);
        ASSERT_NE(outcome, no_user) << c.what << ": the child cannot become another user";
        ASSERT_NE(outcome, no_tree) << c.what << ": the child made no tree";
        EXPECT_EQ(outcome, removed) << c.what << ": " << root << " is still there";
    }
}

// The tree's name has its links resolved, since the drive mapping compares it
// with the host working directory, which has.
TEST_F(ScratchTreeTest, NamesItsTreeWithLinksResolved) {
    ScratchTree outer("scratch-outer");
    outer.make_dir("real");
    ASSERT_EQ(symlink(outer.path("real").c_str(), outer.path("link").c_str()), 0);
    setenv("TMPDIR", outer.path("link").c_str(), 1);

    ScratchTree inner("inner");

    std::filesystem::path made = inner.path();
    EXPECT_EQ(made.parent_path(), std::filesystem::canonical(outer.path("real")));
    EXPECT_EQ(made.filename().string().rfind("inner-", 0), 0u) << made;
    EXPECT_TRUE(std::filesystem::is_directory(made)) << made;
}

// A tree that cannot be made says where and why.
TEST_F(ScratchTreeTest, SaysWhyItCannotMakeItsTree) {
    ScratchTree outer("scratch-outer");
    const std::string missing = outer.path("missing");
    setenv("TMPDIR", missing.c_str(), 1);
    try {
        ScratchTree inner("inner");
        ADD_FAILURE() << "made " << inner.path();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "cannot make a scratch directory " + missing +
                                                 "/inner-XXXXXX: " + std::strerror(ENOENT));
    }
}

}  // namespace
