#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ob {
class Engine;
}

namespace ob::app {

// What a scripted scenario gets: the running engine and the run's stop options.
struct ScenarioContext {
    Engine& engine;
    std::optional<uint64_t> frames;
    std::optional<double> seconds;
    // The `record` scenario's options (--record-seconds, --record-memory-mb).
    std::optional<double> recordSeconds;
    std::optional<int32_t> recordMemoryMB;
};

// A scenario drives the engine with a manual clock and returns its results; it throws
// std::runtime_error with a clear message when it cannot run to its end.
using Scenario = std::function<nlohmann::json(ScenarioContext&)>;

namespace Scenarios {
void Register(std::string name, Scenario scenario);
const Scenario* Find(std::string_view name);
std::vector<std::string> Names();
// The scenarios every build has.
void RegisterBuiltIn();
} // namespace Scenarios

} // namespace ob::app
