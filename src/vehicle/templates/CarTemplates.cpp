#include "vehicle/templates/CarTemplates.h"

#include "platform/core/EmbeddedAssets.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "vehicle/JsonFieldReader.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/camera/Tavik_Camera.h"
#include "vehicle/rotal/RotalCollider.h"
#include "vehicle/templates/CarMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace {

constexpr std::string_view LogCategory = "CarTemplates";
using Json = nlohmann::json;
constexpr float Infinity = std::numeric_limits<float>::infinity();
// The body collider's vertex budget: its convex hull is cooked again after every dent, inside the
// physics step that applies the damage.
constexpr int BodyColliderVertices = 400;

using Reader = JsonFieldReader;

// The data files' field readers with the default in the call, for values read once.
float FloatOr(const Reader& r, const char* name, float fallback) {
    r.Float(name, fallback);
    return fallback;
}
ob::Vector2 Vector2Or(const Reader& r, const char* name, ob::Vector2 fallback) {
    r.Vector2(name, fallback);
    return fallback;
}
ob::Vector3 Vector3Or(const Reader& r, const char* name, ob::Vector3 fallback = ob::Vector3(0.0f)) {
    r.Vector3(name, fallback);
    return fallback;
}
std::string StringOr(const Reader& r, const char* name, std::string fallback) {
    r.String(name, fallback);
    return fallback;
}
bool BoolOr(const Reader& r, const char* name, bool fallback) {
    r.Bool(name, fallback);
    return fallback;
}
std::vector<ob::Vector2> Profile(const Reader& r, const char* name) {
    std::vector<ob::Vector2> points;
    r.Points(name, points);
    return points;
}

ob::Vector2 HeightRange(const std::vector<ob::Vector2>& points) {
    ob::Vector2 range(Infinity, -Infinity);
    for (const ob::Vector2& p : points) {
        range = {std::min(range.x, p.y), std::max(range.y, p.y)};
    }
    return range;
}

// A box as a prism: its side profile is the rectangle of its z and y extents.
CarMesh::Prism BoxPrism(const ob::Vector3& centre, const ob::Vector3& size) {
    const ob::Vector3 h = size * 0.5f;
    CarMesh::Prism prism;
    prism.profile = {{centre.z - h.z, centre.y - h.y},
                     {centre.z + h.z, centre.y - h.y},
                     {centre.z + h.z, centre.y + h.y},
                     {centre.z - h.z, centre.y + h.y}};
    prism.halfWidth = h.x;
    prism.centreX = centre.x;
    return prism;
}

const char* SideName(float side) { return side < 0.0f ? "Left" : "Right"; }

// Materials of a car, by the names the data file's "colors" use.
class Palette {
public:
    explicit Palette(const Reader& colors) {
        auto color = [&](const char* key, ob::Color fallback) {
            colors.Color(key, fallback);
            return fallback;
        };
        const ob::Color paint = color("paint", {0.62f, 0.08f, 0.07f, 1.0f});
        Add("paint", paint, 0.45f, 0.75f);
        Add("livery", color("livery", paint), 0.3f, 0.7f);
        Add("trim", color("trim", {0.1f, 0.1f, 0.11f, 1.0f}), 0.0f, 0.3f);
        Add("headlight", color("headlight", {0.95f, 0.95f, 0.88f, 1.0f}), 0.2f, 0.95f);
        Add("taillight", color("taillight", {0.75f, 0.04f, 0.04f, 1.0f}), 0.2f, 0.9f);
        Add("indicator", color("indicator", {1.0f, 0.55f, 0.05f, 1.0f}), 0.2f, 0.9f);
        Add("lightRed", color("lightRed", {0.9f, 0.05f, 0.05f, 1.0f}), 0.1f, 0.9f);
        Add("lightBlue", color("lightBlue", {0.1f, 0.25f, 0.95f, 1.0f}), 0.1f, 0.9f);
        Add("tyre", color("tyre", {0.06f, 0.06f, 0.07f, 1.0f}), 0.0f, 0.15f);
        Add("rim", color("rim", {0.62f, 0.63f, 0.65f, 1.0f}), 0.8f, 0.6f);
        auto glass = std::make_shared<ob::Material>("Standard");
        glass->name = "glass";
        glass->SetColor("_Color", color("glass", {0.12f, 0.16f, 0.2f, 0.55f}));
        glass->SetFloat("_Metallic", 0.1f);
        glass->SetFloat("_Glossiness", 0.95f);
        glass->EnableKeyword("_ALPHABLEND_ON");
        materials["glass"] = glass;
    }

