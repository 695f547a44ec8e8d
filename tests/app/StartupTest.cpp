#include "Startup.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

namespace {

// Sets the display variables for one case and puts the old values back.
class DisplayEnvironment : public ::testing::Test {
protected:
    const char* const names_[3] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    std::map<std::string, std::optional<std::string>> saved_;

    void SetUp() override {
        for (const char* name : names_) {
            const char* value = std::getenv(name);
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
};

TEST_F(DisplayEnvironment, NoDisplayAtAll) {
    const auto problem = DisplayProblem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->find('\n'), std::string::npos); // one line
}

TEST_F(DisplayEnvironment, X11DisplayThatNobodyServes) {
    setenv("DISPLAY", ":0.0/no-such-host-or-socket", 1);
    EXPECT_TRUE(DisplayProblem());
}

TEST_F(DisplayEnvironment, ExplicitPlatformOrWaylandIsLeftToQt) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_FALSE(DisplayProblem());
    unsetenv("QT_QPA_PLATFORM");
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_FALSE(DisplayProblem());
}

} // namespace
