/*
 * Checks how a car's audio sources are made at wake and how their volume, pitch and playing state
 * follow revs, throttle, speed, brakes, damage and settings. A test usually starts a Drive, edits
 * the shared template, spawns a car from it and then either writes the car's state or works the
 * pedals through Press. Template and settings values have to be in place before the spawn, because
 * the sources are built while the car wakes. After that each engine tick refreshes the sounds, and
 * the expectations read the AudioSource objects directly. Two tests also add an audio system on
 * the loopback device, to look at the mixed result or to measure the rendered frequency.
 */
#include "DriveFixture.h"
#include "core/GameState.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioFilters.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioMixer.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "support/LogCapture.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/rotal/RotalCollider.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vehicle_test;
using Car = Tavik_CarControllerV3;
using AudioType = Car::AudioType;

// The engine layers in a fixed order, named by their source objects.
constexpr const char* LayerNames[] = {"Engine Sound High AudioSource",       "Engine Sound Medium AudioSource",
                                      "Engine Sound Low AudioSource",        "Engine Sound High Off AudioSource",
                                      "Engine Sound Medium Off AudioSource", "Engine Sound Low Off AudioSource",
                                      "Engine Sound Idle AudioSource"};

// The order matches LayerNames: 0 to 2 are high, medium and low on the throttle, 3 to 5 their
// off-throttle twins, 6 the idle. So the twin of layer i is i + 3. A layer that the car's audio
// type does not use stays in the list as null, which keeps the indices fixed.
std::vector<ob::AudioSource*> Layers(const Car& car) {
    return {car.engineSoundHigh.Get(),    car.engineSoundMed.Get(),    car.engineSoundLow.Get(),
            car.engineSoundHighOff.Get(), car.engineSoundMedOff.Get(), car.engineSoundLowOff.Get(),
            car.engineSoundIdle.Get()};
}

// The template's controller, changed before a car of it wakes.
Car& Template(const char* name) {
    // The edit reaches the next car because spawning copies the same loaded prefab. It also stays
    // there for later cars of the same Drive, so a test with several cases writes its fields anew
    // for each one.
    std::shared_ptr<ob::Prefab> prefab = ob::Resources::Load<ob::Prefab>(CarTemplates::ResourcePath(name));
    return *prefab->Root()->GetComponent<Car>();
}

// The engine-sound step of a car a replay drives: its revs, throttle and engine state as recorded.
void Replay(Drive& d, Car& car, float rpm, float throttle, bool running = true) {
    // Has to be set before the tick: a car driven by a replay keeps the revs written here instead
    // of simulating its own.
    car.ReplayDepth = 1;
    car.engineRPM = rpm;
    car.throttleInput = throttle;
    car.engineRunning = running;
    // One step is enough, since the sounds are worked out from the current values in each tick.
    // Callers can read volume and pitch straight afterwards.
    d.engine.Tick(Step);
}

// An audio system on the loopback device, so that tests can listen, and a listener beside the road.
ob::AudioSystem* Listen(Drive& d, const ob::Vector3& at) {
    ob::AudioSettings settings;
    settings.device = ob::AudioDeviceKind::Loopback;
    // The engine takes ownership of the module, so the returned pointer is good for as long as the
    // Drive lives.
    ob::AudioSystem* system = d.engine.AddModule(std::make_unique<ob::AudioSystem>(settings));
    ob::GameObject* ears = ob::GameObject::Create("Ears");
    ears->GetTransform()->SetPosition(at);
    ears->AddComponent<ob::AudioListener>();
    return system;
}