    // Unknown names get the body paint.
    std::shared_ptr<ob::Material> Get(const std::string& name) const {
        auto found = materials.find(name);
        return found != materials.end() ? found->second : materials.at("paint");
    }

private:
    void Add(const char* name, const ob::Color& color, float metallic, float smoothness) {
        auto material = std::make_shared<ob::Material>("Standard");
        material->name = name;
        material->SetColor("_Color", color);
        material->SetFloat("_Metallic", metallic);
        material->SetFloat("_Glossiness", smoothness);
        materials[name] = material;
    }
    std::map<std::string, std::shared_ptr<ob::Material>> materials;
};

// One object of the generated body: a part mesh with its materials (one per submesh).
struct PartDef {
    std::string name;
    std::string parent; // empty: the car's root
    std::vector<std::string> materials;
};

struct Door {
    float side = -1.0f;
    ob::Vector2 z{0.0f}, y{0.0f};
    int part = -1, window = -1;
};

// How the body's faces are shared out between the shell and its parts.
class BodyLayout {
public:
    BodyLayout(const Reader& body, const Reader& parts) {
        lower.profile = Profile(body, "lowerProfile");
        lower.halfWidth = FloatOr(body, "width", 1.8f) * 0.5f;
        cabin.profile = Profile(body, "cabinProfile");
        cabin.halfWidth = FloatOr(body, "cabinWidth", 1.5f) * 0.5f;
        cabinHeights = HeightRange(cabin.profile);
        cabinSpan = CarMesh::ProfileSpan(cabin.profile, cabinHeights.x);
        const ob::Vector2 lowerHeights = HeightRange(lower.profile);
        // Height bands, [bottom, top] each.
        parts.Points("livery", livery);
        const std::string bumperMaterial = StringOr(parts, "bumperMaterial", "paint");

        body_ = Add("Body", "", {"paint", "livery"});
        const Reader bumpers = parts.Object("bumpers");
        bumperTop = FloatOr(bumpers, "top", lowerHeights.x + 0.3f);
        bumperFrontZ = FloatOr(bumpers, "front", Infinity);
        bumperRearZ = FloatOr(bumpers, "rear", -Infinity);
        bumperFront = Add("BumperFront", "", {bumperMaterial, "livery"});
        bumperRear = Add("BumperRear", "", {bumperMaterial, "livery"});
        const float sill = FloatOr(parts, "sill", lowerHeights.x + 0.08f);
        const float belt = FloatOr(parts, "belt", lowerHeights.y);
        for (const Reader& d : parts.Objects("doors")) {
            Door door;
            const std::string name = StringOr(d, "name", "Door");
            door.side = StringOr(d, "side", "left") == "left" ? -1.0f : 1.0f;
            door.z = Vector2Or(d, "z", {0.0f, 0.0f});
            door.y = Vector2Or(d, "y", {sill, belt});
            door.part = Add(name, "", {"paint", "livery"});
            if (BoolOr(d, "window", true)) {
                // "DoorFrontLeft" carries "WindowFrontLeft".
                const std::string window = "Window" + (name.rfind("Door", 0) == 0 ? name.substr(4) : name);
                door.window = Add(window, name, {"glass"});
            }
            doors.push_back(door);
        }
        hoodZ = FloatOr(parts, "hood", Infinity);
        // Cars without a bonnet on top (the bus, the van) open their engine bay from the front face.
        hoodFace = BoolOr(parts, "hoodFace", false);
        if (hoodZ < Infinity || hoodFace) {
            hood = Add("Hood", "", {"paint", "livery"});
        }
        const Reader rear = parts.Object("rear");
        rearKind = StringOr(rear, "kind", "none");
        rearZ = FloatOr(rear, "z", -Infinity);
        rearBottom = FloatOr(rear, "bottom", Infinity);
        // A cabin reaching the car's tail puts its rear glass in the tailgate or the rear doors.
        const bool glassInRear = cabinSpan.x <= rearZ + 0.05f;
        if (rearKind == "trunk") {
            rearParts[0] = rearParts[1] = Add("Trunk", "", {"paint", "livery"});
        } else if (rearKind == "tailgate") {
            rearParts[0] = rearParts[1] = Add("Tailgate", "", {"paint", "livery"});
            if (glassInRear) {
                rearWindows[0] = rearWindows[1] = Add("RearWindow", "Tailgate", {"glass"});
            }
        } else if (rearKind == "doors") {
            rearParts[0] = Add("RearDoorLeft", "", {"paint", "livery"});
            rearParts[1] = Add("RearDoorRight", "", {"paint", "livery"});
            if (glassInRear) {
                rearWindows[0] = Add("RearWindowLeft", "RearDoorLeft", {"glass"});
                rearWindows[1] = Add("RearWindowRight", "RearDoorRight", {"glass"});
            }
        }
        if (rearWindows[0] < 0) {
            rearWindows[0] = rearWindows[1] = Add("RearWindow", "", {"glass"});
        }
        windscreen = Add("Windscreen", "", {"glass"});
        sideWindows[0] = Add("SideWindowLeft", "", {"glass"});
        sideWindows[1] = Add("SideWindowRight", "", {"glass"});
        parts.Int("pillarEvery", pillarEvery);
        for (const Door& door : doors) {
            for (float edge : {door.z.x, door.z.y}) {
                if (edge > cabinSpan.x + 0.1f && edge < cabinSpan.y - 0.1f) {
                    pillars.push_back(edge);
                }
            }
        }
    }

