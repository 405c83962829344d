// The directory tree the command processor's tests map as drives: a
// temporary base holding c/SRC and d/WORK, removed after each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/dos/testing/scratch.h"

class DriveTree : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_.emplace("cmd_test");
        base_ = scratch_->path();
        c_ = base_ + "/c";
        d_ = base_ + "/d";
        std::filesystem::create_directories(c_ + "/SRC");
        std::filesystem::create_directories(d_ + "/WORK");
    }
    void TearDown() override { scratch_.reset(); }

    std::optional<ScratchTree> scratch_;
    std::string base_, c_, d_;
};
