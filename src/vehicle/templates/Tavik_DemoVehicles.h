#pragma once

#include "platform/core/Object.h"
#include "platform/core/Routine.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ob {
class Prefab;
class ResourceRequest;
} // namespace ob

class Tavik_CarControllerV3;

// The traffic classes of the catalogue's cars.
struct Bovak_VehicleTypes {
    enum class VehicleType { Light = 0, Medium = 1, Big = 2, Police = 3 };
};

// The catalogue of every car the game offers, in catalogue order: the in-game menu's car list, the
// restart snapshot, the object spawner, the traffic spawner and the advert unlocks name cars by the
// ids of its entries and take their templates from it. The first entry is the fallback car.
class Tavik_DemoVehicles {
public:
    enum class TrafficCategory { Regular = 0, Police = 1, Ambulance = 2, Bus = 3, Automatic = 4 };

    // One car of the catalogue.
    struct Tavik_DemoVehicle {
        // Template name under "Tavik Assets/MainCars/"; also the car's identity for MatchesVehicle.
        std::string carControllerPrefabPath;
        // The loaded template's car, cached by the first load.
        ob::Ref<Tavik_CarControllerV3> carControllerInstance;
        // The car's id; its unlock key is the id followed by "Unlock".
        std::string individualId;
        // Locked until a rewarded advert sets the stored int under the unlock key.
        bool NeedAd = false;
        // The id the free camera's object spawner lists the car by.
        std::string individualIdSpawned;
        // Metres added to the object spawner's spawn height.
        float yOffsetSpawned = 1.1f;
        Bovak_VehicleTypes::VehicleType vehicleType = Bovak_VehicleTypes::VehicleType::Light;
        TrafficCategory trafficCategory = TrafficCategory::Automatic;
        // A traffic copy of this car is given random paint.
        bool changeColor = false;
        // Traffic selection weight; 0 or less keeps the car out of traffic.
        int chance = 100;
        // The names the player chooses the car by; the data file may leave them out, and then the
        // car goes by its id.
        std::string displayNameRu;
        std::string displayNameEn;

        // The template's car, loaded synchronously on first use; null for an empty path or a
        // missing template (a failed load is tried again on the next call).
        Tavik_CarControllerV3* GetCarController();
        // Routine: loads the template over later frames when it is not cached yet, then calls
        // `callback` (which may be empty) with the cached car, null on failure. The entry must
        // outlive the routine (catalogue entries live for the whole process).
        ob::Routine LoadCarControllerAsync(std::function<void(Tavik_CarControllerV3*)> callback);
        // Whether the car's object name, every "(Clone)" removed and trimmed of white space, is
        // exactly the template path; false for a car that is gone.
        bool MatchesVehicle(ob::Ref<Tavik_CarControllerV3> car) const;
        // The category, Automatic resolved: Police for police cars, Ambulance for
        // "Uaz3962Ambulance", Bus for "Paz32054", else Regular.
        TrafficCategory GetTrafficCategory() const;

    private:
        // Keeps the template alive for as long as the cached car refers into it.
        std::shared_ptr<ob::Prefab> loadedTemplate;
        void CacheTemplate(std::shared_ptr<ob::Prefab> prefab);
    };

    static constexpr std::string_view ResourcePath = "Tavik Assets/Vechiles";
    static constexpr std::string_view TemplateFolder = "Tavik Assets/MainCars/";

    // The catalogue, loaded from resources on first use and kept; null when nothing of this type is
    // registered at ResourcePath (every caller needs it, so the game registers it at start-up).
    static std::shared_ptr<Tavik_DemoVehicles> Instance();
    // Forgets the cached catalogue (start-up and tests).
    static void ResetInstance();
    // A catalogue from its data file's text. A text that is not a JSON object gives null; an entry
    // or field of the wrong shape is logged and skipped (the field keeps its default). A missing or
    // empty display name is the entry's id (the template path when the id is empty too).
    static std::shared_ptr<Tavik_DemoVehicles> FromJson(std::string_view text);
    // Registers the catalogue at ResourcePath, read from the built-in data file
    // "vehicle/Tavik_DemoVehicles.json".
    static void RegisterResource();

    std::vector<Tavik_DemoVehicle> TavikDemoVehicles;
};