// One source means the high pair, two adds the low pair and three the medium pair as well; the
// idle source is there even for Off. ThreeSource appears twice because autoCreateEngineOffSounds
// changes the filter and clip of the twins, not which sources exist.
TEST(CarSoundTest, EveryTypeMakesTheSourcesOfItsTableUnderAllAudioSources) {
    struct Case {
        AudioType type;
        bool autoOff;
        bool layers[7]; // in LayerNames order
    };
    // For example TwoSource reads high yes, medium no, low yes, then the same three for the twins,
    // then idle.
    const Case cases[] = {
        {AudioType::OneSource, true, {true, false, false, true, false, false, true}},
        {AudioType::TwoSource, true, {true, false, true, true, false, true, true}},
        {AudioType::ThreeSource, true, {true, true, true, true, true, true, true}},
        {AudioType::ThreeSource, false, {true, true, true, true, true, true, true}},
        {AudioType::Off, true, {false, false, false, false, false, false, true}},
    };
    Drive d;
    std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    // Put in the settings before any car wakes, so that the new sources can be routed to this
    // group.
    settings->audioMixer = std::make_shared<ob::AudioMixerGroup>("Cars", nullptr, std::weak_ptr<ob::AudioMixer>());
    float x = 0.0f;
    for (const Case& c : cases) {
        // The last digit tells the two ThreeSource cases apart in a failure message: they differ
        // by one, for autoOff true and false.
        SCOPED_TRACE(static_cast<int>(c.type) * 10 + c.autoOff);
        Template("Sedan").audioType = c.type;
        Template("Sedan").autoCreateEngineOffSounds = c.autoOff;
        // All five cars live in one world, so each stands 6 m further along x than the last: 6,
        // 12, 18, 24 and 30.
        Car* car = d.Car(d.world.asphaltStart + ob::Vector3(x += 6.0f, 0.0f, 0.0f));
        ob::Transform* root = car->GetTransform()->Find("All Audio Sources");
        ASSERT_NE(root, nullptr);
        const std::vector<ob::AudioSource*> layers = Layers(*car);
        for (size_t i = 0; i < layers.size(); ++i) {
            SCOPED_TRACE(LayerNames[i]);
            // An assert rather than an expectation, because the code below dereferences the layers
            // the table promises.
            ASSERT_EQ(layers[i] != nullptr, c.layers[i]);
            if (layers[i] == nullptr) {
                continue;
            }
            EXPECT_EQ(layers[i]->GetGameObject()->GetName(), LayerNames[i]);
            EXPECT_EQ(layers[i]->GetTransform()->GetParent(), root);
            EXPECT_EQ(layers[i]->outputAudioMixerGroup, settings->audioMixer);
            EXPECT_EQ(layers[i]->GetTransform()->GetLocalPosition(), car->engineSoundPosition);
            EXPECT_TRUE(layers[i]->loop);
            EXPECT_TRUE(layers[i]->IsPlaying());
            EXPECT_EQ(layers[i]->minDistance, 5.0f);
            // Low, low off and idle carry half as far as the high and medium layers.
            const bool low = i == 2 || i == 5 || i == 6;
            EXPECT_EQ(layers[i]->maxDistance, low ? 25.0f : 50.0f);
            // The twins sit three places behind their on-throttle layers, so for i = 4, medium
            // off, the clip is compared with layer 1, medium.
            const bool off = i >= 3 && i <= 5;
            const auto* lowPass = layers[i]->GetGameObject()->GetComponent<ob::AudioLowPassFilter>();
            EXPECT_EQ(lowPass != nullptr, off && c.autoOff) << "off-throttle layers are muffled when derived";
            if (lowPass != nullptr) {
                EXPECT_EQ(lowPass->cutoffFrequency, 3000.0f);
                EXPECT_EQ(layers[i]->GetClip(), layers[i - 3]->GetClip()) << "the on-throttle clip of its layer";
            }
        }
        // From here on the checks do not depend on the audio type: even the Off car gets its
        // reversing, wind and brake sources. Wind plays from the start, while reversing waits
        // until it is needed.
        ASSERT_NE(car->reversingSound, nullptr);
        EXPECT_EQ(car->reversingSound->GetClip(), settings->reversingClip);
        EXPECT_FALSE(car->reversingSound->IsPlaying());
        EXPECT_EQ(car->reversingSound->minDistance, 10.0f);
        EXPECT_EQ(car->reversingSound->maxDistance, 50.0f);
        EXPECT_EQ(car->reversingSound->GetTransform()->GetLocalPosition(), car->gearSoundPosition);
        ASSERT_NE(car->windSound, nullptr);
        EXPECT_TRUE(car->windSound->IsPlaying());
        EXPECT_EQ(car->windSound->GetClip(), settings->windClip);
        EXPECT_EQ(car->windSound->maxDistance, 10.0f);
        ASSERT_NE(car->brakeSound, nullptr);
        EXPECT_EQ(car->brakeSound->GetTransform()->GetLocalPosition(), ob::Vector3(0.0f));
        EXPECT_EQ(car->brakeSound->dopplerLevel, 0.5f);
        EXPECT_EQ(car->PoliceSound, nullptr) << "no siren on a plain car";
        EXPECT_EQ(car->turboSound, nullptr);
        EXPECT_EQ(car->NOSSound, nullptr);
    }
}