    // Adds a part (or finds it by name) and returns its index.
    int Add(const std::string& name, const std::string& parent, std::vector<std::string> materials) {
        for (size_t i = 0; i < defs.size(); ++i) {
            if (defs[i].name == name) {
                return static_cast<int>(i);
            }
        }
        defs.push_back({name, parent, std::move(materials)});
        return static_cast<int>(defs.size() - 1);
    }

    CarMesh::Slot Lower(const CarMesh::Cell& cell) const {
        const ob::Vector3& p = cell.centre;
        if (!cell.side && cell.normal.y > 0.5f && UnderCabin(p)) {
            return {};
        }
        const int submesh = cell.side && InLivery(p.y) ? 1 : 0;
        if (p.y < bumperTop && p.z > bumperFrontZ) {
            return {bumperFront, submesh};
        }
        if (p.y < bumperTop && p.z < bumperRearZ) {
            return {bumperRear, submesh};
        }
        if (cell.side) {
            for (const Door& door : doors) {
                if (cell.normal.x * door.side > 0.0f && Inside(p.z, door.z) && Inside(p.y, door.y)) {
                    return {door.part, submesh};
                }
            }
            return {body_, submesh};
        }
        if (!cell.border) {
            // Steeper faces than this are the nose and the tail, which belong to the shell.
            constexpr float Up = 0.7f;
            if ((cell.normal.y > Up && p.z > hoodZ) || (hoodFace && cell.normal.z > 0.7f && p.y > bumperTop)) {
                return {hood, 0};
            }
            if (rearParts[0] >= 0 &&
                ((cell.normal.y > Up && p.z < rearZ) || (cell.normal.z < -0.5f && p.y > rearBottom))) {
                return {rearParts[p.x > 0.0f ? 1 : 0], 0};
            }
        }
        return {body_, 0};
    }

    CarMesh::Slot Cabin(const CarMesh::Cell& cell) const {
        const ob::Vector3& p = cell.centre;
        if (!cell.side && cell.normal.y < -0.5f) {
            return {};
        }
        if (cell.side) {
            if (cell.border || (pillarEvery > 0 && cell.column % pillarEvery == 0) || NearPillar(p.z)) {
                return {body_, 0};
            }
            for (const Door& door : doors) {
                if (cell.normal.x * door.side > 0.0f && Inside(p.z, door.z) && door.window >= 0 &&
                    door.y.y > cabinHeights.x - 0.02f) {
                    return {door.window, 0};
                }
            }
            return {sideWindows[cell.normal.x > 0.0f ? 1 : 0], 0};
        }
        if (!cell.border) {
            if (cell.normal.z > 0.3f) {
                return {windscreen, 0};
            }
            if (cell.normal.z < -0.3f) {
                return {rearWindows[p.x > 0.0f ? 1 : 0], 0};
            }
        }
        return {body_, 0};
    }

    CarMesh::Prism lower, cabin;
    std::vector<PartDef> defs;

private:
    static bool Inside(float v, ob::Vector2 range) { return v >= range.x && v <= range.y; }
    bool InLivery(float y) const {
        return std::any_of(livery.begin(), livery.end(), [&](ob::Vector2 band) { return Inside(y, band); });
    }
    bool NearPillar(float z) const {
        return std::any_of(pillars.begin(), pillars.end(),
                           [&](float edge) { return std::fabs(z - edge) < CarMesh::CellSize * 0.5f; });
    }
    // The deck under the cabin is never seen, so it gets no cells.
    bool UnderCabin(const ob::Vector3& p) const {
        return cabin.profile.size() >= 3 && std::fabs(p.y - cabinHeights.x) < 0.05f &&
               std::fabs(p.x) < cabin.halfWidth - 0.01f && p.z > cabinSpan.x + 0.01f && p.z < cabinSpan.y - 0.01f;
    }

