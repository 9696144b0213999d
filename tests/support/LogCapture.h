#pragma once

#include "platform/core/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace ob::test {

// Collects every log line written while it lives.
class LogCapture {
public:
    struct Line {
        LogLevel level;
        std::string category;
        std::string message;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> Lines() const;
    // True when some line at or above `level` contains `text`.
    bool Contains(std::string_view text, LogLevel level = LogLevel::Debug) const;

private:
    int sinkId = 0;
    mutable std::mutex mutex;
    std::vector<Line> lines;
};

} // namespace ob::test
