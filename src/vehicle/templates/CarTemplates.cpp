#include "vehicle/templates/CarTemplates.h"

#include "platform/core/ComponentRegistry.h"
#include "platform/core/EmbeddedAssets.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CollisionMesh.h"
#include "platform/physics/ConfigurableJoint.h"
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
#include "vehicle/templates/CarDashboard.h"
#include "vehicle/templates/CarDriver.h"
#include "vehicle/templates/CarEquipment.h"
#include "vehicle/templates/CarGlass.h"
#include "vehicle/templates/CarLamps.h"
#include "vehicle/templates/CarLooks.h"
#include "vehicle/templates/CarMesh.h"
#include "vehicle/templates/CarSeats.h"
#include "vehicle/templates/CarSounds.h"
#include "vehicle/templates/TrailerTemplate.h"
#include "vehicle/templates/CarTuning.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace {

constexpr std::string_view LogCategory = "CarTemplates";
using Json = nlohmann::json;
constexpr float Infinity = std::numeric_limits<float>::infinity();
// The body collider's vertex budget: its convex hull is cooked again after every dent, inside the
// physics step that applies the damage.
constexpr int BodyColliderVertices = 400;
// Damping of a panel's own body once it hangs loose or lies on the road.
constexpr float PanelDrag = 0.1f;
constexpr float PanelAngularDrag = 0.4f;
// The layer a part waits on until it starts (then it takes the parts' layer).
constexpr int PartStartLayer = 14;
// The two leaves of a bus's doorway carry this tag. Their guard probes down from the leaf's hinge
// (half-way up the leaf) to this far (m) below the leaf's bottom edge: the road only comes within
// reach when a sagging leaf is about to dig into it.
constexpr const char* DoorLeafTag = "DoorBus";
constexpr float DoorGuardMargin = 0.15f;
// Door mirrors: the housing's size (m), its stalk's reach out from the body side, how far above
// the belt line and behind the windscreen's foot it is mounted; its mass (kg), how far it folds
// on its stalk once loose (degrees) and how hard driving folds it back (N·m per m/s).
constexpr ob::Vector3 MirrorSize{0.16f, 0.1f, 0.06f};
constexpr float MirrorStalk = 0.06f;
constexpr float MirrorRise = 0.08f;
constexpr float MirrorSetBack = 0.12f;
constexpr float MirrorMass = 1.0f;
constexpr float MirrorFold = 60.0f;
constexpr float MirrorFoldTorque = 0.02f;
// How far (m, degrees) a locked mirror may give on its joint before it is put back.
constexpr float MirrorSlack = 1e-5f;
constexpr float MirrorSlackAngle = 0.01f;
// Strengths (of 100) at which a mirror works loose and comes off.
constexpr int MirrorLoosePoint = 35;
constexpr int MirrorDetachPoint = 0;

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

// Materials of a car, by the names the data file's "colors" use. The body's paint, livery and trim
// and its glass are the car's generated looks (CarLooks), registered under its resource path.
class Palette {
public:
    Palette(const Reader& colors, std::string car) : car(std::move(car)) {
        auto color = [&](const char* key, ob::Color fallback) {
            colors.Color(key, fallback);
            return fallback;
        };
        CarLooks::Colors looks;
        looks.paint = color("paint", looks.paint);
        looks.livery = color("livery", looks.paint);
        looks.trim = color("trim", looks.trim);
        looks.glass = color("glass", looks.glass);
        glass = looks.glass;
        CarLooks::Register(this->car, looks);
        materials["paint"] = ob::Resources::Load<ob::Material>(CarLooks::PaintMaterial(this->car));
        materials["livery"] = ob::Resources::Load<ob::Material>(CarLooks::LiveryMaterial(this->car));
        materials["trim"] = ob::Resources::Load<ob::Material>(CarLooks::TrimMaterial(this->car));
        materials["glass"] = ob::Resources::Load<ob::Material>(CarLooks::GlassMaterial(this->car));
        Add("headlight", color("headlight", {0.95f, 0.95f, 0.88f, 1.0f}), 0.2f, 0.95f);
        Add("taillight", color("taillight", {0.75f, 0.04f, 0.04f, 1.0f}), 0.2f, 0.9f);
        Add("indicator", color("indicator", {1.0f, 0.55f, 0.05f, 1.0f}), 0.2f, 0.9f);
        Add("lightRed", color("lightRed", {0.9f, 0.05f, 0.05f, 1.0f}), 0.1f, 0.9f);
        Add("lightBlue", color("lightBlue", {0.1f, 0.25f, 0.95f, 1.0f}), 0.1f, 0.9f);
        Add("tyre", color("tyre", {0.06f, 0.06f, 0.07f, 1.0f}), 0.0f, 0.15f);
        Add("rim", color("rim", {0.62f, 0.63f, 0.65f, 1.0f}), 0.8f, 0.6f);
    }