    ob::Vector2 cabinHeights{0.0f}, cabinSpan{0.0f};
    std::vector<ob::Vector2> livery;
    std::vector<Door> doors;
    std::vector<float> pillars;
    float bumperTop = 0.0f, bumperFrontZ = Infinity, bumperRearZ = -Infinity;
    float hoodZ = Infinity, rearZ = -Infinity, rearBottom = Infinity;
    bool hoodFace = false;
    std::string rearKind;
    int body_ = -1, bumperFront = -1, bumperRear = -1, hood = -1, windscreen = -1;
    int rearParts[2] = {-1, -1}, rearWindows[2] = {-1, -1}, sideWindows[2] = {-1, -1};
    int pillarEvery = 0;
};

ob::GameObject* Renderable(const std::string& name, ob::Transform* parent, std::shared_ptr<ob::Mesh> mesh,
                           std::vector<std::shared_ptr<ob::Material>> materials) {
    ob::GameObject* object = ob::GameObject::Create(name, parent);
    object->AddComponent<ob::MeshFilter>()->SetSharedMesh(std::move(mesh));
    object->AddComponent<ob::MeshRenderer>()->SetSharedMaterials(std::move(materials));
    return object;
}

// The body's shell, its parts and the light lenses, as objects under the root; returns the shell.
ob::GameObject* BuildBody(ob::GameObject& root, const Reader& data, const Palette& palette) {
    const Reader body = data.Object("body");
    BodyLayout layout(body, data.Object("parts"));
    struct Solid {
        CarMesh::Prism prism;
        int part;
    };
    std::vector<Solid> solids;
    // Extra prisms and boxes (bed walls, roof lights) join a part of their own or a named one.
    for (const Reader& extra : body.Objects("extra")) {
        CarMesh::Prism prism;
        if (extra.Has("size")) {
            prism = BoxPrism(Vector3Or(extra, "center"), Vector3Or(extra, "size", ob::Vector3(0.1f)));
        } else {
            prism.profile = Profile(extra, "profile");
            prism.halfWidth = FloatOr(extra, "width", 0.1f) * 0.5f;
            prism.centreX = FloatOr(extra, "x", 0.0f);
        }
        const std::string part = StringOr(extra, "part", "Body");
        const int index =
            layout.Add(part, StringOr(extra, "parent", ""), {StringOr(extra, "material", "paint"), "livery"});
        solids.push_back({prism, index});
    }
    // Lenses sit on the body's front or rear face at their height, a little proud of it.
    const Reader lights = data.Object("lights");
    struct LensKind {
        const char* key;
        const char* lens;
        const char* anchor;
        const char* material;
        bool front;
    };
    const LensKind kinds[] = {{"head", "HeadlightLens", "Headlight", "headlight", true},
                              {"tail", "TailLightLens", "TailLight", "taillight", false},
                              {"indicatorFront", "IndicatorLensFront", nullptr, "indicator", true},
                              {"indicatorRear", "IndicatorLensRear", nullptr, "indicator", false}};
    struct Anchor {
        std::string name;
        ob::Vector3 position;
        bool backwards;
    };
    std::vector<Anchor> anchors;
    for (const LensKind& kind : kinds) {
        const Json* written = lights.Find(kind.key);
        if (written == nullptr) {
            continue;
        }
        // A lamp that is not an object is logged and the car goes without it.
        const Reader light = lights.Object(kind.key);
        if (!written->is_object()) {
            continue;
        }
        const float x = FloatOr(light, "x", 0.6f);
        const float y = FloatOr(light, "y", 0.3f);
        const ob::Vector2 size = Vector2Or(light, "size", {0.25f, 0.1f});
        constexpr float Depth = 0.04f;
        const ob::Vector2 span = CarMesh::ProfileSpan(layout.lower.profile, y);
        const float surface = FloatOr(light, "z", kind.front ? span.y : span.x);
        const float z = kind.front ? surface + Depth * 0.5f - 0.015f : surface - Depth * 0.5f + 0.015f;
        for (float side : {-1.0f, 1.0f}) {
            const ob::Vector3 centre(side * x, y, z);
            const int part = layout.Add(std::string(kind.lens) + SideName(side), "", {kind.material});
            solids.push_back({BoxPrism(centre, {size.x, size.y, Depth}), part});
            if (kind.anchor != nullptr) {
                anchors.push_back({std::string(kind.anchor) + SideName(side),
                                   centre + ob::Vector3(0.0f, 0.0f, kind.front ? Depth : -Depth), !kind.front});
            }
        }
    }

    CarMesh::Builder builder(static_cast<int>(layout.defs.size()), 2);
    builder.AddPrism(layout.lower, [&](const CarMesh::Cell& cell) { return layout.Lower(cell); });
    builder.AddPrism(layout.cabin, [&](const CarMesh::Cell& cell) { return layout.Cabin(cell); });
    for (const Solid& solid : solids) {
        builder.AddPrism(solid.prism, [&](const CarMesh::Cell&) { return CarMesh::Slot{solid.part, 0}; });
    }

    ob::GameObject* shell = nullptr;
    std::map<std::string, ob::Transform*> made;
    for (size_t i = 0; i < layout.defs.size(); ++i) {
        const PartDef& def = layout.defs[i];
        std::shared_ptr<ob::Mesh> mesh = builder.Build(static_cast<int>(i), def.name);
        // A part without cells (a car without that panel) is left out, but never the shell.
        if (!mesh && i != 0) {
            continue;
        }
        if (!mesh) {
            mesh = std::make_shared<ob::Mesh>(def.name);
        }
        std::vector<std::shared_ptr<ob::Material>> materials;
        for (const std::string& m : def.materials) {
            materials.push_back(palette.Get(m));
        }
        auto parent = made.find(def.parent);
        ob::GameObject* object =
            Renderable(def.name, parent != made.end() ? parent->second : root.GetTransform(), mesh, materials);
        made[def.name] = object->GetTransform();
        if (i == 0) {
            shell = object;
        }
    }

    // The shell that meets walls and bumpers, low-poly and convex, beside the box colliders: the
    // damage code dents it with the body and cooks it again, so the car collides with its dents.
    // The cabin stays a box; a hull over it would bridge the hood and the windscreen.
    std::vector<CarMesh::Prism> hull = {layout.lower};
    for (const Solid& solid : solids) {
        if (solid.part == 0) {
            hull.push_back(solid.prism);
        }
    }
    if (std::shared_ptr<ob::CollisionMesh> shellMesh = CarMesh::ConvexShell(hull, BodyColliderVertices)) {
        ob::GameObject* collider = ob::GameObject::Create("BodyCollider", shell->GetTransform());
        auto* mesh = collider->AddComponent<ob::MeshCollider>();
        mesh->SetConvex(true);
        mesh->SetMesh(std::move(shellMesh));
    }

    const Reader seats = data.Object("seats");
    for (const char* row : {"Front", "Rear"}) {
        ob::Vector3 at(0.0f);
        if (seats.Vector3(row == std::string("Front") ? "front" : "rear", at)) {
            anchors.push_back({std::string("Seat") + row + "Left", {-std::fabs(at.x), at.y, at.z}, false});
            anchors.push_back({std::string("Seat") + row + "Right", {std::fabs(at.x), at.y, at.z}, false});
        }
    }
    anchors.push_back({"Exhaust", Vector3Or(data, "exhaust", {0.45f, -0.15f, -2.3f}), true});
    for (const Anchor& anchor : anchors) {
        ob::GameObject* object = ob::GameObject::Create(anchor.name, root.GetTransform());
        object->GetTransform()->SetLocalPosition(anchor.position);
        if (anchor.backwards) {
            object->GetTransform()->SetLocalRotation(ob::Quat::Euler(0.0f, 180.0f, 0.0f));
        }
    }
    const Reader cameras = data.Object("cameras");
    ob::GameObject* hood = ob::GameObject::Create("HoodCamera", root.GetTransform());
    hood->GetTransform()->SetLocalPosition(Vector3Or(cameras, "hood", {0.0f, 0.8f, 0.6f}));
    hood->AddComponent<Tavik_HoodCamera>();
    ob::GameObject* wheel = ob::GameObject::Create("WheelCamera", root.GetTransform());
    wheel->GetTransform()->SetLocalPosition(Vector3Or(cameras, "wheel", {1.0f, 0.1f, 1.0f}));
    wheel->AddComponent<Tavik_WheelCamera>();
    return shell;
}

