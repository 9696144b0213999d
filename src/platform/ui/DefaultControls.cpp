/*
 * Builds ready-made UI controls as trees of game objects and draws the few sprites they need from
 * distance formulas. Each control starts from CreateUIObject, directly or through Panel,
 * CreateImage or CreateText, then has its child rectangles placed by anchors and offsets, and
 * finally gets its behaviour component with references to those children. The sprites live in one
 * lazily filled cache that the builders read through StandardResources. Sizes and offsets within a
 * control depend on each other, so changing one number usually means adjusting its neighbours.
 */
#include "platform/ui/DefaultControls.h"

#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Transform.h"
#include "platform/render/Texture2D.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasScaler.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Mask.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Scrollbar.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"

#include <cmath>
#include <functional>

namespace ob::DefaultControls {

namespace {

// Null until StandardResources first fills it. It owns the struct, so references returned earlier
// dangle after ResetResources.
std::unique_ptr<Resources> resources;

// A white texture whose alpha is the coverage of a shape given as a signed distance (pixels,
// negative inside), sampled at pixel centres.
std::shared_ptr<Texture2D> Shape(const char* name, int size, const std::function<float(float, float)>& distance) {
    auto texture = std::make_shared<Texture2D>(size, size);
    texture->name = name;
    texture->wrapMode = TextureWrapMode::Clamp;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float d = distance(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            // Turns distance into a soft edge one pixel wide: -0.5 or less is opaque, 0.5 or more
            // is transparent, and a pixel centre exactly on the outline gets 0.5, stored as alpha
            // 128.
            float coverage = Mathf::Clamp01(0.5f - d);
            texture->SetPixel(x, y, 255, 255, 255, static_cast<uint8_t>(std::lround(coverage * 255.0f)));
        }
    }
    texture->Apply();
    return texture;
}

// Signed distance to a rounded square filling the texture. The box is shrunk by the radius,
// measured against, and grown back by the final subtraction. With size 32 and radius 6, the edge
// pixel at (0.5, 16) has qx 5.5 and gives -0.5, so it is opaque, while the corner pixel at (0.5,
// 0.5) gives about 7.78 - 6 = 1.78 and is transparent.
float RoundedBox(float x, float y, float size, float radius) {
    float h = size * 0.5f;
    float qx = std::fabs(x - h) - (h - radius);
    float qy = std::fabs(y - h) - (h - radius);
    float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

// Unsigned distance to a line segment: p is projected onto the line and t is clamped so that
// points past an end measure to that end. The points a and b must differ, or the division is by
// zero.
float Segment(float x, float y, Vector2 a, Vector2 b) {
    Vector2 p(x, y);
    Vector2 ab = b - a;
    float t = Mathf::Clamp01(glm::dot(p - a, ab) / glm::dot(ab, ab));
    return glm::length(p - (a + ab * t));
}

// Makes the rectangle follow its parent's size. The offsets are insets from the lower left and
// upper right corners, so offsetMax is negative to move inwards: (23, 1) and (-5, -2) in a 160×20
// parent leave 132×17.
void Stretch(RectTransform* rect, Vector2 offsetMin = Vector2(0.0f), Vector2 offsetMax = Vector2(0.0f)) {
    rect->SetAnchors({0.0f, 0.0f}, {1.0f, 1.0f});
    rect->SetSizeDelta({0.0f, 0.0f});
    rect->SetAnchoredPosition({0.0f, 0.0f});
    rect->SetOffsetMin(offsetMin);
    rect->SetOffsetMax(offsetMax);
}

// Sliced drawing keeps the sprite's border unstretched, so one small texture serves panels of
// different sizes without distorting its corners.
Image* Panel(Transform* parent, std::string name, const std::shared_ptr<const Sprite>& sprite, Color color,
             Vector2 size) {
    RectTransform* rect = CreateUIObject(std::move(name), parent, size);
    Image* image = rect->GetGameObject()->AddComponent<Image>();
    image->SetSprite(sprite);
    image->SetType(Image::Type::Sliced);
    image->SetColor(color);
    return image;
}

// Goes through CreateText, so control labels share its font size of 14 here and its TextColor;
// only the alignment differs.
Text* Label(Transform* parent, std::string name, std::string text, TextAnchor alignment) {
    Text* label = CreateText(parent, std::move(text), 14, std::move(name));
    label->SetAlignment(alignment);
    return label;
}

} // namespace

const Resources& StandardResources() {
    if (resources) {
        return *resources;
    }
    resources = std::make_unique<Resources>();
    // The 10 pixel border is wider than the 6 pixel corner radius, so the whole curve stays in the
    // unstretched corners and only the plain 12 pixel middle of the 32 is stretched.
    const Vector4 border(10.0f, 10.0f, 10.0f, 10.0f);
    auto panel = Shape("UISprite", 32, [](float x, float y) { return RoundedBox(x, y, 32.0f, 6.0f); });
    resources->standard = Sprite::Create(panel, {0, 0, 32, 32}, border);
    // These fields share one sprite object; giving a control its own look means assigning a
    // different sprite here.
    resources->background = resources->standard;
    resources->inputField = resources->standard;
    // A radius of 15 around the centre (16, 16) leaves a pixel of margin, so the soft edge is not
    // cut off by the texture border.
    auto knob = Shape("Knob", 32, [](float x, float y) { return std::hypot(x - 16.0f, y - 16.0f) - 15.0f; });
    resources->knob = Sprite::Create(knob);
    auto check = Shape("Checkmark", 32, [](float x, float y) {
        // The smaller of the two distances joins a short and a long stroke that meet at (13, 23).
        // Subtracting 2.5 makes the strokes 5 pixels thick with round ends.
        float d = std::min(Segment(x, y, {7.0f, 16.0f}, {13.0f, 23.0f}), Segment(x, y, {13.0f, 23.0f}, {25.0f, 8.0f}));
        return d - 2.5f;
    });
    resources->checkmark = Sprite::Create(check);
    auto arrow = Shape("DropdownArrow", 16, [](float x, float y) {
        // A triangle pointing down (rows grow downwards in the texture).
        float top = 5.0f - y;
        // 0.6 and 0.8 form a unit normal (0.36 + 0.64 = 1), so the slanted sides also measure in
        // pixels and get the same soft edge. The largest of the three values keeps only what lies
        // inside all sides: (8, 8) gives -3, -5 and -5, hence -3, which is opaque.
        float left = (y - 11.0f) * 0.6f + (4.0f - x) * 0.8f;
        float right = (y - 11.0f) * 0.6f + (x - 12.0f) * 0.8f;
        return std::max(top, std::max(left, right));
    });
    resources->dropdownArrow = Sprite::Create(arrow);
    return *resources;
}

// The next StandardResources call draws new textures and sprites. A sprite whose shared_ptr is
// still held elsewhere outlives the reset.
void ResetResources() { resources.reset(); }

RectTransform* CreateUIObject(std::string name, Transform* parent, Vector2 size) {
    GameObject* go =
        parent != nullptr ? GameObject::Create(std::move(name), parent) : GameObject::Create(std::move(name));
    int layer = Layers::NameToLayer("UI");
    // A negative result means the project defines no layer named "UI"; layer 5 is used then, so
    // SetLayer is not given a negative index.
    go->SetLayer(layer >= 0 ? layer : 5);
    RectTransform* rect = RectTransform::Of(go);
    rect->SetSizeDelta(size);
    return rect;
}

Canvas* CreateCanvas(std::string name, Vector2 referenceResolution, float matchWidthOrHeight, int sortingOrder,
                     Transform* parent) {
    RectTransform* rect = CreateUIObject(std::move(name), parent);
    GameObject* go = rect->GetGameObject();
    Canvas* canvas = go->AddComponent<Canvas>();
    canvas->sortingOrder = sortingOrder;
    CanvasScaler* scaler = go->AddComponent<CanvasScaler>();
    // The scaler defaults to ConstantPixelSize, under which referenceResolution and
    // matchWidthOrHeight would have no effect. The match mode is left at its default, which is the
    // one that reads the match value.
    scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = referenceResolution;
    scaler->matchWidthOrHeight = matchWidthOrHeight;
    // Disabling this component is the switch that stops pointer events for the whole canvas.
    go->AddComponent<GraphicRaycaster>();
    return canvas;
}

Image* CreateImage(Transform* parent, std::string name, Color color) {
    RectTransform* rect = CreateUIObject(std::move(name), parent);
    Image* image = rect->GetGameObject()->AddComponent<Image>();
    image->SetColor(color);
    return image;
}

RawImage* CreateRawImage(Transform* parent, std::string name) {
    return CreateUIObject(std::move(name), parent)->GetGameObject()->AddComponent<RawImage>();
}

// The object name comes last, after the font size, while the other builders take it right after
// the parent or label.
Text* CreateText(Transform* parent, std::string text, int fontSize, std::string name) {
    RectTransform* rect = CreateUIObject(std::move(name), parent, {160.0f, 30.0f});
    Text* label = rect->GetGameObject()->AddComponent<Text>();
    label->SetText(std::move(text));
    label->SetFontSize(fontSize);
    label->SetColor(TextColor);
    return label;
}

Button* CreateButton(Transform* parent, std::string label, std::string name) {
    const Resources& r = StandardResources();
    Image* image = Panel(parent, std::move(name), r.standard, Color::White(), {160.0f, 30.0f});
    Button* button = image->GetGameObject()->AddComponent<Button>();
    // The graphic is the image on the button's own object, not a child; the label is a separate
    // child above it.
    button->targetGraphic = image;
    Text* text = Label(image->GetTransform(), "Text", std::move(label), TextAnchor::MiddleCenter);
    Stretch(text->GetRectTransform());
    return button;
}

Toggle* CreateToggle(Transform* parent, std::string label, std::string name) {
    const Resources& r = StandardResources();
    RectTransform* root = CreateUIObject(std::move(name), parent, {160.0f, 20.0f});
    Image* background = Panel(root->GetTransform(), "Background", r.standard, Color::White(), {20.0f, 20.0f});
    RectTransform* bg = background->GetRectTransform();
    bg->SetAnchors({0.0f, 1.0f}, {0.0f, 1.0f});
    // Anchored to the top left corner, a 20×20 box centred 10 in and 10 down touches the left and
    // top edges of the root.
    bg->SetAnchoredPosition({10.0f, -10.0f});
    Image* check = CreateImage(background->GetTransform(), "Checkmark");
    check->SetSprite(r.checkmark);
    check->SetColor(TextColor);
    check->GetRectTransform()->SetSizeDelta({20.0f, 20.0f});
    Text* text = Label(root->GetTransform(), "Label", std::move(label), TextAnchor::MiddleLeft);
    // The box ends at x = 20, so starting the label at 23 leaves a gap of 3.
    Stretch(text->GetRectTransform(), {23.0f, 1.0f}, {-5.0f, -2.0f});
    Toggle* toggle = root->GetGameObject()->AddComponent<Toggle>();
    toggle->targetGraphic = background;
    toggle->graphic = check;
    return toggle;
}

Slider* CreateSlider(Transform* parent, std::string name) {
    const Resources& r = StandardResources();
    RectTransform* root = CreateUIObject(std::move(name), parent, {160.0f, 20.0f});
    Image* background = Panel(root->GetTransform(), "Background", r.background, {0.85f, 0.85f, 0.85f, 1.0f}, {0, 0});
    RectTransform* bg = background->GetRectTransform();
    // The middle half of the height: a track 10 high in a control 20 high.
    bg->SetAnchors({0.0f, 0.25f}, {1.0f, 0.75f});
    bg->SetSizeDelta({0.0f, 0.0f});
    RectTransform* fillArea = CreateUIObject("Fill Area", root->GetTransform());
    fillArea->SetAnchors({0.0f, 0.25f}, {1.0f, 0.75f});
    // Fill and handle areas are both 140 wide in a 160 control, but this one is shifted to span 5
    // to 145 while the handle's spans 10 to 150. With the fill anchored from 0 to v, its extra
    // width of 10 puts its right end at 10 + 140v, which is the handle's centre: both are at 80
    // for v = 0.5. The shift, both insets and the fill's 10 must change together.
    fillArea->SetAnchoredPosition({-5.0f, 0.0f});
    fillArea->SetSizeDelta({-20.0f, 0.0f});
    Image* fill = Panel(fillArea->GetTransform(), "Fill", r.standard, {0.55f, 0.75f, 1.0f, 1.0f}, {10.0f, 0.0f});
    RectTransform* handleArea = CreateUIObject("Handle Slide Area", root->GetTransform());
    handleArea->SetAnchors({0.0f, 0.0f}, {1.0f, 1.0f});
    handleArea->SetSizeDelta({-20.0f, 0.0f});
    Image* handle = CreateImage(handleArea->GetTransform(), "Handle");
    handle->SetSprite(r.knob);
    // Only the width is fixed; a zero height delta lets the handle take its height from its
    // anchors.
    handle->GetRectTransform()->SetSizeDelta({20.0f, 0.0f});
    Slider* slider = root->GetGameObject()->AddComponent<Slider>();
    slider->fillRect = fill->GetRectTransform();
    slider->handleRect = handle->GetRectTransform();
    slider->targetGraphic = handle;
    return slider;
}

Scrollbar* CreateScrollbar(Transform* parent, std::string name) {
    const Resources& r = StandardResources();
    Image* background = Panel(parent, std::move(name), r.background, {0.85f, 0.85f, 0.85f, 1.0f}, {160.0f, 20.0f});
    RectTransform* area = CreateUIObject("Sliding Area", background->GetTransform());
    // Insets of 10 leave an area of 140×0 in the 160×20 bar. The handle's size delta of 20 adds
    // the same amount back, so at the ends it reaches the bar's edges and it is 20 high.
    Stretch(area, {10.0f, 10.0f}, {-10.0f, -10.0f});
    Image* handle = Panel(area->GetTransform(), "Handle", r.standard, Color::White(), {0.0f, 0.0f});
    handle->GetRectTransform()->SetSizeDelta({20.0f, 20.0f});
    Scrollbar* scrollbar = background->GetGameObject()->AddComponent<Scrollbar>();
    scrollbar->handleRect = handle->GetRectTransform();
    scrollbar->targetGraphic = handle;
    scrollbar->SetValueWithoutNotify(0.0f);
    return scrollbar;
}

InputField* CreateInputField(Transform* parent, std::string placeholder, std::string name) {
    const Resources& r = StandardResources();
    Image* image = Panel(parent, std::move(name), r.inputField, Color::White(), {160.0f, 30.0f});
    Text* hint = Label(image->GetTransform(), "Placeholder", std::move(placeholder), TextAnchor::MiddleLeft);
    hint->SetFontStyle(FontStyle::Italic);
    // The label colour at half opacity, which sets the hint apart from typed text.
    hint->SetColor({TextColor.r, TextColor.g, TextColor.b, 0.5f});
    Stretch(hint->GetRectTransform(), {10.0f, 6.0f}, {-10.0f, -7.0f});
    Text* text = Label(image->GetTransform(), "Text", "", TextAnchor::MiddleLeft);
    // Typed tags must appear as the characters the user entered, not be taken as formatting.
    text->SetSupportRichText(false);
    // Same insets as the placeholder, so the first typed character appears where the hint began.
    // They leave 140×17 of the 160×30 field.
    Stretch(text->GetRectTransform(), {10.0f, 6.0f}, {-10.0f, -7.0f});
    InputField* field = image->GetGameObject()->AddComponent<InputField>();
    field->targetGraphic = image;
    field->textComponent = text;
    field->placeholder = hint;
    return field;
}

ScrollRect* CreateScrollView(Transform* parent, std::string name) {
    const Resources& r = StandardResources();
    Image* image = Panel(parent, std::move(name), r.background, {1.0f, 1.0f, 1.0f, 0.4f}, {200.0f, 200.0f});
    RectTransform* viewport = CreateUIObject("Viewport", image->GetTransform());
    viewport->SetPivot({0.0f, 1.0f});
    Stretch(viewport);
    // Content is taller than the viewport, so without clipping it would be drawn outside the view.
    viewport->GetGameObject()->AddComponent<RectMask2D>();
    RectTransform* content = CreateUIObject("Content", viewport->GetTransform());
    content->SetAnchors({0.0f, 1.0f}, {1.0f, 1.0f});
    // The pivot on the top edge makes a change of height extend downwards, which keeps the first
    // row in place when a layout resizes the content.
    content->SetPivot({0.0f, 1.0f});
    // Width 0 is relative to the anchors and means the viewport's full width; 300 is a real
    // height, 100 more than the 200 of the view.
    content->SetSizeDelta({0.0f, 300.0f});
    content->SetAnchoredPosition({0.0f, 0.0f});
    ScrollRect* scroll = image->GetGameObject()->AddComponent<ScrollRect>();
    scroll->content = content;
    scroll->viewport = viewport;
    return scroll;
}

Dropdown* CreateDropdown(Transform* parent, const std::vector<std::string>& options, std::string name) {
    const Resources& r = StandardResources();
    Image* image = Panel(parent, std::move(name), r.standard, Color::White(), {160.0f, 30.0f});
    Transform* root = image->GetTransform();
    Text* caption = Label(root, "Label", "", TextAnchor::MiddleLeft);
    // The right inset of 25 ends the caption at x = 135. The arrow, 20 wide and centred 15 from
    // the right edge, spans 135 to 155, so the two do not overlap.
    Stretch(caption->GetRectTransform(), {10.0f, 6.0f}, {-25.0f, -7.0f});
    Image* arrow = CreateImage(root, "Arrow", TextColor);
    arrow->SetSprite(r.dropdownArrow);
    RectTransform* arrowRect = arrow->GetRectTransform();
    arrowRect->SetAnchors({1.0f, 0.5f}, {1.0f, 0.5f});
    arrowRect->SetSizeDelta({20.0f, 20.0f});
    arrowRect->SetAnchoredPosition({-15.0f, 0.0f});

    Image* templateImage = Panel(root, "Template", r.background, Color::White(), {0.0f, 150.0f});
    RectTransform* templateRect = templateImage->GetRectTransform();
    // Anchored along the control's bottom edge with its pivot on top, the list hangs below the
    // control at the same width. The offset of 2 makes it overlap the control slightly.
    templateRect->SetAnchors({0.0f, 0.0f}, {1.0f, 0.0f});
    templateRect->SetPivot({0.5f, 1.0f});
    templateRect->SetAnchoredPosition({0.0f, 2.0f});
    RectTransform* viewport = CreateUIObject("Viewport", templateImage->GetTransform());
    viewport->SetPivot({0.0f, 1.0f});
    Stretch(viewport);
    viewport->GetGameObject()->AddComponent<RectMask2D>();
    RectTransform* content = CreateUIObject("Content", viewport->GetTransform());
    content->SetAnchors({0.0f, 1.0f}, {1.0f, 1.0f});
    content->SetPivot({0.5f, 1.0f});
    // The 20 high item is anchored to the middle, so 28 leaves a margin of 4 above and below it.
    content->SetSizeDelta({0.0f, 28.0f});
    content->SetAnchoredPosition({0.0f, 0.0f});
    RectTransform* item = CreateUIObject("Item", content->GetTransform(), {0.0f, 20.0f});
    item->SetAnchors({0.0f, 0.5f}, {1.0f, 0.5f});
    item->SetSizeDelta({0.0f, 20.0f});
    Image* itemBackground = CreateImage(item->GetTransform(), "Item Background", {0.96f, 0.96f, 0.96f, 1.0f});
    Stretch(itemBackground->GetRectTransform());
    Image* itemCheck = CreateImage(item->GetTransform(), "Item Checkmark", TextColor);
    itemCheck->SetSprite(r.checkmark);
    RectTransform* checkRect = itemCheck->GetRectTransform();
    checkRect->SetAnchors({0.0f, 0.5f}, {0.0f, 0.5f});
    checkRect->SetSizeDelta({20.0f, 20.0f});
    checkRect->SetAnchoredPosition({10.0f, 0.0f});
    Text* itemLabel = Label(item->GetTransform(), "Item Label", "Option", TextAnchor::MiddleLeft);
    // The label starts at 20, just where the check mark's box ends.
    Stretch(itemLabel->GetRectTransform(), {20.0f, 1.0f}, {-10.0f, -2.0f});
    Toggle* itemToggle = item->GetGameObject()->AddComponent<Toggle>();
    itemToggle->targetGraphic = itemBackground;
    itemToggle->graphic = itemCheck;
    // Sets the pattern item's check without raising a change event.
    itemToggle->SetIsOnWithoutNotify(true);
    ScrollRect* scroll = templateImage->GetGameObject()->AddComponent<ScrollRect>();
    scroll->content = content;
    scroll->viewport = viewport;
    // The content is as wide as the viewport, so only vertical scrolling makes sense.
    scroll->horizontal = false;
    scroll->movementType = ScrollRect::MovementType::Clamped;
    // The template stays in the tree as an inactive child, so it is not shown with the closed
    // control.
    templateImage->GetGameObject()->SetActive(false);

    Dropdown* dropdown = image->GetGameObject()->AddComponent<Dropdown>();
    dropdown->targetGraphic = image;
    dropdown->templateRect = templateRect;
    dropdown->captionText = caption;
    dropdown->itemText = itemLabel;
    // Runs after the template and text references are set; keep that order when adding fields.
    dropdown->AddOptions(options);
    return dropdown;
}

} // namespace ob::DefaultControls
