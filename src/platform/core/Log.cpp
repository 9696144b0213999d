/*
 * Filters each message by level, then prints it and hands it to the sinks in the order they were
 * added. One mutex guards the sink list, the id counter and the output, so messages from several
 * threads come out one at a time. The level and the console switch are atomics, readable without
 * that lock.
 */
#include "platform/core/Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace ob::Log {
namespace {

struct SinkEntry {
    int id;
    Sink sink;
};

std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<SinkEntry>& Sinks() {
    static std::vector<SinkEntry> sinks;
    return sinks;
}
std::atomic<int> minimumLevel{static_cast<int>(LogLevel::Info)};
std::atomic<bool> consoleEnabled{true};
int nextSinkId = 1;

const char* LevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    }
    return "?";
}

} // namespace

void Write(LogLevel level, std::string_view category, std::string_view message) {
    // Tested before locking, so a dropped message never waits for another thread's sink.
    if (static_cast<int>(level) < minimumLevel.load()) {
        return;
    }
    std::lock_guard lock(SinkMutex());
    if (consoleEnabled.load()) {
        fmt::print(stderr, "{} [{}] {}\n", LevelName(level), category, message);
    }
    // Sinks run with the mutex held: a sink must not log, add or remove sinks, since the mutex is
    // not recursive.
    for (const SinkEntry& entry : Sinks()) {
        entry.sink(level, category, message);
    }
}

void SetMinimumLevel(LogLevel level) { minimumLevel = static_cast<int>(level); }
LogLevel MinimumLevel() { return static_cast<LogLevel>(minimumLevel.load()); }
void SetConsoleEnabled(bool enabled) { consoleEnabled = enabled; }
bool IsConsoleEnabled() { return consoleEnabled.load(); }

int AddSink(Sink sink) {
    std::lock_guard lock(SinkMutex());
    int id = nextSinkId++;
    Sinks().push_back({id, std::move(sink)});
    return id;
}

void RemoveSink(int id) {
    // Waits for a Write in progress, so once this returns the sink is no longer called. An unknown
    // id removes nothing.
    std::lock_guard lock(SinkMutex());
    std::erase_if(Sinks(), [id](const SinkEntry& e) { return e.id == id; });
}

} // namespace ob::Log
