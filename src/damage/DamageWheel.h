#pragma once

#include "platform/core/Behaviour.h"

// A marker that older car templates put on a wheel's trigger. The wheel damage has moved to the
// wheel adapter, so it does nothing; it is kept so that those templates still load.
class DamageWheel final : public ob::Behaviour {
    OB_COMPONENT(DamageWheel)
};
