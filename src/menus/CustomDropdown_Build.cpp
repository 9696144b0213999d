// The standard look of the game's dropdown, for screens built in code and for tests.
#include "menus/CustomDropdown.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"

// Builds the toolkit's dropdown, removes its behaviour and adds this one to the same object. The
// template's own toggle, canvas and item component are not prepared here: SetupTemplate does that
// on the first Show.
CustomDropdown* CustomDropdown::Create(ob::Transform* parent, TypeDropdown type, const std::vector<OptionData>& options,
                                       std::string name) {
    // The toolkit's dropdown has the same parts; its behaviour is swapped for this one.
    ob::Dropdown* plain = ob::DefaultControls::CreateDropdown(parent, {}, std::move(name));
    ob::GameObject* root = plain->GetGameObject();
    // The parts are read out before the plain dropdown is destroyed, since afterwards nothing else
    // here leads to them.
    ob::Ref<ob::RectTransform> templateRect = plain->templateRect;
    ob::Ref<ob::Text> caption = plain->captionText;
    ob::Ref<ob::Text> itemLabel = plain->itemText;
    ob::Ref<ob::Graphic> target = plain->targetGraphic;
    ob::DestroyImmediate(plain);

    ob::Text* placeholder = ob::DefaultControls::CreateText(root->GetTransform(), "...", 14, "Placeholder");
    ob::RectTransform* placeholderRect = placeholder->GetRectTransform();
    placeholderRect->SetAnchors({0.0f, 0.0f}, {1.0f, 1.0f});
    // Stretched anchors make this a margin: in a 160×30 control the placeholder is 125×17.
    placeholderRect->SetSizeDelta({-35.0f, -13.0f});
    placeholderRect->SetAnchoredPosition({-7.5f, -0.5f});
    placeholder->GetGameObject()->SetActive(false);

    // A settings list ticks the chosen item with its "Mark".
    ob::Toggle* itemToggle = templateRect->GetGameObject()->GetComponentInChildren<ob::Toggle>(true);
    // MarkOf looks for this exact name among the item's direct children, so renaming or nesting it
    // would lose the tick.
    ob::Image* mark =
        ob::DefaultControls::CreateImage(itemToggle->GetTransform(), "Mark", ob::DefaultControls::TextColor);
    mark->SetSprite(ob::DefaultControls::StandardResources().checkmark);
    ob::RectTransform* markRect = mark->GetRectTransform();
    markRect->SetAnchors({1.0f, 0.5f}, {1.0f, 0.5f});
    markRect->SetSizeDelta({16.0f, 16.0f});
    markRect->SetAnchoredPosition({-10.0f, 0.0f});
    // Hidden in the template; AddItem shows it on the chosen item of a Settings list.
    mark->GetGameObject()->SetActive(false);

    CustomDropdown* dropdown = root->AddComponent<CustomDropdown>();
    dropdown->typeDrop = type;
    dropdown->targetGraphic = target;
    dropdown->m_Template = templateRect;
    dropdown->m_CaptionText = caption;
    dropdown->m_Placeholder = placeholder;
    dropdown->m_ItemText = itemLabel;
    // Comes last because adding options refreshes the caption, which needs the fields set above.
    dropdown->AddOptions(options);
    return dropdown;
}
