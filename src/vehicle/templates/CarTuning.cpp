#include "vehicle/templates/CarTuning.h"

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"
#include "vehicle/tuning/CarSettingsManager.h"
#include "vehicle/tuning/DataSettings.h"

#include <cmath>

namespace {

std::string CatalogueId(std::string_view templateName) {
    if (!ob::Resources::Exists(Tavik_DemoVehicles::ResourcePath)) {
        return {};
    }
    if (const std::shared_ptr<Tavik_DemoVehicles> catalogue = Tavik_DemoVehicles::Instance()) {
        for (const Tavik_DemoVehicles::Tavik_DemoVehicle& entry : catalogue->TavikDemoVehicles) {
            if (entry.carControllerPrefabPath == templateName) {
                return entry.individualId;
            }
        }
    }
    return {};
}

} // namespace

void CarTuning::Add(Tavik_CarControllerV3& car, std::string_view templateName) {
    auto* data = car.GetGameObject()->AddComponent<DataSettings>();
    data->carName = CatalogueId(templateName);
    if (data->carName.empty()) {
        ob::Log::Warning("CarTuning", "the car '{}' is not in the catalogue; its tuning is never stored", templateName);
    }
    data->defualtMotorForce = static_cast<int>(std::lround(car.maxEngineTorque));
    data->defualtMaxSpeed = static_cast<int>(std::lround(car.maxspeed));
    data->defualtBrakeForce = static_cast<int>(std::lround(car.brakeTorque));
    data->defualtFrontSuspension = CarSettingsManager::NeutralSuspension;
    data->defualtBackSuspension = CarSettingsManager::NeutralSuspension;
    // The gearbox lays its last gear out for the whole top speed.
    data->defualtMaxSpeedOnLastGear = static_cast<int>(car.maxspeed);
    // The automatic gearbox shifts at speeds laid out for the factory ratios: ratios scaled up by the
    // force would rev each gear out below its shift speed and hold the car in first gear.
    data->ChangeRatioGear = false;
    using W = Tavik_CarControllerV3::WheelType;
    data->Rear = car.wheelTypeChoise != W::FWD;
    data->Front = car.wheelTypeChoise != W::RWD;
}
