/*
 * Checks that keypad keys held and released through the input system show up on the two named
 * suspension axes as exact raw values.
 */
#include "InputTestSupport.h"

#include "platform/input/Input.h"
#include "platform/input/InputSystem.h"

namespace {

using SuspensionAxesTest = InputFixture;

// The hydraulic suspension reads the keypad through two raw axes: full at once, none once let go.
TEST_F(SuspensionAxesTest, TheKeypadDrivesTheRawSuspensionAxes) {
    Tavik_InputManager::DefineSuspensionAxes(ob::InputSystem::Get());
    struct Row {
        ob::KeyCode key;
        const char* axis;
        float value;
    };
    // Each axis is tested in both directions. Releasing the key at the end of a row brings the
    // axis back to 0, so opposite keys such as Keypad6 and Keypad4 are not held together.
    const Row rows[] = {{ob::KeyCode::Keypad6, "Suspension_Horizontal", 1.0f},
                        {ob::KeyCode::Keypad4, "Suspension_Horizontal", -1.0f},
                        {ob::KeyCode::Keypad8, "Suspension_Vertical", 1.0f},
                        {ob::KeyCode::Keypad2, "Suspension_Vertical", -1.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.axis);
        ob::Input::InjectKey(row.key, true);
        Frame();
        EXPECT_EQ(ob::Input::GetAxisRaw(row.axis), row.value);
        ob::Input::InjectKey(row.key, false);
        Frame();
        EXPECT_EQ(ob::Input::GetAxisRaw(row.axis), 0.0f);
    }
}

} // namespace