constexpr Reader::EnumName<Tavik_CarControllerV3::WheelType> WheelTypeNames[] = {
    {Tavik_CarControllerV3::WheelType::FWD, "FWD"},
    {Tavik_CarControllerV3::WheelType::RWD, "RWD"},
    {Tavik_CarControllerV3::WheelType::AWD, "AWD"},
    {Tavik_CarControllerV3::WheelType::BIASED, "BIASED"},
};

void ApplyController(Tavik_CarControllerV3& car, const Reader& c) {
    auto read = [&](const char* key, float& into) { c.Float(key, into); };
    read("maxEngineTorque", car.maxEngineTorque);
    read("maxEngineTorqueAtRPM", car.maxEngineTorqueAtRPM);
    read("minEngineRPM", car.minEngineRPM);
    read("maxEngineRPM", car.maxEngineRPM);
    read("engineInertia", car.engineInertia);
    read("maxspeed", car.maxspeed);
    read("finalRatio", car.finalRatio);
    read("gearShiftUpRPM", car.gearShiftUpRPM);
    read("gearShiftDownRPM", car.gearShiftDownRPM);
    read("gearShiftingDelay", car.gearShiftingDelay);
    read("brakeTorque", car.brakeTorque);
    read("steerAngle", car.steerAngle);
    read("highspeedsteerAngle", car.highspeedsteerAngle);
    read("highspeedsteerAngleAtspeed", car.highspeedsteerAngleAtspeed);
    read("antiRollFrontHorizontal", car.antiRollFrontHorizontal);
    read("antiRollRearHorizontal", car.antiRollRearHorizontal);
    read("downForce", car.downForce);
    c.Int("totalGears", car.totalGears);
    c.Bool("policeSounds", car.policeSounds);
    c.Bool("isAmbulance", car.isAmbulance);
    c.Enum("wheelTypeChoise", car.wheelTypeChoise, WheelTypeNames);
}

