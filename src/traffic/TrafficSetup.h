#pragma once

// Registers the traffic's components by their type names ("Tavik_AICarController" with
// carController and targetChase, "Bovak_CarController" with carController and direction), so that
// scene documents can carry them. Once at start-up; a second call changes nothing.
void RegisterTrafficComponents();
