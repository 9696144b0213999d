/*
 * Keeps the connected calls in one function-local static, built on first use; Connect and Reset
 * replace it whole.
 */
#include "core/PhysicsBridge.h"

namespace {
PhysicsBridge& Connected() {
    static PhysicsBridge bridge;
    return bridge;
}
} // namespace

const PhysicsBridge& PhysicsBridge::Current() { return Connected(); }

void PhysicsBridge::Connect(PhysicsBridge bridge) { Connected() = std::move(bridge); }

void PhysicsBridge::Reset() { Connected() = PhysicsBridge{}; }
