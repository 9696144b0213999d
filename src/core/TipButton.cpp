/*
 * Keeps no state of its own: the tip object's active flag says whether the bubble shows.
 */
#include "core/TipButton.h"

#include "platform/core/GameObject.h"

bool TipButton::IsShowing() const { return tip && tip->ActiveSelf(); }

void TipButton::Toggle() {
    if (tip) {
        tip->SetActive(!tip->ActiveSelf());
    }
}

void TipButton::FastClose() {
    if (tip) {
        tip->SetActive(false);
    }
}
