#pragma once

#include <cstdint>

// The advert pacing settings; every time is in seconds. The defaults hold until the online services
// accept a remote configuration.
struct AdvertisingConfiguration {
    // A fixed interval between interstitials instead of a growing one.
    bool AdModeFixed = false;
    // An interstitial when a map starts.
    bool AdStart = true;
    // An interstitial on the return to the menu.
    bool AdBackButton = true;
    // The region rule (no start or exit adverts, later timed adverts) for players outside the region.
    bool CISprotection = true;
    // First interval of the growing mode, and its lower bound.
    int StartTimeAdsNonFixed = 120;
    // Growth of the interval after each timed advert.
    int AdFrequencyNonFixed = 40;
    // Upper bound of the growing interval.
    int AdFrequencyMaxNonFixed = 300;
    // Interval of the fixed mode.
    int TimeAdsFixed = 240;
    // Start and exit adverts together per process, at most.
    int AdStartAndExitLimit = 4;
    // Least time between two no-internet notices.
    int TimeHandleNoInternet = 200;
};

// The advert counters of the running process; all zero at first.
struct AdvertisingSession {
    // Unix seconds of the last no-internet notice; 0 before the first.
    int64_t LastNoInternetCheckTime = 0;
    // Seconds until the next timed advert.
    float RemainingTime = 0.0f;
    // The current interval of the growing mode.
    int TimeAdsNonFixed = 0;
    bool InWhileRetry = false;
    bool IsNotFromCis = false;
    bool IsNotFromCisOffsetSet = false;
    bool LoadedFromWeb = false;
    int AdStartAndExitCount = 0;
};

// The advertising record of the game state: its pacing configuration and its counters. The online
// services own the behaviour around it; this is the record they start from.
struct AdvertisingState {
    AdvertisingConfiguration Configuration;
    AdvertisingSession Session;
};