// Both cars carry a siren, but volume, range and clip set differ between police and ambulance.
// Nitrous and turbo are switched on in the template because their sources, too, are made at wake.
TEST(CarSoundTest, SirenNitrousAndTurboSourcesFollowTheirTable) {
    struct Case {
        const char* car;
        float volume, far;
        bool ambulance;
    };
    Drive d;
    std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    for (Case c : {Case{"PoliceSedan", 0.255f, 160.0f, false}, Case{"Uaz3962Ambulance", 0.2f, 140.0f, true}}) {
        SCOPED_TRACE(c.car);
        Template(c.car).useNOS = true;
        Template(c.car).useTurbo = true;
        // The ambulance stands 8 m beside the police car, as both share one world.
        Car* car = d.Car(c.car, d.world.asphaltStart + ob::Vector3(c.ambulance ? 8.0f : 0.0f, 0.0f, 0.0f));
        ob::AudioSource* siren = car->PoliceSound.Get();
        ASSERT_NE(siren, nullptr);
        EXPECT_EQ(siren->GetGameObject()->GetName(), "Police Sound AudioSource");
        EXPECT_EQ(siren->volume, c.volume);
        EXPECT_EQ(siren->minDistance, 5.0f);
        EXPECT_EQ(siren->maxDistance, c.far);
        EXPECT_EQ(siren->dopplerLevel, 0.0f);
        EXPECT_EQ(siren->rolloffMode, ob::AudioRolloffMode::Linear);
        EXPECT_EQ(siren->GetClip(), c.ambulance ? settings->AmbulanceClips[0] : settings->PoliceClips[0]);
        // The siren exists from wake but stays quiet until PoliceSoundActive is set.
        EXPECT_FALSE(siren->IsPlaying());
        ASSERT_NE(car->NOSSound, nullptr);
        EXPECT_EQ(car->NOSSound->volume, 0.5f);
        EXPECT_EQ(car->NOSSound->GetTransform()->GetLocalPosition(), car->exhaustSoundPosition);
        ASSERT_NE(car->blowSound, nullptr);
        EXPECT_EQ(car->blowSound->GetGameObject()->GetName(), "NOS Blow");
        EXPECT_EQ(car->blowSound->volume, 0.5f);
        ASSERT_NE(car->turboSound, nullptr);
        EXPECT_EQ(car->turboSound->minDistance, 0.1f);
        EXPECT_EQ(car->turboSound->maxDistance, 0.5f);
        EXPECT_EQ(car->turboSound->volume, 0.0f);
        const auto* highPass = car->turboSound->GetGameObject()->GetComponent<ob::AudioHighPassFilter>();
        ASSERT_NE(highPass, nullptr);
        EXPECT_EQ(highPass->cutoffFrequency, 10000.0f);
        // The exhaust's sounds sit at its outlet, behind the car.
        EXPECT_LT(car->exhaustSoundPosition.z, -2.0f);
    }
}

