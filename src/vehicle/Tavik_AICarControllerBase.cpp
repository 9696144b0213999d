/*
 * Holds the two driver signals as function-local statics, each built on first use and shared by
 * every caller.
 */
#include "vehicle/Tavik_AICarControllerBase.h"

ob::Signal<Tavik_AICarControllerBase&>& Tavik_AICarControllerBase::OnTavikAISpawned() {
    static ob::Signal<Tavik_AICarControllerBase&> signal;
    return signal;
}

ob::Signal<Tavik_AICarControllerBase&>& Tavik_AICarControllerBase::OnTavikAIDestroyed() {
    static ob::Signal<Tavik_AICarControllerBase&> signal;
    return signal;
}
