#pragma once

namespace ob {

// Lets particle systems with collision on (exhaust smoke) meet the physics world: installs a ray
// cast against solid colliders, triggers left out, as the particles' collision query. The game's
// start-up installs it; tests that want colliding particles call it too.
namespace ParticleWorldCollision {

void Install();

} // namespace ParticleWorldCollision

} // namespace ob
