#pragma once

#include "ReplayPlayerFixture.h"

#include "platform/core/Behaviour.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "replay/playback/PlaybackSetup.h"
#include "replay/playback/Tavik_ReplayRig.h"
#include "replay/playback/Tavik_ReplaySkin.h"

#include <memory>
#include <string>

namespace replay_rig_test {

// A small skinned figure: the renderer on "<name>", bones "<name> Hips" > "<name> Spine" >
// "<name> Head" below it, each with one weighted vertex.
struct Figure {
    ob::SkinnedMeshRenderer* renderer = nullptr;
    ob::Transform* hips = nullptr;
    ob::Transform* spine = nullptr;
    ob::Transform* head = nullptr;
};

inline Figure AddFigure(ob::Transform& parent, const std::string& name, const ob::Vector3& at) {
    Figure figure;
    ob::GameObject* object = ob::GameObject::Create(name, &parent);
    object->GetTransform()->SetLocalPosition(at);
    figure.hips = ob::GameObject::Create(name + " Hips", object->GetTransform())->GetTransform();
    figure.spine = ob::GameObject::Create(name + " Spine", figure.hips)->GetTransform();
    figure.spine->SetLocalPosition(ob::Vector3(0.0f, 0.3f, 0.0f));
    figure.head = ob::GameObject::Create(name + " Head", figure.spine)->GetTransform();
    figure.head->SetLocalPosition(ob::Vector3(0.0f, 0.4f, 0.0f));
    auto mesh = std::make_shared<ob::Mesh>(name + " mesh");
    std::vector<ob::Vector3> vertices = {{0, 0, 0}, {0, 0.3f, 0}, {0, 0.7f, 0}};
    mesh->SetVertices(std::move(vertices));
    mesh->boneWeights.resize(3);
    for (int i = 0; i < 3; ++i) {
        mesh->boneWeights[static_cast<size_t>(i)].weight0 = 1.0f;
        mesh->boneWeights[static_cast<size_t>(i)].boneIndex0 = i;
    }
    mesh->SetTriangles({0, 1, 2});
    figure.renderer = object->AddComponent<ob::SkinnedMeshRenderer>();
    figure.renderer->sharedMesh = mesh;
    for (ob::Transform* bone : {figure.hips, figure.spine, figure.head}) {
        mesh->bindposes.push_back(bone->WorldToLocalMatrix() * object->GetTransform()->LocalToWorldMatrix());
        figure.renderer->bones.emplace_back(bone);
    }
    figure.renderer->rootBone = figure.hips;
    figure.renderer->SetSharedMaterial(std::make_shared<ob::Material>());
    return figure;
}

// Turns a bone about its local X by `degreesPerSecond` of game time from `startTime` on, once per
// physics step (before the capture of that step, being made first).
class SteadyTurn : public ob::Behaviour {
    OB_COMPONENT(SteadyTurn)
public:
    SteadyTurn() = default;
    SteadyTurn(const SteadyTurn& other) = default;
    ob::Ref<ob::Transform> bone;
    double startTime = 0.0;
    float degreesPerSecond = 90.0f;

    float AngleAt(double gameTime) const {
        return degreesPerSecond * static_cast<float>(std::max(0.0, gameTime - startTime));
    }
    void FixedUpdate() override {
        if (ob::Transform* turned = bone.Get()) {
            turned->SetLocalRotation(ob::Quat::Euler(AngleAt(ob::Time::GameTime()), 0.0f, 0.0f));
        }
    }
};

// Sedans on the test world whose recordings carry rigs (playback's skin maker installed).
class ReplayRigFixture : public replay_player_test::ReplayPlayerFixture {
protected:
    void SetUp() override {
        ReplayPlayerFixture::SetUp();
        RegisterPlaybackComponents();
    }
    void TearDown() override {
        Tavik_ReplayData::SkinTrack::SetFactory(nullptr);
        Tavik_ReplayData::LodTrack::SetFactory(nullptr);
        ReplayPlayerFixture::TearDown();
    }

    // A recording of `cars` sampled once per physics step until Stop.
    struct Recording {
        std::shared_ptr<Tavik_ReplayData> data;
        replay_player_test::Sampler* sampler = nullptr;
    };
    Recording Start(const std::vector<RecordedCar>& cars) {
        Recording recording;
        recording.data = Tavik_ReplayData::Create();
        for (const RecordedCar& car : cars) {
            recording.data->AddVehicle(car.recorder);
        }
        recording.sampler = ob::GameObject::Create("sampler")->AddComponent<replay_player_test::Sampler>();
        recording.sampler->data = recording.data;
        return recording;
    }
    void Run(double seconds) {
        const int frames = static_cast<int>(seconds / Step + 0.5);
        for (int i = 0; i < frames; ++i) {
            engine.Tick(Step);
        }
    }

    // The rig of `track` holding `bone`, and the bone's node there; fails the test when none does.
    static const Tavik_ReplayRig* RigOf(const Tavik_ReplayData::Vehicle& track, const ob::Transform* bone,
                                        int32_t& node) {
        for (const auto& rig : track.Rigs) {
            const auto* bones = dynamic_cast<const Tavik_ReplayRig*>(rig.get());
            if (bones != nullptr && bones->TryGetIndex(bone, node)) {
                return bones;
            }
        }
        ADD_FAILURE() << "no rig holds the bone";
        return nullptr;
    }
};

} // namespace replay_rig_test
