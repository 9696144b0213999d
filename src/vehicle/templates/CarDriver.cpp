/*
 * Builds the driver as one skinned mesh of five boxes over five bones, then sways those bones each
 * physics step. CarDriver::Add reads the seat, creates the bones parent first, captures their bind
 * poses, lays out the boxes from them and hands the spine, head and arms to CarDriverSway. That
 * component turns the change in the car's velocity into a lean target and lets a damped spring
 * carry the spine towards it; the head follows the spine and the arms follow the steering. The
 * spine's own rotation holds the current lean, so there is no second copy to keep in step.
 */
#include "vehicle/templates/CarDriver.h"

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The figure's measures (m), from the pelvis: the spine's base, the neck, the shoulders' half width.
constexpr float SpineRise = 0.12f;
constexpr float NeckRise = 0.46f;
constexpr float ShoulderRise = 0.40f;
constexpr float ShoulderHalfWidth = 0.19f;
// The seat's default place when the data file gives none (the left front seat of a saloon).
constexpr ob::Vector3 DefaultSeat{-0.38f, 0.22f, 0.15f};
// The arms reach forward and a little down to the wheel.
constexpr float ArmPitch = 60.0f;

struct Box {
    ob::Vector3 centre; // in the bone's space at the built pose
    ob::Vector3 size;
    int bone;
    ob::Color color;
};

// Adds a box's 24 vertices (four per face, so each face has its own normal) weighted wholly to its
// bone; `toMesh` places the bone in the renderer's space.
void AddBox(const Box& box, const ob::Matrix4x4& toMesh, std::vector<ob::Vector3>& vertices,
            std::vector<ob::Vector3>& normals, std::vector<ob::Color>& colors, std::vector<ob::BoneWeight>& weights,
            std::vector<uint32_t>& indices) {
    const ob::Vector3 h = box.size * 0.5f;
    const ob::Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int axis = 0; axis < 3; ++axis) {
        for (float side : {-1.0f, 1.0f}) {
            const ob::Vector3 n = axes[axis] * side;
            const ob::Vector3 u = axes[(axis + 1) % 3];
            // The side factor keeps u × v equal to n on opposite faces, so one index order winds
            // all six faces the same way.
            const ob::Vector3 v = axes[(axis + 2) % 3] * side;
            const auto first = static_cast<uint32_t>(vertices.size());
            for (const ob::Vector2 corner :
                 {ob::Vector2(-1, -1), ob::Vector2(1, -1), ob::Vector2(1, 1), ob::Vector2(-1, 1)}) {
                // The product is taken component by component. The spine's box has half sizes
                // 0.18, 0.21 and 0.11, so the first corner of its +x face is (0.18, 0.2 - 0.21,
                // -0.11) in the spine's space.
                const ob::Vector3 local = box.centre + (n + u * corner.x + v * corner.y) * h;
                vertices.push_back(ob::MultiplyPoint(toMesh, local));
                normals.push_back(ob::Vec3::Normalized(ob::MultiplyVector(toMesh, n)));
                colors.push_back(box.color);
                ob::BoneWeight weight;
                weight.weight0 = 1.0f;
                weight.boneIndex0 = box.bone;
                weights.push_back(weight);
            }
            for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) {
                indices.push_back(first + k);
            }
        }
    }
}

// One step of a damped spring; `speed` carries over to the next call. The speed is updated before
// the angle uses it, which keeps the swing from gaining energy at ordinary step lengths. From rest
// at 0 with a target of 24 degrees, stiffness 200 and a 0.02 s step, the speed becomes 96 degrees
// per second and the angle 1.92.
float Lean(float current, float target, float& speed, float stiffness, float damping, float dt) {
    speed += (stiffness * (target - current) - damping * speed) * dt;
    return current + speed * dt;
}

// A local angle about one axis read back from a rotation, in -180..180 degrees.
float SignedAngle(float degrees) { return degrees > 180.0f ? degrees - 360.0f : degrees; }

} // namespace

