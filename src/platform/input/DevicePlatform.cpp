#include "platform/input/DevicePlatform.h"

#include "platform/input/Input.h"

namespace ob {

namespace {
std::unique_ptr<DevicePlatform>& Installed() {
    static std::unique_ptr<DevicePlatform> platform = std::make_unique<DevicePlatform>();
    return platform;
}
} // namespace

std::vector<std::string> DevicePlatform::InputDeviceNames() {
    // SDL lists no keyboards or mice; a desktop has them, so they are named here.
    std::vector<std::string> names{"Keyboard", "Mouse"};
    for (std::string& pad : Input::GetJoystickNames()) {
        names.push_back(std::move(pad));
    }
    return names;
}

DevicePlatform& DevicePlatform::Current() { return *Installed(); }

void DevicePlatform::Install(std::unique_ptr<DevicePlatform> platform) {
    Installed() = platform != nullptr ? std::move(platform) : std::make_unique<DevicePlatform>();
}

} // namespace ob
