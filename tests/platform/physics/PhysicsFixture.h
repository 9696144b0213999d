/*
 * Shared base for physics tests: an engine stepped by hand, helpers that build simple bodies, and
 * a log of contact callbacks. A test creates objects, attaches a ContactLog through Log, advances
 * time with Steps and then queries the recorded events with Count. All logs of a test append to
 * the fixture's one events list, so events stand in the order of delivery and a test clears the
 * list to count from a given moment. The mesh builders at the end stand alone and produce geometry
 * for mesh colliders.
 */
#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ob::test {

// What a ContactLog saw: one line per callback.
struct ContactEvent {
    std::string kind;  // "CollisionEnter", "TriggerExit", ...
    std::string self;  // name of the receiving object
    std::string other; // name of the other collider's object, "" when gone
    Vector3 impulse{0.0f};
    Vector3 relativeVelocity{0.0f};
    int contacts = 0;
};

// Records every collision and trigger callback of its object; `onCollisionEnter` may act inside one.
class ContactLog : public Behaviour {
    OB_COMPONENT(ContactLog)
    std::vector<ContactEvent>* events = nullptr;
    std::function<void(ContactLog&, const Collision&)> onCollisionEnter;

    void Record(const char* kind, const Collision& c) {
        if (events != nullptr) {
            // The other collider may be null, and its name is then stored as an empty string.
            events->push_back({kind, GetName(), c.collider != nullptr ? c.collider->GetName() : "", c.impulse,
                               c.relativeVelocity, c.ContactCount()});
        }
    }
    void Record(const char* kind, Collider& other) {
        if (events != nullptr) {
            // Triggers carry no contact data, so impulse, relative velocity and contact count keep
            // their zero defaults.
            events->push_back({kind, GetName(), other.GetName()});
        }
    }
    void OnCollisionEnter(const Collision& c) override {
        // Recorded before the callback acts, so the entry holds the names as they were on contact,
        // even if the callback destroys something.
        Record("CollisionEnter", c);
        if (onCollisionEnter) {
            onCollisionEnter(*this, c);
        }
    }
    void OnCollisionStay(const Collision& c) override { Record("CollisionStay", c); }
    void OnCollisionExit(const Collision& c) override { Record("CollisionExit", c); }
    void OnTriggerEnter(Collider& other) override { Record("TriggerEnter", other); }
    void OnTriggerStay(Collider& other) override { Record("TriggerStay", other); }
    void OnTriggerExit(Collider& other) override { Record("TriggerExit", other); }
};

// GoogleTest builds a new fixture object for each test, so the engine and the event list start
// afresh.
class PhysicsTest : public ::testing::Test {
protected:
    // The length of one physics step in seconds. A tick of this length advances the simulation by
    // one step, and tests use multiples such as 1.5 to end a frame between two steps.
    static constexpr double StepSeconds = 0.015;

    Engine engine;
    std::vector<ContactEvent> events;

    PhysicsWorld& World() { return PhysicsWorld::Get(); }

    void Steps(int count) {
        for (int i = 0; i < count; ++i) {
            engine.Tick(StepSeconds);
        }
    }

    // A static box whose top face is at y = top.
    GameObject* Ground(float top = 0.0f, float size = 40.0f) {
        GameObject* go = GameObject::Create("ground");
        // The box is 1 thick, so its centre lies 0.5 below the top: for top = 0 it fills y from -1
        // to 0. Without a Rigidbody it stays static.
        go->GetTransform()->SetPosition({0.0f, top - 0.5f, 0.0f});
        go->AddComponent<BoxCollider>()->SetSize({size, 1.0f, size});
        return go;
    }

    GameObject* Box(const std::string& name, const Vector3& position, const Vector3& size = Vector3(1.0f),
                    float mass = 1.0f) {
        GameObject* go = GameObject::Create(name);
        go->GetTransform()->SetPosition(position);
        go->AddComponent<BoxCollider>()->SetSize(size);
        go->AddComponent<Rigidbody>()->SetMass(mass);
        return go;
    }

    GameObject* Ball(const std::string& name, const Vector3& position, float radius = 0.5f, float mass = 1.0f) {
        GameObject* go = GameObject::Create(name);
        go->GetTransform()->SetPosition(position);
        go->AddComponent<SphereCollider>()->SetRadius(radius);
        go->AddComponent<Rigidbody>()->SetMass(mass);
        return go;
    }

    ContactLog* Log(GameObject* go) {
        auto* log = go->AddComponent<ContactLog>();
        log->events = &events;
        return log;
    }

    // Matches kind and receiver exactly; "*" accepts any other object. An empty string for other
    // finds events whose other collider was gone.
    int Count(const std::string& kind, const std::string& self, const std::string& other = "*") const {
        int n = 0;
        for (const ContactEvent& e : events) {
            if (e.kind == kind && e.self == self && (other == "*" || e.other == other)) {
                ++n;
            }
        }
        return n;
    }
};

// A closed box mesh from `lo` to `hi`.
inline std::shared_ptr<CollisionMesh> BoxMesh(const Vector3& lo, const Vector3& hi) {
    auto mesh = std::make_shared<CollisionMesh>();
    for (int i = 0; i < 8; ++i) {
        // The bits of the index pick the corner: bit 0 chooses x, bit 1 y and bit 2 z. Corner 5 is
        // therefore (hi.x, lo.y, hi.z).
        mesh->positions.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    }
    // Two triangles per side, wound counter-clockwise seen from outside. This holds while lo is
    // below hi on all axes; swapping one axis would turn the faces inward.
    const uint32_t faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                   {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& f : faces) {
        mesh->indices.insert(mesh->indices.end(), {f[0], f[1], f[2]});
    }
    return mesh;
}

// A flat grid of `cells`×`cells` quads in the XZ plane at height 0, `size` metres across.
inline std::shared_ptr<CollisionMesh> GridMesh(int cells, float size) {
    auto mesh = std::make_shared<CollisionMesh>();
    // cells must be at least 1, since it is the divisor. With cells = 2 and size = 4 the step is
    // 2, and the vertices lie at -2, 0 and 2.
    float step = size / static_cast<float>(cells);
    for (int z = 0; z <= cells; ++z) {
        for (int x = 0; x <= cells; ++x) {
            mesh->positions.push_back({-size / 2 + x * step, 0.0f, -size / 2 + z * step});
        }
    }
    // A row holds cells + 1 vertices, in the order they were pushed above. For cells = 2, at(1, 2)
    // is 2 * 3 + 1 = 7.
    auto at = [cells](int x, int z) { return static_cast<uint32_t>(z * (cells + 1) + x); };
    for (int z = 0; z < cells; ++z) {
        for (int x = 0; x < cells; ++x) {
            // Both triangles of a quad share the diagonal from (x, z + 1) to (x + 1, z) and are
            // wound so that their normals point up.
            mesh->indices.insert(mesh->indices.end(), {at(x, z), at(x, z + 1), at(x + 1, z)});
            mesh->indices.insert(mesh->indices.end(), {at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)});
        }
    }
    return mesh;
}

} // namespace ob::test
