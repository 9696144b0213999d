// Wheel physics cost: one wheel's physics step (cylinder sweep, suspension, 3 friction sub-steps)
// and the whole physics step of a four-wheel box car, on real Bullet.
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/rotal/CylinderCaster.h"
#include "vehicle/rotal/RotalCollider.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <vector>

using Plorin::Rotal::RotalCollider;

namespace {

// Every Tick in this benchmark passes this length in seconds; the percentages printed at the end
// are shares of the same 15 ms.
constexpr float Step = 0.015f;

// The slab is 1 m thick and centred at y = -0.5, so its top face lies at y = 0 and the cars' start
// heights are heights above the ground.
void MakeGround() {
    ob::GameObject* ground = ob::GameObject::Create("Ground");
    ground->GetTransform()->SetPosition({0.0f, -0.5f, 0.0f});
    ground->AddComponent<ob::BoxCollider>()->SetSize({1000.0f, 1.0f, 1000.0f});
}

// Builds the car switched off and activates it only once the body, the box and all four wheels are
// in place. The wheels come back in creation order: x = -0.8 with z = 1.3, then z = -1.3, then the
// same pair at x = 0.8.
std::vector<RotalCollider*> MakeBoxCar(const ob::Vector3& position) {
    ob::GameObject* car = ob::GameObject::Create("Car");
    car->SetActive(false);
    car->GetTransform()->SetPosition(position);
    car->AddComponent<ob::Rigidbody>()->SetMass(1200.0f);
    car->AddComponent<ob::BoxCollider>()->SetSize({1.6f, 0.5f, 3.6f});
    std::vector<RotalCollider*> wheels;
    for (float x : {-0.8f, 0.8f}) {
        for (float z : {1.3f, -1.3f}) {
            ob::GameObject* wheel = ob::GameObject::Create("Wheel", car->GetTransform());
            wheel->GetTransform()->SetLocalPosition({x, -0.2f, z});
            wheels.push_back(wheel->AddComponent<RotalCollider>());
        }
    }
    car->SetActive(true);
    return wheels;
}

// Times batches of calls rather than single ones, so that the clock's own cost is spread over
// `repeats`, and returns the median batch's mean per call, which a few interrupted batches cannot
// shift. `samples` must be at least 1, and an odd count has a true middle: with 31 samples the
// result is the sorted element 15.
template <typename F> double MedianMicros(int samples, int repeats, F&& work) {
    std::vector<double> times;
    times.reserve(static_cast<size_t>(samples));
    for (int s = 0; s < samples; ++s) {
        auto begin = std::chrono::steady_clock::now();
        for (int r = 0; r < repeats; ++r) {
            work();
        }
        auto elapsed = std::chrono::steady_clock::now() - begin;
        times.push_back(std::chrono::duration<double, std::micro>(elapsed).count() / repeats);
    }
    // Only the middle element has to be in its sorted place, so a full sort is not needed.
    std::nth_element(times.begin(), times.begin() + samples / 2, times.end());
    return times[static_cast<size_t>(samples / 2)];
}

} // namespace

