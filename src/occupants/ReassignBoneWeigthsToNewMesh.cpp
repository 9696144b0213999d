/*
 * Rebinds a skinned mesh to another skeleton by transform name; a flag polled each frame starts
 * one pass, which sets the root bone and then swaps the bone references in place.
 */
#include "occupants/ReassignBoneWeigthsToNewMesh.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/SkinnedMeshRenderer.h"

namespace {

// Depth first, parents before children: the first transform named `name`.
ob::Transform* FindNamed(ob::Transform& from, const std::string& name) {
    if (from.GetGameObject()->GetName() == name) {
        return &from;
    }
    for (ob::Transform* child : from.Children()) {
        if (ob::Transform* found = FindNamed(*child, name)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

void ReassignBoneWeigthsToNewMesh::Reassign() {
    if (!newArmature) {
        return;
    }
    ob::Transform* root = newArmature->Find(rootBoneName);
    auto* renderer = GetGameObject()->GetComponent<ob::SkinnedMeshRenderer>();
    // Both are checked before the first write, so a wrong path leaves the old binding whole.
    if (root == nullptr || renderer == nullptr) {
        return;
    }
    renderer->rootBone = root;
    for (ob::Ref<ob::Transform>& bone : renderer->bones) {
        if (!bone) {
            continue;
        }
        // Replacing entries in place keeps the list's order, which matters because skin weights
        // refer to bones by index.
        if (ob::Transform* namesake = FindNamed(*newArmature, bone->GetGameObject()->GetName())) {
            bone = namesake;
        }
    }
}

void ReassignBoneWeigthsToNewMesh::Update() {
    if (PressToReassign) {
        Reassign();
        PressToReassign = false;
    }
}
