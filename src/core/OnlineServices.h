#pragma once

// The online services' part in the start-up (analytics and push messaging). The online services
// implement it; a build without them passes none and nothing happens.
class IOnlineServices {
public:
    virtual ~IOnlineServices() = default;
    // Activates the analytics client; before the first scene loads.
    virtual void ActivateAnalytics() = 0;
    // Starts the push-messaging client; after the first scene has loaded.
    virtual void StartPushMessaging() = 0;
};
