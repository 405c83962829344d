// Writing the profile from another process, as another program would, for
// the tests of the profile's watcher and of what its notices reach.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pm/profile.h"
#include "platform/pm/test_fixture.h"

// The writes of "another program" run in a fresh image of this test binary,
// not in a plain fork: the watcher's thread may hold a lock of the drive map
// at the moment of a fork, and a forked child would wait for it for ever.
namespace {

constexpr const char* child_key_variable = "PROFILE_TEST_CHILD_KEY";
constexpr const char* child_value_variable = "PROFILE_TEST_CHILD_VALUE";
constexpr const char* child_application_variable = "PROFILE_TEST_CHILD_APPLICATION";

class ChildWriter : public ::testing::Environment {
public:
    void SetUp() override {
        const char* key = std::getenv(child_key_variable);
        if (!key) {
            return;
        }
        const char* value = std::getenv(child_value_variable);
        const char* owner = std::getenv(child_application_variable);
        bool written =
            PrfWriteProfileString(HINI_USERPROFILE, owner ? owner : "", key, value ? value : "");
        _exit(written ? 0 : 1);
    }
};
const ::testing::Environment* const child_writer =
    ::testing::AddGlobalTestEnvironment(new ChildWriter);

}  // namespace

void write_profile_in_child(const char* owner, const char* key, const char* value) {
    std::string test_name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    // The filter names a test that exists, so the environment is set up and exits.
    std::string filter = "--gtest_filter=" + suite + "." + test_name;
    // Everything the child needs is built before the fork: between fork and
    // exec it may only call what takes no lock.
    std::vector<std::string> variables = {std::string(child_key_variable) + "=" + key,
                                          std::string(child_value_variable) + "=" + value,
                                          std::string(child_application_variable) + "=" + owner};
    for (char** v = environ; *v; ++v) {
        variables.emplace_back(*v);
    }
    std::vector<char*> envp;
    for (std::string& v : variables) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    char* const argv[] = {const_cast<char*>("profile-writer"), filter.data(), nullptr};
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execve("/proc/self/exe", argv, envp.data());
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed: " << status;
}
