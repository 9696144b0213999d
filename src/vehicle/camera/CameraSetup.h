#pragma once

// Registers the vehicle camera and its companions by type name, with their plain fields, so that
// scene documents can carry them.
void RegisterCameraComponents();
