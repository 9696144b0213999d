#pragma once

#include "occupants/CheckerAttack.h"
#include "occupants/ManController.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/CharacterJoint.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"

#include <string>
#include <vector>

namespace occupants_test {

inline constexpr float Step = 0.015f;

// A small standing dummy: a capsule standing body 1.8 m tall with a foot box on the root, and a
// four-bone ragdoll (pelvis, spine, two legs) tied by character joints, its colliders tagged "SeatMan".
struct Dummy {
    // Foot box: 0.36 m wide (x), 0.1 m high, 0.28 m deep (z), its bottom face at the root.
    static constexpr float FootWidth = 0.36f;
    static constexpr float FootHeight = 0.1f;
    static constexpr float FootDepth = 0.28f;

    ManController* man = nullptr;
    ob::GameObject* root = nullptr;
    ob::Rigidbody* standing = nullptr;
    ob::BoxCollider* foot = nullptr;
    ob::CapsuleCollider* torso = nullptr;
    std::vector<ob::Rigidbody*> bones;
    std::vector<ob::Collider*> boneColliders;

    ob::Rigidbody* Bone(const char* name) const {
        for (ob::Rigidbody* bone : bones) {
            if (bone->GetGameObject()->GetName() == name) {
                return bone;
            }
        }
        return nullptr;
    }
};

// Builds the dummy with its feet at `at`; `activate` false leaves it inactive for more set-up (its
// controller then wakes on SetActive(true)). `beforeWake` may add parts before the controller wakes.
template <typename BeforeWake> Dummy BuildDummy(const ob::Vector3& at, BeforeWake&& beforeWake, bool activate = true) {
    Dummy d;
    d.root = ob::GameObject::Create("Dummy");
    d.root->SetActive(false);
    d.root->GetTransform()->SetPosition(at);
    d.standing = d.root->AddComponent<ob::Rigidbody>();
    d.torso = d.root->AddComponent<ob::CapsuleCollider>();
    d.torso->SetRadius(0.2f);
    d.torso->SetHeight(1.6f);
    d.torso->SetCenter({0.0f, 1.0f, 0.0f});
    d.foot = d.root->AddComponent<ob::BoxCollider>();
    d.foot->SetSize({Dummy::FootWidth, Dummy::FootHeight, Dummy::FootDepth});
    d.foot->SetCenter({0.0f, 0.5f * Dummy::FootHeight, 0.0f});

    struct BoneShape {
        const char* name;
        ob::Vector3 local;
        float radius;
        float height;
        float mass;
    };
    const BoneShape shapes[] = {
        {"Pelvis", {0.0f, 1.0f, 0.0f}, 0.15f, 0.35f, 20.0f},
        {"Spine 1", {0.0f, 1.4f, 0.0f}, 0.15f, 0.5f, 25.0f},
        {"LeftLeg", {-0.1f, 0.5f, 0.0f}, 0.08f, 0.9f, 15.0f},
        {"RightLeg", {0.1f, 0.5f, 0.0f}, 0.08f, 0.9f, 15.0f},
    };
    for (const BoneShape& shape : shapes) {
        ob::GameObject* bone = ob::GameObject::Create(shape.name, d.root->GetTransform());
        bone->SetTag("SeatMan");
        bone->GetTransform()->SetLocalPosition(shape.local);
        auto* body = bone->AddComponent<ob::Rigidbody>();
        body->SetMass(shape.mass);
        body->SetIsKinematic(true);
        auto* capsule = bone->AddComponent<ob::CapsuleCollider>();
        capsule->SetRadius(shape.radius);
        capsule->SetHeight(shape.height);
        capsule->SetEnabled(false);
        bone->AddComponent<CheckerAttack>();
        d.bones.push_back(body);
        d.boneColliders.push_back(capsule);
    }
    for (size_t i = 1; i < d.bones.size(); ++i) {
        auto* joint = d.bones[i]->GetGameObject()->AddComponent<ob::CharacterJoint>();
        joint->SetConnectedBody(d.bones[0]);
        joint->SetLowTwistLimit({-20.0f});
        joint->SetHighTwistLimit({20.0f});
        joint->SetSwing1Limit({30.0f});
        joint->SetSwing2Limit({30.0f});
    }

    d.man = d.root->AddComponent<ManController>();
    for (ob::Rigidbody* body : d.bones) {
        d.man->ragdollBodies.emplace_back(body);
    }
    for (ob::Collider* collider : d.boneColliders) {
        d.man->ragdollColliders.emplace_back(collider);
    }
    beforeWake(d);
    if (activate) {
        d.root->SetActive(true);
    }
    return d;
}

inline Dummy BuildDummy(const ob::Vector3& at) {
    return BuildDummy(at, [](Dummy&) {});
}

// A static box whose top face is at `top`, centred under `at` (x, z).
inline ob::GameObject* Slab(const char* name, const ob::Vector3& at, const ob::Vector3& size) {
    ob::GameObject* go = ob::GameObject::Create(name);
    go->GetTransform()->SetPosition(at - ob::Vector3(0.0f, 0.5f * size.y, 0.0f));
    go->AddComponent<ob::BoxCollider>()->SetSize(size);
    return go;
}

inline float UpDot(const Dummy& d) { return (d.root->GetTransform()->GetRotation() * ob::Vec3::Up()).y; }

// Runs until the dummy falls or `limit` seconds pass; returns the steps it took (-1 when it stood).
inline int StepsUntilFall(ob::Engine& engine, const Dummy& d, float limit) {
    const int steps = static_cast<int>(limit / Step);
    for (int i = 1; i <= steps; ++i) {
        engine.Tick(Step);
        if (!d.man->IsStanding()) {
            return i;
        }
    }
    return -1;
}

} // namespace occupants_test
