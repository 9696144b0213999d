// Set-up of a car as a player meets it: the lift when it spawns, the cabin's steering wheel, wheel
// colliders built for a template that has none, the ground read from a terrain's texture layers,
// and the turbo.
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioFilters.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Renderer.h"
#include "vehicle/DriveFixture.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/rotal/RotalCollider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using vehicle_test::Drive;
using vehicle_test::Press;
using Car = Tavik_CarControllerV3;

// The cached Sedan template: changes to it reach every Sedan spawned afterwards in this Drive.
Car* SedanTemplate() {
    // Root is the template's own object, not an instance. Change it before spawning the car that
    // should have the change: cars already on the road keep what they were built with, which the
    // lift test uses to get an unlifted twin.
    return ob::Resources::Load<ob::Prefab>(CarTemplates::ResourcePath("Sedan"))->Root()->GetComponent<Car>();
}

float DegreesBetween(const ob::Quaternion& a, const ob::Quaternion& b) { return ob::Quat::Angle(a, b); }

// The Sedan template without its wheel colliders and with an extra rear wheel model behind the left
// rear wheel, as an author would bring a new model in.
Car* SedanWithoutWheelColliders() {
    Car* source = SedanTemplate();
    ob::Transform* root = source->GetTransform();
    // Destroyed immediately, so that the controller's collider references already read as unset
    // when CreateWheelColliders is called.
    ob::DestroyImmediate(root->Find("Wheel Colliders")->GetGameObject());
    ob::Transform* rearLeft = source->RearLeftWheelTransform.Get();
    // The copy goes under the same parent, so the offset below is in the same local frame as the
    // original wheel's position.
    ob::GameObject* extra = ob::Instantiate(rearLeft->GetGameObject(), rearLeft->GetParent());
    // A name of its own matters because the created collider takes over the name of its model.
    extra->SetName("RL2");
    // With tyres of about 0.33 m radius, two wheels in line need 0.66 m between their centres;
    // 0.75 m leaves them just apart.
    extra->GetTransform()->SetLocalPosition(rearLeft->GetLocalPosition() + ob::Vector3(0.0f, 0.0f, -0.75f));
    source->ExtraRearWheelsTransform = {extra->GetTransform()};
    return source;
}

// The scene's terrain is a process-wide record; every test leaves it as it found it.
struct TerrainScope {
    // Runs even when a failed ASSERT leaves the test early. Tests declare the scope before their
    // Drive, so the Drive is destroyed first and the terrain record is cleared after it.
    ~TerrainScope() { Tavik_TerrainWeights::Active().reset(); }
};

// A terrain patch beside the test world: a slab with the ground table's terrain material, and a
// texture map of two columns split at x = 1000, so a car centred there has its left wheels in
// column 0 and its right wheels in column 1.
constexpr float TerrainX = 1000.0f;

void TerrainSlab(Drive& d) {
    ob::GameObject* slab = ob::GameObject::Create("Terrain", d.world.root->GetTransform());
    // The slab is 1 m thick, so a centre at -0.5 puts its top at y 0, the height at which the cars
    // are spawned over it.
    slab->GetTransform()->SetPosition({TerrainX, -0.5f, 0.0f});
    auto* box = slab->AddComponent<ob::BoxCollider>();
    box->SetSize({40.0f, 1.0f, 40.0f});
    box->SetSharedMaterial(Tavik_GroundMaterials::Material("Terrain"));
}

std::shared_ptr<Tavik_TerrainWeights> TwoColumnMap(const std::vector<float>& left, const std::vector<float>& right) {
    auto map = std::make_shared<Tavik_TerrainWeights>();
    // The position is the map's corner, not its centre. From 980 the 40 m width reaches 1020, so
    // each of the two columns covers 20 m and they meet at x = 1000.
    map->position = {TerrainX - 20.0f, 0.0f, -20.0f};
    map->size = {40.0f, 10.0f, 40.0f};
    map->width = 2;
    map->height = 1;
    // The layer count is taken from the left column alone, so both lists must have the same
    // length.
    map->layers = static_cast<int>(left.size());
    map->weights = left;
    // Weights are stored cell after cell, with one value per layer: {1,0,0} and {0,1,0} become
    // {1,0,0,0,1,0}.
    map->weights.insert(map->weights.end(), right.begin(), right.end());
    return map;
}

