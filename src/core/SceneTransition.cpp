#include "core/SceneTransition.h"

#include "core/CanvasFade.h"
#include "core/GameState.h"
#include "platform/core/GameObject.h"

namespace {
// Below this alpha the cover no longer hides the menu enough to keep its buttons from the player.
constexpr float PassThroughAlpha = 0.4f;
} // namespace

void SceneTransition::Awake() {
    ob::CanvasGroup* cover = CanvasTransition.Get();
    if (cover != nullptr) {
        cover->GetGameObject()->SetActive(false);
        cover->alpha = 0.0f;
    }
    ApplicationSessionState& application = GameState::Application();
    if (!application.LoadedFromLoader) {
        return;
    }
    application.LoadedFromLoader = false;
    if (cover != nullptr) {
        // Shown black at once, so the menu's first frame never flashes before the fade begins.
        cover->GetGameObject()->SetActive(true);
        cover->alpha = 1.0f;
        fadePending = true;
    }
}

void SceneTransition::OnEnable() {
    // Routines can start only once the component is live, which is after Awake.
    if (!fadePending) {
        return;
    }
    fadePending = false;
    StartRoutine(FadeCanvasGroup(CanvasTransition, 1.0f, 0.0f, 1.0f, [](ob::CanvasGroup& cover) {
        if (cover.alpha < PassThroughAlpha) {
            cover.blocksRaycasts = false;
        }
    }));
}
