/*
 * Feeds relative mouse motion and buttons from the platform's plug-in to callers that poll for
 * them. Awake settles which instance is the one in use and creates the plug-in, Update copies its
 * state into cachedState during Keyboard gameplay, and the getters read only that copy.
 */
#include "vehicle/input/UnifiedMouseCapture.h"

#include "core/GameState.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/input/DevicePlatform.h"
#include "vehicle/Tavik_Settings.h"

namespace {
ob::Ref<UnifiedMouseCapture>& Current() {
    static ob::Ref<UnifiedMouseCapture> instance;
    return instance;
}
} // namespace

UnifiedMouseCapture::~UnifiedMouseCapture() = default;

UnifiedMouseCapture* UnifiedMouseCapture::Instance() {
    if (UnifiedMouseCapture* existing = Current().Get()) {
        return existing;
    }
    // Covers an instance that is in the scene but has not yet recorded itself in Awake.
    if (UnifiedMouseCapture* found = ob::FindObjectOfType<UnifiedMouseCapture>(true)) {
        Current() = found;
        return found;
    }
    return ob::GameObject::Create("UnifiedMouseCapture")->AddComponent<UnifiedMouseCapture>();
}

void UnifiedMouseCapture::Awake() {
    // A duplicate removes its whole object and returns before a plug-in is created, so the first
    // instance stays the only owner.
    if (UnifiedMouseCapture* first = Current().Get(); first != nullptr && first != this) {
        ob::Destroy(GetGameObject());
        return;
    }
    Current() = this;
    ob::DontDestroyOnLoad(GetGameObject());

    ob::DevicePlatform& platform = ob::DevicePlatform::Current();
    const std::optional<int> api = platform.ApiLevel();
    if (!api || *api < MinimumApiLevel) {
        return;
    }
    std::unique_ptr<ob::MouseCapturePlugin> plugin = platform.CreateMouseCapturePlugin();
    if (plugin == nullptr || !plugin->Init()) {
        ob::Log::Warning("Input", "mouse capture plug-in unavailable; mouse look gets no relative motion");
        return;
    }
    // Stored only after Init succeeds, so elsewhere a non-null pointer means the plug-in is ready.
    nativeInputCapture = std::move(plugin);
}

void UnifiedMouseCapture::Update() {
    if (nativeInputCapture == nullptr || !GameState::Scene().IsGameplay) {
        return;
    }
    const std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    if (settings != nullptr && settings->controllerType == Tavik_Settings::ControllerType::Keyboard) {
        cachedState = nativeInputCapture->UpdateState();
    }
}

void UnifiedMouseCapture::EnableMouseCapture() {
    if (nativeInputCapture != nullptr) {
        nativeInputCapture->EnableMouseCapture();
    }
}

void UnifiedMouseCapture::DisableMouseCapture() {
    if (nativeInputCapture != nullptr) {
        nativeInputCapture->DisableMouseCapture();
    }
}

ob::Vector2 UnifiedMouseCapture::GetMouseDelta() const {
    if (cachedState.size() > 1) {
        return {cachedState[0], cachedState[1]};
    }
    return ob::Vector2(0.0f);
}

bool UnifiedMouseCapture::GetMouseButton(MouseButtonLocation location) const {
    // The state holds x, y, left, right, middle: Middle (2) reads index 4, so five values are
    // needed.
    if (cachedState.size() > 4) {
        return cachedState[2 + static_cast<size_t>(location)] == 1.0f;
    }
    return false;
}

void UnifiedMouseCapture::OnDestroy() {
    nativeInputCapture.reset();
    // A duplicate being destroyed must leave the first instance registered.
    if (Current().Get() == this) {
        Current() = nullptr;
    }
}