// Both left wheels come first, then both right ones. The terrain test relies on this order when it
// treats indices below 2 as the left side.
std::vector<Tavik_WheelCollider*> Wheels(Car& car) {
    return {car.FrontLeftWheelCollider.Get(), car.RearLeftWheelCollider.Get(), car.FrontRightWheelCollider.Get(),
            car.RearRightWheelCollider.Get()};
}

} // namespace

TEST(CarSetupTest, UpCarWhenSpawnedLiftsTheCarAtWakeAndItLandsOnItsWheels) {
    Drive d;
    // Turned and rolled on purpose. With 4° of roll, a lift along the car's own up axis would
    // shift it about 6 cm sideways, far outside the tolerance below, so only a lift along the
    // world's vertical passes.
    const ob::Quaternion pose = ob::Quat::Euler(0.0f, 35.0f, 4.0f);
    // Spawned before the template is switched, so this car stays unlifted and serves as the
    // reference.
    Car* plain = d.Car(d.world.asphaltStart, pose);
    SedanTemplate()->UpCarWhenSpawned = true;
    const ob::Vector3 lane(10.0f, 0.0f, 0.0f);
    Car* lifted = d.Car(d.world.asphaltStart + lane, pose);

    // Before the first step: transform and body both 0.9 higher, the spawn rotation untouched.
    const ob::Vector3 rise = lifted->GetTransform()->GetPosition() - plain->GetTransform()->GetPosition() - lane;
    EXPECT_NEAR(rise.x, 0.0f, 1e-4f);
    EXPECT_NEAR(rise.y, 0.9f, 1e-4f);
    EXPECT_NEAR(rise.z, 0.0f, 1e-4f);
    // The physics body is checked apart from the transform, because a lift given to only one of
    // the two would pass the other's check.
    EXPECT_NEAR(lifted->rigid->GetPosition().y - plain->rigid->GetPosition().y, 0.9f, 1e-4f);
    EXPECT_LT(DegreesBetween(lifted->GetTransform()->GetRotation(), pose), 0.01f);
    EXPECT_LT(DegreesBetween(lifted->rigid->GetRotation(), pose), 0.01f);

    // Falling 0.9 m takes a little over 0.4 s under normal gravity; the rest is for the springs to
    // settle.
    d.Run(3.0f);
    for (Car* car : {plain, lifted}) {
        EXPECT_TRUE(car->isGrounded);
        EXPECT_GT(car->GetTransform()->Up().y, 0.995f) << "it settles on its four wheels";
        EXPECT_LT(car->speed, 0.5f);
    }
    EXPECT_NEAR(lifted->GetTransform()->GetPosition().y, plain->GetTransform()->GetPosition().y, 0.02f)
        << "after the drop it rests where an unlifted car rests";
}

