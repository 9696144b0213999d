#pragma once

#include "mapkit/MapShapes.h"
#include "platform/core/Math.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ob::mapkit {

// A generated texture: `pattern` "checker" (cells of the two colours), "stripes" (bands along V),
// "noise" (seeded speckle of the first colour towards the second) or "solid".
struct TextureDesc {
    std::string name;
    std::string pattern = "solid";
    int size = 64;     // pixels a side, 1 to 1024
    int cells = 8;     // checker cells or stripes across the texture
    uint32_t seed = 1; // noise
    Color colors[2] = {Color::White(), Color::Black()};
};

struct MaterialDesc {
    std::string name;
    Color color = Color::White();
    std::string texture; // a TextureDesc name, or empty
    float metallic = 0.0f;
    float smoothness = 0.2f;
};

// "box" and "mesh" colliders are solid unless `trigger`; "convex" is a convex mesh collider.
enum class ColliderKind : uint8_t { None, Box, Mesh, Convex };

struct ShapeEntry {
    ShapeDesc shape;
    std::string material;
    ColliderKind collider = ColliderKind::Box;
    bool trigger = false;
    // False: a collider alone (an invisible trigger volume), no mesh drawn and none in the preview.
    bool render = true;
};

struct ComponentDesc {
    std::string type;
    // Copied into the scene, with "@name" strings turned into that object's id and
    // "@name/Type" into the id of that object's component of that type.
    nlohmann::json fields = nlohmann::json::object();
};

struct ObjectDesc {
    std::string name;
    std::string parent; // an object name, or empty for a root
    std::string tag = "Untagged";
    int layer = 0;
    bool active = true;
    Vector3 position{0.0f};
    Vector3 rotationDegrees{0.0f}; // Euler angles, as Quat::Euler takes them
    Vector3 scale{1.0f};
    std::optional<ShapeEntry> shape;
    std::vector<ComponentDesc> components;
};

// A map description: what mapkit builds a map from.
struct MapDescription {
    // The version object's own keys (names, texts, flags, versions), copied into "entry.json".
    nlohmann::json catalogue = nlohmann::json::object();
    std::string id;                             // catalogue "IndividualId"
    bool protect = false;                       // catalogue "UseProtect"
    std::string scenePath;                      // the first scene path of the Scene document; its stem names the scene
    Color background{0.25f, 0.45f, 0.2f, 1.0f}; // the preview's ground
    std::vector<TextureDesc> textures;
    std::vector<MaterialDesc> materials;
    std::vector<ObjectDesc> objects;
};

// Reads a description; false with `error` naming the bad field. Names (objects, materials,
// textures) must be unique within their kind and parents must exist.
bool ParseDescription(const nlohmann::json& json, MapDescription& out, std::string& error);

// Map ids are folder names and stored-setting stems: letters, digits, "_" and "-", 1 to 64 of them.
bool IsMapkitId(std::string_view id);

} // namespace ob::mapkit
