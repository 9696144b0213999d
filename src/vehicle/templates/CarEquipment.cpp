/*
 * Fits a car with the extras its data file's "equipment" block asks for: a light bar, bus doors, a
 * tow hitch and hydraulics. Each is independent and adds its own components to the car, with the
 * box meshes, door clips and door sounds generated in code. The bus doors work on leaves that are
 * looked up by name, so the body must already hold them when Add runs. What is built here starts
 * at rest: the lamps are inactive, the police lights have no intensity and the door animators are
 * disabled.
 */
#include "vehicle/templates/CarEquipment.h"

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/AnimationClip.h"
#include "platform/core/GameObject.h"
#include "platform/core/Random.h"
#include "platform/core/Transform.h"
#include "platform/physics/Animator.h"
#include "platform/physics/BoxCollider.h"
#include "platform/render/LensFlare.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "vehicle/JsonFieldReader.h"
#include "vehicle/equipment/BusDoorLeaf.h"
#include "vehicle/equipment/DoorBusSystem.h"
#include "vehicle/equipment/FlareByDistance.h"
#include "vehicle/equipment/FlareManager.h"
#include "vehicle/equipment/Tavik_PoliceSiren.h"
#include "vehicle/equipment/Tavik_SuspensionBumper.h"
#include "vehicle/equipment/Tavik_TrailerAttachPoint.h"
#include "vehicle/templates/CarSounds.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr ob::Color Red{1.0f, 0.08f, 0.05f, 1.0f};
constexpr ob::Color Blue{0.1f, 0.3f, 1.0f, 1.0f};
// A lamp's lens (m) and the glare of a lamp at 1 m.
constexpr float LensSize = 0.12f;
constexpr float LampStrength = 12.0f;
// The bar's housing (m).
constexpr float BarHeight = 0.08f;
constexpr float BarDepth = 0.22f;
// Police point lights: reach (m) and height above the bar.
constexpr float PoliceLightRange = 12.0f;
// Door clips: seconds a swing takes, and the degrees a leaf turns by default.
constexpr float DoorSwingSeconds = 1.2f;
constexpr float DefaultDoorSwing = 65.0f;
// The hitch trigger's edge (m).
constexpr float HitchSize = 0.35f;
constexpr int DoorSampleRate = 22050;

std::shared_ptr<ob::Material> Glow(const ob::Color& color) {
    auto material = std::make_shared<ob::Material>("Standard");
    material->SetColor("_Color", color);
    material->SetColor("_EmissionColor", {color.r * 2.0f, color.g * 2.0f, color.b * 2.0f, 1.0f});
    material->EnableKeyword("_EMISSION");
    return material;
}

