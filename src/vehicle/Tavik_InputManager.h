#pragma once

// One reading of the driver's controls.
struct Tavik_Inputs {
    float throttleInput = 0.0f;
    float brakeInput = 0.0f;
    // -1 .. 1, positive to the right.
    float steerInput = 0.0f;
    float handbrakeInput = 0.0f;
    float boostInput = 0.0f;
    // 0 engaged, 1 open.
    float clutchInput = 0.0f;
};

// Where a player's car reads its controls each frame. The control modes (keys, pads, touch, tilt)
// write the record; until they do, it holds what was last set (tests and scenarios set it).
class Tavik_InputManager {
public:
    static Tavik_Inputs GetInputs() { return Current(); }
    static void SetInputs(const Tavik_Inputs& inputs) { Current() = inputs; }

private:
    static Tavik_Inputs& Current() {
        static Tavik_Inputs inputs;
        return inputs;
    }
};
