#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace ob {
class GameObject;
}

// Joint set-up notes that car templates carry from their authoring; nothing reads them, and the
// component is kept so that those templates still load.
class DataJoints final : public ob::Behaviour {
    OB_COMPONENT(DataJoints)

    // ---- authored ----
    ob::Ref<ob::GameObject> temp;          // a scratch object of the authoring
    ob::Ref<ob::GameObject> connectedBody; // the object the joint was meant to hang on
    bool rootRigidbody = false;            // the joint was meant to hang on the car body
};
