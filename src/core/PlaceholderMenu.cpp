#include "core/PlaceholderMenu.h"

#include "core/GamePause.h"
#include "core/GameState.h"
#include "core/PhysicsTimePolicy.h"

void PlaceholderMenu::Start() {
    // In this order: the physics reset also stops configuring loaded scenes, which the menu scene
    // brought in by the boot loader has just had.
    GameState::EnterMenu();
    GamePause::ResetSession();
    PhysicsTimePolicy::ResetSession();
}
