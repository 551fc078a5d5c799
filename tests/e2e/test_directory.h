// A fixture that gives every test a fresh directory of its own, named after the process
// and the test so that runs side by side do not meet, and removes it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

namespace vyx::test {

class TestDirectory : public testing::Test {
  protected:
    explicit TestDirectory(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        Dir = std::filesystem::temp_directory_path() /
              (prefix_ + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(Dir);
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }

    std::filesystem::path Dir;

  private:
    std::string prefix_;
};

}  // namespace vyx::test
