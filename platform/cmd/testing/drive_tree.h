// The directory tree the command processor's tests map as drives: a
// temporary base holding c/SRC and d/WORK, removed after each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class DriveTree : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/cmd_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = std::filesystem::canonical(pattern).string();
        c_ = base_ + "/c";
        d_ = base_ + "/d";
        std::filesystem::create_directories(c_ + "/SRC");
        std::filesystem::create_directories(d_ + "/WORK");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }

    std::string base_, c_, d_;
};
