/*
 * Filters log calls through two atomic bit masks, one for levels and one for categories, and hands
 * what passes to the engine's log. Both masks start at 0, so nothing is written until Initialize
 * finds the developer flag set. That flag also decides whether later settings are applied. The
 * templates in the header ask IsEnabled first and call Write only afterwards; Write itself does no
 * filtering.
 */
#include "core/GameLog.h"

#include "platform/core/Log.h"
#include "platform/core/Object.h"

#include <atomic>
#include <bit>

namespace {

constexpr uint32_t LevelBit(GameLogLevel level) { return 1u << static_cast<int>(level); }

// One bit per level: Debug 1, Info 2, Warning 4, Error 8, so the default settings give 15. The
// master switch overrides the single levels.
uint32_t LevelMask(const GameLogSettings& settings) {
    if (!settings.enabledLogs) {
        return 0;
    }
    return (settings.debug ? LevelBit(GameLogLevel::Debug) : 0) | (settings.info ? LevelBit(GameLogLevel::Info) : 0) |
           (settings.warning ? LevelBit(GameLogLevel::Warning) : 0) |
           (settings.error ? LevelBit(GameLogLevel::Error) : 0);
}

std::atomic<bool> developerOutput{false};
// Read on any thread; written only at start-up and by developer settings.
std::atomic<uint32_t> enabledLevels{0};
std::atomic<uint32_t> enabledCategories{0};

void Apply(const GameLogSettings& settings) {
    enabledLevels = LevelMask(settings);
    enabledCategories = static_cast<uint32_t>(settings.categories);
}

// Converts by number, so both enumerations must list their levels in the same order with the same
// values.
ob::LogLevel EngineLevel(GameLogLevel level) { return static_cast<ob::LogLevel>(static_cast<int>(level)); }

} // namespace

void GameLog::EnableDeveloperOutput() { developerOutput = true; }

void GameLog::Reset() {
    developerOutput = false;
    enabledLevels = 0;
    enabledCategories = 0;
}

// Reads the developer flag once, so setting it later does not open the filter until this runs
// again or settings are applied.
void GameLog::Initialize() {
    if (developerOutput) {
        Apply(GameLogSettings{});
        ob::Log::SetConsoleEnabled(true);
        ob::Log::SetMinimumLevel(ob::LogLevel::Debug);
    } else {
        enabledLevels = 0;
        enabledCategories = 0;
        ob::Log::SetConsoleEnabled(false);
    }
}

// Both masks must agree. Relaxed loads are enough because the masks guard no other data.
bool GameLog::IsEnabled(GameLogCategory category, GameLogLevel level) {
    return (enabledLevels.load(std::memory_order_relaxed) & LevelBit(level)) != 0 &&
           (enabledCategories.load(std::memory_order_relaxed) & static_cast<uint32_t>(category)) != 0;
}

void GameLog::ApplySettings(const GameLogSettings& settings) {
    if (developerOutput) {
        Apply(settings);
    }
}

void GameLog::ReloadSettings() { ApplySettings(GameLogSettings{}); }

std::string_view GameLog::CategoryName(GameLogCategory category) {
    static constexpr std::string_view names[] = {"System",    "Vehicle",  "Damage",     "Physics", "Ragdolls",
                                                 "Traffic",   "Recorder", "Maps",       "Network", "Audio",
                                                 "Input",     "UI",       "Settings",   "Ads",     "Notifications",
                                                 "Rendering", "Editor",   "ThirdParty", "Wheels"};
    // A name's position is the bit number of its flag: Network is 256, or 1 << 8, and names[8] is
    // "Network". A new category needs its name at the matching place. Combined flags have no
    // single position and read as "Game".
    auto bits = static_cast<uint32_t>(category);
    if (bits == static_cast<uint32_t>(GameLogCategory::All)) {
        return "All";
    }
    if (bits == 0 || !std::has_single_bit(bits)) {
        return "Game";
    }
    return names[std::countr_zero(bits)];
}

// Appends the optional parts in a fixed order, as in "text (on 'Name') [source]".
void GameLog::Write(GameLogCategory category, GameLogLevel level, const std::string& message, const ob::Object* context,
                    std::string_view source) {
    std::string line = message;
    if (context != nullptr) {
        line += fmt::format(" (on '{}')", context->GetName());
    }
    if (!source.empty()) {
        line += fmt::format(" [{}]", source);
    }
    ob::Log::Write(EngineLevel(level), CategoryName(category), line);
}

std::string GameLog::DescribeException(std::exception_ptr exception) {
    if (!exception) {
        return "unknown exception";
    }
    // An exception_ptr gives no access to its exception except by rethrowing it. The text is
    // copied into the returned string before the handler ends.
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}
