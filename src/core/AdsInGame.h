#pragma once

#include "platform/core/Behaviour.h"

// The in-game side of the advertising service (interstitials on leaving a map). Without an
// advertising client in this build no advert is ever loaded, so nothing is shown; the pacing
// record in GameState Advertising is still honoured and counted.
class AdsInGame final : public ob::Behaviour {
    OB_COMPONENT(AdsInGame)

    // On leaving a map: shows an interstitial at once when the configuration allows adverts on the
    // back button, fewer than AdStartAndExitLimit start or exit adverts were shown in this run, the
    // region rule allows it and one is loaded; it then counts one more start or exit advert.
    void GotoMainMenu();
    // While its scene is still loaded, drops the in-game advert callbacks.
    void OnDestroy() override;

    // An interstitial is loaded and can be shown; there is no advertising client yet.
    bool InterstitialReady() const { return false; }
    // A rewarded video is loaded and may be shown; there is no advertising client yet.
    bool RewardedReady() const { return false; }
};
