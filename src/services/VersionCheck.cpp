/*
 * Fetches the version list, sorts this build into one of its groups and shows the outcome in the
 * menu. Enabling the component starts a retry loop around CheckVersion, which records its progress
 * in currentState and ends in either HandleVersionResponse or HandleConnectionError. Every status
 * passes through Show, which picks texts and icon, and UpdateUI, which writes them to the widgets.
 * The loop ends once currentState holds a valid response, and InternetChecker's flag decides when
 * a failed check is repeated.
 */
#include "services/VersionCheck.h"

#include "core/GameState.h"
#include "core/WebRequestPolicy.h"
#include "platform/core/BuildInfo.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/input/DevicePlatform.h"
#include "platform/net/HttpRequest.h"
#include "platform/physics/Animator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "services/InternetChecker.h"

#include <nlohmann/json.hpp>

std::string_view VersionCheck::PlatformKey() { return ob::DevicePlatform::Current().IsIOS() ? "iOS" : "Android"; }

std::string_view VersionCheck::StatusName(Status status) {
    switch (status) {
    case Status::Connecting:
        return "connecting";
    case Status::Error:
        return "error";
    case Status::Latest:
        return "latest";
    case Status::Testing:
        return "testing";
    case Status::Outdated:
        return "outdated";
    }
    // Reached only by a value outside the enumerators; leaving `default` out of the switch lets
    // compilers warn when a new status has no name.
    return "error";
}

void VersionCheck::Awake() {
    currentState = CurrentState{};
    GameState::Application().VersionTested = false;
}

// A component that already has its answer starts nothing when it is enabled again; one that was
// disabled before an answer came begins a new loop.
void VersionCheck::OnEnable() {
    if (!currentState.HasVersionResponse) {
        StartRoutine(CheckVersionUntilConnected());
    }
}

void VersionCheck::OnDisable() {
    // The component's routines stop with it.
    WebRequestPolicy::Cancel(this);
    // A fetch cut short never reaches the line in CheckVersion that clears this flag, and
    // UpdateLanguage would go on reporting a connection attempt.
    currentState.SetConnecting(false);
}

void VersionCheck::OnDestroy() { WebRequestPolicy::Release(this); }

ob::Routine VersionCheck::CheckVersion() {
    currentState.SetConnecting(true);
    UpdateConnectionStatus();
    std::shared_ptr<ob::HttpRequest> request = ob::HttpRequest::Create(linkVersions);
    request->SetTimeoutSeconds(TimeoutSeconds);
    co_await WebRequestPolicy::Send(request, this, 0, WebRequestPolicy::DefaultIdleSeconds,
                                    WebRequestPolicy::DefaultMaxBytes);
    // Cleared before any of the exits below, so that a later UpdateLanguage picks the error or the
    // answer instead of the connecting text.
    currentState.SetConnecting(false);
    if (!WebRequestPolicy::Succeeded(request)) {
        HandleConnectionError();
        co_return;
    }
    nlohmann::json list;
    // A reply that is not the expected JSON counts as a failed connection: no response is marked,
    // so the surrounding loop tries again.
    if (!WebRequestPolicy::TryParseJson(request->Body(), list) || !list.is_object()) {
        HandleConnectionError();
        co_return;
    }
    const auto platform = list.find(std::string(PlatformKey()));
    if (platform == list.end() || !platform->is_object()) {
        HandleConnectionError();
        co_return;
    }
    // These iterators point into `list`, which must stay alive and unchanged until both arrays
    // have been compared.
    const auto stable = platform->find("StableVersions");
    const auto testing = platform->find("TestingVersions");
    if (stable == platform->end() || testing == platform->end() || !stable->is_array() || !testing->is_array()) {
        HandleConnectionError();
        co_return;
    }
    const std::string_view version = ob::BuildInfo::Version();
    currentState.UpdateVersion(version, *stable);
    // The testing list is consulted only when the stable list did not match, so a version named in
    // both counts as the latest.
    if (!currentState.IsLatestVersion) {
        currentState.UpdateTestVersion(version, *testing);
    }
    currentState.MarkVersionReceived();
    HandleVersionResponse();
}

