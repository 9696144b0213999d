/*
 * Checks what GameLog writes: nothing unless developer output was enabled, and then only what the
 * category and level switches let through. Messages are passed as callables, so the tests can also
 * tell whether a text was built at all. LogCapture collects the lines that reach the engine's log.
 * The set-up order is a new CoreFixture to reset the static logger, then developer output,
 * Initialize and last the settings.
 */
#include "CoreTestSupport.h"

#include "platform/core/GameObject.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(GameLogTest, ShippedBuildLogsNothingAndDeveloperRunsFilter) {
    struct Case {
        const char* name;
        bool developer;
        // Empty means that ApplySettings is not called, so the case tests the logger's own
        // defaults.
        std::optional<GameLogSettings> settings;
        GameLogCategory category;
        GameLogLevel level;
        bool written;
    };
    GameLogSettings noErrors;
    noErrors.error = false;
    GameLogSettings off;
    off.enabledLogs = false;
    const std::vector<Case> cases = {
        {"shipped: not even errors", false, std::nullopt, GameLogCategory::System, GameLogLevel::Error, false},
        {"shipped: settings change nothing", false, GameLogSettings{}, GameLogCategory::Vehicle, GameLogLevel::Info,
         false},
        {"developer: errors", true, std::nullopt, GameLogCategory::System, GameLogLevel::Error, true},
        {"developer: debug lines", true, std::nullopt, GameLogCategory::Maps, GameLogLevel::Debug, true},
        {"developer: damage is off by default", true, std::nullopt, GameLogCategory::Damage, GameLogLevel::Error,
         false},
        {"developer: wheels are off by default", true, std::nullopt, GameLogCategory::Wheels, GameLogLevel::Info,
         false},
        {"developer: a level switched off", true, noErrors, GameLogCategory::System, GameLogLevel::Error, false},
        {"developer: logging switched off", true, off, GameLogCategory::System, GameLogLevel::Warning, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Built anew for each case: its constructor resets GameLog, so developer output enabled in
        // one case does not reach the next.
        core_test::CoreFixture fixture;
        if (test.developer) {
            GameLog::EnableDeveloperOutput();
        }
        GameLog::Initialize();
        if (test.settings) {
            GameLog::ApplySettings(*test.settings);
        }
        EXPECT_EQ(ob::Log::IsConsoleEnabled(), test.developer) << "the engine's own output follows";
        ob::test::LogCapture log;
        int built = 0;
        // Counts its calls, which would reveal a message that is built and then thrown away.
        auto message = [&] {
            ++built;
            return std::string("tyre pressure low");
        };
        // Each level has its own function; Debug goes through Log.
        switch (test.level) {
        case GameLogLevel::Debug:
            GameLog::Log(test.category, message);
            break;
        case GameLogLevel::Info:
            GameLog::Info(test.category, message);
            break;
        case GameLogLevel::Warning:
            GameLog::Warning(test.category, message);
            break;
        case GameLogLevel::Error:
            GameLog::Error(test.category, message);
            break;
        }
        EXPECT_EQ(GameLog::IsEnabled(test.category, test.level), test.written);
        EXPECT_EQ(log.Contains("tyre pressure low"), test.written);
        EXPECT_EQ(built, test.written ? 1 : 0) << "no message is built unless it is written";
    }
}

TEST(GameLogTest, DeveloperLinesNameTheirCategoryAndContext) {
    core_test::CoreFixture fixture;
    GameLog::EnableDeveloperOutput();
    GameLog::Initialize();
    ob::test::LogCapture log;
    // The object's name turns up in the context part of the first line.
    ob::GameObject* car = ob::GameObject::Create("Sedan");
    GameLog::Warning(
        GameLogCategory::Vehicle, [] { return "gearbox slipping"; }, car, "Drivetrain");
    // The callable yields an exception_ptr; the line's text is what the exception says, at Error
    // level.
    GameLog::Exception(GameLogCategory::Network, [] { return std::make_exception_ptr(std::runtime_error("refused")); });
    // Writes a line because the condition is false.
    GameLog::Assert(GameLogCategory::Physics, false, [] { return "mass above 0"; });
    GameLog::Value(GameLogCategory::UI, GameLogLevel::Info, 42);
    std::vector<ob::test::LogCapture::Line> lines = log.Lines();
    // Stops the test on a mismatch, since the indexing below needs all four lines.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].category, "Vehicle");
    EXPECT_EQ(lines[0].level, ob::LogLevel::Warning);
    // The message comes first, then the object's name, then the tag passed as the last argument.
    EXPECT_EQ(lines[0].message, "gearbox slipping (on 'Sedan') [Drivetrain]");
    EXPECT_EQ(lines[1].message, "refused");
    EXPECT_EQ(lines[1].level, ob::LogLevel::Error);
    EXPECT_EQ(lines[2].message, "Assertion failed: mass above 0");
    EXPECT_EQ(lines[3].message, "42");
}

} // namespace
