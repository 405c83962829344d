/*
 * Runs the variable functions against the test process's real environment. The fixture sets one
 * upper-case and one mixed-case variable before each test, so a test may replace or remove them
 * without upsetting the next.
 */
#include "platform/cmd/variables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Variables : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TLV_SRC", "C:\\SRC", 1);
        setenv("Tlv_Mixed", "mixed", 1);
        // Cleared in case the environment the tests start in defines it; one case needs an
        // undefined name.
        unsetenv("TLV_UNSET");
    }
};

struct SubstitutionCase {
    const char* line;
    const char* expected;
};

TEST_F(Variables, SubstitutesArgumentsVariablesAndPercentSigns) {
    const std::vector<std::string> args = {"BUILD.CMD", "one", "two"};
    // With three arguments, %3 is the first index past the end. In "%%TLV_SRC%%" each pair
    // collapses to one '%', so no variable is looked up.
    const SubstitutionCase cases[] = {
        {"cc %1 %2", "cc one two"},     {"%0 ran", "BUILD.CMD ran"},
        {"[%3][%9]", "[][]"},           {"cd %TLV_SRC%\\A", "cd C:\\SRC\\A"},
        {"%tlv_src%", "C:\\SRC"},       {"%TLV_MIXED%", "mixed"},
        {"x%TLV_UNSET%y", "xy"},        {"100%% done", "100% done"},
        {"%%TLV_SRC%%", "%TLV_SRC%"},   {"50% done", "50% done"},
        {"ends with %", "ends with %"}, {"%1%2", "onetwo"},
        {"%TLV_SRC%%1", "C:\\SRCone"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(substitute_variables(c.line, args), c.expected) << "line: " << c.line;
    }
}

TEST_F(Variables, SetReplacesAVariableOfAnotherCaseAndEmptyValueRemoves) {
    ASSERT_TRUE(set_variable("TLV_MIXED", "new"));
    EXPECT_STREQ(std::getenv("Tlv_Mixed"), "new") << "the existing spelling is kept";
    // getenv heeds case, so null here shows that no second variable was added.
    EXPECT_EQ(std::getenv("TLV_MIXED"), nullptr);

    ASSERT_TRUE(set_variable("tlv_src", ""));
    EXPECT_EQ(find_variable("TLV_SRC"), nullptr);

    EXPECT_FALSE(set_variable("", "x"));
    EXPECT_FALSE(set_variable("A=B", "x"));
}

TEST_F(Variables, ListShowsEveryVariableAsNameEqualsValue) {
    std::vector<std::string> lines = list_variables();
    int found = 0;
    for (const auto& line : lines) {
        // Each match adds one, and the rest of the environment adds nothing.
        found += line == "TLV_SRC=C:\\SRC" || line == "Tlv_Mixed=mixed";
    }
    EXPECT_EQ(found, 2);
}

}  // namespace
