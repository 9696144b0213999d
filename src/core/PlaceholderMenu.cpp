#include "core/PlaceholderMenu.h"

#include "core/GamePause.h"
#include "core/GameState.h"
#include "core/PhysicsTimePolicy.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/render/Light.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"

void PlaceholderMenu::Start() {
    // In this order: the physics reset also stops configuring loaded scenes, which the menu scene
    // brought in by the boot loader has just had.
    GameState::EnterMenu();
    GamePause::ResetSession();
    PhysicsTimePolicy::ResetSession();
}

void PlaceholderShowcase::Start() {
    // The handlers reach the controls through handles, so a control destroyed first is harmless.
    ob::Ref<PlaceholderShowcase> self(this);
    if (shadows) {
        shadows->onValueChanged.Connect([self](bool on) {
            if (self && self->sun) {
                self->sun->shadows = on ? ob::LightShadows::Soft : ob::LightShadows::None;
            }
        });
    }
    if (field) {
        field->onValueChanged.Connect([self](const std::string& value) {
            if (self && self->echo) {
                self->echo->SetText(value);
            }
        });
    }
    if (reset) {
        reset->onClick.Connect([self] {
            if (!self) {
                return;
            }
            if (self->speed) {
                self->speed->SetValue(0.25f);
            }
            if (self->shadows) {
                self->shadows->SetIsOn(true);
            }
            if (self->field) {
                self->field->SetText("");
            }
        });
    }
}

void PlaceholderShowcase::Update() {
    if (spinner && speed) {
        spinner->Rotate({0.0f, speed->GetValue() * maxDegreesPerSecond * ob::Time::DeltaTime(), 0.0f},
                        ob::Space::World);
    }
}
