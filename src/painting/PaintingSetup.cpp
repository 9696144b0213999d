#include "painting/PaintingSetup.h"

#include "painting/ColorData.h"
#include "painting/WheelColorData.h"
#include "painting/WindowsColorData.h"
#include "platform/core/ComponentRegistry.h"

namespace {
template <typename T> void RegisterOnce(const char* name) {
    if (ob::ComponentRegistry::Find(name) == nullptr) {
        ob::ComponentRegistry::Register<T>(name);
    }
}
} // namespace

void RegisterPaintingComponents() {
    RegisterOnce<ColorData>("ColorData");
    RegisterOnce<WindowsColorData>("WindowsColorData");
    RegisterOnce<WheelColorData>("WheelColorData");
}
