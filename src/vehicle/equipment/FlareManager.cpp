/*
 * Runs the chase as a coroutine and keeps it in step with Active. ChangeState acts on a toggle at
 * once, while a plain write to the field is noticed by Update, which compares it with _Active, the
 * value last acted on. Both ways end in StartFlares or StopFlares, which replace or stop the one
 * running routine and set what the lamps show. FlareSequence then picks the lit lamp on each tick.
 */
#include "vehicle/equipment/FlareManager.h"

#include "platform/core/GameObject.h"
#include "platform/render/LensFlare.h"
#include "vehicle/equipment/FlareByDistance.h"

void FlareManager::OnEnable() {
    _Active = Active;
    if (Active) {
        StartFlares();
    } else {
        StopFlares();
    }
}

void FlareManager::Update() {
    if (Active != _Active) {
        _Active = Active;
        if (Active) {
            StartFlares();
        } else {
            StopFlares();
        }
    }
}

void FlareManager::ChangeState() {
    Active = !Active;
    // Recording the new value here keeps the next Update from seeing a change and starting the
    // chase a second time.
    _Active = Active;
    if (Active) {
        StartFlares();
    } else {
        StopFlares();
    }
}

void FlareManager::StartFlares() {
    if (Broken) {
        return;
    }
    // The old routine goes first, so that two chases never fade the same lamps against each other.
    StopRoutine(flareSequence);
    flareSequence = {};
    for (const ob::Ref<FlareByDistance>& ref : flares) {
        if (FlareByDistance* lamp = ref.Get()) {
            // The running fade is killed before the brightness is zeroed, or it could write its
            // own value over the 0.
            lamp->transitionTweener.Kill();
            lamp->lastValue = 0.0f;
            if (ob::LensFlare* lens = lamp->GetGameObject()->GetComponent<ob::LensFlare>()) {
                lens->brightness = 0.0f;
            }
            lamp->GetGameObject()->SetActive(true);
        }
    }
    if (IsActiveAndEnabled()) {
        flareSequence = StartRoutine(FlareSequence());
    }
}

void FlareManager::StopFlares() {
    StopRoutine(flareSequence);
    flareSequence = {};
    litIndex = -1;
    for (const ob::Ref<FlareByDistance>& ref : flares) {
        if (FlareByDistance* lamp = ref.Get()) {
            lamp->GetGameObject()->SetActive(false);
            lamp->AnimateFlare(0.0f);
        }
    }
}

void FlareManager::DetachFlares() {
    // Both flags are cleared together so that Update finds no change to act on, and Broken makes
    // each later StartFlares return early.
    Active = false;
    _Active = false;
    Broken = true;
    StopFlares();
}

ob::Routine FlareManager::FlareSequence() {
    size_t index = 0;
    while (true) {
        if (!Active || Broken) {
            for (const ob::Ref<FlareByDistance>& ref : flares) {
                if (FlareByDistance* lamp = ref.Get()) {
                    lamp->AnimateFlare(0.0f);
                }
            }
            litIndex = -1;
            co_return;
        }
        // A bar without lamps waits on without a chase (the lamp count is no divisor).
        if (!flares.empty()) {
            // The list may have shrunk during the wait, so the index is wrapped again before use:
            // index 3 with only two lamps left becomes 1.
            index %= flares.size();
            for (size_t i = 0; i < flares.size(); ++i) {
                if (FlareByDistance* lamp = flares[i].Get()) {
                    lamp->AnimateFlare(i == index ? lamp->MaxFlash : 0.0f);
                }
            }
            litIndex = static_cast<int>(index);
            index = (index + 1) % flares.size();
        }
        co_await ob::WaitSeconds{switchInterval};
    }
}