// A box of `size` (m) about its centre whose faces are cut into cells of at most CellEdge, so that a
// dent of the car it rides on finds vertices wherever it lands; faces wind clockwise from outside.
constexpr float CellEdge = 0.1f;
std::shared_ptr<ob::Mesh> DenseBox(const std::string& name, const ob::Vector3& size) {
    auto mesh = std::make_shared<ob::Mesh>(name);
    std::vector<uint32_t> triangles;
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {-1.0f, 1.0f}) {
            ob::Vector3 normal{0.0f};
            normal[axis] = sign;
            const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
            // Rounded up so that no cell exceeds CellEdge, and at least one so that the divisions
            // below hold for a zero size. A lens edge of 0.12 gives 2 cells of 0.06, the bar's
            // depth of 0.22 gives 3.
            const int nu = std::max(1, static_cast<int>(std::ceil(size[ua] / CellEdge)));
            const int nv = std::max(1, static_cast<int>(std::ceil(size[va] / CellEdge)));
            // Each face starts its own run of vertices, edges included, because neighbouring faces
            // need different normals and uvs at the same place.
            const auto first = static_cast<uint32_t>(mesh->vertices.size());
            for (int j = 0; j <= nv; ++j) {
                for (int i = 0; i <= nu; ++i) {
                    ob::Vector3 p{0.0f};
                    p[axis] = sign * size[axis] * 0.5f;
                    p[ua] = size[ua] * (static_cast<float>(i) / nu - 0.5f);
                    p[va] = size[va] * (static_cast<float>(j) / nv - 0.5f);
                    mesh->vertices.push_back(p);
                    mesh->normals.push_back(normal);
                    mesh->uv.push_back({static_cast<float>(i) / nu, static_cast<float>(j) / nv});
                }
            }
            for (int j = 0; j < nv; ++j) {
                for (int i = 0; i < nu; ++i) {
                    const uint32_t a = first + static_cast<uint32_t>(j * (nu + 1) + i);
                    const uint32_t b = a + 1, d = a + static_cast<uint32_t>(nu + 1), e = d + 1;
                    const ob::Vector3 facing =
                        glm::cross(mesh->vertices[b] - mesh->vertices[a], mesh->vertices[d] - mesh->vertices[a]);
                    // The cell's two edges give a cross product along the positive axis, which
                    // points outwards on one of two opposite faces and inwards on the other; the
                    // inward case swaps the order to keep the winding.
                    if (glm::dot(facing, normal) > 0.0f) {
                        triangles.insert(triangles.end(), {a, b, d, b, e, d});
                    } else {
                        triangles.insert(triangles.end(), {a, d, b, b, d, e});
                    }
                }
            }
        }
    }
    mesh->SetTriangles(std::move(triangles));
    return mesh;
}

ob::GameObject* Box(const std::string& name, ob::Transform* parent, const ob::Vector3& size,
                    std::shared_ptr<ob::Material> material) {
    ob::GameObject* object = ob::GameObject::Create(name, parent);
    object->AddComponent<ob::MeshFilter>()->SetSharedMesh(DenseBox(name, size));
    object->AddComponent<ob::MeshRenderer>()->SetSharedMaterials({std::move(material)});
    return object;
}

// Depth first, starting with `t` itself; when a name occurs twice the first one met in child order
// wins. Null when nothing matches.
ob::Transform* FindDeep(ob::Transform* t, std::string_view name) {
    if (t->GetGameObject()->GetName() == name) {
        return t;
    }
    for (int i = 0; i < t->ChildCount(); ++i) {
        if (ob::Transform* found = FindDeep(t->GetChild(i), name)) {
            return found;
        }
    }
    return nullptr;
}

// A list of names; items that are not strings are named in a log line and left out.
std::vector<std::string> Strings(const JsonFieldReader& reader, std::string_view name) {
    std::vector<std::string> out;
    if (const auto* list = reader.List(name)) {
        for (const auto& item : *list) {
            if (item.is_string()) {
                out.push_back(item.get<std::string>());
            } else {
                reader.Complain(name, "holds an item that is not a text");
            }
        }
    }
    return out;
}

// The leaf's BusDoorLeaf as a plain Behaviour, the type the door system's damage lists hold; null
// when the leaf has none.
ob::Behaviour* LeafPart(ob::GameObject& leaf) {
    for (ob::Behaviour* b : leaf.GetComponents<ob::Behaviour>()) {
        if (dynamic_cast<BusDoorLeaf*>(b) != nullptr) {
            return b;
        }
    }
    return nullptr;
}

