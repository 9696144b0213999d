#pragma once

#include "platform/core/Component.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/render/Mesh.h"
#include "replay/store/IReplayCar.h"
#include "replay/store/IReplayRecorder.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "replay/store/Tavik_ReplayMannequin.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace replay_test {

// A car as the store sees it: its replay state and mesh mapping are set by the test.
class TestCar : public ob::Component, public IReplayCar {
    OB_COMPONENT(TestCar)
    TestCar() = default;
    TestCar(const TestCar& other) = default;

    ReplayState state;
    // Damage clones mapped to the asset they were made from.
    std::map<ob::Mesh*, std::shared_ptr<ob::Mesh>> assetOf;
    int32_t revision = 0;

    std::shared_ptr<ob::Mesh> GetReplayMeshSource(const std::shared_ptr<ob::Mesh>& mesh) const override {
        auto it = assetOf.find(mesh.get());
        return it != assetOf.end() ? it->second : mesh;
    }
    int32_t GetReplayMeshRevision(const std::shared_ptr<ob::Mesh>&) const override { return revision; }
    ReplayState ReadReplayState() const override { return state; }
};

// A recorder of one car; it notes the cars it was told to forget.
class TestRecorder : public ob::Component, public IReplayRecorder {
    OB_COMPONENT(TestRecorder)
    TestRecorder() = default;
    TestRecorder(const TestRecorder& other) = default;

    ob::Ref<ob::Component> car;
    std::vector<std::string> forgotten;
    const Tavik_ReplayData::Player* player = nullptr;

    ob::Component* GetRecordedCar() const override { return car.Get(); }
    Tavik_RecorderRecords::PlayerInput ReadInput(float time) const override {
        Tavik_RecorderRecords::PlayerInput input;
        input.time = time;
        return input;
    }
    void ForgetVehicle(ob::Component& forgottenCar) override { forgotten.push_back(forgottenCar.GetName()); }
    const Tavik_ReplayData::Player* ActivePlayer() const override { return player; }
};

// A fresh engine and fresh store statics, so tests do not see each other.
struct StoreFixture {
    StoreFixture() { Tavik_ReplayData::ResetRetention(); }
    ~StoreFixture() { Tavik_ReplayData::ResetRetention(); }

    // A car object named `name` with its recorder on a second object.
    struct CarRig {
        TestCar* car;
        TestRecorder* recorder;
    };
    CarRig MakeCar(const std::string& name) {
        ob::GameObject* body = ob::GameObject::Create(name);
        auto* car = body->AddComponent<TestCar>();
        auto* recorder = ob::GameObject::Create(name + " recorder")->AddComponent<TestRecorder>();
        recorder->car = car;
        return {car, recorder};
    }

    ob::Engine engine;
};

// A mesh with `vertices` vertices, all at the origin.
inline std::shared_ptr<ob::Mesh> MakeMesh(const std::string& name, int vertices = 3) {
    auto mesh = std::make_shared<ob::Mesh>(name);
    mesh->SetVertices(std::vector<ob::Vector3>(static_cast<size_t>(vertices), ob::Vector3(0.0f)));
    return mesh;
}

} // namespace replay_test