TEST(CarSoundTest, LayerGainsAndPitchFollowRevsAndThrottleForEveryType) {
    // Sedan: limit 7000 rpm, pitch 0.75..1.75, volume 0.85.
    struct Case {
        AudioType type;
        float rpm, throttle;
        bool running;
        // high, medium, low, their off twins, idle (nullopt: no such source), then the pitch.
        std::optional<float> volumes[7];
        // One pitch for all layers of the car, idle included.
        float pitch;
    };
    constexpr std::nullopt_t none = std::nullopt;
    // The first row shows that full throttle alone makes no layer audible: at 0 rpm the
    // on-throttle layers have no gain and idle has all of it. In the OneSource row the high pair
    // has no neighbour to blend with, so at half revs it already has the full 0.85, split by
    // throttle 0.3 into 0.255 and 0.595.
    const Case cases[] = {
        {AudioType::ThreeSource, 0.0f, 1.0f, true, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.85f}, 0.75f},
        {AudioType::ThreeSource, 1750.0f, 1.0f, true, {0.0f, 0.2125f, 0.425f, 0.0f, 0.0f, 0.0f, 0.6375f}, 1.0f},
        {AudioType::ThreeSource,
         5250.0f,
         0.4f,
         true,
         {0.17f, 0.2125f, 0.14875f, 0.255f, 0.31875f, 0.223125f, 0.2125f},
         1.5f},
        // Past the limit the revs count as the limit.
        {AudioType::ThreeSource, 7400.0f, 1.0f, true, {0.85f, 0.425f, 0.2125f, 0.0f, 0.0f, 0.0f, 0.0f}, 1.75f},
        // An engine that is off has no pitch and no idle.
        {AudioType::ThreeSource, 1750.0f, 1.0f, false, {0.0f, 0.2125f, 0.425f, 0.0f, 0.0f, 0.0f, 0.0f}, 0.0f},
        {AudioType::TwoSource, 7000.0f, 1.0f, true, {0.85f, none, 0.2125f, 0.0f, none, 0.0f, 0.0f}, 1.75f},
        {AudioType::TwoSource, 1750.0f, 0.0f, true, {0.0f, none, 0.0f, 0.0f, none, 0.425f, 0.6375f}, 1.0f},
        {AudioType::OneSource, 3500.0f, 0.3f, true, {0.255f, none, none, 0.595f, none, none, 0.425f}, 1.25f},
        // Nothing at all: the idle layer keeps the silence it was made with.
        {AudioType::Off, 3500.0f, 1.0f, true, {none, none, none, none, none, none, 0.0f}, 1.0f},
    };
    Drive d;
    // The setting scales the volumes while a car wakes, so it has to be 1 before the spawns below
    // for the table's 0.85 to hold.
    GameState::Settings().EngineSoundMultiplier = 1.0f;
    // One car per type serves all its cases in turn, so a value left over from an earlier row
    // would show up as a failure in a later one.
    std::map<AudioType, Car*> cars;
    float x = 0.0f;
    for (AudioType type : {AudioType::OneSource, AudioType::TwoSource, AudioType::ThreeSource, AudioType::Off}) {
        Template("Sedan").audioType = type;
        cars[type] = d.Car(d.world.asphaltStart + ob::Vector3(x += 6.0f, 0.0f, 0.0f));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.type) << " at " << c.rpm << " rpm, throttle "
                                        << c.throttle << (c.running ? "" : ", engine off"));
        Car& car = *cars[c.type];
        Replay(d, car, c.rpm, c.throttle, c.running);
        const std::vector<ob::AudioSource*> layers = Layers(car);
        for (size_t i = 0; i < layers.size(); ++i) {
            // The table's nullopt and the missing source have to agree in both directions before
            // either is dereferenced.
            ASSERT_EQ(layers[i] != nullptr, c.volumes[i].has_value()) << LayerNames[i];
            if (layers[i] == nullptr) {
                continue;
            }
            EXPECT_NEAR(layers[i]->volume, *c.volumes[i], 1e-5f) << LayerNames[i];
            // An Off car has just its idle source, held at volume 0, so the pitch in its row is
            // not compared.
            if (c.type != AudioType::Off) {
                EXPECT_NEAR(layers[i]->pitch, c.pitch, 1e-5f) << LayerNames[i];
                EXPECT_TRUE(layers[i]->IsPlaying()) << LayerNames[i];
            }
        }
    }
}

