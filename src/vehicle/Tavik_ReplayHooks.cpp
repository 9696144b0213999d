#include "vehicle/Tavik_ReplayHooks.h"

std::function<void(Tavik_CarControllerV3&)>& Tavik_ReplayHooks::ForgetVehicle() {
    static std::function<void(Tavik_CarControllerV3&)> hook;
    return hook;
}