    // Unknown names get the body paint.
    std::shared_ptr<ob::Material> Get(const std::string& name) const {
        auto found = materials.find(name);
        return found != materials.end() ? found->second : materials.at("paint");
    }

    // How a slot of a body material looks intact and damaged: resource paths of its material and
    // texture each way; empty paths for a material that has no damaged look (lenses, glass).
    struct Look {
        std::string material, damagedMaterial, texture, damagedTexture;
    };
    Look LookOf(const std::shared_ptr<ob::Material>& material, int variant) const {
        if (material == materials.at("paint")) {
            return {CarLooks::PaintMaterial(car), CarLooks::DamagedPaintMaterial(car, variant),
                    CarLooks::PaintTexture(car), CarLooks::DamagedPaintTexture(car, variant)};
        }
        if (material == materials.at("livery")) {
            return {CarLooks::LiveryMaterial(car), CarLooks::DamagedLiveryMaterial(car), CarLooks::LiveryTexture(car),
                    CarLooks::DamagedLiveryTexture(car)};
        }
        if (material == materials.at("trim")) {
            return {CarLooks::TrimMaterial(car), CarLooks::DamagedTrimMaterial(car), CarLooks::TrimTexture(car),
                    CarLooks::DamagedTrimTexture(car)};
        }
        return {};
    }

