#pragma once

#include "platform/core/Signal.h"
#include "platform/ui/Selectable.h"

#include <string>

namespace ob {

class Image;
class Text;

// An editable text line. Selecting it (a press) starts editing: typed text (Input::InputString)
// goes in at the caret, Backspace and Delete remove, Left/Right/Home/End move the caret, Enter
// ends the edit (onEndEdit, then onSubmit) unless lineType is MultiLineNewline, Escape ends it
// restoring the text it had, and selecting something else ends it too. contentType filters what
// can be typed (IntegerNumber: digits and a leading minus; DecimalNumber: also one '.', a ','
// counts as one; Alphanumeric: ASCII letters and digits; Password and Pin show '*'); at most
// characterLimit code points when above 0. The text shows in textComponent (rich text off), the
// placeholder while empty. Long lines are not scrolled sideways. Signals are not copied by
// Instantiate.
class InputField final : public Selectable, public IUpdateSelectedHandler, public IPointerClickHandler {
    OB_COMPONENT(InputField)

    enum class ContentType { Standard, IntegerNumber, DecimalNumber, Alphanumeric, Password, Pin };
    enum class LineType { SingleLine, MultiLineSubmit, MultiLineNewline };

    InputField() = default;
    InputField(const InputField& other);

    Ref<Text> textComponent;
    Ref<Graphic> placeholder;
    LineType lineType = LineType::SingleLine;
    bool readOnly = false;
    // Blinks a second; 0 keeps the caret on.
    float caretBlinkRate = 0.85f;
    float caretWidth = 1.0f;
    Color caretColor{0.196f, 0.196f, 0.196f, 1.0f};
    Signal<const std::string&> onValueChanged;
    Signal<const std::string&> onEndEdit;
    Signal<const std::string&> onSubmit;

    const std::string& GetText() const { return text; }
    // Filtered by the content type and the limit; raises onValueChanged when it changes.
    void SetText(std::string value) { Set(std::move(value), true); }
    void SetTextWithoutNotify(std::string value) { Set(std::move(value), false); }
    ContentType GetContentType() const { return contentType; }
    void SetContentType(ContentType value);
    int GetCharacterLimit() const { return characterLimit; }
    void SetCharacterLimit(int value);

    bool IsFocused() const { return focused; }
    // In code points, 0..length.
    int GetCaretPosition() const { return caret; }
    void SetCaretPosition(int position);
    void ActivateInputField();
    void DeactivateInputField();

    void OnSelect(BaseEventData& eventData) override;
    void OnDeselect(BaseEventData& eventData) override;
    void OnUpdateSelected(BaseEventData& eventData) override;
    void OnPointerDown(PointerEventData& eventData) override;
    void OnPointerClick(PointerEventData& eventData) override;
    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;

private:
    void Set(std::string value, bool notify);
    // The character to insert at `position`, or 0 when the content type refuses it.
    char32_t Validate(const std::u32string& current, int position, char32_t c) const;
    void Insert(char32_t c);
    void Backspace();
    void ForwardDelete();
    void Changed();
    void UpdateLabel();
    void UpdateCaret();
    void EndEdit(bool submitted);

    std::string text;
    std::u32string codepoints;
    ContentType contentType = ContentType::Standard;
    int characterLimit = 0;
    bool focused = false;
    int caret = 0;
    std::string textAtFocus;
    double blinkStart = 0.0;
    Ref<Image> caretImage;
};

} // namespace ob