// Builds the bar in up to three layers, each placed under the root: the housing, a row of lamps
// along its top and, when asked for, two point lights above. The starting values of y, z and width
// serve a bar whose data leaves them out.
void AddLightBar(ob::GameObject& root, const JsonFieldReader& bar) {
    float y = 1.0f, z = 0.0f, width = 1.1f;
    bar.Float("y", y);
    bar.Float("z", z);
    bar.Float("width", width);
    std::vector<std::string> colours = Strings(bar, "lamps");
    if (colours.empty()) {
        colours = {"red", "red", "red", "blue", "blue", "blue"};
    }
    auto housingLook = std::make_shared<ob::Material>("Standard");
    housingLook->SetColor("_Color", {0.1f, 0.1f, 0.1f, 1.0f});
    ob::GameObject* housing = Box("LightBar", root.GetTransform(), {width, BarHeight, BarDepth}, housingLook);
    housing->GetTransform()->SetLocalPosition({0.0f, y, z});
    ob::GameObject* lamps = ob::GameObject::Create("Lamps", root.GetTransform());
    lamps->GetTransform()->SetLocalPosition({0.0f, y + BarHeight * 0.5f, z});
    auto* manager = root.AddComponent<FlareManager>();
    const size_t count = colours.size();
    for (size_t i = 0; i < count; ++i) {
        // Any word other than "blue" gives a red lamp.
        const ob::Color colour = colours[i] == "blue" ? Blue : Red;
        ob::GameObject* lamp = ob::GameObject::Create("FlareLamp" + std::to_string(i), lamps->GetTransform());
        // Spreads the lamps over the middle 90% of the width: six on a 1.1 m bar run from -0.495
        // to 0.495 in steps of 0.198. A lone lamp sits in the centre, as count - 1 would divide by
        // zero.
        const float x = count > 1 ? -width * 0.45f + width * 0.9f * static_cast<float>(i) / (count - 1) : 0.0f;
        lamp->GetTransform()->SetLocalPosition({x, 0.0f, 0.0f});
        auto* light = lamp->AddComponent<ob::Light>();
        light->type = ob::LightType::Point;
        light->color = colour;
        light->intensity = 0.0f;
        light->range = 1.0f;
        auto* flare = lamp->AddComponent<ob::LensFlare>();
        flare->color = colour;
        flare->brightness = 0.0f;
        Box("Lens", lamp->GetTransform(), {LensSize, LensSize * 0.6f, LensSize}, Glow(colour));
        auto* byDistance = lamp->AddComponent<FlareByDistance>();
        byDistance->strength = LampStrength;
        // The list keeps the lamps in the data's order, from -x to +x.
        manager->flares.emplace_back(byDistance);
        // Dark until the bar is switched on.
        lamp->SetActive(false);
    }
    bool policeLights = false;
    bar.Bool("policeLights", policeLights);
    if (policeLights) {
        // Red stands on the car's left and blue on its right, 0.33 m from the middle for a 1.1 m
        // bar.
        auto* siren = root.AddComponent<Tavik_PoliceSiren>();
        for (int side = 0; side < 2; ++side) {
            ob::GameObject* object =
                ob::GameObject::Create(side == 0 ? "PoliceLightRed" : "PoliceLightBlue", root.GetTransform());
            object->GetTransform()->SetLocalPosition({side == 0 ? -width * 0.3f : width * 0.3f, y + 0.2f, z});
            auto* light = object->AddComponent<ob::Light>();
            light->type = ob::LightType::Point;
            light->color = side == 0 ? Red : Blue;
            light->intensity = 0.0f;
            light->range = PoliceLightRange;
            (side == 0 ? siren->redLights : siren->blueLights).emplace_back(light);
        }
    }
}

// The air hiss of a bus door's ram: noise swelling and dying away, brightest at the start.
std::vector<float> Hiss(uint32_t seed, float seconds) {
    ob::Random random(seed);
    const int n = static_cast<int>(seconds * DoorSampleRate);
    std::vector<float> samples(static_cast<size_t>(n));
    float low = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / DoorSampleRate;
        // Rises over the first 0.03 s, then decays; by 1.2 s it is down to about exp(-4.2) =
        // 0.015, which leaves the knock at the stop clear.
        const float envelope = std::min(t / 0.03f, 1.0f) * std::exp(-3.5f * t);
        const float noise = random.Range(-1.0f, 1.0f);
        // A running low-pass; subtracting it leaves the high part of the noise, the hiss. A sample
        // stays within 0.65, because `low` has already moved 35% of the way to the noise, so the
        // later knock of 0.8 on the faded hiss still fits below 1.
        low += (noise - low) * 0.35f;
        samples[static_cast<size_t>(i)] = (noise - low) * envelope * 0.5f;
    }
    return samples;
}

