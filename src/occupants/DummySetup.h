#pragma once

// Registers the standing dummy's components ("ManController", "CheckerAttack") with their fields,
// so that templates and scene files can create them by name. Registering twice is harmless.
void RegisterDummyComponents();