// A template without a rev range once turned every layer into NaN (0 / 0).
TEST(CarSoundTest, WithoutALimitRpmTheLayersSitAtTheBottomOfTheRange) {
    Drive d;
    GameState::Settings().EngineSoundMultiplier = 1.0f;
    Template("Sedan").audioType = AudioType::ThreeSource;
    Car* car = d.Car(d.world.asphaltStart);
    // Cleared after the wake, so the car itself is otherwise a normal Sedan and the sound step
    // alone meets the missing limit.
    car->maxEngineRPM = 0.0f;
    // Both kinds of division by zero are covered: 0 / 0 would be NaN and 900 / 0 infinity.
    for (float rpm : {0.0f, 900.0f}) {
        Replay(d, *car, rpm, 1.0f);
        const std::vector<ob::AudioSource*> layers = Layers(*car);
        for (size_t i = 0; i < layers.size(); ++i) {
            // The rev share counts as 0, which leaves idle at its full 0.85 and the other layers
            // at 0. NaN compares unequal to everything, so these equality checks catch it too.
            EXPECT_EQ(layers[i]->volume, i == 6 ? 0.85f : 0.0f) << LayerNames[i] << " at " << rpm;
            EXPECT_EQ(layers[i]->pitch, 0.75f) << LayerNames[i] << " at " << rpm;
        }
    }
}

// A negative setting counts as not chosen yet: it is replaced by 1 and stored, so the volume stays
// 0.85. Zero is a real choice and mutes the engine, and 0.5 gives 0.85 * 0.5 = 0.425.
TEST(CarSoundTest, PlayersEngineSoundSettingScalesTheEngineOnceAtWake) {
    struct Case {
        float setting;
        float volume; // of the engine and idle after wake
        float stored; // the setting afterwards
    };
    for (Case c : {Case{-2.0f, 0.85f, 1.0f}, Case{0.0f, 0.0f, 0.0f}, Case{0.5f, 0.425f, 0.5f}}) {
        SCOPED_TRACE(c.setting);
        Drive d;
        // Has to come after the Drive, whose constructor resets the shared state, and before the
        // car wakes and reads it.
        GameState::Settings().EngineSoundMultiplier = c.setting;
        Template("Sedan").audioType = AudioType::ThreeSource;
        Car* car = d.Car(d.world.asphaltStart);
        EXPECT_FLOAT_EQ(car->maxEngineSoundVolume, c.volume);
        EXPECT_FLOAT_EQ(car->idleEngineSoundVolume, c.volume);
        EXPECT_EQ(GameState::Settings().EngineSoundMultiplier, c.stored);
        // At 2000 of 7000 rpm on full throttle both the low layer and idle have gain, so any
        // setting above 0 must be heard.
        Replay(d, *car, 2000.0f, 1.0f);
        float loudest = 0.0f;
        for (ob::AudioSource* layer : Layers(*car)) {
            loudest = std::max(loudest, layer->volume);
        }
        // Comparing the two conditions tests both directions: 0 must silence every layer, and the
        // other settings must not.
        EXPECT_EQ(loudest == 0.0f, c.volume == 0.0f) << "silent exactly when the setting is 0";
    }
}

// Goes through a whole drive with the pedals instead of a replay, because the brake and reversing
// sounds depend on the real direction of travel.
TEST(CarSoundTest, OffTypeStillPlaysWindBrakeAndReverseAndBrakesSqueakOnlyGoingForward) {
    Drive d;
    Template("Sedan").audioType = AudioType::Off;
    Car* car = d.Car(d.world.asphaltStart);
    const float windMax = Tavik_Settings::Instance()->maxWindSoundVolume;
    Press(1.0f);
    d.Run(4.0f);
    ASSERT_GT(car->speed, 40.0f);
    // Wind grows linearly with speed and would reach its maximum at 300, so a car at 60 has a
    // fifth of it.
    EXPECT_NEAR(car->windSound->volume, windMax * car->speed / 300.0f, 0.002f);
    EXPECT_GE(car->windSound->pitch, 0.9f);
    EXPECT_LE(car->windSound->pitch, 1.0f);
    EXPECT_EQ(car->brakeSound->volume, 0.0f) << "no brake, no squeal";
    EXPECT_EQ(car->engineSoundIdle->volume, 0.0f) << "no engine sound at all";

    // The ABS lets the brakes off now and then: the squeal comes and goes with them.
    const float brakeMax = Tavik_Settings::Instance()->maxBrakeSoundVolume;
    float loudest = 0.0f;
    Press(0.0f, 1.0f);
    // The predicate is used as a probe: it returns false each time, so the run lasts the full 0.3
    // s while the lambda samples the volume before each tick.
    d.RunUntil(0.3f, [&] {
        loudest = std::max(loudest, car->brakeSound->volume);
        return false;
    });
    // Still rolling forwards, otherwise the pedal would already mean reverse and the squeal bounds
    // below would test the wrong case.
    ASSERT_EQ(car->direction, 1);
    EXPECT_GT(loudest, 0.2f * brakeMax);
    EXPECT_LE(loudest, brakeMax);

    // Held on: the car stops, the gearbox finds reverse and the brake pedal drives it backwards.
    d.RunUntil(10.0f, [&] { return car->direction == -1; });
    ASSERT_EQ(car->direction, -1);
    // Cleared so that the peak from the forward braking does not count against the reversing
    // phase.
    loudest = 0.0f;
    d.RunUntil(2.0f, [&] {
        loudest = std::max(loudest, car->brakeSound->volume);
        return false;
    });
    EXPECT_TRUE(car->reversingSound->IsPlaying());
    EXPECT_GT(car->reversingSound->volume, 0.0f);
    EXPECT_EQ(loudest, 0.0f) << "going backwards the brakes are silent";
}

