/*
 * Keeps one process-wide answer to whether the network works. The surviving component runs a loop
 * that awaits CheckInternet, which sends the primary probe and, if that fails, the fallback, and
 * then publishes into static fields. Callers read those statics without touching the component, so
 * a result outlasts a disabled or destroyed instance until Reset. Start and OnEnable share the job
 * of launching the loop, and `started` keeps the first enable from launching a second one.
 */
#include "services/InternetChecker.h"

#include "core/WebRequestPolicy.h"
#include "platform/core/GameObject.h"
#include "platform/input/DevicePlatform.h"
#include "platform/net/HttpRequest.h"

bool InternetChecker::IsInternetAvailable() {
    return isInit ? isInternetAvailable : ob::DevicePlatform::Current().IsNetworkReachable();
}

InternetChecker* InternetChecker::Instance() {
    if (InternetChecker* live = _instance.Get()) {
        return live;
    }
    ob::GameObject* object = ob::GameObject::Create("InternetChecker");
    // Awake makes it the instance and keeps it across scene loads.
    InternetChecker* checker = object->AddComponent<InternetChecker>();
    // Covers an Awake that has not run by the time AddComponent returns; when it has run, the slot
    // is taken and this is skipped.
    if (!_instance) {
        _instance = checker;
        ob::DontDestroyOnLoad(object);
    }
    return checker;
}

void InternetChecker::Reset() {
    _instance = nullptr;
    isInternetAvailable = false;
    isInit = false;
    previousInternetStatus = false;
}

void InternetChecker::Awake() {
    if (!_instance) {
        _instance = this;
        ob::DontDestroyOnLoad(GetGameObject());
    } else if (_instance.Get() != this) {
        ob::Destroy(GetGameObject());
    }
}

void InternetChecker::Start() {
    started = true;
    if (_instance.Get() == this) {
        StartRoutine(CheckInternetPeriodically());
    }
}

void InternetChecker::OnEnable() {
    // Disabling stops the loop with the component's routines; coming back resumes probing.
    if (started && _instance.Get() == this) {
        StartRoutine(CheckInternetPeriodically());
    }
}

void InternetChecker::OnDisable() { WebRequestPolicy::Cancel(this); }

void InternetChecker::OnDestroy() {
    WebRequestPolicy::Release(this);
    // A surplus copy that Awake destroyed also ends up here, and it must leave the live instance
    // registered.
    if (_instance.Get() == this) {
        _instance = nullptr;
    }
}

ob::Routine InternetChecker::CheckInternetPeriodically() {
    while (true) {
        co_await CheckInternet();
        co_await ob::WaitRealSeconds{ProbePauseSeconds};
    }
}

// Both parameters have to last through the suspension: the coroutine frame holds its own `url`,
// and `online` points into the frame of the CheckInternet that awaits this probe.
ob::Routine InternetChecker::Probe(std::string url, bool* online) {
    std::shared_ptr<ob::HttpRequest> request = ob::HttpRequest::Create(std::move(url), ob::HttpMethod::Head);
    request->SetTimeoutSeconds(ProbeTimeoutSeconds);
    co_await WebRequestPolicy::Send(request, this, 0, WebRequestPolicy::DefaultIdleSeconds,
                                    WebRequestPolicy::DefaultMaxBytes);
    *online = WebRequestPolicy::Succeeded(request) && request->StatusCode() == OnlineStatus;
}

ob::Routine InternetChecker::CheckInternet() {
    bool online = false;
    co_await Probe(googleUrl, &online);
    if (!online) {
        co_await Probe(fallbackUrl, &online);
    }
    // Both flags start false, so a first offline result writes nothing here; setting isInit below
    // is what switches callers from reachability to the probe's result.
    if (online != previousInternetStatus) {
        isInternetAvailable = online;
        previousInternetStatus = online;
    }
    isInit = true;
}