// The leaf meeting its stop: a low damped knock added at `at` seconds.
void AddThud(std::vector<float>& samples, float at) {
    const int start = static_cast<int>(at * DoorSampleRate);
    for (int i = 0; start + i < static_cast<int>(samples.size()); ++i) {
        const float t = static_cast<float>(i) / DoorSampleRate;
        const float knock = std::sin(2.0f * std::numbers::pi_v<float> * 70.0f * t) * std::exp(-22.0f * t);
        samples[static_cast<size_t>(start + i)] += 0.8f * knock;
    }
}

std::shared_ptr<ob::AudioClip> DoorClip(bool opening) {
    // The extra 0.4 s holds the knock, which starts when the swing ends: by the clip's end exp(-22
    // * 0.4) has brought it to about 0.00015, so the sound does not break off with a click. The
    // two seeds make the opening and closing hiss differ.
    std::vector<float> samples = Hiss(opening ? 31u : 37u, DoorSwingSeconds + 0.4f);
    AddThud(samples, DoorSwingSeconds);
    return ob::AudioClip::Create(opening ? "BusDoorOpen" : "BusDoorClose", std::move(samples), 1, DoorSampleRate);
}

// Makes one set per group: an open and a close clip, an animator to play them and a sound source.
// Anims, IsPlaying and audioSources each grow by one entry per group, so one index, also given to
// the group's sender, means the same group in all of them.
void AddBusDoors(ob::GameObject& root, const JsonFieldReader& doors) {
    float swing = DefaultDoorSwing;
    doors.Float("swing", swing);
    std::vector<std::vector<std::string>> groups;
    for (const char* key : {"groupOne", "groupTwo"}) {
        std::vector<std::string> names = Strings(doors, key);
        // An empty group is dropped, so a bus with names only in "groupTwo" ends up with type One
        // and its leaves in the first group.
        if (!names.empty()) {
            groups.push_back(std::move(names));
        }
    }
    if (groups.empty()) {
        return;
    }
    auto* system = root.AddComponent<DoorBusSystem>();
    system->type = groups.size() > 1 ? DoorBusSystem::DoorType::Two : DoorBusSystem::DoorType::One;
    system->SoundOpen = DoorClip(true);
    system->SoundClose = DoorClip(false);
    for (size_t g = 0; g < groups.size(); ++g) {
        std::vector<ob::Ref<ob::Behaviour>>& info = g == 0 ? system->InfoDamageGroupOne : system->InfoDamageGroupTwo;
        auto open = std::make_shared<ob::AnimationClip>("Open");
        auto close = std::make_shared<ob::AnimationClip>("Close");
        ob::Transform* leavesParent = nullptr;
        for (const std::string& name : groups[g]) {
            ob::Transform* leaf = FindDeep(root.GetTransform(), name);
            if (leaf == nullptr) {
                continue;
            }
            // The last leaf found decides the parent that the animator works from, while the
            // curves name leaves without a path, so the leaves of one group must share one parent.
            leavesParent = leaf->GetParent();
            if (ob::Behaviour* part = LeafPart(*leaf->GetGameObject())) {
                info.emplace_back(part);
            }
            // The leaf's origin is its hinge: a front-hinged leaf on the right turns the negative way
            // to swing out, a rear-hinged one the positive way, as its joint's limits say.
            const ob::Vector3 closed = leaf->GetLocalEulerAngles();
            // The hinge side is read from the leaf's name: one ending in 2 is rear-hinged. From 0
            // degrees closed and a swing of 65, it opens to 65 and the others to -65.
            const bool rearHinged = name.back() == '2';
            const float openAngle = closed.y + (rearHinged ? swing : -swing);
            open->SetCurve(name, "localEulerAngles.y",
                           ob::AnimationCurve::Linear(0.0f, closed.y, DoorSwingSeconds, openAngle));
            // The same line run backwards, so a close starts exactly where an open ended.
            close->SetCurve(name, "localEulerAngles.y",
                            ob::AnimationCurve::Linear(0.0f, openAngle, DoorSwingSeconds, closed.y));
        }
        ob::GameObject* groupObject =
            ob::GameObject::Create(g == 0 ? "DoorGroupOne" : "DoorGroupTwo", root.GetTransform());
        auto* animator = groupObject->AddComponent<ob::Animator>();
        animator->root = leavesParent != nullptr ? leavesParent->GetGameObject() : &root;
        animator->updateMode = ob::AnimatorUpdateMode::AnimatePhysics;
        animator->AddState("Open", open);
        animator->AddState("Close", close);
        for (const char* state : {"Open", "Close"}) {
            // The events mark the first and last moment of the swing; the second shares
            // DoorSwingSeconds with the curves and the knock, so movement, sound and event end
            // together.
            animator->AddEvent(state, {0.0f, "StartPlay"});
            animator->AddEvent(state, {DoorSwingSeconds, "FinishPlay"});
        }
        // Off until the first swing: an untouched door stays part of the body.
        animator->SetEnabled(false);
        auto* sender = groupObject->AddComponent<BusDoorAnimSender>();
        sender->index = static_cast<int32_t>(g);
        system->Anims.emplace_back(animator);
        system->IsPlaying.push_back(false);
        auto* source = groupObject->AddComponent<ob::AudioSource>();
        // Through the cars' mixer, so the doors slow down with slow motion like every car sound.
        source->outputAudioMixerGroup = CarSounds::VehicleMixerGroup();
        source->playOnAwake = false;
        source->spatialBlend = 1.0f;
        source->minDistance = 3.0f;
        source->maxDistance = 60.0f;
        if (leavesParent != nullptr && !groups[g].empty()) {
            // The sound comes from the first listed leaf; if that one is missing the source stays
            // at the car's origin. Moving this object does not move the leaves, which are not its
            // children.
            if (ob::Transform* first = FindDeep(root.GetTransform(), groups[g].front())) {
                groupObject->GetTransform()->SetPosition(first->GetPosition());
            }
        }
        system->audioSources.emplace_back(source);
    }
}