struct Box {
    ob::Vector3 centre;
    ob::Vector3 size;
};

// Principal moments (ascending) and axes (columns) of a symmetric 3×3 matrix, by cyclic Jacobi
// rotations.
void Diagonalize(double a[3][3], double moments[3], double axes[3][3]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            axes[r][c] = r == c ? 1.0 : 0.0;
        }
    }
    for (int sweep = 0; sweep < 32; ++sweep) {
        const double off = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        if (off < 1e-12 * (std::fabs(a[0][0]) + std::fabs(a[1][1]) + std::fabs(a[2][2]) + 1e-30)) {
            break;
        }
        for (int p = 0; p < 2; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                if (std::fabs(a[p][q]) < 1e-30) {
                    continue;
                }
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < 3; ++k) {
                    const double kp = a[k][p], kq = a[k][q];
                    a[k][p] = c * kp - s * kq;
                    a[k][q] = s * kp + c * kq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double pk = a[p][k], qk = a[q][k];
                    a[p][k] = c * pk - s * qk;
                    a[q][k] = s * pk + c * qk;
                }
                for (int k = 0; k < 3; ++k) {
                    const double kp = axes[k][p], kq = axes[k][q];
                    axes[k][p] = c * kp - s * kq;
                    axes[k][q] = s * kp + c * kq;
                }
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        moments[i] = a[i][i];
    }
}

// Sets the body's inertia to what its box colliders alone give it about `centre` (uniform density,
// as the physics computes it from colliders), so that colliders added for contacts only, and their
// rebuilds after dents, leave the car's handling as it was.
void SetBoxInertia(ob::Rigidbody& rigid, const std::vector<Box>& boxes, const ob::Vector3& centre) {
    double volume = 0.0;
    for (const Box& box : boxes) {
        volume += static_cast<double>(box.size.x) * box.size.y * box.size.z;
    }
    if (volume <= 0.0) {
        return;
    }
    double tensor[3][3] = {};
    for (const Box& box : boxes) {
        const double m = rigid.GetMass() * static_cast<double>(box.size.x) * box.size.y * box.size.z / volume;
        const ob::Vector3 h = box.size * 0.5f;
        const double hx = h.x * h.x, hy = h.y * h.y, hz = h.z * h.z;
        const double own[3] = {(hy + hz) / 3.0, (hx + hz) / 3.0, (hx + hy) / 3.0};
        const ob::Vector3 d = box.centre - centre;
        const double dd[3] = {d.x, d.y, d.z};
        const double d2 = dd[0] * dd[0] + dd[1] * dd[1] + dd[2] * dd[2];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                tensor[r][c] += m * ((r == c ? own[r] + d2 : 0.0) - dd[r] * dd[c]);
            }
        }
    }
    double moments[3];
    double axes[3][3];
    Diagonalize(tensor, moments, axes);
    ob::Matrix3x3 basis(1.0f);
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            basis[c][r] = static_cast<float>(axes[r][c]);
        }
    }
    if (glm::determinant(basis) < 0.0f) {
        basis[2] = -basis[2];
    }
    rigid.SetInertiaTensor(
        {static_cast<float>(moments[0]), static_cast<float>(moments[1]), static_cast<float>(moments[2])});
    rigid.SetInertiaTensorRotation(glm::normalize(glm::quat_cast(basis)));
}

