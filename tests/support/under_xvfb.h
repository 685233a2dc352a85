// Runs the current test again in a child under a private Xvfb server when there is no display.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

// Returns true in the parent, which has then recorded the child's verdict; false when the
// test should run here (a display is present).
inline bool RunTestUnderXvfb() {
    if (std::getenv("DISPLAY")) return false;
    std::array<char, 4096> self{};
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string command = std::string("bash '") + VTQ_SOURCE_DIR + "/tests/support/xvfb-run.sh' '" +
                                std::string(self.data(), n > 0 ? static_cast<size_t>(n) : 0) +
                                "' --gtest_filter=" + info->test_suite_name() + "." + info->name();
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    return true;
}
