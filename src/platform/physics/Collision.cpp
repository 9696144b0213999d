/*
 * Reaches the other side's object through `collider` on demand, so a collider that is gone gives
 * null.
 */
#include "platform/physics/Collision.h"

#include "platform/core/GameObject.h"
#include "platform/physics/Collider.h"

namespace ob {

GameObject* Collision::GetGameObject() const { return collider != nullptr ? collider->GetGameObject() : nullptr; }

Transform* Collision::GetTransform() const { return collider != nullptr ? collider->GetTransform() : nullptr; }

} // namespace ob
