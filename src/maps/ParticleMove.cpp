#include "maps/ParticleMove.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/Camera.h"
#include "platform/render/ParticleSystem.h"

namespace {
// Flakes fall at walking pace and live long enough to reach the ground below the camera.
constexpr float FlakeSpeed = 1.5f;     // m/s
constexpr float FlakeLifetime = 12.0f; // s
constexpr float FlakeSize = 0.06f;     // m
} // namespace

void ParticleMove::Awake() {
    // Its own root object: the flakes follow the camera, not the object this is on.
    ob::GameObject* holder = ob::GameObject::Create("SoftSnow", *GetGameObject()->GetScene());
    holder->GetTransform()->SetRotation(ob::Quat::Euler(90.0f, 0.0f, 0.0f));
    auto* flakes = holder->AddComponent<ob::ParticleSystem>();
    flakes->main.startSpeed = FlakeSpeed;
    flakes->main.startLifetime = FlakeLifetime;
    flakes->main.startSize = FlakeSize;
    flakes->main.simulationSpace = ob::ParticleSimulationSpace::World;
    flakes->main.maxParticles = static_cast<int>(flakesPerSecond * FlakeLifetime);
    flakes->emission.rateOverTime = flakesPerSecond;
    flakes->shape.shapeType = ob::ParticleShape::Box;
    flakes->shape.boxSize = {areaSide, areaSide, 0.1f};
    flakes->Play();
    snow = flakes;
}

void ParticleMove::LateUpdate() {
    ob::Camera* camera = ob::Camera::GetMain();
    if (camera == nullptr || !snow) {
        return;
    }
    snow->GetTransform()->SetPosition(camera->GetTransform()->GetPosition() +
                                      ob::Vector3(0.0f, heightAboveCamera, 0.0f));
}

void ParticleMove::OnDestroy() {
    if (snow) {
        ob::Destroy(snow->GetGameObject());
    }
}
