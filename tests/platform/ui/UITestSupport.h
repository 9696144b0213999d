#pragma once

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/input/Input.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UISystem.h"

#include <gtest/gtest.h>

namespace ob::test {

// An engine with an 800×600 window (headless) and helpers that drive the interface through
// injected input, the path real devices take.
struct UIFixture : ::testing::Test {
    Engine engine;

    UIFixture() { Input::SetScreenSize({800.0f, 600.0f}); }

    void Frame() { engine.Tick(1.0 / 60.0); }

    // A canvas at scale 1, so canvas units are window pixels.
    Canvas* MakeCanvas(const char* name = "Canvas", int sortingOrder = 0) {
        RectTransform* rect = DefaultControls::CreateUIObject(name, nullptr);
        Canvas* canvas = rect->GetGameObject()->AddComponent<Canvas>();
        canvas->sortingOrder = sortingOrder;
        return canvas;
    }

    // A rectangle of `size` with its centre at `center` (window pixels, bottom-left origin).
    static void Place(RectTransform* rect, Vector2 center, Vector2 size) {
        rect->SetAnchors({0.0f, 0.0f}, {0.0f, 0.0f});
        rect->SetPivot({0.5f, 0.5f});
        rect->SetSizeDelta(size);
        rect->SetAnchoredPosition(center);
    }

    static Vector2 Center(RectTransform* rect) { return rect->WorldBounds().Center(); }

    void Press(Vector2 at) {
        Input::InjectMouseButton(0, true, at);
        Frame();
    }
    void Release() {
        Input::InjectMouseButton(0, false);
        Frame();
    }
    void Click(Vector2 at) {
        Press(at);
        Release();
    }
    // Press at `from`, move to `to` in `steps` frames, release.
    void Drag(Vector2 from, Vector2 to, int steps = 4) {
        Press(from);
        for (int i = 1; i <= steps; ++i) {
            Input::InjectMouseMove(from + (to - from) * (static_cast<float>(i) / static_cast<float>(steps)));
            Frame();
        }
        Release();
    }
};

} // namespace ob::test
