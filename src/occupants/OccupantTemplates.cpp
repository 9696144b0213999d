/*
 * Builds the occupant prefabs in code and registers a builder for each under its resource path.
 * Both kinds get their ragdoll from OccupantFigure::Build: a seated occupant has it directly on
 * the prefab root, while the dummy has it on a child, below a root that carries a separate
 * standing body. Scripts are attached by registered name, so a prefab still builds when their
 * types are absent. The dummy's controller receives its ragdoll parts as instance ids, which a
 * local map resolves back to objects.
 */
#include "occupants/OccupantTemplates.h"

#include "occupants/OccupantFigure.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/Rigidbody.h"

#include <exception>
#include <functional>
#include <map>
#include <string>

namespace ob {

namespace {

constexpr const char* LogCategory = "Occupants";
constexpr int OccupantLayer = 15;
// The height the standing body's sizes are given for.
constexpr float ReferenceHeight = 1.75f;
constexpr const char* OccupantTag = "SeatMan";

// Sets the fields of a component added by its registered name, by that type's registered fields. A
// field the type does not have is left out: the templates fill what the component offers.
void SetFields(Component& component, std::string_view type, const nlohmann::json& fields,
               const std::map<int64_t, Object*>& byId) {
    const ComponentRegistry::TypeInfo* info = ComponentRegistry::Find(type);
    if (info == nullptr) {
        return;
    }
    // Object references arrive in the JSON as ids; one that is not in byId resolves to null. The
    // lambda holds the map by reference, so the context must not outlive this call.
    const FieldReadContext context{[&byId](int64_t id) -> Object* {
        auto found = byId.find(id);
        return found != byId.end() ? found->second : nullptr;
    }};
    for (const auto& [name, value] : fields.items()) {
        const ComponentRegistry::FieldInfo* field = info->FindField(name);
        if (field == nullptr) {
            continue;
        }
        // Caught per field, so one unreadable value is logged and the remaining fields are still
        // set.
        try {
            field->read(component, value, context);
        } catch (const std::exception& error) {
            Log::Error(LogCategory, "'{}' field '{}' of an occupant template: {}", type, name, error.what());
        }
    }
}

// The component by its registered name, or null (without a log line) while no library registers it.
Component* AddIfRegistered(GameObject& object, std::string_view type) {
    return ComponentRegistry::Find(type) != nullptr ? object.AddComponentByName(type) : nullptr;
}

OccupantColors FrontColors() { return OccupantColors{}; }

OccupantColors BackColors() {
    OccupantColors c;
    c.skin = {0.62f, 0.45f, 0.33f, 1.0f};
    c.top = {0.72f, 0.16f, 0.14f, 1.0f};
    c.bottoms = {0.20f, 0.29f, 0.45f, 1.0f};
    c.shoes = {0.30f, 0.20f, 0.12f, 1.0f};
    // The default marker was copied from the default top when c was constructed and does not
    // follow later changes, so it is set again after top.
    c.marker = c.top;
    return c;
}

} // namespace

std::shared_ptr<Prefab> OccupantTemplates::BuildSeatedOccupant(std::string_view name, const OccupantColors& colors) {
    auto prefab = std::make_shared<Prefab>(std::string(name));
    GameObject& root = *prefab->Root();
    OccupantFigureDefinition definition;
    definition.pose = OccupantPose::Seated;
    definition.colors = colors;
    definition.layer = OccupantLayer;
    definition.tag = OccupantTag;
    OccupantFigure::Build(root, definition);
    AddIfRegistered(root, "SeatScript");
    return prefab;
}

std::shared_ptr<Prefab> OccupantTemplates::BuildCrashTestDummy(float heightMetres, float totalMass) {
    auto prefab = std::make_shared<Prefab>("CrashTestDummy");
    GameObject& root = *prefab->Root();
    root.SetTag(OccupantTag);
    root.SetLayer(OccupantLayer);
    const float s = heightMetres / ReferenceHeight;

    // The standing body: one capsule from the foot box to the crown, and the foot box the support probe
    // casts from (the lowest box of the standing colliders).
    auto* capsule = root.AddComponent<CapsuleCollider>();
    capsule->SetDirection(1);
    capsule->SetRadius(StandingCapsuleRadius * s);
    // The foot box keeps its height at every scale while widths and radius follow s, so the
    // capsule takes what is left. At 1.4 m, s is 0.8, yet the capsule still runs from the top of
    // the foot box to exactly 1.4 m.
    capsule->SetHeight(heightMetres - FootBoxHeight);
    capsule->SetCenter({0.0f, FootBoxHeight + (heightMetres - FootBoxHeight) * 0.5f, 0.0f});
    auto* foot = root.AddComponent<BoxCollider>();
    foot->SetSize({FootBoxWidth * s, FootBoxHeight, FootBoxDepth * s});
    foot->SetCenter({0.0f, FootBoxHeight * 0.5f, FootBoxForward * s});
    auto* standing = root.AddComponent<Rigidbody>();
    standing->SetMass(totalMass);
    standing->SetInterpolation(RigidbodyInterpolation::Interpolate);
    standing->SetSolverIterations(OccupantFigure::SolverIterations);
    standing->SetSolverVelocityIterations(OccupantFigure::SolverVelocityIterations);

    // The figure needs an object of its own because Build adds a Rigidbody to the one it is given,
    // and the root already has the standing body. The root's origin is at the soles, so the pelvis
    // is raised by its standing height: 0.96 m for a 1.75 m figure.
    GameObject* pelvis = GameObject::Create("Pelvis", root.GetTransform());
    pelvis->GetTransform()->SetLocalPosition({0.0f, OccupantFigure::StandingPelvisHeight(heightMetres), 0.0f});
    OccupantFigureDefinition definition;
    definition.heightMetres = heightMetres;
    definition.totalMass = totalMass;
    definition.pose = OccupantPose::Standing;
    definition.colors = OccupantColors::CrashTestDummy();
    definition.layer = OccupantLayer;
    definition.tag = OccupantTag;
    // Both the standing body and the ragdoll carry totalMass. The ragdoll starts kinematic with
    // its colliders off, so at first only the standing body is simulated and collides.
    definition.kinematic = true;
    const OccupantFigure figure = OccupantFigure::Build(*pelvis, definition);

    if (Component* controller = AddIfRegistered(root, "ManController")) {
        // Filled alongside the two arrays, since SetFields can only resolve ids found here. The
        // arrays keep the figure's body order, pelvis first, so equal indices mean the same body
        // part.
        std::map<int64_t, Object*> byId;
        nlohmann::json bodies = nlohmann::json::array();
        nlohmann::json colliders = nlohmann::json::array();
        for (Rigidbody* body : figure.bodies) {
            byId[static_cast<int64_t>(body->GetInstanceID())] = body;
            bodies.push_back(body->GetInstanceID());
        }
        for (Collider* collider : figure.colliders) {
            byId[static_cast<int64_t>(collider->GetInstanceID())] = collider;
            colliders.push_back(collider->GetInstanceID());
        }
        SetFields(*controller, "ManController",
                  {{"totalMass", totalMass}, {"ragdollBodies", bodies}, {"ragdollColliders", colliders}}, byId);
        // Runs only when the controller type is registered, and covers the ragdoll's bodies, not
        // the standing one on the root.
        for (Rigidbody* body : figure.bodies) {
            AddIfRegistered(*body->GetGameObject(), "CheckerAttack");
        }
    }
    return prefab;
}

void OccupantTemplates::RegisterBuiltIn() {
    struct Entry {
        std::string_view path;
        std::function<std::shared_ptr<Prefab>()> build;
    };
    const Entry entries[] = {
        {FrontOccupantPath, [] { return BuildSeatedOccupant("FrontOccupant", FrontColors()); }},
        {BackOccupantPath, [] { return BuildSeatedOccupant("BackOccupant", BackColors()); }},
        {CrashTestDummyPath, [] { return BuildCrashTestDummy(); }},
    };
    for (const Entry& entry : entries) {
        // A path that already has a resource keeps it, so anything registered earlier takes
        // precedence over the built-in template. Register is handed the build function, not a
        // finished prefab.
        if (!Resources::Exists(entry.path)) {
            Resources::Register<Prefab>(std::string(entry.path), entry.build);
        }
    }
}

} // namespace ob