TEST(CarSetupTest, SteeringWheelTurnsAboutItsChosenAxisWithTheSteerInput) {
    using Axis = Car::SteeringWheelRotateAround;
    struct Case {
        Axis axis;
        ob::Vector3 localAxis;
    };
    const Case cases[] = {
        {Axis::XAxis, ob::Vec3::Right()}, {Axis::YAxis, ob::Vec3::Up()}, {Axis::ZAxis, ob::Vec3::Forward()}};
    // A raked column: the model's own rotation at wake is the wheel's centre position.
    const ob::Quaternion rake = ob::Quat::Euler(-20.0f, 0.0f, 0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.axis));
        Drive d;
        Car* source = SedanTemplate();
        // The model is attached to the template before spawning, so the car gets its own copy
        // along with a reference to that copy.
        ob::GameObject* model = ob::GameObject::Create("SteeringWheel", source->GetTransform());
        model->GetTransform()->SetLocalPositionAndRotation({-0.37f, 0.9f, 0.45f}, rake);
        source->SteeringWheel = model->GetTransform();
        source->steeringWheelRotateAround = c.axis;
        Car* car = d.Car(d.world.asphaltStart);
        ob::Transform* wheel = car->SteeringWheel.Get();
        ASSERT_NE(wheel, nullptr);
        ASSERT_NE(wheel, model->GetTransform()) << "the car turns its own copy";
        // This stored rotation is the base to which the steering angle is applied, so it has to
        // equal the raked pose before any steering.
        EXPECT_LT(DegreesBetween(car->orgSteeringWheelRot, rake), 0.01f);
        d.Run(0.5f);

        // From full lock through the other side and back to centre: if the wheel added up its
        // movements instead of starting from its base rotation, an error would remain in the last
        // step.
        for (float steer : {1.0f, -0.5f, 0.0f}) {
            SCOPED_TRACE(steer);
            Press(0.0f, 0.0f, steer);
            d.Run(1.0f);
            EXPECT_NEAR(car->steerInput, steer, 0.05f);
            // Full lock at standstill turns the rim 11 × 38° = 418°: more than one turn.
            const float degrees = -(car->steeringWheelAngleMultiplier * car->steerInput * car->steerAngle);
            // With the rake on the left, the turn happens about the wheel's own axis. In the
            // opposite order it would turn about the parent's axis and the rim would wobble.
            const ob::Quaternion expected = rake * ob::Quat::AngleAxis(degrees, c.localAxis);
            EXPECT_LT(DegreesBetween(wheel->GetLocalRotation(), expected), 0.1f);
            // A rotation leaves its own axis where it is, so the column must still point where the
            // rake put it, at whatever angle the rim stands.
            const ob::Vector3 column = wheel->GetLocalRotation() * c.localAxis;
            EXPECT_LT(ob::Vec3::Distance(column, rake * c.localAxis), 1e-3f) << "it turns about its column";
        }
    }
}

TEST(CarSetupTest, CreateWheelCollidersBuildsOneWheelPerModelForATemplateWithout) {
    Drive d;
    Car* source = SedanWithoutWheelColliders();
    // The precondition of this test: without it, colliders left over from the template could pass
    // for created ones.
    ASSERT_FALSE(source->FrontLeftWheelCollider);
    source->CreateWheelColliders();

    ob::Transform* holder = source->GetTransform()->Find("Wheel Colliders");
    ASSERT_NE(holder, nullptr);
    // Four standard wheels and the extra one behind the left rear.
    EXPECT_EQ(holder->Children().size(), 5u);
    ASSERT_EQ(source->ExtraRearWheelsCollider.size(), 1u);
    struct Slot {
        Tavik_WheelCollider* adapter;
        ob::Transform* model;
    };
    const Slot slots[] = {{source->FrontLeftWheelCollider.Get(), source->FrontLeftWheelTransform.Get()},
                          {source->FrontRightWheelCollider.Get(), source->FrontRightWheelTransform.Get()},
                          {source->RearLeftWheelCollider.Get(), source->RearLeftWheelTransform.Get()},
                          {source->RearRightWheelCollider.Get(), source->RearRightWheelTransform.Get()},
                          {source->ExtraRearWheelsCollider[0].Get(), source->ExtraRearWheelsTransform[0].Get()}};
    for (const Slot& slot : slots) {
        ASSERT_NE(slot.adapter, nullptr);
        SCOPED_TRACE(slot.model->GetName());
        ob::Transform* wheel = slot.adapter->GetTransform();
        EXPECT_EQ(wheel->GetName(), slot.model->GetName());
        EXPECT_EQ(wheel->GetParent(), holder);
        // The expected place is the centre of the model's visible bounds in world space, not its
        // pivot, which may lie elsewhere. Passing true includes inactive objects in the search.
        const ob::Bounds bounds = slot.model->GetGameObject()->GetComponentInChildren<ob::Renderer>(true)->GetBounds();
        EXPECT_LT(ob::Vec3::Distance(wheel->GetPosition(), bounds.center), 1e-4f);
        // The collider takes the car's orientation, not the model's, so a wheel model with a
        // rotation of its own does not skew the suspension.
        EXPECT_LT(DegreesBetween(wheel->GetRotation(), source->GetTransform()->GetRotation()), 0.01f);
        auto* collider = wheel->GetGameObject()->GetComponent<Plorin::Rotal::RotalCollider>();
        ASSERT_NE(collider, nullptr);
        EXPECT_NEAR(collider->radius(), 0.33f, 0.01f) << "the radius of the model's tyre";
        const Plorin::Rotal::JointSpring spring = collider->suspensionSpring();
        // From here on come the settings a newly built wheel starts with. They are assigned
        // values, not results of a calculation, so they are compared as exact floats.
        EXPECT_FLOAT_EQ(spring.spring, 40000.0f);
        EXPECT_FLOAT_EQ(spring.damper, 1500.0f);
        EXPECT_FLOAT_EQ(spring.targetPosition, 0.5f);
        EXPECT_FLOAT_EQ(collider->suspensionDistance(), 0.2f);
        EXPECT_FLOAT_EQ(collider->mass, 40.0f);
        EXPECT_FLOAT_EQ(collider->wheelDampingRate, 1.0f);
        EXPECT_FLOAT_EQ(collider->forceAppPointDistance, 0.0f);
    }
}

