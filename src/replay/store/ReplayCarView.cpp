#include "replay/store/ReplayCarView.h"

#include "damage/Tavik_CarDamage.h"
#include "platform/core/GameObject.h"
#include "vehicle/Tavik_CarControllerV3.h"

namespace {

const Tavik_CarDamage* DamageOf(const ob::Component* car) {
    if (car == nullptr || car->IsDestroying()) {
        return nullptr;
    }
    return car->GetGameObject()->GetComponent<Tavik_CarDamage>();
}

} // namespace

ReplayCarView::ReplayCarView(const ob::Component* car) : car(car) {}

std::shared_ptr<ob::Mesh> ReplayCarView::GetReplayMeshSource(const std::shared_ptr<ob::Mesh>& mesh) const {
    if (const auto* own = dynamic_cast<const IReplayCar*>(car)) {
        return own->GetReplayMeshSource(mesh);
    }
    const Tavik_CarDamage* damage = DamageOf(car);
    if (damage == nullptr || !damage->meshes) {
        return mesh;
    }
    return damage->meshes->GetReplayMeshSource(mesh);
}

int32_t ReplayCarView::GetReplayMeshRevision(const std::shared_ptr<ob::Mesh>& mesh) const {
    if (const auto* own = dynamic_cast<const IReplayCar*>(car)) {
        return own->GetReplayMeshRevision(mesh);
    }
    const Tavik_CarDamage* damage = DamageOf(car);
    if (damage == nullptr || !damage->meshes) {
        return 0;
    }
    return damage->meshes->GetReplayMeshRevision(mesh.get());
}

IReplayCar::ReplayState ReplayCarView::ReadReplayState() const {
    if (const auto* own = dynamic_cast<const IReplayCar*>(car)) {
        return own->ReadReplayState();
    }
    const auto* real = dynamic_cast<const Tavik_CarControllerV3*>(car);
    if (real == nullptr || real->IsDestroying()) {
        return {};
    }
    ReplayState state;
    state.Speed = real->speed;
    state.RPM = real->engineRPM;
    state.Damage = real->allDamage;
    state.EngineRunning = real->engineRunning;
    state.ESPBroken = real->ESPBroken;
    state.ReplayActive = real->ReplayActive();
    state.ReplayVelocity = real->ReplayVelocity;
    state.ReplayAngularVelocity = real->ReplayAngularVelocity;
    return state;
}
