#pragma once

#include <string>

namespace ob::test {

// Makes sure there is an X display: DISPLAY as set, or an Xvfb of this process's own (started once,
// ended at exit) when DISPLAY is unset and Xvfb is installed. Empty on success, else why not.
std::string EnsureDisplay();
// OBLIMAR_REQUIRE_DISPLAY=1: a missing display fails the test instead of skipping it.
bool DisplayRequired();

} // namespace ob::test

// Skips (or, where a display is required, fails) the current test with `why`.
#define OB_NO_DISPLAY(why)                                                                                             \
    do {                                                                                                               \
        if (::ob::test::DisplayRequired()) {                                                                           \
            FAIL() << "a display is required (OBLIMAR_REQUIRE_DISPLAY=1) but " << (why);                               \
        } else {                                                                                                       \
            GTEST_SKIP() << "no display: " << (why);                                                                   \
        }                                                                                                              \
    } while (false)
