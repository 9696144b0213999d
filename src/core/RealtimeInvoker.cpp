/*
 * Runs an action after a real-time delay, as a routine on one shared holder object that is created
 * on first use and kept across scene loads.
 */
#include "core/RealtimeInvoker.h"

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"

ob::Ref<RealtimeInvoker> RealtimeInvoker::_instance;

void RealtimeInvoker::InvokeRealtime(std::function<void()> action, float delay) {
    if (!_instance) {
        ob::GameObject* holder = ob::GameObject::Create("RealtimeInvoker");
        RealtimeInvoker* invoker = holder->AddComponent<RealtimeInvoker>();
        _instance = invoker;
        ob::DontDestroyOnLoad(holder);
    }
    _instance->StartRoutine(_instance->Run(std::move(action), delay));
}

void RealtimeInvoker::Awake() {
    // A second instance removes its own object, leaving the first one in place.
    if (_instance && _instance.Get() != this) {
        ob::Destroy(GetGameObject());
        return;
    }
    _instance = this;
}

ob::Routine RealtimeInvoker::Run(std::function<void()> action, float delay) {
    double start = ob::Time::RealtimeSinceStartup();
    // A delay of zero or less skips the loop, so no frame is waited for.
    while (ob::Time::RealtimeSinceStartup() - start < delay) {
        co_await ob::WaitNextFrame{};
    }
    if (action) {
        action();
    }
}
