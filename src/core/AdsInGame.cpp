#include "core/AdsInGame.h"

#include "core/GameState.h"

void AdsInGame::GotoMainMenu() {
    Data::AdConfig& ads = GameState::Advertising();
    const bool regionForbids = ads.Configuration.CISprotection && ads.Session.IsNotFromCis;
    if (!ads.Configuration.AdBackButton || ads.Session.AdStartAndExitCount >= ads.Configuration.AdStartAndExitLimit ||
        regionForbids || !InterstitialReady()) {
        return;
    }
    ++ads.Session.AdStartAndExitCount;
}

void AdsInGame::OnDestroy() {
    // No advertising client holds callbacks of ours in this build; the full service drops them here
    // while the scene is still loaded.
}
