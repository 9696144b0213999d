#include "vehicle/templates/Tavik_DemoVehicles.h"

#include "platform/core/EmbeddedAssets.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace {

using Json = nlohmann::json;
constexpr const char* LogCategory = "vehicle";
constexpr std::string_view DataFile = "vehicle/Tavik_DemoVehicles.json";

std::shared_ptr<Tavik_DemoVehicles>& Cached() {
    static std::shared_ptr<Tavik_DemoVehicles> catalogue;
    return catalogue;
}

// Enumerations are written by name in the data file, so that reordering them cannot silently
// change what a stored file means.
std::optional<Bovak_VehicleTypes::VehicleType> VehicleTypeByName(std::string_view name) {
    using T = Bovak_VehicleTypes::VehicleType;
    if (name == "Light")
        return T::Light;
    if (name == "Medium")
        return T::Medium;
    if (name == "Big")
        return T::Big;
    if (name == "Police")
        return T::Police;
    return std::nullopt;
}

std::optional<Tavik_DemoVehicles::TrafficCategory> CategoryByName(std::string_view name) {
    using C = Tavik_DemoVehicles::TrafficCategory;
    if (name == "Regular")
        return C::Regular;
    if (name == "Police")
        return C::Police;
    if (name == "Ambulance")
        return C::Ambulance;
    if (name == "Bus")
        return C::Bus;
    if (name == "Automatic")
        return C::Automatic;
    return std::nullopt;
}

template <typename T> void ReadField(const Json& entry, size_t index, const char* name, T& field) {
    auto found = entry.find(name);
    if (found == entry.end()) {
        return;
    }
    try {
        field = found->get<T>();
    } catch (const Json::exception&) {
        ob::Log::Error(LogCategory, "catalogue entry {}: field '{}' has the wrong type; the default is kept", index,
                       name);
    }
}

template <typename E, typename Lookup>
void ReadEnum(const Json& entry, size_t index, const char* name, E& field, Lookup lookup) {
    auto found = entry.find(name);
    if (found == entry.end()) {
        return;
    }
    std::optional<E> value = found->is_string() ? lookup(found->template get<std::string>()) : std::nullopt;
    if (!value) {
        ob::Log::Error(LogCategory, "catalogue entry {}: field '{}' names no known value; the default is kept", index,
                       name);
        return;
    }
    field = *value;
}

std::string WithoutClone(std::string_view name) {
    std::string result(name);
    constexpr std::string_view Clone = "(Clone)";
    for (size_t at = result.find(Clone); at != std::string::npos; at = result.find(Clone, at)) {
        result.erase(at, Clone.size());
    }
    const char* space = " \t\n\r\f\v";
    const size_t first = result.find_first_not_of(space);
    if (first == std::string::npos) {
        return {};
    }
    return result.substr(first, result.find_last_not_of(space) - first + 1);
}

} // namespace

std::shared_ptr<Tavik_DemoVehicles> Tavik_DemoVehicles::Instance() {
    if (!Cached()) {
        Cached() = ob::Resources::Load<Tavik_DemoVehicles>(ResourcePath);
    }
    return Cached();
}

void Tavik_DemoVehicles::ResetInstance() { Cached().reset(); }

