/*
 * Scrolls a content rectangle inside a view by drag, wheel, inertia and spring-back. Distances are
 * measured in the view's local space: UpdateBounds fills viewBounds and contentBounds, and
 * CalculateOffset reads them, so they must be current before it is called. The pointer handlers
 * move the content at once, while LateUpdate does the coasting and springing, derives the velocity
 * during a drag and reports changes. These moves go through SetContentAnchoredPosition, which
 * holds a switched-off axis still.
 */
#include "platform/ui/ScrollRect.h"

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/ui/EventData.h"
#include "platform/ui/RectTransform.h"

#include <cmath>

namespace ob {

namespace {

// Turns an overshoot into a damped one that approaches viewSize without reaching it. An overshoot
// of 100 in a view of 100 gives (1 - 1 / 1.55) * 100, about 35.5, with the sign kept.
float RubberDelta(float overStretching, float viewSize) {
    return (1.0f - 1.0f / (std::fabs(overStretching) * 0.55f / viewSize + 1.0f)) * viewSize *
           Mathf::Sign(overStretching);
}

} // namespace

// Takes over the settings but not the running state: velocity, drag and remembered bounds start
// fresh, and onValueChanged is not copied.
ScrollRect::ScrollRect(const ScrollRect& other)
    : Behaviour(other), content(other.content), viewport(other.viewport), horizontal(other.horizontal),
      vertical(other.vertical), movementType(other.movementType), elasticity(other.elasticity), inertia(other.inertia),
      decelerationRate(other.decelerationRate), scrollSensitivity(other.scrollSensitivity) {}

RectTransform* ScrollRect::ViewRect() const {
    RectTransform* view = viewport.Get();
    return view != nullptr ? view : RectTransform::Find(GetGameObject());
}

void ScrollRect::UpdateBounds() {
    RectTransform* view = ViewRect();
    RectTransform* c = content.Get();
    if (view == nullptr || c == nullptr) {
        viewBounds = contentBounds = UIRect{};
        return;
    }
    viewBounds = view->GetRect();
    Vector3 corners[4];
    // Going through world corners takes in the content's own scale and rotation; the result is the
    // upright box around the four points in view space.
    c->GetWorldCorners(corners);
    Vector2 lo(INFINITY);
    Vector2 hi(-INFINITY);
    for (const Vector3& corner : corners) {
        Vector2 local = view->ScreenPointToLocal(Vector2(corner));
        lo = glm::min(lo, local);
        hi = glm::max(hi, local);
    }
    // Content smaller than the view counts as the view's size, placed by the content's pivot.
    Vector2 size = hi - lo;
    Vector2 centre = (lo + hi) * 0.5f;
    Vector2 pivot = c->GetPivot();
    for (int axis = 0; axis < 2; ++axis) {
        float excess = viewBounds.Size()[axis] - size[axis];
        if (excess > 0.0f) {
            // With a view 100 high, content 40 high and pivot.y 1, the excess is 60, so the centre
            // drops by 30 and the padded box keeps the content's top edge.
            centre[axis] -= excess * (pivot[axis] - 0.5f);
            size[axis] = viewBounds.Size()[axis];
        }
    }
    contentBounds = {centre.x - size.x * 0.5f, centre.y - size.y * 0.5f, size.x, size.y};
}

// The correction that makes the content cover the view again after a move by `delta`. With the
// view at 0..100 and content at 0..300, a delta of 20 leaves a gap of 20 at the low edge, so the
// offset is -20. UpdateBounds pads small content, so gaps at both ends of an axis do not arise.
Vector2 ScrollRect::CalculateOffset(Vector2 delta) const {
    Vector2 offset(0.0f);
    if (movementType == MovementType::Unrestricted) {
        return offset;
    }
    Vector2 lo = contentBounds.Min() + delta;
    Vector2 hi = contentBounds.Max() + delta;
    if (horizontal) {
        float minOffset = viewBounds.x - lo.x;
        float maxOffset = viewBounds.XMax() - hi.x;
        if (minOffset < -0.001f) {
            offset.x = minOffset;
        } else if (maxOffset > 0.001f) {
            offset.x = maxOffset;
        }
    }
    if (vertical) {
        float minOffset = viewBounds.y - lo.y;
        float maxOffset = viewBounds.YMax() - hi.y;
        if (maxOffset > 0.001f) {
            offset.y = maxOffset;
        } else if (minOffset < -0.001f) {
            offset.y = minOffset;
        }
    }
    return offset;
}

void ScrollRect::SetContentAnchoredPosition(Vector2 position) {
    RectTransform* c = content.Get();
    if (c == nullptr) {
        return;
    }
    Vector2 now = c->GetAnchoredPosition();
    if (!horizontal) {
        position.x = now.x;
    }
    if (!vertical) {
        position.y = now.y;
    }
    // Skips the write when nothing changes; after a real move the bounds are refreshed, since
    // callers and LateUpdate go on to read them.
    if (position != now) {
        c->SetAnchoredPosition(position);
        UpdateBounds();
    }
}

void ScrollRect::OnInitializePotentialDrag(PointerEventData& eventData) {
    if (eventData.button == PointerButton::Left) {
        velocity = Vector2(0.0f);
    }
}

void ScrollRect::OnBeginDrag(PointerEventData& eventData) {
    RectTransform* view = ViewRect();
    if (eventData.button != PointerButton::Left || view == nullptr || !content) {
        return;
    }
    UpdateBounds();
    // From the press, not from where the drag threshold was passed: the content stays under the finger.
    pointerStartLocal = view->ScreenPointToLocal(eventData.pressPosition);
    contentStartPosition = content->GetAnchoredPosition();
    dragging = true;
}

void ScrollRect::OnDrag(PointerEventData& eventData) {
    RectTransform* view = ViewRect();
    if (!dragging || eventData.button != PointerButton::Left || view == nullptr || !content) {
        return;
    }
    UpdateBounds();
    Vector2 pointerDelta = view->ScreenPointToLocal(eventData.position) - pointerStartLocal;
    // Worked out from the drag's start rather than added up per event, so errors do not build up
    // and the content returns when the pointer does.
    Vector2 position = contentStartPosition + pointerDelta;
    // contentBounds describe the content where it is now, so the delta must be taken from the
    // current position, not from the start of the drag.
    Vector2 offset = CalculateOffset(position - content->GetAnchoredPosition());
    position += offset;
    // The offset has put the content back at the edge; elastic movement then lets part of the
    // overshoot through. An offset of -100 in a view 100 wide moves it about 35.5 past the edge.
    if (movementType == MovementType::Elastic) {
        if (offset.x != 0.0f) {
            position.x -= RubberDelta(offset.x, viewBounds.width);
        }
        if (offset.y != 0.0f) {
            position.y -= RubberDelta(offset.y, viewBounds.height);
        }
    }
    SetContentAnchoredPosition(position);
}

void ScrollRect::OnEndDrag(PointerEventData& eventData) {
    if (eventData.button == PointerButton::Left) {
        // The velocity is kept, so LateUpdate can coast on from it.
        dragging = false;
    }
}

void ScrollRect::OnScroll(PointerEventData& eventData) {
    if (!content) {
        return;
    }
    UpdateBounds();
    Vector2 delta = eventData.scrollDelta;
    // Wheel away from the player shows what is above: the content moves down.
    delta.y = -delta.y;
    // With a single axis enabled, the larger wheel component drives it, so an ordinary vertical
    // wheel also scrolls a horizontal list.
    if (vertical && !horizontal) {
        if (std::fabs(delta.x) > std::fabs(delta.y)) {
            delta.y = delta.x;
        }
        delta.x = 0.0f;
    }
    if (horizontal && !vertical) {
        if (std::fabs(delta.y) > std::fabs(delta.x)) {
            delta.x = delta.y;
        }
        delta.y = 0.0f;
    }
    Vector2 position = content->GetAnchoredPosition() + delta * scrollSensitivity;
    // Elastic content may overshoot here; LateUpdate pulls it back.
    if (movementType == MovementType::Clamped) {
        position += CalculateOffset(position - content->GetAnchoredPosition());
    }
    SetContentAnchoredPosition(position);
}

void ScrollRect::LateUpdate() {
    RectTransform* c = content.Get();
    if (c == nullptr) {
        return;
    }
    UpdateBounds();
    // Unscaled, so scrolling does not follow the game's time scale. The checks for dt above zero
    // also protect the division below.
    const float dt = Time::UnscaledDeltaTime();
    Vector2 offset = CalculateOffset(Vector2(0.0f));
    if (!dragging && dt > 0.0f && (offset != Vector2(0.0f) || velocity != Vector2(0.0f))) {
        Vector2 start = c->GetAnchoredPosition();
        Vector2 position = start;
        for (int axis = 0; axis < 2; ++axis) {
            if (movementType == MovementType::Elastic && offset[axis] != 0.0f) {
                float speed = velocity[axis];
                // SmoothDamp updates `speed` as it eases towards the edge, and the floor keeps the
                // smoothing time above zero.
                position[axis] = Mathf::SmoothDamp(start[axis], start[axis] + offset[axis], speed,
                                                   std::max(elasticity, 0.0001f), dt);
                velocity[axis] = std::fabs(speed) < 1.0f ? 0.0f : speed;
            } else if (inertia) {
                // decelerationRate is the share of speed left after one second. Raising it to dt
                // makes the decay independent of frame rate: two steps of 0.01 s equal one of 0.02
                // s. Speeds under 1 are cut to zero so that coasting ends.
                velocity[axis] *= std::pow(decelerationRate, dt);
                if (std::fabs(velocity[axis]) < 1.0f) {
                    velocity[axis] = 0.0f;
                }
                position[axis] += velocity[axis] * dt;
            } else {
                velocity[axis] = 0.0f;
            }
        }
        if (movementType == MovementType::Clamped) {
            position += CalculateOffset(position - start);
        }
        SetContentAnchoredPosition(position);
    }
    if (dragging && inertia && dt > 0.0f && hasPrevious) {
        Vector2 newVelocity = (c->GetAnchoredPosition() - previousPosition) / dt;
        // Blending evens out jerky pointer input: a frame of 0.02 s takes 20% of the new velocity,
        // and one of 0.1 s or longer takes it whole.
        velocity = glm::mix(velocity, newVelocity, std::min(dt * 10.0f, 1.0f));
    }
    Vector2 now = c->GetAnchoredPosition();
    // Size changes count as well as moves. The first pass after enabling only records. `now` was
    // read before the event, so if a listener moves the content, that shows up as a change on the
    // next pass.
    if (!hasPrevious || !(viewBounds == previousViewBounds) || !(contentBounds == previousContentBounds) ||
        now != previousPosition) {
        if (hasPrevious) {
            onValueChanged.Emit(GetNormalizedPosition());
        }
        previousPosition = now;
        previousViewBounds = viewBounds;
        previousContentBounds = contentBounds;
        hasPrevious = true;
    }
}

// 0 when the low edges meet, 1 when the high edges do. With the view at 0..100 and content at
// -50..250, 200 is hidden and the result is 50 / 200 = 0.25. Overshoot gives values outside 0..1.
float ScrollRect::NormalizedPosition(int axis) {
    UpdateBounds();
    float hidden = contentBounds.Size()[axis] - viewBounds.Size()[axis];
    if (hidden <= 0.001f) {
        return viewBounds.Min()[axis] > contentBounds.Min()[axis] ? 1.0f : 0.0f;
    }
    return (viewBounds.Min()[axis] - contentBounds.Min()[axis]) / hidden;
}

float ScrollRect::GetHorizontalNormalizedPosition() { return NormalizedPosition(0); }

float ScrollRect::GetVerticalNormalizedPosition() { return NormalizedPosition(1); }

Vector2 ScrollRect::GetNormalizedPosition() { return {NormalizedPosition(0), NormalizedPosition(1)}; }

void ScrollRect::SetNormalizedPosition(Vector2 value) {
    SetNormalizedPosition(value.x, 0);
    SetNormalizedPosition(value.y, 1);
}

void ScrollRect::SetNormalizedPosition(float value, int axis) {
    RectTransform* c = content.Get();
    if (c == nullptr) {
        return;
    }
    UpdateBounds();
    float hidden = contentBounds.Size()[axis] - viewBounds.Size()[axis];
    float targetMin = viewBounds.Min()[axis] - value * hidden;
    Vector2 position = c->GetAnchoredPosition();
    float moved = position[axis] + targetMin - contentBounds.Min()[axis];
    if (std::fabs(position[axis] - moved) > 0.01f) {
        position[axis] = moved;
        c->SetAnchoredPosition(position);
        velocity[axis] = 0.0f;
        UpdateBounds();
    }
}

// Makes the next LateUpdate record a new starting point, so movement while disabled yields neither
// an event nor a velocity.
void ScrollRect::OnEnable() { hasPrevious = false; }

void ScrollRect::OnDisable() {
    // OnDrag then ignores the rest of an interrupted drag until a new OnBeginDrag.
    dragging = false;
    velocity = Vector2(0.0f);
}

} // namespace ob
