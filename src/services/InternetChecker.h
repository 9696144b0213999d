#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"

#include <string>
#include <string_view>

// The shared online flag. One persistent instance probes the network for as long as it lives: a
// HEAD request for a public connectivity check that answers 204 with no body, then its fallback,
// then a pause of ProbePauseSeconds of real time. Only a 204 counts as online: a captive portal
// that answers everything with 200 is offline. Until the first probe ends the flag is the device's
// network reachability. Every online feature asks IsInternetAvailable before it tries the network
// or picks its error text. Main thread only.
class InternetChecker final : public ob::Behaviour {
    OB_COMPONENT(InternetChecker)

    // The public connectivity checks; settings (ServiceEndpoints points both at another server).
    static constexpr std::string_view DefaultGoogleUrl = "https://www.google.com/generate_204";
    static constexpr std::string_view DefaultFallbackUrl = "https://cp.cloudflare.com/generate_204";
    static constexpr int ProbeTimeoutSeconds = 5;    // per probe request
    static constexpr float ProbePauseSeconds = 5.0f; // real time between probes
    static constexpr int OnlineStatus = 204;

    // ---- shared by the process ----
    static inline ob::Ref<InternetChecker> _instance;          // the live component
    static inline bool isInternetAvailable = false;            // result of the last finished probe
    static inline bool isInit = false;                         // a probe has finished
    static inline bool previousInternetStatus = false;         // the result last published
    static inline std::string googleUrl{DefaultGoogleUrl};     // primary probe address
    static inline std::string fallbackUrl{DefaultFallbackUrl}; // probed when the primary is not 204

    // After the first finished probe its last result; before that, the device's reachability.
    static bool IsInternetAvailable();
    static bool IsInit() { return isInit; }
    // The live instance; without one a persistent object "InternetChecker" is made with it.
    static InternetChecker* Instance();
    // Forgets the instance and every result (start-up, tests); the addresses stay.
    static void Reset();

    // One probe: the primary, then the fallback; publishes the result.
    ob::Routine CheckInternet();
    // Probes, waits ProbePauseSeconds of real time, and again, while the component lives.
    ob::Routine CheckInternetPeriodically();

    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    ob::Routine Probe(std::string url, bool* online);
    bool started = false; // Start ran: the loop starts again whenever it is enabled
};
