/*
 * Crashes a Sedan into a wall with the real renderer running and judges the dent both from the
 * mesh data and from screenshots. The car first settles, its part positions and a picture are
 * recorded, and then it is held at speed until just short of the wall. After the hit, each damaged
 * mesh is compared with its original vertices by region, then across panels, and the parts with
 * their recorded places. The last step repeats the first picture from the same view relative to
 * the car and counts the changed pixels.
 */
#include "core/GameState.h"
#include "damage/FarDamage.h"
#include "damage/Tavik_CarDamage.h"
#include "damage/Tavik_DetachablePart.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/ScreenCapture.h"
#include "platform/render/Texture2D.h"
#include "platform/render/Window.h"
#include "support/DisplaySupport.h"
#include "support/Screenshots.h"
#include "support/TestWindow.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/TestWorld.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace {

using ob::test::ChangedPixels;
using ob::test::Keep;
using ob::test::Shoot;

using ob::Vector3;

// Simulated seconds per tick; the 60 ticks before the crash are 0.9 s.
constexpr float Step = 0.015f;

// Each value starts at zero and only grows, so a vertex pushed back leaves forwards at 0 instead
// of making it negative.
struct Movement {
    // Largest displacement (m) of the mesh's vertices whose original position passes the test.
    float largest = 0.0f;
    // Largest forward (+z) and outward-across (|x| grew) movements: a head-on dent pushes back.
    float forwards = 0.0f;
    float outwards = 0.0f;
};

// Selects vertices by their original position, so one that was dented out of the region still
// counts. A vertex going from (0.5, 0, 2.2) to (0.45, 0, 2.0) gives largest 0.206 and leaves
// forwards and outwards at 0. If nothing matches, the result is zero throughout.
template <typename Where> Movement Measure(const DamageGeometry& geometry, Where where) {
    Movement m;
    for (size_t i = 0; i < geometry.Original.size() && i < geometry.Vertices.size(); ++i) {
        const Vector3& o = geometry.Original[i];
        const Vector3& v = geometry.Vertices[i];
        if (where(o)) {
            m.largest = std::max(m.largest, ob::Vec3::Distance(v, o));
            m.forwards = std::max(m.forwards, v.z - o.z);
            m.outwards = std::max(m.outwards, std::fabs(v.x) - std::fabs(o.x));
        }
    }
    return m;
}