ob::GameObject* CarDriver::Add(ob::GameObject& root, const JsonFieldReader& data) {
    if (data.Find("driver") == nullptr) {
        return nullptr;
    }
    const JsonFieldReader driver = data.Object("driver");
    ob::Vector3 seat = DefaultSeat;
    driver.Vector3("seat", seat);
    std::string side = "left";
    data.Object("seats").String("steeringWheel", side);
    // The seat's own sign is dropped: the steering side alone picks the half of the car, and a
    // text other than "right" means left.
    seat.x = side == "right" ? std::fabs(seat.x) : -std::fabs(seat.x);

    ob::GameObject* figure = ob::GameObject::Create("Driver", root.GetTransform());
    figure->GetTransform()->SetLocalPosition(seat);
    auto bone = [](std::string_view name, ob::Transform* parent, const ob::Vector3& at, const ob::Quaternion& turn) {
        ob::GameObject* object = ob::GameObject::Create(std::string(name), parent);
        object->GetTransform()->SetLocalPositionAndRotation(at, turn);
        return object->GetTransform();
    };
    ob::Transform* pelvis = bone(BoneNames[0], figure->GetTransform(), {0, 0, 0}, ob::Quat::Identity());
    ob::Transform* spine = bone(BoneNames[1], pelvis, {0, SpineRise, 0}, ob::Quat::Identity());
    ob::Transform* head = bone(BoneNames[2], spine, {0, NeckRise, 0}, ob::Quat::Identity());
    const ob::Quaternion reach = ob::Quat::Euler(ArmPitch, 0.0f, 0.0f);
    ob::Transform* leftArm = bone(BoneNames[3], spine, {-ShoulderHalfWidth, ShoulderRise, 0}, reach);
    ob::Transform* rightArm = bone(BoneNames[4], spine, {ShoulderHalfWidth, ShoulderRise, 0}, reach);
    // This order is shared by BoneNames, the boxes' bone numbers, the bind poses and the
    // renderer's bones; a change to one must be made in all.
    const std::vector<ob::Transform*> bones = {pelvis, spine, head, leftArm, rightArm};

    const ob::Color shirt{0.55f, 0.16f, 0.14f, 1.0f};
    const ob::Color trousers{0.18f, 0.2f, 0.26f, 1.0f};
    const ob::Color skin{0.86f, 0.67f, 0.54f, 1.0f};
    // Arms hang down their bone's -Y, which the reach turns towards the wheel.
    const Box boxes[] = {
        {{0, 0, 0.18f}, {0.34f, 0.16f, 0.46f}, 0, trousers}, {{0, 0.2f, 0}, {0.36f, 0.42f, 0.22f}, 1, shirt},
        {{0, 0.11f, 0}, {0.18f, 0.22f, 0.2f}, 2, skin},      {{0, -0.26f, 0}, {0.09f, 0.52f, 0.09f}, 3, shirt},
        {{0, -0.26f, 0}, {0.09f, 0.52f, 0.09f}, 4, shirt},
    };
    // Taking the figure's own placement out leaves the mesh in the figure's space, so the result
    // is the same wherever the car stands while it is built.
    const ob::Matrix4x4 meshFromWorld = figure->GetTransform()->WorldToLocalMatrix();
    std::vector<ob::Vector3> vertices;
    std::vector<ob::Vector3> normals;
    std::vector<ob::Color> colors;
    std::vector<ob::BoneWeight> weights;
    std::vector<uint32_t> indices;
    auto mesh = std::make_shared<ob::Mesh>("Driver Figure");
    for (const ob::Transform* b : bones) {
        // Vertices are laid out at the built pose; the bind pose undoes it.
        const ob::Matrix4x4 toMesh = meshFromWorld * b->LocalToWorldMatrix();
        mesh->bindposes.push_back(glm::inverse(toMesh));
    }
    for (const Box& box : boxes) {
        // Undoing the bind pose gives back the bone's placement, so the loop above must have run
        // for every bone first.
        const ob::Matrix4x4 toMesh = glm::inverse(mesh->bindposes[static_cast<size_t>(box.bone)]);
        AddBox(box, toMesh, vertices, normals, colors, weights, indices);
    }
    mesh->SetVertices(std::move(vertices));
    mesh->SetNormals(std::move(normals));
    mesh->SetColors(std::move(colors));
    mesh->boneWeights = std::move(weights);
    mesh->SetTriangles(std::move(indices));
    mesh->MarkAllDirty();

    auto* renderer = figure->AddComponent<ob::SkinnedMeshRenderer>();
    renderer->sharedMesh = mesh;
    for (ob::Transform* b : bones) {
        renderer->bones.emplace_back(b);
    }
    renderer->rootBone = pelvis;
    renderer->quality = ob::SkinQuality::Bone1;
    auto material = std::make_shared<ob::Material>();
    material->SetColor("_Color", shirt);
    renderer->SetSharedMaterial(std::move(material));

    // `car` is left unset here; the sway looks it up among its parents when it steps.
    auto* sway = figure->AddComponent<CarDriverSway>();
    sway->spine = spine;
    sway->head = head;
    sway->leftArm = leftArm;
    sway->rightArm = rightArm;
    return figure;
}

