/*
 * Publishes the element on its object's RectTransform while enabled, so that layout code can reach
 * it there. The setters store a changed value and mark the layout dirty, leaving the sizes to be
 * read later.
 */
#include "platform/ui/LayoutElement.h"

#include "platform/ui/RectTransform.h"

namespace ob {

// Takes one of this object's own size fields by reference, so the six size setters share the same
// test. Writing -1 over -1 asks for no new layout.
void LayoutElement::Set(float& field, float value) {
    if (field != value) {
        field = value;
        if (RectTransform* rect = RectTransform::Find(GetGameObject())) {
            rect->MarkLayoutDirty();
        }
    }
}

void LayoutElement::SetIgnoreLayout(bool value) {
    if (value != ignoreLayout) {
        ignoreLayout = value;
        if (RectTransform* rect = RectTransform::Find(GetGameObject())) {
            rect->MarkLayoutDirty();
        }
    }
}

void LayoutElement::SetMinWidth(float value) { Set(minWidth, value); }
void LayoutElement::SetMinHeight(float value) { Set(minHeight, value); }
void LayoutElement::SetPreferredWidth(float value) { Set(preferredWidth, value); }
void LayoutElement::SetPreferredHeight(float value) { Set(preferredHeight, value); }
void LayoutElement::SetFlexibleWidth(float value) { Set(flexibleWidth, value); }
void LayoutElement::SetFlexibleHeight(float value) { Set(flexibleHeight, value); }

void LayoutElement::SetLayoutPriority(int value) {
    if (value != layoutPriority) {
        layoutPriority = value;
        if (RectTransform* rect = RectTransform::Find(GetGameObject())) {
            rect->MarkLayoutDirty();
        }
    }
}

void LayoutElement::OnEnable() {
    RectTransform* rect = RectTransform::Of(GetGameObject());
    rect->layoutElement = this;
    rect->MarkLayoutDirty();
}

void LayoutElement::OnDisable() {
    // Another element enabled later on the same object may have taken the slot; clearing it then
    // would drop that one.
    if (RectTransform* rect = RectTransform::Find(GetGameObject()); rect != nullptr && rect->layoutElement == this) {
        rect->layoutElement = nullptr;
        rect->MarkLayoutDirty();
    }
}

} // namespace ob
