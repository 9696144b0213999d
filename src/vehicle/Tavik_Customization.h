#pragma once

class Tavik_CarControllerV3;

// The per-car customization store: values kept under keys made of the car object's name and a
// suffix ("<name>_MaximumSpeed", "<name>NOS", ...). Only a customization screen writes them.
struct Tavik_Customization {
    // Re-applies the stored values to the car, each read with the car's current value as its
    // default, so a car without stored values is left as it is. Booleans are stored as "True" or
    // "False"; a text that is neither keeps the current value.
    static void LoadStats(Tavik_CarControllerV3* car);
};
