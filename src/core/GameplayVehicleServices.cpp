#include "core/GameplayVehicleServices.h"

#include "platform/audio/AudioMixer.h"
#include "platform/input/Input.h"

namespace {

// A build (or a test) without the vehicle package: nothing to switch, the engine's keyboard answer.
class NoVehicleServices final : public GameplayVehicleServices {
public:
    void SetMobileController(TouchControl) override {}
    void SetController(ControllerType) override {}
    bool IsKeyboardConnected() override { return ob::Input::IsKeyboardConnected(); }
    void ResetControls() override {}
    void LockMouse(bool) override {}
    ob::Signal<>* VehicleChanged() override { return nullptr; }
    std::shared_ptr<ob::AudioMixer> VehicleMixer() override { return nullptr; }
    std::vector<std::pair<std::string, std::string>> CatalogueCarNames() override { return {}; }
    // Without the vehicle package there is no stored behaviour choice to read again.
    void MenuStarted() override {}
};

std::unique_ptr<GameplayVehicleServices>& InstalledServices() {
    static std::unique_ptr<GameplayVehicleServices> services;
    return services;
}

} // namespace

GameplayVehicleServices& GameplayVehicleServices::Installed() {
    static NoVehicleServices none;
    std::unique_ptr<GameplayVehicleServices>& services = InstalledServices();
    return services ? *services : none;
}

void GameplayVehicleServices::Install(std::unique_ptr<GameplayVehicleServices> services) {
    InstalledServices() = std::move(services);
}
