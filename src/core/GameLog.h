#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

namespace ob {
class Object;
}

// Where a message belongs; flags, so that settings can switch several on at once.
enum class GameLogCategory : uint32_t {
    System = 1,
    Vehicle = 2,
    Damage = 4,
    Physics = 8,
    Ragdolls = 16,
    Traffic = 32,
    Recorder = 64,
    Maps = 128,
    Network = 256,
    Audio = 512,
    Input = 1024,
    UI = 2048,
    Settings = 4096,
    Ads = 8192,
    Notifications = 16384,
    Rendering = 32768,
    Editor = 65536,
    ThirdParty = 131072,
    Wheels = 262144,
    All = 524287,
};

constexpr GameLogCategory operator|(GameLogCategory a, GameLogCategory b) {
    return static_cast<GameLogCategory>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr GameLogCategory operator&(GameLogCategory a, GameLogCategory b) {
    return static_cast<GameLogCategory>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}

enum class GameLogLevel : int { Debug = 0, Info = 1, Warning = 2, Error = 3 };

// Which messages a logging build writes.
struct GameLogSettings {
    bool enabledLogs = true;
    bool debug = true;
    bool info = true;
    bool warning = true;
    bool error = true;
    // There are no stack traces on this platform; kept for the settings' shape.
    bool stackTrace = true;
    // Every category but Damage and Wheels, whose per-contact messages would drown the rest.
    GameLogCategory categories = static_cast<GameLogCategory>(262139);
};

// The game's logging facade. The shipped game logs nothing: Initialize switches the engine's log
// output off and IsEnabled answers false for every category and level. A developer run
// (EnableDeveloperOutput, the command line's --log) keeps the engine's log on standard error and
// writes these calls there too, filtered by GameLogSettings. Messages are producers (callables
// returning text) so that nothing is built unless a line is written. Safe from any thread.
class GameLog {
public:
    // Asks for developer output; call before Initialize.
    static void EnableDeveloperOutput();
    // Back to the shipped state (nothing enabled, no developer output) without touching the engine's
    // log; for tests.
    static void Reset();
    // Runs once before the first scene loads: the engine's log output goes off, unless developer
    // output was asked for.
    static void Initialize();
    static bool IsEnabled(GameLogCategory category, GameLogLevel level);
    // Developer runs only: replaces the filter; the shipped game ignores it.
    static void ApplySettings(const GameLogSettings& settings);
    // Developer runs only: back to the default filter.
    static void ReloadSettings();
    // The category's name as written in log lines ("System", "Vehicle", ...).
    static std::string_view CategoryName(GameLogCategory category);

    template <typename Producer>
    static void Log(GameLogCategory category, Producer&& message, const ob::Object* context = nullptr,
                    std::string_view source = {}) {
        Emit(category, GameLogLevel::Debug, message, context, source);
    }
    template <typename Producer>
    static void Info(GameLogCategory category, Producer&& message, const ob::Object* context = nullptr,
                     std::string_view source = {}) {
        Emit(category, GameLogLevel::Info, message, context, source);
    }
    template <typename Producer>
    static void Warning(GameLogCategory category, Producer&& message, const ob::Object* context = nullptr,
                        std::string_view source = {}) {
        Emit(category, GameLogLevel::Warning, message, context, source);
    }
    template <typename Producer>
    static void Error(GameLogCategory category, Producer&& message, const ob::Object* context = nullptr,
                      std::string_view source = {}) {
        Emit(category, GameLogLevel::Error, message, context, source);
    }
    // An error line with the exception's message; `exception` returns a std::exception_ptr.
    template <typename Producer>
    static void Exception(GameLogCategory category, Producer&& exception, const ob::Object* context = nullptr,
                          std::string_view source = {}) {
        if (IsEnabled(category, GameLogLevel::Error)) {
            Write(category, GameLogLevel::Error, DescribeException(exception()), context, source);
        }
    }
    // An error line when `condition` is false.
    template <typename Producer>
    static void Assert(GameLogCategory category, bool condition, Producer&& message,
                       const ob::Object* context = nullptr, std::string_view source = {}) {
        if (!condition && IsEnabled(category, GameLogLevel::Error)) {
            Write(category, GameLogLevel::Error, "Assertion failed: " + std::string(message()), context, source);
        }
    }
    // Any value fmt can format, as the message.
    template <typename T>
    static void Value(GameLogCategory category, GameLogLevel level, const T& message,
                      const ob::Object* context = nullptr, std::string_view source = {}) {
        if (IsEnabled(category, level)) {
            Write(category, level, fmt::format("{}", message), context, source);
        }
    }
    // A message built from `state` by `message(state)`, only when it is written.
    template <typename State, typename Producer>
    static void WithState(GameLogCategory category, GameLogLevel level, const State& state, Producer&& message,
                          const ob::Object* context = nullptr, std::string_view source = {}) {
        if (IsEnabled(category, level)) {
            Write(category, level, std::string(message(state)), context, source);
        }
    }

    GameLog() = delete;

private:
    template <typename Producer>
    static void Emit(GameLogCategory category, GameLogLevel level, Producer& message, const ob::Object* context,
                     std::string_view source) {
        if (IsEnabled(category, level)) {
            Write(category, level, std::string(message()), context, source);
        }
    }
    static void Write(GameLogCategory category, GameLogLevel level, const std::string& message,
                      const ob::Object* context, std::string_view source);
    static std::string DescribeException(std::exception_ptr exception);
};