// A car without brakes once squealed NaN: 0 / 0 of the brake share.
TEST(CarSoundTest, ACarWithoutBrakeTorqueBrakesSilently) {
    Drive d;
    Car* car = d.Car(d.world.asphaltStart);
    Press(1.0f);
    d.Run(2.0f);
    // Removed once the car is rolling; the pedal is then pressed fully, so silence cannot come
    // from a missing brake input.
    car->brakeTorque = 0.0f;
    Press(0.0f, 1.0f);
    d.Run(0.2f);
    // Rules out the other reason for silence, a car that is already going backwards.
    ASSERT_EQ(car->direction, 1);
    EXPECT_EQ(car->brakeSound->volume, 0.0f);
}

// The stages run on one car in order, and each starts from the pitch the last one left. Pitch
// steps down as damage rises, from 1 to 0.85, 0.6, 0.45 and 0.2. Damage falling from 90 to 80 does
// not raise it again. Past 350 the siren clears its own PoliceSoundActive, so repairing to 0 does
// not bring it back.
TEST(CarSoundTest, SirenSagsWithDamageAndGivesUpPast350UntilSwitchedOnAgain) {
    struct Stage {
        float damage;
        bool active; // PoliceSoundActive afterwards
        bool playing;
        float pitch;
    };
    const Stage stages[] = {
        {0.0f, true, true, 1.0f},     {90.0f, true, true, 0.85f},  {80.0f, true, true, 0.85f}, // left as it is
        {141.0f, true, true, 0.6f},   {176.0f, true, true, 0.45f}, {281.0f, true, true, 0.2f},
        {351.0f, false, false, 0.2f}, {0.0f, false, false, 0.2f}, // off for good
    };
    Drive d;
    Car* car = d.Car("PoliceSedan", d.world.asphaltStart);
    car->PoliceSoundActive = true;
    for (const Stage& s : stages) {
        SCOPED_TRACE(s.damage);
        // Written directly, so that a stage can hit an exact damage value without a crash.
        car->allDamage = s.damage;
        d.engine.Tick(Step);
        EXPECT_EQ(car->PoliceSoundActive, s.active);
        EXPECT_EQ(car->PoliceSound->IsPlaying(), s.playing);
        EXPECT_FLOAT_EQ(car->PoliceSound->pitch, s.pitch);
    }
    // The last stage left the damage at 0, so the siren does not give up again in the same tick.
    car->PoliceSoundActive = true;
    d.engine.Tick(Step);
    EXPECT_TRUE(car->PoliceSound->IsPlaying()) << "the button switches it on again";
    EXPECT_TRUE(car->PoliceSound->loop);
    car->PoliceSoundActive = false;
    d.engine.Tick(Step);
    EXPECT_FALSE(car->PoliceSound->IsPlaying());
}

