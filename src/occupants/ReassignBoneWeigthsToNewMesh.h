#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

#include <string>

namespace ob {
class Transform;
}

// Binds the skinned mesh renderer on its object to another armature: a tool for figures whose mesh
// was made against a different skeleton. Each bone is replaced by its namesake under the new one.
class ReassignBoneWeigthsToNewMesh final : public ob::Behaviour {
    OB_COMPONENT(ReassignBoneWeigthsToNewMesh)

    ReassignBoneWeigthsToNewMesh() = default;

    // authored
    ob::Ref<ob::Transform> newArmature; // the armature to bind to
    std::string rootBoneName;           // path below newArmature of the new root bone
    bool PressToReassign = false;       // set to rebind once at the next frame; cleared then

    // The renderer gets the child of newArmature at rootBoneName as root bone, and each of its bones
    // the first transform under newArmature (itself included) with the same name; bones without a
    // namesake stay. Nothing without newArmature, that child or a skinned renderer here.
    void Reassign();

    void Update() override;
};