int main() {
    double wheelMicros = 0.0;
    double carStepMicros = 0.0;
    double emptyStepMicros = 0.0;
    double thirtyCarStepMicros = 0.0;
    int fallbacks = 0;
    bool groundedAtEnd = true;
    {
        // The world's step without a car, to take it out of the car's figure.
        ob::Engine engine;
        MakeGround();
        // Warm-up ticks, left out of the measurement.
        for (int i = 0; i < 50; ++i) {
            engine.Tick(Step);
        }
        emptyStepMicros = MedianMicros(31, 50, [&] { engine.Tick(Step); });
    }
    {
        // Each world gets an engine of its own, destroyed at the end of its block before the next
        // one is made, so no bodies carry over from one measurement to the next.
        ob::Engine engine;
        MakeGround();
        std::vector<RotalCollider*> wheels = MakeBoxCar({0.0f, 0.6f, 0.0f});
        // Settled, then rolling gently (the hold would skip the friction sub-steps), on the ground
        // for the whole run.
        for (int i = 0; i < 200; ++i) {
            engine.Tick(Step);
        }
        for (RotalCollider* w : wheels) {
            w->motorTorque(25.0f);
            w->AutoHoldEnabled = false;
        }
        for (int i = 0; i < 20; ++i) {
            engine.Tick(Step);
        }
        // 31 batches of 50 ticks make 1550 steps, or 23.25 s of simulated driving.
        carStepMicros = MedianMicros(31, 50, [&] { engine.Tick(Step); }) - emptyStepMicros;

        RotalCollider* wheel = wheels[0];
        // FixedUpdate on its own, between two real steps, so that the body's force accumulator is
        // cleared and the contact stays that of a driving car.
        std::vector<double> samples;
        // One call per sample, because a real step has to come between two calls and so they
        // cannot be batched. The elapsed time is taken before Tick, which keeps the world's step
        // out of the sample.
        for (int s = 0; s < 301; ++s) {
            auto begin = std::chrono::steady_clock::now();
            wheel->FixedUpdate();
            auto elapsed = std::chrono::steady_clock::now() - begin;
            samples.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
            engine.Tick(Step);
        }
        // Of 301 samples, index 150 is the exact middle, with 150 on either side.
        std::nth_element(samples.begin(), samples.begin() + 150, samples.end());
        wheelMicros = samples[150];
        // Read once after the last step: the fallback counts of the four wheels are added up,
        // while a single wheel off the ground is enough to clear groundedAtEnd.
        for (RotalCollider* w : wheels) {
            fallbacks += w->Caster()->FallbackQueries;
            groundedAtEnd = groundedAtEnd && w->isGrounded();
        }
    }
    {
        ob::Engine engine;
        MakeGround();
        // Lays the cars out in five rows of six, 8 m apart in x and 10 m in z. Car 7 gives 7 % 6 =
        // 1 and 7 / 6 = 1, so it stands at x = 8, z = 10.
        for (int i = 0; i < 30; ++i) {
            MakeBoxCar({static_cast<float>(i % 6) * 8.0f, 0.6f, static_cast<float>(i / 6) * 10.0f});
        }
        for (int i = 0; i < 200; ++i) {
            engine.Tick(Step);
        }
        thirtyCarStepMicros = MedianMicros(21, 20, [&] { engine.Tick(Step); }) - emptyStepMicros;
    }

    // Thirty cars carry 120 wheels; their share of the 15 ms physics step.
    const double thirtyCarWheelMicros = wheelMicros * 120.0;
    fmt::print("one wheel's physics step (sweep, suspension, 3 friction sub-steps): {:.2f} us\n", wheelMicros);
    fmt::print("four-wheel box car's whole physics step (world step included): {:.2f} us\n", carStepMicros);
    // The step is 15000 us, so 1 % of it is 150 us. At 10 us a wheel, 120 wheels take 1200 us,
    // which prints as 8.0 %.
    fmt::print("thirty cars' wheels: {:.0f} us per step ({:.1f} % of the 15 ms step)\n", thirtyCarWheelMicros,
               thirtyCarWheelMicros / 150.0);
    fmt::print("thirty box cars' whole physics step (Bullet's solve included): {:.0f} us ({:.1f} % of the step)\n",
               thirtyCarStepMicros, thirtyCarStepMicros / 150.0);
    fmt::print("fallback sweeps while driving: {}\n", fallbacks);
    // The time goal counts as met only if all four wheels also ended on the ground. The exit code
    // stays 0 either way, so a caller has to read goalMet.
    nlohmann::json result = {
        {"bench", "wheel"},
        {"wheelStepMicros", wheelMicros},
        {"carStepMicros", carStepMicros},
        {"thirtyCarWheelMicros", thirtyCarWheelMicros},
        {"thirtyCarStepMicros", thirtyCarStepMicros},
        {"fallbackSweeps", fallbacks},
        {"wheelsGroundedAtEnd", groundedAtEnd},
        {"goal", {{"wheelStepMicros", "< 15"}}},
        {"goalMet", groundedAtEnd && wheelMicros < 15.0},
    };
    fmt::print("{}\n", result.dump());
    return 0;
}
