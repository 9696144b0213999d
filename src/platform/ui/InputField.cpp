/*
 * Edits a line or block of text shown by a Text component. The content lives in codepoints, with
 * text as its UTF-8 copy, and caret is an index between 0 and the number of code points. Typed
 * characters come in through OnUpdateSelected while the field is focused and change codepoints one
 * at a time, and Set replaces the content as a whole. Both routes re-encode the text, refresh the
 * label, placeholder and caret, and then notify listeners. ActivateInputField opens an editing
 * session and EndEdit closes it.
 */
#include "platform/ui/InputField.h"

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/ui/EventData.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutElement.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/RichText.h"
#include "platform/ui/Text.h"

#include <algorithm>
#include <cmath>

namespace ob {

// Copies the settings and the content, with text and codepoints together so that they stay in
// step. Members missing from this list, such as focused, the caret image and the events, start at
// their defaults, so a copy does not share the caret or the editing session.
InputField::InputField(const InputField& other)
    : Selectable(other), textComponent(other.textComponent), placeholder(other.placeholder), lineType(other.lineType),
      readOnly(other.readOnly), caretBlinkRate(other.caretBlinkRate), caretWidth(other.caretWidth),
      caretColor(other.caretColor), text(other.text), codepoints(other.codepoints), contentType(other.contentType),
      characterLimit(other.characterLimit) {}

void InputField::SetContentType(ContentType value) {
    contentType = value;
    // Filters the present text by the new type. Set returns early when nothing is dropped, so the
    // label is refreshed separately: switching from Standard to Password changes no characters but
    // has to mask them.
    Set(text, true);
    UpdateLabel();
}

void InputField::SetCharacterLimit(int value) {
    // 0 means no limit. A lower limit cuts the text from the end and notifies listeners if
    // anything was lost.
    characterLimit = std::max(0, value);
    Set(text, true);
}

void InputField::SetCaretPosition(int position) {
    // Clamping lets the arrow keys pass caret - 1 or caret + 1 without checking the ends.
    // Restarting the blink shows the caret at once in its new place.
    caret = std::clamp(position, 0, static_cast<int>(codepoints.size()));
    blinkStart = Time::RealtimeSinceStartup();
    UpdateCaret();
}

// Returns the character to insert at the position, possibly a replaced one, or 0 to refuse it.
// Control characters are refused for each content type.
char32_t InputField::Validate(const std::u32string& current, int position, char32_t c) const {
    if (c < 0x20 || c == 0x7F) {
        return 0;
    }
    auto digit = [](char32_t ch) { return ch >= U'0' && ch <= U'9'; };
    bool leadingMinus = !current.empty() && current[0] == U'-';
    switch (contentType) {
    case ContentType::Standard:
    case ContentType::Password:
        return c;
    case ContentType::IntegerNumber:
        if (digit(c)) {
            // Nothing may be put in front of a leading minus, so typing 5 at the start of "-12" is
            // refused.
            return position == 0 && leadingMinus ? 0 : c;
        }
        return c == U'-' && position == 0 && !leadingMinus ? c : 0;
    case ContentType::Pin:
        return digit(c) ? c : 0;
    case ContentType::DecimalNumber:
        if (digit(c)) {
            return position == 0 && leadingMinus ? 0 : c;
        }
        if (c == U'-') {
            return position == 0 && !leadingMinus ? c : 0;
        }
        if (c == U'.' || c == U',') {
            bool hasPoint = current.find(U'.') != std::u32string::npos;
            // A comma is stored as a point, so "1,5" becomes "1.5", and a second separator is
            // refused.
            return hasPoint || (position == 0 && leadingMinus) ? 0 : U'.';
        }
        return 0;
    case ContentType::Alphanumeric:
        return (digit(c) || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) ? c : 0;
    }
    return 0;
}

// The value is taken as a copy, which allows callers to pass the member text itself although it is
// reassigned below.
void InputField::Set(std::string value, bool notify) {
    std::u32string decoded = DecodeUtf8(value);
    std::u32string accepted;
    for (char32_t c : decoded) {
        if (characterLimit > 0 && static_cast<int>(accepted.size()) >= characterLimit) {
            break;
        }
        if (contentType == ContentType::Standard || contentType == ContentType::Password) {
            // Standard and Password text skips Validate here, so line breaks survive, which
            // Validate would refuse as control characters.
            accepted += c;
        } else if (char32_t v = Validate(accepted, static_cast<int>(accepted.size()), c)) {
            accepted += v;
        }
    }
    // Equal content ends here without an event, even when notify is set.
    if (accepted == codepoints) {
        return;
    }
    codepoints = std::move(accepted);
    text = EncodeUtf8(codepoints);
    // Must come before UpdateLabel, which places the caret by this index.
    caret = std::min(caret, static_cast<int>(codepoints.size()));
    UpdateLabel();
    if (notify) {
        onValueChanged.Emit(text);
    }
}

// Finishes an edit made directly in codepoints. The event comes last, so listeners find the text
// and the label already up to date.
void InputField::Changed() {
    text = EncodeUtf8(codepoints);
    blinkStart = Time::RealtimeSinceStartup();
    UpdateLabel();
    onValueChanged.Emit(text);
}

void InputField::Insert(char32_t c) {
    if (readOnly || (characterLimit > 0 && static_cast<int>(codepoints.size()) >= characterLimit)) {
        return;
    }
    // A line break bypasses Validate, which would refuse it. OnUpdateSelected passes one on just
    // for MultiLineNewline.
    char32_t accepted = c == U'\n' ? c : Validate(codepoints, caret, c);
    if (accepted == 0) {
        return;
    }
    codepoints.insert(codepoints.begin() + caret, accepted);
    ++caret;
    Changed();
}

void InputField::Backspace() {
    if (readOnly || caret == 0) {
        return;
    }
    codepoints.erase(codepoints.begin() + (caret - 1));
    --caret;
    Changed();
}

void InputField::ForwardDelete() {
    if (readOnly || caret >= static_cast<int>(codepoints.size())) {
        return;
    }
    codepoints.erase(codepoints.begin() + caret);
    Changed();
}

void InputField::ActivateInputField() {
    // The early return for a focused field also protects the caret: a click that follows a press
    // would otherwise move it back to the end.
    if (focused || !IsInteractable() || !textComponent) {
        return;
    }
    focused = true;
    // Kept so that Escape can bring this text back.
    textAtFocus = text;
    caret = static_cast<int>(codepoints.size());
    blinkStart = Time::RealtimeSinceStartup();
    if (InputSystem* input = InputSystem::Find()) {
        input->SetTextInputActive(true);
    }
    UpdateLabel();
}

void InputField::DeactivateInputField() { EndEdit(false); }

void InputField::EndEdit(bool submitted) {
    if (!focused) {
        return;
    }
    // Cleared first, so that a nested call returns at once and UpdateLabel below does not show the
    // caret again.
    focused = false;
    if (Image* image = caretImage.Get()) {
        image->GetGameObject()->SetActive(false);
    }
    if (InputSystem* input = InputSystem::Find()) {
        input->SetTextInputActive(false);
    }
    UpdateLabel();
    // Submitting raises both events, onEndEdit before onSubmit; leaving the field or pressing
    // Escape raises just the first.
    onEndEdit.Emit(text);
    if (submitted) {
        onSubmit.Emit(text);
    }
}

void InputField::OnSelect(BaseEventData& eventData) {
    Selectable::OnSelect(eventData);
    ActivateInputField();
}

void InputField::OnDeselect(BaseEventData& eventData) {
    DeactivateInputField();
    Selectable::OnDeselect(eventData);
}

void InputField::OnPointerClick(PointerEventData& eventData) {
    if (eventData.button == PointerButton::Left) {
        ActivateInputField();
    }
}

void InputField::OnPointerDown(PointerEventData& eventData) {
    // Read before the base handler, so focus gained during this same press does not count. The
    // press that activates the field leaves the caret at the end, and later ones move it.
    bool wasFocused = focused;
    Selectable::OnPointerDown(eventData);
    Text* label = textComponent.Get();
    if (!wasFocused || label == nullptr || eventData.button != PointerButton::Left) {
        return;
    }
    // A press inside the text puts the caret at the nearest character boundary.
    RectTransform* rect = label->GetRectTransform();
    UIRect r = rect->GetRect();
    // Relative to the label's upper left corner, so y falls below zero going down, as in the line
    // tops of the layout.
    Vector2 local = rect->ScreenPointToLocal(eventData.position) - Vector2(r.x, r.YMax());
    const TextLayout& layout = label->GetLayout();
    int best = static_cast<int>(codepoints.size());
    float bestDistance = INFINITY;
    for (size_t i = 0; i < layout.caretPositions.size() && i <= codepoints.size(); ++i) {
        int line = layout.caretLines[i];
        if (line < 0) {
            continue;
        }
        const TextLine& l = layout.lines[static_cast<size_t>(line)];
        float dy = local.y > l.top ? local.y - l.top : local.y < l.top - l.height ? (l.top - l.height) - local.y : 0.0f;
        // The vertical distance is 0 within a line and weighs a thousandfold outside it, so the
        // nearest line normally wins before the horizontal distance is compared.
        float distance = dy * 1000.0f + std::fabs(local.x - layout.caretPositions[i].x);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    SetCaretPosition(best);
}

void InputField::OnUpdateSelected(BaseEventData& eventData) {
    if (!focused) {
        return;
    }
    for (char32_t c : DecodeUtf8(Input::InputString())) {
        if (c == U'\b') {
            Backspace();
        } else if (c == U'\n' || c == U'\r') {
            if (lineType == LineType::MultiLineNewline) {
                Insert(U'\n');
            } else {
                // Enter ends the session, and the characters and keys left in this frame are not
                // handled.
                EndEdit(true);
                eventData.Use();
                return;
            }
        } else {
            Insert(c);
        }
    }
    if (Input::GetKeyDown(KeyCode::Delete)) {
        ForwardDelete();
    }
    if (Input::GetKeyDown(KeyCode::LeftArrow)) {
        SetCaretPosition(caret - 1);
    }
    if (Input::GetKeyDown(KeyCode::RightArrow)) {
        SetCaretPosition(caret + 1);
    }
    if (Input::GetKeyDown(KeyCode::Home)) {
        SetCaretPosition(0);
    }
    if (Input::GetKeyDown(KeyCode::End)) {
        SetCaretPosition(static_cast<int>(codepoints.size()));
    }
    if (Input::GetKeyDown(KeyCode::Escape)) {
        // Restored before EndEdit, so that onEndEdit carries the old text. Listeners also get
        // onValueChanged if the text had been edited.
        Set(textAtFocus, true);
        EndEdit(false);
    }
    eventData.Use();
}

void InputField::UpdateLabel() {
    if (Text* label = textComponent.Get()) {
        // Typed markup must appear as plain characters.
        label->SetSupportRichText(false);
        bool masked = contentType == ContentType::Password || contentType == ContentType::Pin;
        // One asterisk for each code point, not each byte, so caret indices fit the masked label
        // too.
        label->SetText(masked ? std::string(codepoints.size(), '*') : text);
    }
    if (Graphic* hint = placeholder.Get()) {
        hint->SetEnabled(codepoints.empty());
    }
    UpdateCaret();
}

void InputField::UpdateCaret() {
    Text* label = textComponent.Get();
    if (!focused || label == nullptr) {
        return;
    }
    Image* image = caretImage.Get();
    // The caret is created on first use as a child of the label. It is kept out of layout and
    // takes no pointer events, so it neither shifts its neighbours nor catches clicks meant for
    // the field.
    if (image == nullptr) {
        GameObject* go = GameObject::Create("Caret", label->GetTransform());
        RectTransform::Of(go);
        go->AddComponent<LayoutElement>()->SetIgnoreLayout(true);
        image = go->AddComponent<Image>();
        image->raycastTarget = false;
        caretImage = image;
    }
    image->GetGameObject()->SetActive(true);
    image->SetColor(caretColor);
    const TextLayout& layout = label->GetLayout();
    Vector2 at(0.0f);
    // Used when the layout has no line for the caret.
    float height = static_cast<float>(label->GetFontSize()) * 1.2f;
    if (static_cast<size_t>(caret) < layout.caretPositions.size()) {
        at = layout.caretPositions[static_cast<size_t>(caret)];
        int line = layout.caretLines[static_cast<size_t>(caret)];
        if (line >= 0 && static_cast<size_t>(line) < layout.lines.size()) {
            height = layout.lines[static_cast<size_t>(line)].height;
        }
    }
    RectTransform* rect = RectTransform::Of(image->GetGameObject());
    // Anchor and pivot sit at the label's upper left corner, the origin from which OnPointerDown
    // compares the caret positions.
    rect->SetAnchors({0.0f, 1.0f}, {0.0f, 1.0f});
    rect->SetPivot({0.0f, 1.0f});
    rect->SetSizeDelta({caretWidth, height});
    rect->SetAnchoredPosition(at);
}

void InputField::LateUpdate() {
    Image* image = caretImage.Get();
    if (image == nullptr || !focused) {
        return;
    }
    bool visible = true;
    if (caretBlinkRate > 0.0f) {
        // A rate of 2 gives a period of 0.5 seconds, with the caret visible for the first 0.25
        // after blinkStart. A rate of 0 or less shows it steadily.
        double period = 1.0 / caretBlinkRate;
        visible = std::fmod(Time::RealtimeSinceStartup() - blinkStart, period) < period * 0.5;
    }
    Color c = caretColor;
    c.a = visible ? caretColor.a : 0.0f;
    image->SetColor(c);
}

void InputField::OnEnable() {
    Selectable::OnEnable();
    UpdateLabel();
}

void InputField::OnDisable() {
    // Closes the session before the base class is disabled, which switches text input off and
    // raises onEndEdit if the field was focused.
    DeactivateInputField();
    Selectable::OnDisable();
}

} // namespace ob
