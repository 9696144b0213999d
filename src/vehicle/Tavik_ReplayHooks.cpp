#include "vehicle/Tavik_ReplayHooks.h"

std::function<void(Tavik_CarControllerV3&)>& Tavik_ReplayHooks::ForgetVehicle() {
    static std::function<void(Tavik_CarControllerV3&)> hook;
    return hook;
}

std::function<bool(const ob::GameObject&)>& Tavik_ReplayHooks::IsRetained() {
    static std::function<bool(const ob::GameObject&)> hook;
    return hook;
}

std::function<void(ob::GameObject&)>& Tavik_ReplayHooks::DestroyWhenReleased() {
    static std::function<void(ob::GameObject&)> hook;
    return hook;
}

std::function<void(ob::GameObject&)>& Tavik_ReplayHooks::CancelDeferredDestroy() {
    static std::function<void(ob::GameObject&)> hook;
    return hook;
}

bool Tavik_ReplayHooks::Retained(const ob::GameObject& object) { return IsRetained() && IsRetained()(object); }

bool Tavik_ReplayHooks::DeferDestroy(ob::GameObject& object) {
    if (!DestroyWhenReleased()) {
        return false;
    }
    DestroyWhenReleased()(object);
    return true;
}

void Tavik_ReplayHooks::CancelDeferred(ob::GameObject& object) {
    if (CancelDeferredDestroy()) {
        CancelDeferredDestroy()(object);
    }
}