    const std::string car;
    // The window colour the car's tint data starts with.
    ob::Color glass;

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

// The panels that can work loose and come off, and how each kind hangs on the body.
enum class PanelKind { Door, Hood, Trunk, Tailgate, RearDoor, Bumper };

struct Panel {
    int part = -1;
    PanelKind kind = PanelKind::Door;
    float side = 0.0f;       // -1 left, 1 right, 0 on the centre line
    bool hingeFront = true;  // a side door's hinge is on its front edge, a second leaf's on its rear
    bool faceHood = false;   // a bonnet in the front face (hinged at its top edge)
    std::string pairedWith;  // the other leaf of a doorway, by name
    bool hingeBelow = false; // a tailgate that drops open from its bottom edge (a pickup's)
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
            panels.push_back({door.part, PanelKind::Door, door.side, StringOr(d, "hinge", "front") != "rear", false,
                              StringOr(d, "pair", "")});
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
            panels.push_back({hood, PanelKind::Hood, 0.0f, true, hoodFace, ""});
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
        if (rearKind == "trunk" || rearKind == "tailgate") {
            panels.push_back(
                {rearParts[0], rearKind == "trunk" ? PanelKind::Trunk : PanelKind::Tailgate, 0.0f, true, false, ""});
        } else if (rearKind == "doors") {
            panels.push_back({rearParts[0], PanelKind::RearDoor, -1.0f, true, false, "RearDoorRight"});
            panels.push_back({rearParts[1], PanelKind::RearDoor, 1.0f, true, false, "RearDoorLeft"});
        }
        panels.push_back({bumperFront, PanelKind::Bumper, 0.0f, true, false, ""});
        panels.push_back({bumperRear, PanelKind::Bumper, 0.0f, true, false, ""});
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
    std::vector<Panel> panels;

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

struct BuiltPanel {
    ob::GameObject* object = nullptr;
    Panel panel;
};

// The body's shell, its parts and the light lenses, as objects under the root; returns the shell,
// adds the panels that can come off to `panels` and every window to `panes`.
ob::GameObject* BuildBody(ob::GameObject& root, const Reader& data, const Palette& palette,
                          std::vector<BuiltPanel>& panels, std::vector<ob::GameObject*>& panes) {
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
        // A tailgate made of extra solids (an open bed's) comes off like any other.
        if (part == "Tailgate" && std::none_of(layout.panels.begin(), layout.panels.end(),
                                               [index](const Panel& p) { return p.part == index; })) {
            Panel tailgate{index, PanelKind::Tailgate, 0.0f, true, false, ""};
            tailgate.hingeBelow = StringOr(extra, "hinge", "top") == "bottom";
            layout.panels.push_back(tailgate);
        }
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
        if (def.materials == std::vector<std::string>{"glass"}) {
            panes.push_back(object);
        }
    }
    for (const Panel& panel : layout.panels) {
        auto found = panel.part >= 0 ? made.find(layout.defs[static_cast<size_t>(panel.part)].name) : made.end();
        if (found != made.end()) {
            panels.push_back({found->second->GetGameObject(), panel});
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

// How a kind of panel hangs on the body and how much it takes: bumpers come off first, doors work
// loose and hang on their hinges longest. Strengths are points of 100.
struct PanelSettings {
    const char* key;     // its block in the data file's "detachable"
    float mass;          // kg of its own body once it works loose
    float swing;         // degrees it swings open on its hinge; 0: held rigidly
    int32_t loosePoint;  // strength at which it works loose
    int32_t detachPoint; // strength at which it comes off
    float damage;        // damage factor, 10 neutral
    float breakForce;    // N that tear a rigid panel off; infinite: never by force
};

PanelSettings SettingsOf(PanelKind kind) {
    switch (kind) {
    case PanelKind::Door:
        return {"door", 22.0f, 70.0f, 45, 0, 8.0f, Infinity};
    case PanelKind::Hood:
        return {"hood", 14.0f, 60.0f, 40, 5, 9.0f, Infinity};
    case PanelKind::Trunk:
        return {"trunk", 11.0f, 60.0f, 40, 5, 9.0f, Infinity};
    case PanelKind::Tailgate:
        return {"tailgate", 18.0f, 60.0f, 40, 5, 9.0f, Infinity};
    case PanelKind::RearDoor:
        return {"rearDoor", 20.0f, 100.0f, 45, 5, 8.0f, Infinity};
    case PanelKind::Bumper:
        break;
    }
    return {"bumper", 8.0f, 0.0f, 60, 45, 14.0f, 12000.0f};
}

// A panel's hinge in car space from its mesh's bounds: the axis it swings about and the sign of
// the joint angle that opens it outwards.
struct Hinge {
    ob::Vector3 point{0.0f};
    ob::Vector3 axis{1.0f, 0.0f, 0.0f};
    float opens = 1.0f;
};

Hinge HingeOf(const Panel& panel, const ob::Bounds& b) {
    const ob::Vector3 lo = b.Min(), hi = b.Max(), mid = b.center;
    const float outer = panel.side < 0.0f ? lo.x : hi.x;
    switch (panel.kind) {
    case PanelKind::Door:
        // Left doors open with a positive turn about +y from their front edge; a rear-hinged leaf and
        // the right side turn the other way.
        return {{outer, mid.y, panel.hingeFront ? hi.z : lo.z},
                {0.0f, 1.0f, 0.0f},
                (panel.side < 0.0f ? 1.0f : -1.0f) * (panel.hingeFront ? 1.0f : -1.0f)};
    case PanelKind::RearDoor:
        // Hinged on the outer edge, swinging back and out.
        return {{outer, mid.y, mid.z}, {0.0f, 1.0f, 0.0f}, panel.side < 0.0f ? 1.0f : -1.0f};
    case PanelKind::Hood:
        // A bonnet on top lifts from its rear edge, one in the front face from its top edge.
        return {{0.0f, hi.y, panel.faceHood ? hi.z : lo.z}, {1.0f, 0.0f, 0.0f}, -1.0f};
    case PanelKind::Tailgate:
        if (panel.hingeBelow) {
            return {{0.0f, lo.y, mid.z}, {1.0f, 0.0f, 0.0f}, -1.0f};
        }
        return {{0.0f, hi.y, hi.z}, {1.0f, 0.0f, 0.0f}, 1.0f};
    case PanelKind::Trunk:
        return {{0.0f, hi.y, hi.z}, {1.0f, 0.0f, 0.0f}, 1.0f};
    case PanelKind::Bumper:
        break;
    }
    return {mid, {1.0f, 0.0f, 0.0f}, 1.0f};
}

// Moves a panel's origin to its hinge, its mesh and those of its children (its window) staying
// where they are, so that the panel turns about its hinge and a latch that squares it up puts it back.
void MoveOriginTo(ob::GameObject& object, const ob::Vector3& point) {
    object.GetTransform()->SetLocalPosition(point);
    std::vector<ob::MeshFilter*> filters = object.GetComponentsInChildren<ob::MeshFilter>(true);
    for (ob::MeshFilter* filter : filters) {
        if (const std::shared_ptr<ob::Mesh>& mesh = filter->GetSharedMesh()) {
            std::vector<ob::Vector3> moved = mesh->vertices;
            for (ob::Vector3& v : moved) {
                v -= point;
            }
            mesh->SetVertices(std::move(moved));
            mesh->RecalculateBounds();
        }
    }
}

// The objects a component's reference fields name, by their instance ids, as the registered field
// readers resolve them.
class IdMap {
public:
    IdMap()
        : context{[this](int64_t id) -> ob::Object* {
              auto found = byId.find(static_cast<uint64_t>(id));
              return found != byId.end() ? found->second : nullptr;
          }} {}
    IdMap(const IdMap&) = delete;
    IdMap& operator=(const IdMap&) = delete;

    // Makes `object` resolvable and returns its id.
    uint64_t Id(ob::Object* object) {
        byId[object->GetInstanceID()] = object;
        return object->GetInstanceID();
    }
    const ob::FieldReadContext& Context() const { return context; }

private:
    std::map<uint64_t, ob::Object*> byId;
    ob::FieldReadContext context;
};

// A fixed choice among `count` for a name: neighbouring panels pick different damage variants, the
// same panel the same one on every run.
int Pick(const std::string& name, int count) {
    return static_cast<int>(CarLooks::Seed(name) % static_cast<uint32_t>(count));
}

// Sets fields of a component added by its registered name, through that type's registered fields.
void SetFields(ob::Component& component, std::string_view type, const Json& fields,
               const ob::FieldReadContext& context) {
    const ob::ComponentRegistry::TypeInfo* info = ob::ComponentRegistry::Find(type);
    for (const auto& [name, value] : fields.items()) {
        const ob::ComponentRegistry::FieldInfo* field = info != nullptr ? info->FindField(name) : nullptr;
        if (field == nullptr) {
            ob::Log::Error(LogCategory, "'{}' has no field '{}'", type, name);
            continue;
        }
        field->read(component, value, context);
    }
}

// The window a panel carries (a door's, a tailgate's), or null.
ob::MeshRenderer* PaneOf(ob::GameObject& panel, const std::vector<ob::GameObject*>& panes) {
    for (ob::GameObject* pane : panes) {
        if (pane->GetTransform()->GetParent() == panel.GetTransform()) {
            return pane->GetComponent<ob::MeshRenderer>();
        }
    }
    return nullptr;
}

// How a panel shows its damage. An opening panel gets its inner side first: its faces turned round
// in grey primer, so that one hanging open or torn off is not hollow; that side darkens while the
// panel is on and shows its damaged primer once it comes off. Two ways for the outer side:
// - a panel without glass swaps the texture of its first slot (paint or trim) for a damaged
//   variant, tinted and tiled at random, and back to the intact texture on repair;
// - a panel carrying a window (door, tailgate, van rear door) swaps whole materials instead, since
//   a part that swaps materials runs nothing else: its paint slots take damaged-paint materials
//   and its window (listed as the back renderer of the swap, as that list is the one that reaches a
//   second renderer) the cracked glass, which the car's window tint then colours.
Json PanelLooks(ob::GameObject& object, const Panel& panel, const std::vector<ob::GameObject*>& panes,
                const Palette& palette, IdMap& ids) {
    auto* renderer = object.GetComponent<ob::MeshRenderer>();
    auto* filter = object.GetComponent<ob::MeshFilter>();
    const int variant = Pick(object.GetName(), CarLooks::DamageVariants);
    Json back = {{"BackFaceTexture", false}};
    if (panel.kind != PanelKind::Bumper) {
        if (std::shared_ptr<ob::Mesh> inside =
                CarMesh::InnerSide(*filter->GetSharedMesh(), object.GetName() + "Inside")) {
            ob::GameObject* inner =
                Renderable(object.GetName() + "Inside", object.GetTransform(), std::move(inside),
                           {ob::Resources::Load<ob::Material>(CarLooks::PrimerMaterial(palette.car))});
            inner->SetLayer(object.GetLayer());
            back = {{"BackFaceTexture", true},
                    {"MeshList", {ids.Id(inner->GetComponent<ob::MeshRenderer>())}},
                    {"NumbersMat", {0}},
                    {"BrakeTexture", {CarLooks::PrimerDamagedTexture(palette.car)}},
                    {"RestorePropirtes", true}};
        }
    }
    const std::vector<std::shared_ptr<ob::Material>> slots = renderer->GetSharedMaterials();
    if (ob::MeshRenderer* window = PaneOf(object, panes)) {
        Json original = Json::array(), broken = Json::array();
        for (const std::shared_ptr<ob::Material>& slot : slots) {
            const Palette::Look look = palette.LookOf(slot, variant);
            original.push_back(look.material);
            broken.push_back(look.damagedMaterial);
        }
        return {{"changerTexture", {{"isChangeTexture", false}, {"backTexture", back}}},
                {"changerMaterials",
                 {{"ChangerMaterial", true},
                  {"MeshList", {ids.Id(renderer)}},
                  {"MaterialOriginal", original},
                  {"MaterialBrake", broken},
                  {"randomTilling", true},
                  {"minAndMaxTillingX", {0.0f, 0.0f}},
                  {"minAndMaxTillingY", {0.0f, 0.0f}},
                  {"dontchangeOffset", false},
                  {"backsMaterials",
                   {{"BackFaceTexture", true},
                    {"MeshList", {ids.Id(window)}},
                    {"MaterialOriginal", {CarLooks::GlassMaterial(palette.car)}},
                    {"MaterialBrake", {CarLooks::CrackedGlassMaterial(palette.car)}}}}}}};
    }
    const Palette::Look look = palette.LookOf(slots.empty() ? nullptr : slots.front(), variant);
    return {{"changerTexture",
             {{"isChangeTexture", !look.texture.empty()},
              {"MeshList", {ids.Id(renderer)}},
              {"NumbersMat", {0}},
              {"BrakeTexture", {look.damagedTexture}},
              {"NormalTexture", {look.texture}},
              {"RestorePropirtes", true},
              {"randomTilling", true},
              {"backTexture", back}}}};
}

// Every door, bonnet, boot lid and bumper becomes a part that can work loose and come off. Until
// it does, a part rides in the car's own body: its body and joint wait on a hidden object and its
// collider is off, so that an intact car collides, weighs and drives as a car without them. The
// parts live in the damage library, which builds on this one, so they are added and set by their
// registered names; without it registered the panels simply stay on.
void AddDetachablePanels(ob::GameObject& root, ob::Component* damage, const std::vector<BuiltPanel>& panels,
                         const std::vector<ob::GameObject*>& panes, const Palette& palette, const Reader& tuning) {
    const ob::ComponentRegistry::TypeInfo* partType = ob::ComponentRegistry::Find("Tavik_DetachablePart");
    if (partType == nullptr) {
        return;
    }
    // A damage library without damage looks leaves the panels' looks as they are.
    const bool looks =
        partType->FindField("changerTexture") != nullptr && partType->FindField("changerMaterials") != nullptr;
    auto* carBody = root.GetComponent<ob::Rigidbody>();
    IdMap ids;
    const ob::FieldReadContext& context = ids.Context();
    std::map<std::string, ob::Component*> parts;
    std::vector<std::pair<ob::Component*, std::string>> pairs;
    Json doors = Json::array();
    for (const BuiltPanel& built : panels) {
        ob::GameObject& object = *built.object;
        const Panel& panel = built.panel;
        PanelSettings settings = SettingsOf(panel.kind);
        const Reader own = tuning.Object(settings.key);
        own.Float("mass", settings.mass);
        own.Float("swing", settings.swing);
        own.Int("loosePoint", settings.loosePoint);
        own.Int("detachPoint", settings.detachPoint);
        own.Float("damage", settings.damage);
        own.Float("breakForce", settings.breakForce);
        auto* filter = object.GetComponent<ob::MeshFilter>();
        if (filter == nullptr || !filter->GetSharedMesh()) {
            continue;
        }
        const Hinge hinge = HingeOf(panel, filter->GetSharedMesh()->bounds);
        MoveOriginTo(object, hinge.point);

        // The collider it gets once it works loose: the hull of its own panel.
        auto shape = std::make_shared<ob::CollisionMesh>();
        shape->positions = filter->GetSharedMesh()->vertices;
        shape->indices = filter->GetSharedMesh()->GetAllIndices();
        auto* collider = object.AddComponent<ob::MeshCollider>();
        collider->SetConvex(true);
        collider->SetMesh(std::move(shape));
        collider->SetEnabled(false);

        auto* body = object.AddComponent<ob::Rigidbody>();
        body->SetMass(settings.mass);
        body->SetDrag(PanelDrag);
        body->SetAngularDrag(PanelAngularDrag);
        body->SetInterpolation(ob::RigidbodyInterpolation::Interpolate);
        body->SetCollisionDetectionMode(ob::CollisionDetectionMode::Continuous);

        auto* joint = object.AddComponent<ob::ConfigurableJoint>();
        joint->SetConnectedBody(carBody);
        joint->SetAnchor(ob::Vector3(0.0f));
        joint->SetAxis(hinge.axis);
        joint->SetXMotion(ob::JointMotion::Locked);
        joint->SetYMotion(ob::JointMotion::Locked);
        joint->SetZMotion(ob::JointMotion::Locked);
        const bool swings = settings.swing > 0.0f;
        joint->SetAngularXMotion(swings ? ob::JointMotion::Limited : ob::JointMotion::Locked);
        joint->SetAngularYMotion(ob::JointMotion::Locked);
        joint->SetAngularZMotion(ob::JointMotion::Locked);
        const float open = settings.swing * hinge.opens;
        joint->SetLowAngularXLimit({std::min(open, 0.0f)});
        joint->SetHighAngularXLimit({std::max(open, 0.0f)});
        joint->SetBreakForce(settings.breakForce);

        if (panel.kind == PanelKind::Door) {
            // A loose side door swings and may latch shut again.
            if (ob::Component* latch = object.AddComponentByName("CloseOpenSysytem")) {
                SetFields(*latch, "CloseOpenSysytem", Json{{"MIN_OPEN", 0.0f}}, context);
            }
        }
        ob::Component* part = object.AddComponentByName("Tavik_DetachablePart");
        if (part == nullptr) {
            continue;
        }
        ids.Id(part);
        parts[object.GetName()] = part;
        Json fields = {{"useJointOnlyIfNeed", true},           {"useMeshOnlyIfNeed", true},
                       {"loosePoint", settings.loosePoint},    {"detachPoint", settings.detachPoint},
                       {"MultiplayerDamage", settings.damage}, {"JointTorqueBreakDetach", !swings},
                       {"IgnoreCollisionOtherCars1Sec", true}};
        SetFields(*part, "Tavik_DetachablePart", fields, context);
        if (looks) {
            SetFields(*part, "Tavik_DetachablePart", PanelLooks(object, panel, panes, palette, ids), context);
        }
        // A bus's two-leaf door: each leaf snaps both back square when one is about to dig into
        // the road, and its ground probe passes over the leaves themselves.
        if (panel.kind == PanelKind::Door && !panel.pairedWith.empty()) {
            object.SetTag(DoorLeafTag);
            if (ob::Component* guard = ob::ComponentRegistry::Find("StvorkaAntiRotate") != nullptr
                                           ? object.AddComponentByName("StvorkaAntiRotate")
                                           : nullptr) {
                // The leaf's mesh is about its hinge by now.
                const float reach = -filter->GetSharedMesh()->bounds.Min().y + DoorGuardMargin;
                SetFields(*guard, "StvorkaAntiRotate", Json{{"raycastDistance", reach}}, context);
            }
        }
        if (!panel.pairedWith.empty()) {
            pairs.emplace_back(part, panel.pairedWith);
        }
        if (panel.kind == PanelKind::Door || panel.kind == PanelKind::RearDoor) {
            doors.push_back(part->GetInstanceID());
        }
        // Moved to the parts' layer when the part starts.
        object.SetLayer(PartStartLayer);
    }
    // The two leaves of a doorway: loosening one works the other loose too.
    for (const auto& [part, other] : pairs) {
        auto found = parts.find(other);
        if (found == parts.end()) {
            ob::Log::Error(LogCategory, "'{}' is paired with '{}', which is no part of the car",
                           part->GetGameObject()->GetName(), other);
            continue;
        }
        SetFields(*part, "Tavik_DetachablePart",
                  Json{{"loosehOtherIfthis", {{"Enable", true}, {"OtherObject", found->second->GetInstanceID()}}}},
                  context);
    }
    if (damage != nullptr && !doors.empty()) {
        SetFields(*damage, "Tavik_CarDamage", Json{{"Doors", doors}}, context);
    }
}

// Every window is a pane that bursts on a hard hit: its own thin collider, riding in the car's body
// (or a loose door's) like the rest of the cabin, and shards cut from its glass waiting inside it.
void AddBreakableGlass(const ob::GameObject& bodyObject, const std::vector<ob::GameObject*>& panes,
                       const Palette& palette) {
    if (ob::ComponentRegistry::Find("TriangleCracker") == nullptr) {
        return;
    }
    // The cabin is a box that covers much of a windscreen's and a rear window's slope: there the
    // pane's collider lies just inside the box's face, where a hit on the cabin meets it.
    std::vector<const ob::BoxCollider*> cabin;
    for (const ob::BoxCollider* box : bodyObject.GetComponents<ob::BoxCollider>()) {
        cabin.push_back(box);
    }
    const std::shared_ptr<ob::Material> shardGlass =
        ob::Resources::Load<ob::Material>(CarLooks::CrackedGlassMaterial(palette.car));
    for (ob::GameObject* pane : panes) {
        if (CarGlass::AddPaneCollider(*pane, cabin) == nullptr) {
            continue;
        }
        IdMap ids;
        Json shards = Json::array();
        for (ob::Rigidbody* shard : CarGlass::AddShards(*pane, shardGlass)) {
            shards.push_back(ids.Id(shard));
        }
        if (ob::Component* cracker = pane->AddComponentByName("TriangleCracker")) {
            SetFields(*cracker, "TriangleCracker", Json{{"Parts", shards}}, ids.Context());
        }
    }
}

// Two door mirrors on stalks at the front of the side windows: each its own small body held by a
// joint that starts locked; once it works loose it folds about its stalk, and it can break off.
void AddMirrors(ob::GameObject& root, const Reader& data, const Palette& palette) {
    if (ob::ComponentRegistry::Find("FarDamage") == nullptr) {
        return;
    }
    const Reader body = data.Object("body");
    const std::vector<ob::Vector2> lower = Profile(body, "lowerProfile");
    const std::vector<ob::Vector2> cabin = Profile(body, "cabinProfile");
    const float halfWidth = FloatOr(body, "width", 1.8f) * 0.5f;
    const float belt = FloatOr(data.Object("parts"), "belt", HeightRange(lower).y);
    const float y = belt + MirrorRise;
    const ob::Vector2 span = CarMesh::ProfileSpan(cabin.size() >= 3 ? cabin : lower, y);
    const float z = span.y - MirrorSetBack;
    auto* carBody = root.GetComponent<ob::Rigidbody>();
    for (float side : {-1.0f, 1.0f}) {
        // The housing stands out from the mount on its stalk.
        const ob::Vector3 housing(side * (MirrorStalk + MirrorSize.x * 0.5f), MirrorSize.y * 0.25f, 0.0f);
        const CarMesh::Classifier whole = [](const CarMesh::Cell&) { return CarMesh::Slot{0, 0}; };
        CarMesh::Builder builder(1, 1);
        builder.AddPrism(BoxPrism(housing, MirrorSize), whole);
        builder.AddPrism(BoxPrism({side * MirrorStalk * 0.5f, 0.0f, 0.0f}, {MirrorStalk, 0.03f, 0.03f}), whole);
        const std::string name = std::string("Mirror") + SideName(side);
        ob::GameObject* mirror = Renderable(name, root.GetTransform(), builder.Build(0, name), {palette.Get("paint")});
        mirror->GetTransform()->SetLocalPosition({side * halfWidth, y, z});
        ob::GameObject* com = ob::GameObject::Create("COM", mirror->GetTransform());
        com->GetTransform()->SetLocalPosition(housing);
        auto* box = mirror->AddComponent<ob::BoxCollider>();
        box->SetCenter(housing);
        box->SetSize(MirrorSize);
        auto* rigid = mirror->AddComponent<ob::Rigidbody>();
        rigid->SetMass(MirrorMass);
        rigid->SetDrag(PanelDrag);
        rigid->SetAngularDrag(PanelAngularDrag);
        rigid->SetInterpolation(ob::RigidbodyInterpolation::Interpolate);
        auto* joint = mirror->AddComponent<ob::ConfigurableJoint>();
        joint->SetConnectedBody(carBody);
        joint->SetAnchor(ob::Vector3(0.0f));
        joint->SetAxis({0.0f, 1.0f, 0.0f});
        joint->SetXMotion(ob::JointMotion::Locked);
        joint->SetYMotion(ob::JointMotion::Locked);
        joint->SetZMotion(ob::JointMotion::Locked);
        joint->SetAngularXMotion(ob::JointMotion::Limited);
        joint->SetLowAngularXLimit({-MirrorFold});
        joint->SetHighAngularXLimit({MirrorFold});
        joint->SetAngularYMotion(ob::JointMotion::Locked);
        joint->SetAngularZMotion(ob::JointMotion::Locked);
        // A locked joint still gives a little under a hard stop; a mirror that is on stays put.
        joint->SetProjectionMode(ob::JointProjectionMode::PositionAndRotation);
        joint->SetProjectionDistance(MirrorSlack);
        joint->SetProjectionAngle(MirrorSlackAngle);
        SetLayerRecursively(*mirror->GetTransform(), root.GetLayer());
        if (ob::Component* part = mirror->AddComponentByName("FarDamage")) {
            IdMap ids;
            // Driving folds a loose mirror back: the left one turns about -y, the right about +y.
            const Json fields = {{"COM", ids.Id(com->GetTransform())},
                                 {"lockAtStart", true},
                                 {"strength", 100.0f},
                                 {"isBreakable", true},
                                 {"isDetachable", true},
                                 {"loosePoint", MirrorLoosePoint},
                                 {"detachPoint", MirrorDetachPoint},
                                 {"addTorqueAfterLoose", {0.0f, -side * MirrorFoldTorque, 0.0f}}};
            SetFields(*part, "FarDamage", fields, ids.Context());
        }
    }
}

// The car's window tint data, with its glass colour until the car is painted.
void AddWindowTint(ob::GameObject& root, const Palette& palette) {
    // Painting builds on the vehicle library; without it the car goes untinted.
    if (ob::ComponentRegistry::Find("WindowsColorData") == nullptr) {
        return;
    }
    if (ob::Component* tint = root.AddComponentByName("WindowsColorData")) {
        const ob::Color& c = palette.glass;
        SetFields(*tint, "WindowsColorData", Json{{"windowColor", {c.r, c.g, c.b, c.a}}}, ob::FieldReadContext{});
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
    const Palette palette(data.Object("colors"), ResourcePath(name));

    auto* rigid = root->AddComponent<ob::Rigidbody>();
    rigid->SetMass(FloatOr(data, "mass", 1300.0f));
    rigid->SetDrag(FloatOr(data, "drag", 0.02f));
    rigid->SetAngularDrag(FloatOr(data, "angularDrag", 0.05f));
    rigid->SetInterpolation(ob::RigidbodyInterpolation::Interpolate);

    std::vector<BuiltPanel> panels;
    std::vector<ob::GameObject*> panes;
    ob::GameObject* bodyObject = BuildBody(*root, data, palette, panels, panes);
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
    // After the inertia, which the body's boxes alone give: the seats' thin colliders weigh nothing.
    CarSeats::Add(*root, *bodyObject, data);
    CarDashboard::Add(*root, data);
    CarDriver::Add(*root, data);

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
    CarTuning::Add(*car, name);
    CarSounds::Add(*car, data, name);
    // Damage lives in a library that builds on this one, so it is added by its registered name;
    // without it registered the car simply takes no damage.
    ob::Component* damage = root->AddComponentByName("Tavik_CarDamage");
    if (ob::Resources::Exists(Tavik_Settings::ResourcePath)) {
        if (std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance()) {
            if (const int layer = ob::Layers::NameToLayer(settings->TavikLayer); layer >= 0) {
                SetLayerRecursively(*rt, layer);
            }
        }
    }
    AddDetachablePanels(*root, damage, panels, panes, palette, data.Object("detachable"));
    // After the panels: a door's window is cut in the door's own space, about its hinge.
    AddBreakableGlass(*bodyObject, panes, palette);
    AddMirrors(*root, data, palette);
    CarLamps::Add(*root, data);
    CarEquipment::Add(*root, data);
    AddWindowTint(*root, palette);
    return prefab;
}

void CarTemplates::RegisterBuiltIn() {
    if (!ob::Resources::Exists(Tavik_Settings::ResourcePath)) {
        RegisterTavikSettings();
    }
    if (!ob::Resources::Exists(Tavik_GroundMaterials::ResourcePath)) {
        RegisterTavikGroundMaterials();
    }
    TrailerTemplate::Register();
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
