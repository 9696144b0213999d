#include "core/SceneTransition.h"

#include "core/CanvasFade.h"
#include "core/GameState.h"
#include "platform/core/GameObject.h"

namespace {
// Below this alpha the cover no longer hides the menu enough to keep its buttons from the player.
constexpr float PassThroughAlpha = 0.4f;
} // namespace

void SceneTransition::Awake() {
    ICanvasFader* cover = AsCanvasFader(CanvasTransition);
    if (cover != nullptr) {
        CanvasTransition->GetGameObject()->SetActive(false);
        cover->SetAlpha(0.0f);
    }
    ApplicationSessionState& application = GameState::Application();
    if (!application.LoadedFromLoader) {
        return;
    }
    application.LoadedFromLoader = false;
    if (cover != nullptr) {
        // Shown black at once, so the menu's first frame never flashes before the fade begins.
        CanvasTransition->GetGameObject()->SetActive(true);
        cover->SetAlpha(1.0f);
        fadePending = true;
    }
}

void SceneTransition::OnEnable() {
    // Routines can start only once the component is live, which is after Awake.
    if (!fadePending) {
        return;
    }
    fadePending = false;
    StartRoutine(FadeCanvasGroup(CanvasTransition, 1.0f, 0.0f, 1.0f, [](ICanvasFader& cover) {
        if (cover.GetAlpha() < PassThroughAlpha) {
            cover.SetBlocksRaycasts(false);
        }
    }));
}