void SetLayerRecursively(ob::Transform& t, int layer) {
    t.GetGameObject()->SetLayer(layer);
    for (ob::Transform* child : t.Children()) {
        SetLayerRecursively(*child, layer);
    }
}

} // namespace

std::string CarTemplates::ResourcePath(std::string_view name) { return "Tavik Assets/MainCars/" + std::string(name); }

std::shared_ptr<ob::Prefab> CarTemplates::Build(std::string_view text) {
    const std::optional<Json> parsed = Reader::Parse(text, LogCategory, "a car data file");
    if (!parsed) {
        return nullptr;
    }
    const Reader data(*parsed, LogCategory);
    const Json* wheels = data.Find("wheels");
    const Json* bodyData = data.Find("body");
    if (wheels == nullptr || bodyData == nullptr) {
        ob::Log::Error(LogCategory, "a car data file is not a car (it needs \"body\" and \"wheels\")");
        return nullptr;
    }
    if (!wheels->is_object() || !bodyData->is_object()) {
        data.Bad(wheels->is_object() ? "body" : "wheels", "an object");
        ob::Log::Error(LogCategory, "a car data file is not a car (\"body\" and \"wheels\" are objects)");
        return nullptr;
    }
    const std::string name = StringOr(data, "name", "Car");
    auto prefab = std::make_shared<ob::Prefab>(name);
    ob::GameObject* root = prefab->Root();
    ob::Transform* rt = root->GetTransform();
    const Reader w = data.Object("wheels");
    const Palette palette(data.Object("colors"));

    auto* rigid = root->AddComponent<ob::Rigidbody>();
    rigid->SetMass(FloatOr(data, "mass", 1300.0f));
    rigid->SetDrag(FloatOr(data, "drag", 0.02f));
    rigid->SetAngularDrag(FloatOr(data, "angularDrag", 0.05f));
    rigid->SetInterpolation(ob::RigidbodyInterpolation::Interpolate);

    ob::GameObject* bodyObject = BuildBody(*root, data, palette);
    std::vector<Box> boxes;
    // The first box is the lower body: where the dentable shell collider exists, that collides in its
    // place (a box around it would keep the car from ever meeting its own dents) and the box only
    // gives the inertia.
    const bool shellCollides = bodyObject->GetTransform()->Find("BodyCollider") != nullptr;
    for (const Reader& box : data.Object("body").Objects("colliders")) {
        const Box solid{Vector3Or(box, "center"), Vector3Or(box, "size", ob::Vector3(1.0f))};
        if (!(shellCollides && boxes.empty())) {
            auto* collider = bodyObject->AddComponent<ob::BoxCollider>();
            collider->SetCenter(solid.centre);
            collider->SetSize(solid.size);
        }
        boxes.push_back(solid);
    }
    // The controller puts the centre of mass at "COM" when it wakes.
    const ob::Vector3 centreOfMass = Vector3Or(data, "com");
    SetBoxInertia(*rigid, boxes, centreOfMass);
    ob::GameObject* com = ob::GameObject::Create("COM", rt);
    com->GetTransform()->SetLocalPosition(centreOfMass);

    const float radius = FloatOr(w, "radius", 0.33f);
    const float width = FloatOr(w, "width", 0.225f);
    const float halfTrack = FloatOr(w, "halfTrack", 0.78f);
    const float mountY = FloatOr(w, "mountY", 0.0f);
    const float travel = FloatOr(w, "travel", 0.2f);
    const float grip = FloatOr(w, "grip", 1.0f);
    const float frontZ = FloatOr(w, "frontZ", 1.35f);
    const float rearZ = FloatOr(w, "rearZ", -1.35f);
    const float spring = FloatOr(w, "spring", 38000.0f);
    const float damper = FloatOr(w, "damper", 3500.0f);
    const float rebound = FloatOr(w, "rebound", damper);
    const float wheelMass = FloatOr(w, "mass", 25.0f);
    // Without it the wheel keeps its own default.
    std::optional<float> rollingResistance;
    if (float value = 0.0f; w.Float("rollingResistance", value)) {
        rollingResistance = value;
    }
    ob::GameObject* models = ob::GameObject::Create("Wheel Models", rt);
    ob::GameObject* colliders = ob::GameObject::Create("Wheel Colliders", rt);
    auto wheelMesh = CarMesh::Wheel(radius, width);

    auto* car = root->AddComponent<Tavik_CarControllerV3>();
    car->COM = com->GetTransform();
    struct Corner {
        const char* name;
        float x, z;
    };
    const Corner corners[] = {
        {"FL", -halfTrack, frontZ}, {"FR", halfTrack, frontZ}, {"RL", -halfTrack, rearZ}, {"RR", halfTrack, rearZ}};
    ob::Ref<ob::Transform>* modelRefs[] = {&car->FrontLeftWheelTransform, &car->FrontRightWheelTransform,
                                           &car->RearLeftWheelTransform, &car->RearRightWheelTransform};
    ob::Ref<Tavik_WheelCollider>* adapterRefs[] = {&car->FrontLeftWheelCollider, &car->FrontRightWheelCollider,
                                                   &car->RearLeftWheelCollider, &car->RearRightWheelCollider};
    for (size_t i = 0; i < 4; ++i) {
        const Corner& corner = corners[i];
        // Models sit where the wheel rests at half travel; the adapter poses them every frame.
        ob::GameObject* model =
            Renderable(corner.name, models->GetTransform(), wheelMesh, {palette.Get("tyre"), palette.Get("rim")});
        model->GetTransform()->SetLocalPosition({corner.x, mountY - travel * 0.5f, corner.z});
        *modelRefs[i] = model->GetTransform();

        ob::GameObject* wheel = ob::GameObject::Create(corner.name, colliders->GetTransform());
        wheel->GetTransform()->SetLocalPosition({corner.x, mountY, corner.z});
        auto* collider = wheel->AddComponent<Plorin::Rotal::RotalCollider>();
        collider->radius(radius);
        collider->Width(width);
        collider->suspensionDistance(travel);
        collider->SuspensionSpring(spring);
        collider->SuspensionBump(damper);
        collider->SuspensionRebound(rebound);
        if (rollingResistance) {
            collider->RollingResistanceCoef(*rollingResistance);
        }
        collider->mass = wheelMass;
        // The tyre's peak friction; the ground table and presets shape the rest of its curve.
        Plorin::Rotal::MagicFormulaModel& tyre = collider->MagicFormulaFriction();
        for (Plorin::Rotal::MagicFormula* curve : {&tyre.Longitudinal(), &tyre.Lateral()}) {
            *curve = Plorin::Rotal::MagicFormula(curve->B(), curve->C(), curve->D() * grip, curve->E());
        }
        auto* adapter = wheel->AddComponent<Tavik_WheelCollider>();
        adapter->width = width;
        *adapterRefs[i] = adapter;
    }
    ApplyController(*car, data.Object("controller"));
    // Damage lives in a library that builds on this one, so it is added by its registered name;
    // without it registered the car simply takes no damage.
    root->AddComponentByName("Tavik_CarDamage");
    if (ob::Resources::Exists(Tavik_Settings::ResourcePath)) {
        if (std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance()) {
            if (const int layer = ob::Layers::NameToLayer(settings->TavikLayer); layer >= 0) {
                SetLayerRecursively(*rt, layer);
            }
        }
    }
    return prefab;
}

