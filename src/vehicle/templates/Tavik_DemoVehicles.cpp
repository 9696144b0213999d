/*
 * Turns JSON text into one shared catalogue of cars and resolves each car's template on demand.
 * RegisterResource installs the loader, so it has to run before the first Instance call, which
 * triggers the load and keeps the result in a function-local static. The blocking and the awaited
 * template load both end in CacheTemplate, so an entry's cache is filled in one way only. A load
 * that yields nothing leaves its cache empty, and the next call asks again.
 */
#include "vehicle/templates/Tavik_DemoVehicles.h"

#include "platform/core/EmbeddedAssets.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "vehicle/JsonFieldReader.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <optional>

namespace {

using Json = nlohmann::json;
constexpr const char* LogCategory = "vehicle";
constexpr std::string_view DataFile = "vehicle/Tavik_DemoVehicles.json";

// Returned by reference so that Instance can fill the pointer and ResetInstance can empty it.
// Being local to the function, it is constructed on first use, whatever order other static objects
// start in.
std::shared_ptr<Tavik_DemoVehicles>& Cached() {
    static std::shared_ptr<Tavik_DemoVehicles> catalogue;
    return catalogue;
}

// Enumerations are written by name in the data file, so that reordering them cannot silently
// change what a stored file means.
constexpr JsonFieldReader::EnumName<Bovak_VehicleTypes::VehicleType> VehicleTypeNames[] = {
    {Bovak_VehicleTypes::VehicleType::Light, "Light"},
    {Bovak_VehicleTypes::VehicleType::Medium, "Medium"},
    {Bovak_VehicleTypes::VehicleType::Big, "Big"},
    {Bovak_VehicleTypes::VehicleType::Police, "Police"},
};
constexpr JsonFieldReader::EnumName<Tavik_DemoVehicles::TrafficCategory> CategoryNames[] = {
    {Tavik_DemoVehicles::TrafficCategory::Regular, "Regular"},
    {Tavik_DemoVehicles::TrafficCategory::Police, "Police"},
    {Tavik_DemoVehicles::TrafficCategory::Ambulance, "Ambulance"},
    {Tavik_DemoVehicles::TrafficCategory::Bus, "Bus"},
    {Tavik_DemoVehicles::TrafficCategory::Automatic, "Automatic"},
};

std::string WithoutClone(std::string_view name) {
    std::string result(name);
    constexpr std::string_view Clone = "(Clone)";
    // The search resumes where the marker was cut, not past it, so a second marker that slid into
    // that place is found too: "Paz32054(Clone)(Clone)" becomes "Paz32054".
    for (size_t at = result.find(Clone); at != std::string::npos; at = result.find(Clone, at)) {
        result.erase(at, Clone.size());
    }
    const char* space = " \t\n\r\f\v";
    const size_t first = result.find_first_not_of(space);
    // A blank name has to leave here, because substr throws when its start is npos.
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

// Drops only this cache's share; a caller still holding the pointer from Instance keeps its
// catalogue alive.
void Tavik_DemoVehicles::ResetInstance() { Cached().reset(); }

std::shared_ptr<Tavik_DemoVehicles> Tavik_DemoVehicles::FromJson(std::string_view text) {
    std::optional<Json> root = JsonFieldReader::Parse(text, LogCategory, "the vehicle catalogue");
    if (!root) {
        return nullptr;
    }
    const JsonFieldReader r(*root, LogCategory);
    const Json* list = root->is_object() ? r.Find("TavikDemoVehicles") : nullptr;
    if (list == nullptr || !list->is_array()) {
        ob::Log::Error(LogCategory, "the vehicle catalogue is not an object with the array 'TavikDemoVehicles'");
        return nullptr;
    }
    auto catalogue = std::make_shared<Tavik_DemoVehicles>();
    // Cars are named by their ids, not their positions, so an entry that is not an object is left out.
    for (const JsonFieldReader& entry : r.Objects("TavikDemoVehicles")) {
        // The entry is created with its defaults before any field is read. The reference holds
        // only until the next emplace_back, which may move the whole vector.
        Tavik_DemoVehicle& car = catalogue->TavikDemoVehicles.emplace_back();
        entry.String("carControllerPrefabPath", car.carControllerPrefabPath);
        entry.String("individualId", car.individualId);
        entry.Bool("NeedAd", car.NeedAd);
        entry.String("individualIdSpawned", car.individualIdSpawned);
        entry.Float("yOffsetSpawned", car.yOffsetSpawned);
        entry.Enum("vehicleType", car.vehicleType, VehicleTypeNames);
        entry.Enum("trafficCategory", car.trafficCategory, CategoryNames);
        entry.Bool("changeColor", car.changeColor);
        entry.Int("chance", car.chance);
        entry.String("displayNameRu", car.displayNameRu);
        entry.String("displayNameEn", car.displayNameEn);
        // With an empty individualId and the path "Paz32054", both missing names become
        // "Paz32054".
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

// A null prefab, or one whose root carries no Tavik_CarControllerV3, changes nothing, so neither
// half of the cache is ever set alone.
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

// The callback is taken by value, so the coroutine frame owns it across the wait; a reference
// could dangle by then.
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
    // With a cached template or an empty path nothing is awaited and control comes straight here.
    if (callback) {
        callback(carControllerInstance.Get());
    }
}

bool Tavik_DemoVehicles::Tavik_DemoVehicle::MatchesVehicle(ob::Ref<Tavik_CarControllerV3> car) const {
    if (!car) {
        return false;
    }
    // The comparison is exact: "Paz32054(Clone)" matches the path "Paz32054", while "Paz32054 (1)"
    // does not.
    return WithoutClone(car->GetGameObject()->GetName()) == carControllerPrefabPath;
}

Tavik_DemoVehicles::TrafficCategory Tavik_DemoVehicles::Tavik_DemoVehicle::GetTrafficCategory() const {
    // A category written in the data wins over everything below, so a car of type Police marked
    // Regular stays Regular.
    if (trafficCategory != TrafficCategory::Automatic) {
        return trafficCategory;
    }
    // Tested before the paths, so a car of type Police is Police whatever its template.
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