// The replay freezes the car and writes its recorded revs, speed and siren; the sounds follow them.
TEST(CarSoundTest, AReplayDrivenCarStillSoundsItsEngineWindAndSiren) {
    Drive d;
    GameState::Settings().EngineSoundMultiplier = 1.0f;
    Car* car = d.Car("PoliceSedan", d.world.asphaltStart);
    ob::AudioSystem* audio = Listen(d, d.world.asphaltStart + ob::Vector3(3.0f, 1.0f, 0.0f));
    // Written once and still in force after all the steps, since a replay-driven car does not
    // compute its own speed. The wind check below relies on it: 150 / 300 is half the maximum
    // volume.
    car->speed = 150.0f;
    car->PoliceSoundActive = true;
    // Twenty steps are 0.3 s of game time, so the sources have gone through the mixer before the
    // mix is inspected.
    for (int i = 0; i < 20; ++i) {
        Replay(d, *car, 4500.0f, 1.0f);
    }
    ASSERT_EQ(audio->DeviceKind(), ob::AudioDeviceKind::Loopback);
    EXPECT_GT(car->engineSoundHigh->volume, 0.0f);
    // Works out to about 1.393.
    EXPECT_NEAR(car->engineSoundHigh->pitch, 0.75f + 4500.0f / 7000.0f, 1e-4f);
    EXPECT_NEAR(car->windSound->volume, Tavik_Settings::Instance()->maxWindSoundVolume * 0.5f, 1e-5f);
    EXPECT_TRUE(car->PoliceSound->IsPlaying());
    // What the drive scenario reads as the revs pass 4,000: high, medium, low and idle are heard, the
    // off-throttle twins are silent at full throttle.
    EXPECT_EQ(car->AudibleEngineLayerCount(), 4);
    for (int i = 0; i < 20; ++i) {
        Replay(d, *car, 4500.0f, 0.0f);
    }
    // The count is the same but its members differ: three twins and idle now, three on-throttle
    // layers and idle before.
    EXPECT_EQ(car->AudibleEngineLayerCount(), 4) << "off the throttle the twins take over";
    EXPECT_EQ(car->engineSoundHighOff->LastMix().lowPassCutoff, 3000.0f) << "muffled on the overrun";
    // The on-throttle layer has no low-pass filter, which its mix reports as cutoff 0.
    EXPECT_EQ(car->engineSoundHigh->LastMix().lowPassCutoff, 0.0f);
}

// The strongest frequency of a stereo render's left channel between 20 and 400 Hz, in 1 Hz steps.
float DominantHz(const std::vector<float>& stereo, int rate) {
    // Correlates the signal with one rotating phasor per whole frequency, a plain Fourier sum.
    // Silence returns 0, since no sum exceeds the starting best, and on a tie the lower frequency
    // stays.
    float bestHz = 0.0f, best = 0.0f;
    for (int hz = 20; hz <= 400; ++hz) {
        std::complex<double> sum = 0.0;
        // The turn per sample: at a rate of 48000, 60 Hz gives 360 * 60 / 48000 = 0.45 degrees.
        // Multiplying z by it spares a sine and cosine per sample, and doubles keep the
        // accumulated rounding small.
        const std::complex<double> step = std::polar(1.0, -2.0 * 3.141592653589793 * hz / rate);
        std::complex<double> z = 1.0;
        // Left and right alternate, so a stride of two reads the left channel, and z advances once
        // per frame.
        for (size_t i = 0; i < stereo.size(); i += 2) {
            sum += static_cast<double>(stereo[i]) * z;
            z *= step;
        }
        if (std::abs(sum) > best) {
            best = static_cast<float>(std::abs(sum));
            bestHz = static_cast<float>(hz);
        }
    }
    return bestHz;
}

