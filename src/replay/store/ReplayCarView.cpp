/*
 * Answers a capture's questions about one car from sources picked once, in the constructor. A
 * component that implements IReplayCar gets every call forwarded; otherwise the controller
 * supplies the state and the damage meshes supply mesh sources and revisions, each working without
 * the other. The pointers are borrowed and keep nothing alive.
 */
#include "replay/store/ReplayCarView.h"

#include "damage/Tavik_CarDamage.h"
#include "platform/core/GameObject.h"
#include "vehicle/Tavik_CarControllerV3.h"

ReplayCarView::ReplayCarView(const ob::Component* car) {
    // All three pointers stay null here, so the queries fall back to the mesh itself, revision 0
    // and a default state.
    if (car == nullptr || car->IsDestroying()) {
        return;
    }
    own = dynamic_cast<const IReplayCar*>(car);
    if (own != nullptr) {
        return;
    }
    controller = dynamic_cast<const Tavik_CarControllerV3*>(car);
    // Looked up on the game object, so damage is found even when `car` is not the controller.
    const auto* damage = car->GetGameObject()->GetComponent<Tavik_CarDamage>();
    if (damage != nullptr && !damage->IsDestroying() && damage->meshes) {
        damageMeshes = damage->meshes.get();
    }
}

std::shared_ptr<ob::Mesh> ReplayCarView::GetReplayMeshSource(const std::shared_ptr<ob::Mesh>& mesh) const {
    if (own != nullptr) {
        return own->GetReplayMeshSource(mesh);
    }
    return damageMeshes != nullptr ? damageMeshes->GetReplayMeshSource(mesh) : mesh;
}

int32_t ReplayCarView::GetReplayMeshRevision(const std::shared_ptr<ob::Mesh>& mesh) const {
    if (own != nullptr) {
        return own->GetReplayMeshRevision(mesh);
    }
    // A constant revision never signals a changed mesh.
    return damageMeshes != nullptr ? damageMeshes->GetReplayMeshRevision(mesh.get()) : 0;
}

IReplayCar::ReplayState ReplayCarView::ReadReplayState() const {
    if (own != nullptr) {
        return own->ReadReplayState();
    }
    if (controller == nullptr) {
        return {};
    }
    ReplayState state;
    state.Speed = controller->speed;
    state.RPM = controller->engineRPM;
    state.Damage = controller->allDamage;
    state.EngineRunning = controller->engineRunning;
    state.ESPBroken = controller->ESPBroken;
    state.ReplayActive = controller->ReplayActive();
    state.ReplayVelocity = controller->ReplayVelocity;
    state.ReplayAngularVelocity = controller->ReplayAngularVelocity;
    return state;
}