TEST(CarSetupTest, ACarWithCreatedWheelCollidersStandsOnThemAndDrives) {
    Drive d;
    // The stock car has to be spawned first, because the next line strips the cached template that
    // later Sedans are made from.
    Car* reference = d.Car(d.world.asphaltStart + ob::Vector3(10.0f, 0.0f, 0.0f));
    // The colliders are built on the template, and the car spawned next receives them as part of
    // its copy.
    SedanWithoutWheelColliders()->CreateWheelColliders();
    Car* car = d.Car(d.world.asphaltStart);
    EXPECT_EQ(car->allWheelColliders.size(), 5u);
    d.Run(2.0f);
    EXPECT_TRUE(car->isGrounded) << "all five wheels touch the road";
    EXPECT_GT(car->GetTransform()->Up().y, 0.99f);
    // The created colliders sit at the models' centres, half a travel below the template's mounts,
    // so the car rides a little higher than a stock one, never lower.
    const float ride = car->GetTransform()->GetPosition().y - reference->GetTransform()->GetPosition().y;
    // Half of the 0.2 m suspension travel is 0.1 m, so the expected rise lies in the middle of the
    // band from -0.02 to 0.2.
    EXPECT_GT(ride, -0.02f) << "it rides on its springs, not on its body";
    EXPECT_LT(ride, 0.2f);

    Press(1.0f);
    d.Run(4.0f);
    EXPECT_GT(car->speed, 20.0f);
    EXPECT_GT(car->GetTransform()->GetPosition().z, 5.0f);
    // The x position is read as it is, not relative to the start, so the check relies on the
    // asphalt start lying near x = 0.
    EXPECT_LT(std::fabs(car->GetTransform()->GetPosition().x), 1.0f) << "it keeps a straight line";
}