TEST(CarSoundTest, TheRenderedEngineRisesInPitchWithTheRevs) {
    Drive d;
    GameState::Settings().EngineSoundMultiplier = 1.0f;
    // Four metres in front of the car and 1 m up, well within the 25 m range of the quietest
    // layers.
    ob::AudioSystem* audio = Listen(d, d.world.asphaltStart + ob::Vector3(0.0f, 1.0f, 4.0f));
    Car* car = d.Car(d.world.asphaltStart);
    ASSERT_EQ(audio->DeviceKind(), ob::AudioDeviceKind::Loopback);
    std::vector<float> dominant;
    for (float rpm : {1500.0f, 3500.0f, 6000.0f}) {
        SCOPED_TRACE(rpm);
        for (int i = 0; i < 30; ++i) {
            Replay(d, *car, rpm, 1.0f);
        }
        // The buffer holds interleaved stereo, so as many floats as the mix rate are half a second
        // of sound. That separates tones about 2 Hz apart, in keeping with the 3 Hz tolerance
        // below.
        std::vector<float> out(static_cast<size_t>(audio->MixFrequency()));
        ASSERT_TRUE(audio->Render(out));
        dominant.push_back(DominantHz(out, audio->MixFrequency()));
        // The Sedan's six cylinders fire three times a turn; the layers play at pitch 1 at 1750 rpm.
        const float pitch = 0.75f + rpm / 7000.0f;
        // At pitch 1 this is 6 * 1750 / 120 = 87.5 Hz. The three revs expect about 84.4, 109.4 and
        // 140.6 Hz, far enough apart that the tolerance cannot blur their order.
        EXPECT_NEAR(dominant.back(), 6.0f * pitch * 1750.0f / 120.0f, 3.0f);
    }
    EXPECT_LT(dominant[0], dominant[1]);
    EXPECT_LT(dominant[1], dominant[2]);
}

TEST(CarSoundTest, OutOfRangeSoundValuesOfATemplateAreClampedWithALogLineAndAMissingClipIsSilent) {
    Drive d;
    GameState::Settings().EngineSoundMultiplier = 1.0f;
    // The sound section breaks one rule per value: a volume below 0, one above 1 and a maximum
    // pitch under the minimum. The clip path names nothing that can be loaded.
    std::shared_ptr<ob::Prefab> prefab = CarTemplates::Build(R"({
        "name": "Odd", "body": {}, "wheels": {}, "controller": {},
        "sound": {"maxEngineSoundVolume": -1, "idleEngineSoundVolume": 1.5,
                  "minEngineSoundPitch": 2, "maxEngineSoundPitch": 1, "audioType": "TwoSource",
                  "engineClipLow": "Car Sounds/Nothing"}})");
    ASSERT_NE(prefab, nullptr);
    // Capturing begins after the build, so the warnings looked for below have to come from the
    // waking car.
    ob::test::LogCapture log;
    // Instantiated by hand because this template has no resource path to spawn it by. The 0.7 m
    // lift is the one Drive::Car uses.
    ob::GameObject* object =
        ob::Instantiate(prefab->Root(), d.world.asphaltStart + ob::Vector3(0.0f, 0.7f, 0.0f), ob::Quat::Identity());
    Car* car = object->GetComponent<Car>();
    ASSERT_TRUE(car->TemplateValid());
    EXPECT_EQ(car->maxEngineSoundVolume, 0.0f);
    EXPECT_EQ(car->idleEngineSoundVolume, 1.0f);
    EXPECT_EQ(car->minEngineSoundPitch, 2.0f);
    EXPECT_EQ(car->maxEngineSoundPitch, 2.0f) << "never below the minimum";
    // The minimum pitch is not in this list: 2 is kept as given, and the maximum is raised to meet
    // it.
    for (const char* field : {"maxEngineSoundVolume", "idleEngineSoundVolume", "maxEngineSoundPitch"}) {
        EXPECT_TRUE(log.Contains(field, ob::LogLevel::Warning)) << field;
    }
    Replay(d, *car, 3000.0f, 1.0f);
    for (ob::AudioSource* layer : Layers(*car)) {
        // TwoSource has no medium pair, so two entries are null here.
        if (layer != nullptr) {
            EXPECT_TRUE(std::isfinite(layer->volume) && std::isfinite(layer->pitch));
        }
    }
    // The low layer and its twin have nothing to play: they stay silent while the car runs on.
    ASSERT_NE(car->engineSoundLow, nullptr);
    EXPECT_EQ(car->engineSoundLow->GetClip(), nullptr);
    EXPECT_FALSE(car->engineSoundLow->IsPlaying());
    EXPECT_FALSE(car->engineSoundLowOff->IsPlaying());
    // Its volume is 0 after the clamp, yet it plays: playing depends on having a clip, not on
    // being loud.
    EXPECT_TRUE(car->engineSoundHigh->IsPlaying());
}

} // namespace
