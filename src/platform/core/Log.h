#pragma once

#include <fmt/format.h>

#include <functional>
#include <string_view>

namespace ob {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

// The engine's log: one line per message, "<level> [<category>] <message>", to standard error and
// to every sink. Safe to call from any thread.
namespace Log {

using Sink = std::function<void(LogLevel level, std::string_view category, std::string_view message)>;

void Write(LogLevel level, std::string_view category, std::string_view message);

// Messages below this level are dropped (default Info).
void SetMinimumLevel(LogLevel level);
LogLevel MinimumLevel();
// Turns the standard-error output off or on; sinks still receive messages.
void SetConsoleEnabled(bool enabled);
bool IsConsoleEnabled();

// Sinks receive every message at or above the minimum level; tests use them to check messages.
int AddSink(Sink sink);
void RemoveSink(int id);

template <typename... Args> void Debug(std::string_view category, fmt::format_string<Args...> format, Args&&... args) {
    Write(LogLevel::Debug, category, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args> void Info(std::string_view category, fmt::format_string<Args...> format, Args&&... args) {
    Write(LogLevel::Info, category, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void Warning(std::string_view category, fmt::format_string<Args...> format, Args&&... args) {
    Write(LogLevel::Warning, category, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args> void Error(std::string_view category, fmt::format_string<Args...> format, Args&&... args) {
    Write(LogLevel::Error, category, fmt::format(format, std::forward<Args>(args)...));
}

} // namespace Log
} // namespace ob
