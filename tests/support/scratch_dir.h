// Fixture base for tests that run in a scratch working directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "temp_dir.h"

namespace support {

// Fixture base: every test runs in a fresh temporary working directory, left and removed at
// the end of the test.
class ScratchDir : public ::testing::Test {
protected:
    explicit ScratchDir(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override
    {
        old_cwd_ = std::filesystem::current_path();
        dir_ = make_temp_dir(prefix_);
        ASSERT_FALSE(dir_.empty()) << "cannot make a scratch directory";
        std::filesystem::current_path(dir_);
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::current_path(old_cwd_, ec);
        if (ec)
            ADD_FAILURE() << "cannot return to " << old_cwd_;
        if (!dir_.empty() && !remove_dir(dir_))
            ADD_FAILURE() << "cannot remove " << dir_;
    }

    std::filesystem::path dir_, old_cwd_;

private:
    std::string prefix_;
};

} // namespace support
