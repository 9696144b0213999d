#pragma once

#include "support/TempDir.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace ob::test {

// What a run of the game binary left behind.
struct RunResult {
    int exitCode;    // -1 when it did not exit by itself or could not be started
    std::string out; // its standard output (and standard error when folded in)
};

// Runs the game binary with `arguments` (shell-quoted by the caller); `errorRedirect` is the shell
// redirection of its standard error: folded into the output by default, or "2>/dev/null" to drop it.
inline RunResult RunGame(const std::string& arguments, const std::string& errorRedirect = "2>&1") {
    const std::string command = std::string("'") + OBLIMAR_BINARY + "' " + arguments + " " + errorRedirect;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {-1, "popen failed"};
    }
    std::string out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        out.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Runs one of the game's scenarios headless with its data and cache folders ("d" and "c") in `dir`,
// standard error dropped, `extra` arguments after them.
inline RunResult RunScenario(const std::string& name, const TempDir& dir, const std::string& extra = {}) {
    return RunGame("--headless --scenario " + name + " --data-dir '" + (dir / "d").string() + "' --cache-dir '" +
                       (dir / "c").string() + "'" + extra,
                   "2>/dev/null");
}

// The last non-empty line of `text` without its line break; empty when there is none.
inline std::string LastLine(const std::string& text) {
    const size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) {
        return "";
    }
    const size_t begin = text.rfind('\n', end);
    const size_t start = begin == std::string::npos ? 0 : begin + 1;
    return text.substr(start, end - start + 1);
}

// A scenario's results: the JSON object it prints as its last line.
inline nlohmann::json ScenarioResult(const std::string& out) { return nlohmann::json::parse(LastLine(out)); }

} // namespace ob::test