// A Sedan driven head-on into the test world's wall at 50 km/h, drawn by the OpenGL renderer: the
// front crumples and the roof and the rear do not, the panels stay joined along their shared edges
// and in place, and the picture shows the dented nose.
TEST(CrashLookDisplayTest, HeadOnWallHitCrumplesTheFront) {
    std::string why;
    std::unique_ptr<ob::Window> window = ob::test::OpenTestWindow("Crash look test", 640, 400, why);
    if (!window) {
        OB_NO_DISPLAY(why);
    }
    {
        // The inner scope ends before the window does: the render system holds a plain pointer to
        // the window, so the engine that owns it has to be destroyed first.
        ResetVehicleState();
        ob::Engine engine;
        ob::Physics::World();
        engine.AddModule(std::make_unique<ob::RenderSystem>(window.get()));
        ob::Input::SetScreenSize({static_cast<float>(window->Width()), static_cast<float>(window->Height())});
        RegisterDamageComponents();
        TestWorld world = TestWorld::Build();

        ob::test::CreateStudio(ob::Quat::Euler(50.0f, -140.0f, 0.0f));

        Tavik_CarControllerV3* car =
            CarTemplates::Spawn("Sedan", world.wallFace - Vector3(0.0f, 0.0f, 12.0f) + Vector3(0.0f, 0.7f, 0.0f));
        ASSERT_NE(car, nullptr);
        // Lets the car drop onto its wheels and come to rest, since the positions and the picture
        // taken next are the baseline for the checks after the crash.
        for (int i = 0; i < 60; ++i) {
            engine.Tick(Step);
        }
        auto* damage = car->GetGameObject()->GetComponent<Tavik_CarDamage>();
        ASSERT_TRUE(damage != nullptr && damage->meshes);
        ob::Transform* root = car->GetTransform();
        // Local positions, so driving the car to the wall does not change them; only a part
        // shifting on the car does.
        std::map<std::string, Vector3> restingParts;
        for (ob::Transform* part : root->Children()) {
            restingParts[part->GetGameObject()->GetName()] = part->GetLocalPosition();
        }
        // The wall has no renderer: a camera behind it sees the car's nose.
        const Vector3 noseView(-2.6f, 1.5f, 4.2f), noseTarget(0.0f, 0.3f, 1.4f);
        auto before = Shoot(engine, root->TransformPoint(noseView), root->TransformPoint(noseTarget));
        ASSERT_NE(before, nullptr);

        const float speed = 50.0f / 3.6f;
        for (int i = 0; i < 400 && car->allDamage == 0.0f; ++i) {
            // Speed is forced and spin removed while the car's origin is more than 3.3 m from the
            // wall, so it arrives straight and at 50 km/h. From there it coasts, and the collision
            // response is not overwritten.
            if (world.wallFace.z - root->GetPosition().z > 3.3f) {
                car->rigid->SetVelocity(root->Forward() * speed);
                car->rigid->SetAngularVelocity(Vector3(0.0f));
            }
            engine.Tick(Step);
        }
        ASSERT_GT(car->allDamage, 0.0f) << "the car hit the wall";
        for (int i = 0; i < 90; ++i) {
            engine.Tick(Step);
        }

        // Damaged meshes by object name. The pointers are borrowed from the damage component,
        // which must outlive the map.
        std::map<std::string, const DamageGeometry*> shown;
        for (const auto& geometry : damage->meshes->damageGeometry) {
            if (geometry->Filter && geometry->Transform) {
                shown[geometry->Transform->GetGameObject()->GetName()] = geometry.get();
            }
        }
        // Checked first because indexing the map with a missing name would insert a null pointer,
        // which the lines below would dereference.
        for (const char* name : {"Body", "BumperFront", "Hood", "Trunk", "BumperRear"}) {
            ASSERT_TRUE(shown.count(name)) << name;
        }
        const DamageGeometry& body = *shown["Body"];
        const ob::Bounds& bounds = damage->meshes->originalBodyBounds;
        const float length = bounds.Size().z;
        // The body is split by length: with z from -2.1 to 2.1, length 4.2, the front third starts
        // at 0.7 and the rear third ends at -0.7.
        const float frontThird = bounds.Max().z - length / 3.0f;
        const float rearThird = bounds.Min().z + length / 3.0f;
        auto anywhere = [](const Vector3&) { return true; };
        const Movement bodyFront = Measure(body, [&](const Vector3& o) { return o.z > frontThird; });
        EXPECT_GT(bodyFront.largest, 0.05f) << "the body's front third crumpled";
        EXPECT_GT(Measure(*shown["BumperFront"], anywhere).largest, 0.05f) << "the front bumper";
        EXPECT_GT(Measure(*shown["Hood"], anywhere).largest, 0.02f) << "the hood";
        // Compared with exactly zero: vertices outside the dent must keep their original values,
        // not merely stay close to them.
        EXPECT_EQ(Measure(body, [&](const Vector3& o) { return o.y > 0.8f; }).largest, 0.0f) << "the roof";
        EXPECT_EQ(Measure(body, [&](const Vector3& o) { return o.z < rearThird; }).largest, 0.0f) << "the rear";
        EXPECT_EQ(Measure(*shown["Trunk"], anywhere).largest, 0.0f);
        EXPECT_EQ(Measure(*shown["BumperRear"], anywhere).largest, 0.0f);

        // No spikes: a 50 km/h hit folds the nose back by a few tens of centimetres, never forwards
        // and never out to the sides.
        for (const auto& [name, geometry] : shown) {
            const Movement m = Measure(*geometry, anywhere);
            EXPECT_LT(m.largest, 0.6f) << name;
            EXPECT_LT(m.forwards, 0.01f) << name;
            EXPECT_LT(m.outwards, 0.02f) << name;
        }
        // No seams: vertices that one panel shares with another (the same original point, in body
        // space) have moved alike.
        std::map<std::tuple<long, long, long>, Vector3> joined;
        int shared = 0, torn = 0;
        for (const auto& [name, geometry] : shown) {
            // Each panel's vertices are in its own space; this matrix brings them into the car's
            // space, where neighbouring panels can be compared.
            const ob::Matrix4x4 toBody = root->WorldToLocalMatrix() * geometry->Transform->LocalToWorldMatrix();
            for (size_t i = 0; i < geometry->Original.size(); ++i) {
                const Vector3 o = ob::MultiplyPoint(toBody, geometry->Original[i]);
                const Vector3 v = ob::MultiplyPoint(toBody, geometry->Vertices[i]);
                // Rounded to whole millimetres so that small float differences between panels
                // still give one key: 0.7504 and 0.7496 both become 750.
                const auto key =
                    std::make_tuple(std::lround(o.x * 1000.0f), std::lround(o.y * 1000.0f), std::lround(o.z * 1000.0f));
                // The first vertex at a point stays in the map as the reference. Later ones are
                // not inserted, and their moved position is compared with it, allowing 2 mm.
                auto [at, added] = joined.emplace(key, v);
                if (!added) {
                    ++shared;
                    torn += ob::Vec3::Distance(at->second, v) > 0.002f ? 1 : 0;
                }
            }
        }
        // Without enough shared points, finding no torn ones would prove nothing.
        EXPECT_GT(shared, 100);
        EXPECT_EQ(torn, 0) << "of " << shared << " shared vertices";
        // Nothing came off: a panel the hit worked loose may hang on its hinge, but stays on the car.
        for (const auto& [name, at] : restingParts) {
            ob::Transform* part = root->Find(name);
            ASSERT_NE(part, nullptr) << name << " came off";
            if (auto* panel = part->GetGameObject()->GetComponent<Tavik_DetachablePart>()) {
                EXPECT_FALSE(panel->broken) << name;
                // A loose panel hangs on its hinge and may have swung, so its position is not
                // compared.
                if (panel->loosed) {
                    continue;
                }
            }
            // A mirror rides on its own locked joint, which gives a millimetre or so under the hit.
            if (auto* mirror = part->GetGameObject()->GetComponent<FarDamage>()) {
                EXPECT_FALSE(mirror->broken) << name;
                EXPECT_LT(ob::Vec3::Distance(part->GetLocalPosition(), at), 2e-3f) << name;
                continue;
            }
            // Wheels move with the suspension and are left out of the position check.
            if (name.find("Wheel") == std::string::npos) {
                EXPECT_LT(ob::Vec3::Distance(part->GetLocalPosition(), at), 1e-4f) << name;
            }
        }

        auto after = Shoot(engine, root->TransformPoint(noseView), root->TransformPoint(noseTarget));
        ASSERT_NE(after, nullptr);
        Keep(*before, "crash_look_before.png");
        Keep(*after, "crash_look_front.png");
        auto side = Shoot(engine, root->TransformPoint({-4.5f, 1.2f, 0.3f}), root->TransformPoint({0.0f, 0.3f, 0.3f}));
        ASSERT_NE(side, nullptr);
        Keep(*side, "crash_look_side.png");
        auto close =
            Shoot(engine, root->TransformPoint({-1.0f, 0.9f, 3.7f}), root->TransformPoint({0.3f, 0.15f, 2.2f}));
        ASSERT_NE(close, nullptr);
        Keep(*close, "crash_look_close.png");
        EXPECT_GT(ChangedPixels(*before, *after), 200) << "the dented nose shows";
        // The second picture is taken 50 m higher in the same direction, clear of the car. At 640
        // by 400 more than 25,600 pixels must differ, which shows that the car really was in view.
        EXPECT_GT(ChangedPixels(*after, *Shoot(engine, root->TransformPoint(noseView) + Vector3(0.0f, 50.0f, 0.0f),
                                               root->TransformPoint(noseTarget) + Vector3(0.0f, 50.0f, 0.0f))),
                  after->Width() * after->Height() / 10)
            << "the car fills a good part of the view";
    }
}

} // namespace
