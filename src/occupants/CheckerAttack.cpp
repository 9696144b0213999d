/*
 * Awake overwrites Contrl with the root object's ManController, whatever it held before.
 */
#include "occupants/CheckerAttack.h"

#include "occupants/ManController.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"

void CheckerAttack::Awake() { Contrl = GetTransform()->GetRoot()->GetGameObject()->GetComponent<ManController>(); }
