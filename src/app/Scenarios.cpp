/*
 * Keeps scenarios by name so that a run can pick one with a string. Register fills the shared
 * table, Find and Names read it, and RegisterBuiltIn must run before the built-in names can be
 * found. Nothing here locks the table.
 */
#include "app/Scenarios.h"

#include "app/AccelerateScenario.h"
#include "app/BootScenario.h"
#include "app/CrashScenario.h"
#include "app/DownloadScenario.h"
#include "app/DriveScenario.h"
#include "app/EquipmentScenario.h"
#include "app/IngameMenuScenario.h"
#include "app/InstallScenario.h"
#include "app/OccupantsScenario.h"
#include "app/PartsScenario.h"
#include "app/RecordScenario.h"
#include "app/ReplayScenario.h"
#include "app/SkidScenario.h"
#include "platform/core/Engine.h"
#include "platform/core/Time.h"

#include <map>

namespace ob::app::Scenarios {
namespace {
// Being local to the function, the map is built on first use, so callers do not depend on the
// order of static initialisation. The transparent comparison lets Find search with a string_view
// without building a string.
std::map<std::string, Scenario, std::less<>>& Table() {
    static std::map<std::string, Scenario, std::less<>> table;
    return table;
}
} // namespace

// A name registered twice keeps the later scenario.
void Register(std::string name, Scenario scenario) { Table()[std::move(name)] = std::move(scenario); }

// The pointer stays valid while other names are added, since map nodes do not move.
const Scenario* Find(std::string_view name) {
    auto found = Table().find(name);
    return found != Table().end() ? &found->second : nullptr;
}

std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& [name, scenario] : Table()) {
        names.push_back(name);
    }
    return names;
}

void RegisterBuiltIn() {
    RegisterBootScenario();
    RegisterAccelerateScenario();
    RegisterCrashScenario();
    RegisterDriveScenario();
    RegisterPartsScenario();
    RegisterOccupantsScenario();
    RegisterEquipmentScenario();
    RegisterRecordScenario();
    RegisterReplayScenario();
    RegisterSkidScenario();
    RegisterIngameMenuScenario();
    RegisterDownloadScenario();
    RegisterInstallScenario();
    // The empty frame loop at 60 frames a second: the check that the engine starts, steps and stops.
    Register("idle", [](ScenarioContext& context) {
        // A frame count wins over seconds, which round to the nearest frame: 0.99 s becomes 59.9
        // and is cut to 59. With neither, 60 frames run.
        uint64_t frames = context.frames.value_or(context.seconds ? static_cast<uint64_t>(*context.seconds * 60.0 + 0.5)
                                                                  : uint64_t{60});
        for (uint64_t i = 0; i < frames; ++i) {
            context.engine.Tick(1.0 / 60.0);
        }
        // The counts come from the engine's clock and not from the loop, so they show what was
        // really stepped.
        return nlohmann::json{{"scenario", "idle"},
                              {"frames", Time::FrameCount()},
                              {"fixedSteps", Time::FixedStepCount()},
                              {"gameSeconds", Time::GameTimeAsDouble()}};
    });
}

} // namespace ob::app::Scenarios
