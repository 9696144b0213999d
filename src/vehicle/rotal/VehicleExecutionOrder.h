#pragma once

// The physics-step order of a car's components, as Behaviour::ExecutionOrder() values (lower runs
// earlier in every phase). Each car's step is: the car controller first (its damage flush and the
// capture of its pose and velocities, against which the step's contacts are measured; then engine,
// commands to the wheels and assists), then its wheel colliders (ground sweep, suspension, tyre
// forces and spin with the torques the controller just set), then its wheel adapters (which read the
// ground hit the colliders just produced). Traffic, replay capture and damage all rely on this one
// answer. The values leave room below for drivers that write a car's inputs, and above (0 is the
// default) for components that read a car's finished step.
namespace VehicleExecutionOrder {

inline constexpr int CarController = -300;
inline constexpr int WheelCollider = -200;
inline constexpr int WheelAdapter = -100;

} // namespace VehicleExecutionOrder