void CarTemplates::RegisterBuiltIn() {
    if (!ob::Resources::Exists(Tavik_Settings::ResourcePath)) {
        RegisterTavikSettings();
    }
    if (!ob::Resources::Exists(Tavik_GroundMaterials::ResourcePath)) {
        RegisterTavikGroundMaterials();
    }
    for (const char* name : BuiltInCars) {
        ob::Resources::Register<ob::Prefab>(
            ResourcePath(name), [file = std::string("vehicle/cars/") + name + ".json"]() {
                std::optional<std::string_view> text = ob::EmbeddedAssets::Find(file);
                if (!text) {
                    ob::Log::Error(LogCategory, "the car data file '{}' is missing", file);
                    return std::shared_ptr<ob::Prefab>();
                }
                return Build(*text);
            });
    }
}

Tavik_CarControllerV3* CarTemplates::Spawn(std::string_view name, const ob::Vector3& position,
                                           const ob::Quaternion& rotation) {
    std::shared_ptr<ob::Prefab> prefab = ob::Resources::Load<ob::Prefab>(ResourcePath(name));
    if (!prefab) {
        return nullptr;
    }
    ob::GameObject* car = ob::Instantiate(prefab->Root(), position, rotation);
    car->SetName(std::string(name));
    return car->GetComponent<Tavik_CarControllerV3>();
}
