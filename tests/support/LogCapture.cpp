/*
 * Registers a log sink for the object's lifetime and copies each line it receives into a vector,
 * guarded by one mutex that the queries lock too.
 */
#include "support/LogCapture.h"

namespace ob::test {

LogCapture::LogCapture() {
    sinkId = Log::AddSink([this](LogLevel level, std::string_view category, std::string_view message) {
        std::lock_guard lock(mutex);
        // The views own nothing, so the text is copied to outlive the call.
        lines.push_back({level, std::string(category), std::string(message)});
    });
}

LogCapture::~LogCapture() { Log::RemoveSink(sinkId); }

std::vector<LogCapture::Line> LogCapture::Lines() const {
    std::lock_guard lock(mutex);
    return lines;
}

bool LogCapture::Contains(std::string_view text, LogLevel level) const {
    std::lock_guard lock(mutex);
    for (const Line& line : lines) {
        if (line.level >= level && line.message.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace ob::test