ob::Routine VersionCheck::CheckVersionUntilConnected() {
    while (!currentState.HasVersionResponse) {
        co_await CheckVersion();
        if (currentState.HasVersionResponse) {
            break;
        }
        // Decided afresh for each failed attempt. Example: a check fails online at 100 s, so the
        // next is due at 130 s; if one look at 110 s finds the device offline and the look at 115
        // s finds it online, the check runs at 115 s. While the device stays offline no request
        // goes out, even after 130 s.
        bool wasOffline = !InternetChecker::IsInternetAvailable();
        const double retryAt = ob::Time::RealtimeSinceStartup() + RetrySeconds;
        while (true) {
            co_await ob::WaitRealSeconds{LookSeconds};
            if (!InternetChecker::IsInternetAvailable()) {
                wasOffline = true;
                continue;
            }
            // Back online after being offline: ask at once rather than at the retry time.
            if (wasOffline || ob::Time::RealtimeSinceStartup() >= retryAt) {
                break;
            }
        }
    }
}

void VersionCheck::Show(Status status) {
    const bool ios = ob::DevicePlatform::Current().IsIOS();
    switch (status) {
    case Status::Connecting:
        UpdateUI(ConnectingRu, ConnectingSprite, ConnectingEn);
        break;
    case Status::Error:
        UpdateUI(ErrorRu, Bad, ErrorEn);
        break;
    case Status::Latest:
        UpdateUI(LatestRu, Good, LatestEn);
        break;
    case Status::Testing:
        UpdateUI(TestingRu, TestSprite, TestingEn);
        break;
    case Status::Outdated:
        UpdateUI(ios ? OutdatedIosRu : OutdatedAndroidRu, Bad, ios ? OutdatedIosEn : OutdatedAndroidEn);
        break;
    }
    // Recorded even when the text or button is missing, since UpdateUI quietly skips absent
    // widgets.
    shownStatus = status;
}

void VersionCheck::HandleVersionResponse() {
    if (currentState.IsLatestVersion) {
        Show(Status::Latest);
    } else if (!currentState.IsTestVersion) {
        Show(Status::Outdated);
    } else {
        Show(Status::Testing);
        // Only a testing build raises this application-wide flag; Awake lowers it, so it stays
        // down until a check has confirmed the build.
        GameState::Application().VersionTested = true;
    }
}

void VersionCheck::HandleConnectionError() { Show(Status::Error); }

void VersionCheck::UpdateConnectionStatus() { Show(Status::Connecting); }

// Rebuilds the status from currentState instead of reusing shownStatus. IsConnecting has to be
// asked first, because during a fetch there is no response yet and the next branch would show the
// error.
void VersionCheck::UpdateLanguage() {
    if (currentState.IsConnecting) {
        Show(Status::Connecting);
    } else if (!currentState.HasVersionResponse) {
        Show(Status::Error);
    } else if (currentState.IsTestVersion) {
        Show(Status::Testing);
    } else if (currentState.IsLatestVersion) {
        Show(Status::Latest);
    } else {
        Show(Status::Outdated);
    }
}

void VersionCheck::UpdateUI(std::string_view messageRU, const std::shared_ptr<const ob::Sprite>& sprite,
                            std::string_view messageEN) {
    if (ob::Text* text = versionDisplay.Get()) {
        // Anything other than exactly "RU" gets the English text.
        text->SetText(std::string(GameState::Settings().Language == "RU" ? messageRU : messageEN));
    }
    if (ob::Button* button = UpdatesBtn.Get()) {
        if (ob::Image* image = button->GetGameObject()->GetComponent<ob::Image>()) {
            image->SetSprite(sprite);
        }
    }
}

void VersionCheck::SeeVersionDetails() {
    if (ob::Text* text = versionDisplay.Get()) {
        if (ob::Animator* animator = text->GetGameObject()->GetComponent<ob::Animator>()) {
            animator->Play("Open");
        }
    }
}