void AddTowHitch(ob::GameObject& root, const ob::Vector2& yz) {
    ob::GameObject* hitch = ob::GameObject::Create("TowHitch", root.GetTransform());
    // The pair is height and distance along the car, so its second number goes to z.
    hitch->GetTransform()->SetLocalPosition({0.0f, yz.x, yz.y});
    auto* trigger = hitch->AddComponent<ob::BoxCollider>();
    trigger->SetSize(ob::Vector3(HitchSize));
    // A trigger reports overlaps without pushing, so the hitch adds no solid contact to the car.
    trigger->SetIsTrigger(true);
    hitch->AddComponent<Tavik_TrailerAttachPoint>();
}

} // namespace

void CarEquipment::Add(ob::GameObject& root, const JsonFieldReader& data) {
    const JsonFieldReader equipment = data.Object("equipment");
    if (equipment.Has("lightBar")) {
        AddLightBar(root, equipment.Object("lightBar"));
    }
    if (equipment.Has("busDoors")) {
        AddBusDoors(root, equipment.Object("busDoors"));
    }
    // Vector2 answers whether the pair could be read, so the hitch needs no separate presence
    // check.
    if (ob::Vector2 hitch{0.0f}; equipment.Vector2("towHitch", hitch)) {
        AddTowHitch(root, hitch);
    }
    bool hydraulics = false;
    equipment.Bool("hydraulics", hydraulics);
    if (hydraulics) {
        root.AddComponent<Tavik_SuspensionBumper>();
    }
}
