/*
 * Puts the paint components into the component registry by name and exposes the window colour as a
 * field. A name already registered is skipped, so the first registration stays as it was.
 */
#include "painting/PaintingSetup.h"

#include "painting/ColorData.h"
#include "painting/WheelColorData.h"
#include "painting/WindowsColorData.h"
#include "platform/core/ComponentRegistry.h"

namespace {
template <typename T> ob::ComponentRegistry::TypeInfo* RegisterOnce(const char* name) {
    if (ob::ComponentRegistry::Find(name) != nullptr) {
        return nullptr;
    }
    return &ob::ComponentRegistry::Register<T>(name);
}
} // namespace

void RegisterPaintingComponents() {
    RegisterOnce<ColorData>("ColorData");
    // Null on a repeated call, so the field is added once.
    if (ob::ComponentRegistry::TypeInfo* windows = RegisterOnce<WindowsColorData>("WindowsColorData")) {
        windows->Field("windowColor", &WindowsColorData::windowColor);
    }
    RegisterOnce<WheelColorData>("WheelColorData");
}
