#pragma once

#include <functional>

class Tavik_CarControllerV3;

// The replay layer sits above the cars, so it installs its hooks here (replay playback does, when
// it registers its components).
struct Tavik_ReplayHooks {
    // A destroyed car leaves every live recording (Tavik_ReplayData::ForgetVehicle). The car calls
    // it from OnDestroy while its scene is loaded; nothing happens while none is installed.
    static std::function<void(Tavik_CarControllerV3&)>& ForgetVehicle();
};