std::shared_ptr<Tavik_DemoVehicles> Tavik_DemoVehicles::FromJson(std::string_view text) {
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::parse_error& e) {
        ob::Log::Error(LogCategory, "the vehicle catalogue is not valid JSON ({})", e.what());
        return nullptr;
    }
    auto list = root.is_object() ? root.find("TavikDemoVehicles") : root.end();
    if (!root.is_object() || list == root.end() || !list->is_array()) {
        ob::Log::Error(LogCategory, "the vehicle catalogue is not an object with the array 'TavikDemoVehicles'");
        return nullptr;
    }
    auto catalogue = std::make_shared<Tavik_DemoVehicles>();
    for (size_t i = 0; i < list->size(); ++i) {
        const Json& entry = (*list)[i];
        if (!entry.is_object()) {
            ob::Log::Error(LogCategory, "catalogue entry {} is not an object; it is skipped", i);
            continue;
        }
        Tavik_DemoVehicle& car = catalogue->TavikDemoVehicles.emplace_back();
        ReadField(entry, i, "carControllerPrefabPath", car.carControllerPrefabPath);
        ReadField(entry, i, "individualId", car.individualId);
        ReadField(entry, i, "NeedAd", car.NeedAd);
        ReadField(entry, i, "individualIdSpawned", car.individualIdSpawned);
        ReadField(entry, i, "yOffsetSpawned", car.yOffsetSpawned);
        ReadEnum(entry, i, "vehicleType", car.vehicleType, VehicleTypeByName);
        ReadEnum(entry, i, "trafficCategory", car.trafficCategory, CategoryByName);
        ReadField(entry, i, "changeColor", car.changeColor);
        ReadField(entry, i, "chance", car.chance);
        ReadField(entry, i, "displayNameRu", car.displayNameRu);
        ReadField(entry, i, "displayNameEn", car.displayNameEn);
        const std::string& id = car.individualId.empty() ? car.carControllerPrefabPath : car.individualId;
        for (std::string* name : {&car.displayNameRu, &car.displayNameEn}) {
            if (name->empty()) {
                *name = id;
            }
        }
    }
    return catalogue;
}

void Tavik_DemoVehicles::RegisterResource() {
    ob::Resources::Register<Tavik_DemoVehicles>(std::string(ResourcePath), []() -> std::shared_ptr<Tavik_DemoVehicles> {
        std::optional<std::string_view> text = ob::EmbeddedAssets::Find(DataFile);
        if (!text) {
            ob::Log::Error(LogCategory, "the vehicle catalogue data file '{}' is missing", DataFile);
            return nullptr;
        }
        return FromJson(*text);
    });
}

void Tavik_DemoVehicles::Tavik_DemoVehicle::CacheTemplate(std::shared_ptr<ob::Prefab> prefab) {
    Tavik_CarControllerV3* car = prefab != nullptr ? prefab->Root()->GetComponent<Tavik_CarControllerV3>() : nullptr;
    if (car == nullptr) {
        return;
    }
    loadedTemplate = std::move(prefab);
    carControllerInstance = car;
}

Tavik_CarControllerV3* Tavik_DemoVehicles::Tavik_DemoVehicle::GetCarController() {
    if (!carControllerInstance && !carControllerPrefabPath.empty()) {
        CacheTemplate(ob::Resources::Load<ob::Prefab>(std::string(TemplateFolder) + carControllerPrefabPath));
    }
    return carControllerInstance.Get();
}

ob::Routine
Tavik_DemoVehicles::Tavik_DemoVehicle::LoadCarControllerAsync(std::function<void(Tavik_CarControllerV3*)> callback) {
    if (!carControllerInstance && !carControllerPrefabPath.empty()) {
        std::shared_ptr<ob::ResourceRequest> request =
            ob::Resources::LoadAsync<ob::Prefab>(std::string(TemplateFolder) + carControllerPrefabPath);
        co_await request;
        // Another load may have filled the cache while this one waited.
        if (!carControllerInstance) {
            CacheTemplate(request->Get<ob::Prefab>());
        }
    }
    if (callback) {
        callback(carControllerInstance.Get());
    }
}

bool Tavik_DemoVehicles::Tavik_DemoVehicle::MatchesVehicle(ob::Ref<Tavik_CarControllerV3> car) const {
    if (!car) {
        return false;
    }
    return WithoutClone(car->GetGameObject()->GetName()) == carControllerPrefabPath;
}

Tavik_DemoVehicles::TrafficCategory Tavik_DemoVehicles::Tavik_DemoVehicle::GetTrafficCategory() const {
    if (trafficCategory != TrafficCategory::Automatic) {
        return trafficCategory;
    }
    if (vehicleType == Bovak_VehicleTypes::VehicleType::Police) {
        return TrafficCategory::Police;
    }
    if (carControllerPrefabPath == "Uaz3962Ambulance") {
        return TrafficCategory::Ambulance;
    }
    if (carControllerPrefabPath == "Paz32054") {
        return TrafficCategory::Bus;
    }
    return TrafficCategory::Regular;
}