TEST(CarSetupTest, WheelOnATerrainReadsTheGroundOfItsCellsTopLayer) {
    // The ground table maps the terrain's layers 0, 1, 2 to grounds 1 (grass), 0 (asphalt), 2 (sand).
    struct Case {
        const char* what;
        std::vector<float> left, right;
        int leftGround, rightGround;
    };
    // Traced for the second case: on the left, layer 1 has only 0.1 against 0.9 below it, but it
    // is the topmost present and gives ground 0. On the right nothing has weight, so layer 0 is
    // read and gives ground 1.
    const Case cases[] = {
        {"one layer per column", {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 1, 0},
        // The topmost layer present wins, however faint; a cell with no weight reads layer 0.
        {"a faint upper layer and an empty cell", {0.9f, 0.1f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0, 1},
        {"the last layer", {0.2f, 0.3f, 0.5f}, {0.0f, 0.0f, 1.0f}, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerrainScope scope;
        Drive d;
        TerrainSlab(d);
        // Must be in place before the car starts, since a car goes on using the terrain it found
        // at its start.
        Tavik_TerrainWeights::Active() = TwoColumnMap(c.left, c.right);
        Car* car = d.Car({TerrainX, 0.0f, 0.0f});
        d.Run(1.0f);
        const std::vector<Tavik_WheelCollider*> wheels = Wheels(*car);
        for (size_t i = 0; i < wheels.size(); ++i) {
            // Contact comes first: a wheel in the air has no ground to read, and its index would
            // prove nothing.
            ASSERT_TRUE(wheels[i]->isGrounded);
            EXPECT_EQ(wheels[i]->groundIndex, i < 2 ? c.leftGround : c.rightGround) << wheels[i]->GetName();
        }
        const auto& grounds = Tavik_GroundMaterials::instance()->frictions;
        // The index alone shows only that the lookup worked; this shows that the ground's grip has
        // also reached the tyre's friction.
        EXPECT_FLOAT_EQ(wheels[0]->wheelCollider()->forwardFriction().stiffness,
                        grounds[static_cast<size_t>(c.leftGround)].forwardStiffness)
            << "the tyre grips as that ground does";
    }
}

TEST(CarSetupTest, TerrainLookupWithoutACellToReadGivesTheFirstGround) {
    enum class Setup { NoTerrain, AnotherTerrainAfterStart, OffTheMap };
    const Setup setups[] = {Setup::NoTerrain, Setup::AnotherTerrainAfterStart, Setup::OffTheMap};
    for (Setup setup : setups) {
        SCOPED_TRACE(static_cast<int>(setup));
        TerrainScope scope;
        Drive d;
        TerrainSlab(d);
        // Both columns hold only the last layer, which maps to ground 2, and layer 0 would map to
        // ground 1. A result of 0 can therefore only come from the fallback, not from a cell that
        // was read.
        std::shared_ptr<Tavik_TerrainWeights> map = TwoColumnMap({0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f});
        if (setup == Setup::OffTheMap) {
            // The map now ends at x = 990 and z = -10, so a car centred at x = 1000 and z = 0
            // stands on the slab but outside the map.
            map->size = {10.0f, 10.0f, 10.0f};
        }
        if (setup != Setup::NoTerrain) {
            Tavik_TerrainWeights::Active() = map;
        }
        Car* car = d.Car({TerrainX, 0.0f, 0.0f});
        // The first half second lets the wheels read the map present at the start; the second,
        // after the switch below, shows how they react.
        d.Run(0.5f);
        if (setup == Setup::AnotherTerrainAfterStart) {
            ASSERT_EQ(car->FrontLeftWheelCollider->groundIndex, 2) << "the terrain read at start is in use";
            // An exact copy in a new object: its contents are equal, so only its being a different
            // terrain can change the result.
            Tavik_TerrainWeights::Active() = std::make_shared<Tavik_TerrainWeights>(*map);
        }
        d.Run(0.5f);
        for (Tavik_WheelCollider* wheel : Wheels(*car)) {
            ASSERT_TRUE(wheel->isGrounded);
            EXPECT_EQ(wheel->groundIndex, 0) << wheel->GetName();
        }
    }
}

TEST(CarSetupTest, TurboSpoolsUpAtFullThrottleAndBlowsOffWhenReleased) {
    Drive d;
    // 22050 silent samples at 44100 Hz are half a second of sound, long enough for a check on each
    // step to catch it playing. It is set before the car spawns.
    Tavik_Settings::Instance()->blowoutClip = {
        ob::AudioClip::Create("blow-off", std::vector<float>(22050, 0.0f), 1, 44100)};
    Car* car = d.Car(d.world.asphaltStart);
    // Switched on a live car: the turbo's sound is made on the next step.
    car->useTurbo = true;
    d.Run(1.0f);
    ob::AudioSource* whistle = car->turboSound.Get();
    ASSERT_NE(whistle, nullptr);
    EXPECT_EQ(whistle->GetGameObject()->GetName(), "Turbo Sound AudioSource");
    EXPECT_NE(whistle->GetGameObject()->GetComponent<ob::AudioHighPassFilter>(), nullptr);
    EXPECT_LT(car->turboBoost, 0.5f) << "no pressure at idle";

    Press(0.6f);
    d.Run(1.0f);
    EXPECT_LT(car->turboBoost, 5.0f) << "part throttle below the rev limit builds little pressure";

    Press(1.0f);
    d.Run(1.0f);
    EXPECT_GT(car->turboBoost, 25.0f);
    // 30 is the ceiling of the pressure; together with the line above this asks for nearly full
    // boost after one second.
    EXPECT_LE(car->turboBoost, 30.0f);
    EXPECT_GT(whistle->volume, 0.6f);

    Press(0.0f);
    bool blewOff = false;
    d.RunUntil(2.0f, [&] {
        // Remembers that the sound played at any step. The clip lasts half a second and the run
        // two, so asking only at the end would miss it.
        blewOff = blewOff || car->blowSound->IsPlaying();
        return false;
    });
    EXPECT_TRUE(blewOff) << "lifting off from full boost vents it";
    EXPECT_LT(car->turboBoost, 2.0f);
}

TEST(CarSetupTest, TurboAddsNoTorqueWhileNitrousDoes) {
    struct Case {
        const char* what;
        bool turbo, nitrous;
        float minRatio, maxRatio; // speed gained with the boost key held, against the plain car
    };
    // The turbo car must gain speed within 2% of the plain car, the nitrous car at least 15% more.
    const Case cases[] = {{"turbo", true, false, 0.98f, 1.02f}, {"nitrous", false, true, 1.15f, 2.0f}};
    // All three cars share one Drive, so they get the same inputs on the same road and differ only
    // in their boost.
    Drive d;
    Car* plain = d.Car(d.world.asphaltStart);
    std::vector<Car*> cars;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Lanes at 10 m and 20 m beside the plain car. The switches are set on the spawned car,
        // not on the template, so each car has just its own.
        Car* car = d.Car(d.world.asphaltStart + ob::Vector3(10.0f * static_cast<float>(i + 1), 0.0f, 0.0f));
        car->useTurbo = cases[i].turbo;
        car->useNOS = cases[i].nitrous;
        cars.push_back(car);
    }
    d.Run(1.0f);
    // Rolling in second gear first: from standstill doubled torque only spins the tyres.
    Press(1.0f);
    d.Run(5.0f);
    // Speeds at the moment the boost key goes down. Comparing gains from here leaves out
    // differences that arose while the cars got rolling.
    std::vector<float> before;
    for (Car* car : cars) {
        before.push_back(car->speed);
    }
    const float plainBefore = plain->speed;
    Tavik_Inputs inputs;
    // The throttle is given again because this set of inputs takes the place of the last Press.
    inputs.throttleInput = 1.0f;
    inputs.boostInput = 1.0f; // every car gets the boost key; only nitrous may use it
    Tavik_InputManager::ScriptInputs(inputs);
    float peakPressure = 0.0f;
    d.RunUntil(3.0f, [&] {
        peakPressure = std::max(peakPressure, cars[0]->turboBoost);
        // Index 0 is the turbo car, as the cars follow the order of the cases. With the key held,
        // its boost input must stay exactly zero on each step.
        EXPECT_EQ(cars[0]->boostInput, 0.0f);
        return false;
    });
    const float plainGain = plain->speed - plainBefore;
    // The plain car's gain is the divisor below; if it were close to zero, tiny differences would
    // swing the ratio.
    ASSERT_GT(plainGain, 10.0f);
    for (size_t i = 0; i < cars.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // If the plain car gains 20 km/h and the nitrous car 26, the ratio is 1.3, inside its band
        // of 1.15 to 2.
        const float ratio = (cars[i]->speed - before[i]) / plainGain;
        EXPECT_GE(ratio, cases[i].minRatio);
        EXPECT_LE(ratio, cases[i].maxRatio);
    }
    // Without this check a turbo that never spooled up would also give a ratio near 1 and pass for
    // the wrong reason.
    EXPECT_GT(peakPressure, 25.0f) << "the turbo car did build pressure";
}