// Forgetting the last velocity makes the first step after enabling see no acceleration; a stale
// one would read as a sudden jolt. The bones' pose is left alone.
void CarDriverSway::OnEnable() {
    swingSpeed = ob::Vector2(0.0f);
    hasVelocity = false;
}

void CarDriverSway::FixedUpdate() {
    Tavik_CarControllerV3* controller = car.Get();
    if (controller == nullptr) {
        controller = GetGameObject()->GetComponentInParent<Tavik_CarControllerV3>();
        car = controller;
    }
    const ob::Rigidbody* body = controller != nullptr ? controller->rigid.Get() : nullptr;
    ob::Transform* spineBone = spine.Get();
    const auto dt = static_cast<float>(ob::Time::FixedDeltaTime());
    if (body == nullptr || spineBone == nullptr || dt <= 0.0f) {
        return;
    }
    const ob::Vector3 velocity = body->GetVelocity();
    // With the default settings, slowing from 20 to 19.84 m/s in 0.02 s is -8 m/s², which becomes
    // a forward lean of 8 * 3 = 24 degrees; the limit of 40 is met at about 13.3 m/s².
    const ob::Vector3 acceleration = hasVelocity ? (velocity - lastVelocity) / dt : ob::Vector3(0.0f);
    lastVelocity = velocity;
    hasVelocity = true;
    // In the car's frame: braking (acceleration backwards) throws the body forwards.
    const ob::Vector3 local = ob::Quat::Inverse(controller->GetTransform()->GetRotation()) * acceleration;
    const float forwardTarget = std::clamp(-local.z * leanPerAcceleration, -maxLean, maxLean);
    // Not negated like the forward one: a positive turn about z tips the spine to the car's left,
    // which is where a push to the right leaves the body.
    const float sideTarget = std::clamp(local.x * leanPerAcceleration, -maxLean, maxLean);

    const ob::Vector3 angles = spineBone->GetLocalEulerAngles();
    // The signed form matters: a lean of -10 degrees read as 350 would be pulled the long way
    // round and clamped to the wrong side.
    const float forward = Lean(SignedAngle(angles.x), forwardTarget, swingSpeed.x, stiffness, damping, dt);
    const float sideways = Lean(SignedAngle(angles.z), sideTarget, swingSpeed.y, stiffness, damping, dt);
    const float clampedForward = std::clamp(forward, -maxLean, maxLean);
    const float clampedSide = std::clamp(sideways, -maxLean, maxLean);
    spineBone->SetLocalRotation(ob::Quat::Euler(clampedForward, 0.0f, clampedSide));
    // The head follows half as far again, as a neck does.
    if (ob::Transform* headBone = head.Get()) {
        headBone->SetLocalRotation(ob::Quat::Euler(clampedForward * 0.5f, 0.0f, clampedSide * 0.5f));
    }
    // The arms get opposite offsets: at steerInput 1 and the default armSteer the left one is set
    // to 60 - 25 = 35 degrees and the right one to 85.
    const float steer = std::clamp(controller->steerInput, -1.0f, 1.0f) * armSteer;
    if (ob::Transform* arm = leftArm.Get()) {
        arm->SetLocalRotation(ob::Quat::Euler(ArmPitch - steer, 0.0f, 0.0f));
    }
    if (ob::Transform* arm = rightArm.Get()) {
        arm->SetLocalRotation(ob::Quat::Euler(ArmPitch + steer, 0.0f, 0.0f));
    }
}
