/*
 * Builds the whole driving HUD in code under a given canvas: gauges, lamps, button rows, status
 * box, customization menu and hide button. Its pictures are painted pixel by pixel from distance
 * functions. A Hud value local to Build carries the sprites and the lists that the steps fill, and
 * later steps read those lists, so the order in Build matters: icons come first, gauges before the
 * colour menu that tints them, and the status box is handed to the buttons once the last of them
 * exists. Finished parts are passed on to the dashboard display, the inputs and the optional
 * bootstrap.
 */
#include "content/OblimarHud.h"

#include "core/GameState.h"
#include "core/GoMenu.h"
#include "core/UnscaledTimeAnimationController.h"
#include "core/invisibleButton.h"
#include "platform/core/AnimationClip.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/Texture2D.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Scrollbar.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Sprite.h"
#include "platform/ui/Text.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/TimeControlButton.h"
#include "vehicle/dashboard/Tavik_DashboardColors.h"
#include "vehicle/dashboard/Tavik_DashboardInputs.h"
#include "vehicle/dashboard/Tavik_UIDashboardButton.h"
#include "vehicle/dashboard/Tavik_UIDashboardDisplay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using ob::Color;
using ob::Vector2;
using Type = Tavik_UIDashboardButton::ButtonType;

const Color Light{1.0f, 1.0f, 1.0f, 1.0f};
const Color PanelColor{0.08f, 0.09f, 0.11f, 0.72f};
const Color FaceColor{0.06f, 0.07f, 0.09f, 0.85f};
const Color ShadowText{0.85f, 0.88f, 0.92f, 1.0f};

// Any language other than exactly "RU" gives English texts.
bool Russian() { return GameState::Settings().Language == "RU"; }
// The language is read when a text is made, so labels already built keep theirs until the HUD is
// built again.
std::string Say(const char* ru, const char* en) { return Russian() ? ru : en; }

// Distance from p to the nearest point of the stroke a-b. Clamping t keeps that point between the
// ends: for a = (8,20), b = (28,20), p = (38,20), t is 1.5, becomes 1, and the distance is 10.
// Subtracting a half width from the result gives a stroke with round ends. The ends must differ,
// since t divides by the squared length.
float Segment(Vector2 p, Vector2 a, Vector2 b) {
    const Vector2 ab = b - a;
    const float t = ob::Mathf::Clamp01(glm::dot(p - a, ab) / glm::dot(ab, ab));
    return glm::length(p - (a + ab * t));
}

// A texture whose pixels come from `shade` at pixel centres (x right, y down from the top-left).
std::shared_ptr<ob::Texture2D> Paint(const char* name, int width, int height,
                                     const std::function<Color(float, float)>& shade) {
    auto texture = std::make_shared<ob::Texture2D>(width, height);
    texture->name = name;
    texture->wrapMode = ob::TextureWrapMode::Clamp;
    // Clamping comes before scaling, so a shade outside 0 to 1 cannot wrap round in the byte; 0.5
    // becomes 128.
    auto byte = [](float v) { return static_cast<uint8_t>(std::lround(ob::Mathf::Clamp01(v) * 255.0f)); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Color c = shade(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            texture->SetPixel(x, y, byte(c.r), byte(c.g), byte(c.b), byte(c.a));
        }
    }
    texture->Apply();
    return texture;
}

// A white icon whose alpha is the coverage of a shape given as a signed distance (pixels, negative
// inside) in a 64-pixel square; the lamp colour tints it.
std::shared_ptr<const ob::Sprite> Icon(const char* name, const std::function<float(Vector2)>& distance) {
    // Spreads the edge over one pixel: a distance of -0.5 gives full alpha, 0 gives half and 0.5
    // gives none. The shape function is captured by reference, which holds because Paint has
    // finished with it when it returns.
    return ob::Sprite::Create(Paint(name, 64, 64, [&](float x, float y) {
        return Color{1.0f, 1.0f, 1.0f, ob::Mathf::Clamp01(0.5f - distance({x, y}))};
    }));
}

float Ring(Vector2 p, float radius, float width) {
    return std::fabs(glm::length(p - Vector2(32.0f)) - radius) - width * 0.5f;
}

// Painted once per HUD build; pictures that show the same symbol share one sprite.
struct Icons {
    std::shared_ptr<const ob::Sprite> button, ring, beam, arrowLeft, arrowRight, thermometer, pump, needle, knob;
    // The bus-door button's two pictures: a double door, and the same door with a crack across it.
    std::shared_ptr<const ob::Sprite> doorOk, doorBroken;
    // The hide button's eye.
    std::shared_ptr<const ob::Sprite> eye;
    std::shared_ptr<const ob::Sprite> timeDisc, timeGlow, slowMotion, stopTime;
};

// Signed distance to a box of half size `half` centred at `c`.
float Box(Vector2 p, Vector2 c, Vector2 half) {
    // q is how far p lies beyond the box on each axis. The first term is the distance outside, the
    // second the depth inside. For centre (21,32) and half size (10,24), p = (34,32) gives 3 and
    // the centre itself gives -10.
    const Vector2 q = glm::abs(p - c) - half;
    return glm::length(glm::max(q, Vector2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f);
}

// Shapes are combined through their signed distances: the smaller of two joins them, the larger
// keeps only their overlap, and the absolute value minus a half width turns a filled shape into
// its outline. Coordinates are texture pixels with y pointing down, so a small y is near the top.
Icons MakeIcons() {
    Icons icons;
    // A rounded dark key with a light rim; a white tint shows it as drawn, grey dims it.
    icons.button = ob::Sprite::Create(Paint("DashboardButton", 96, 64, [](float x, float y) {
        // Subtracting 6 from the box distance grows it by 6 pixels and rounds its corners. The key
        // is thus 92 by 60 pixels and leaves a margin of 2 in the 96 by 64 texture for the soft
        // edge.
        const Vector2 half(40.0f, 24.0f);
        const Vector2 q = glm::abs(Vector2(x, y) - Vector2(48.0f, 32.0f)) - half;
        const float d = glm::length(glm::max(q, Vector2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - 6.0f;
        const float inside = ob::Mathf::Clamp01(0.5f - d);
        // The rim is centred 1.5 pixels inside the edge. It is at full strength within half a
        // pixel of that line and gone 1.5 pixels from it, so it ends exactly at the edge.
        const float rim = ob::Mathf::Clamp01(1.5f - std::fabs(d + 1.5f));
        const float shade = 0.16f + 0.6f * rim;
        return Color{shade, shade, shade + 0.02f, inside * (0.78f + 0.22f * rim)};
    }));
    icons.ring = Icon("LampRing", [](Vector2 p) { return Ring(p, 26.0f, 5.0f); });
    // A head lamp: a half disc facing left with three beams.
    icons.beam = Icon("LampBeam", [](Vector2 p) {
        const Vector2 c(38.0f, 32.0f);
        // The second term is negative only to the right of x = 36, so the larger of the two keeps
        // the part of the disc beyond that line.
        const float disc = std::max(glm::length(p - c) - 16.0f, c.x - 2.0f - p.x);
        // Starts far outside, so the first beam always replaces it. The beams reach x = 30.5 with
        // their round ends and leave a gap before the disc at 36.
        float beams = 1e9f;
        for (float y : {20.0f, 32.0f, 44.0f}) {
            beams = std::min(beams, Segment(p, {8.0f, y}, {28.0f, y}) - 2.5f);
        }
        return std::min(disc, beams);
    });
    // One shape serves both sides: direction 1 puts the tip at x = 10 and -1 mirrors it to x = 54.
    // The inner function captures the direction by value because it is used after this call has
    // returned.
    auto arrow = [](float direction) {
        return [direction](Vector2 p) {
            const Vector2 tip(32.0f - 22.0f * direction, 32.0f);
            const float head = std::min(Segment(p, tip, {32.0f, 14.0f}), Segment(p, tip, {32.0f, 50.0f}));
            const float shaft = Segment(p, tip, {32.0f + 22.0f * direction, 32.0f});
            return std::min(head, shaft) - 4.0f;
        };
    };
    icons.arrowLeft = Icon("LampLeft", arrow(1.0f));
    icons.arrowRight = Icon("LampRight", arrow(-1.0f));
    icons.thermometer = Icon("LampHeat", [](Vector2 p) {
        const float stem = Segment(p, {32.0f, 10.0f}, {32.0f, 42.0f}) - 5.0f;
        const float bulb = glm::length(p - Vector2(32.0f, 48.0f)) - 9.0f;
        const float waves =
            std::min(Segment(p, {12.0f, 56.0f}, {22.0f, 56.0f}), Segment(p, {42.0f, 56.0f}, {52.0f, 56.0f})) - 2.0f;
        return std::min({stem, bulb, waves});
    });
    icons.pump = Icon("LampFuel", [](Vector2 p) {
        // This is the box distance for a body 24 by 40 pixels. Its right side is at 26 + 12 = 38,
        // where the hose starts, so the two shapes join.
        const Vector2 q = glm::abs(p - Vector2(26.0f, 36.0f)) - Vector2(12.0f, 20.0f);
        const float body = glm::length(glm::max(q, Vector2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f);
        const float hose =
            std::min(Segment(p, {38.0f, 24.0f}, {50.0f, 30.0f}), Segment(p, {50.0f, 30.0f}, {50.0f, 48.0f})) - 2.5f;
        return std::min(body, hose);
    });
    // A needle pointing up from its pivot at the bottom, thinning to its tip.
    icons.needle = ob::Sprite::Create(Paint("GaugeNeedle", 16, 128, [](float x, float y) {
        // 1 at the tip, the top of the texture, and 0 at the pivot. The half width falls from 5.7
        // to 1.2 pixels between them, which fits the 16-pixel texture with its soft edge.
        const float along = 1.0f - y / 128.0f;
        const float halfWidth = 1.2f + 4.5f * (1.0f - along);
        const float coverage = ob::Mathf::Clamp01(halfWidth + 0.5f - std::fabs(x - 8.0f));
        return Color{1.0f, 0.25f, 0.12f, coverage};
    }));
    icons.knob = ob::DefaultControls::StandardResources().knob;
    // Two leaves outlined, with the gap between them.
    auto door = [](Vector2 p) {
        // Outlines a leaf with a 4-pixel line. In the middle of a leaf the box distance is -10,
        // which becomes 10 - 2 = 8 and so stays empty.
        const float left = std::fabs(Box(p, {21.0f, 32.0f}, {10.0f, 24.0f})) - 2.0f;
        const float right = std::fabs(Box(p, {43.0f, 32.0f}, {10.0f, 24.0f})) - 2.0f;
        return std::min(left, right);
    };
    icons.doorOk = Icon("BusDoorOk", door);
    icons.doorBroken = Icon("BusDoorBroken", [door](Vector2 p) {
        // The three strokes share their end points and read as one jagged line, 5 pixels thick.
        // The door function is captured by value, so this picture does not depend on the local
        // variable.
        const float crack =
            std::min({Segment(p, {8.0f, 14.0f}, {26.0f, 30.0f}), Segment(p, {26.0f, 30.0f}, {36.0f, 24.0f}),
                      Segment(p, {36.0f, 24.0f}, {56.0f, 50.0f})}) -
            2.5f;
        return std::min(door(p), crack);
    });
    icons.eye = Icon("HideHudEye", [](Vector2 p) {
        // Two discs of radius 30, centred 18 pixels below and above the middle, overlap in a lens
        // from x = 8 to 56 and y = 20 to 44. The absolute value leaves only its outline, 5 pixels
        // thick.
        const float lid = std::fabs(std::max(glm::length(p - Vector2(32.0f, 50.0f)) - 30.0f,
                                             glm::length(p - Vector2(32.0f, 14.0f)) - 30.0f)) -
                          2.5f;
        const float pupil = glm::length(p - Vector2(32.0f)) - 7.0f;
        return std::min(lid, pupil);
    });
    // The time buttons: a disc the time controller tints, a soft halo shown under the active one,
    // a clock face whose hand is slowed by a drag mark for slow motion, and a pause sign.
    icons.timeDisc = Icon("TimeButton", [](Vector2 p) { return glm::length(p - Vector2(32.0f)) - 30.0f; });
    icons.timeGlow = ob::Sprite::Create(Paint("TimeButtonGlow", 64, 64, [](float x, float y) {
        // Distance from the centre, with 1 at the middle of a side. The halo is full up to 0.65
        // and gone at 1; squaring softens the fall, so at 0.825 the fade is 0.5 and the alpha
        // 0.25.
        const float r = glm::length(Vector2(x, y) - Vector2(32.0f)) / 32.0f;
        const float fade = ob::Mathf::Clamp01((1.0f - r) / 0.35f);
        return Color{1.0f, 1.0f, 1.0f, fade * fade};
    }));
    icons.slowMotion = Icon("SlowMotion", [](Vector2 p) {
        const float face = Ring(p, 19.0f, 4.0f);
        const float hands =
            std::min(Segment(p, {32.0f, 32.0f}, {32.0f, 18.0f}), Segment(p, {32.0f, 32.0f}, {42.0f, 38.0f})) - 2.5f;
        const float drag = Segment(p, {6.0f, 50.0f}, {18.0f, 50.0f}) - 2.0f;
        return std::min({face, hands, drag});
    });
    icons.stopTime = Icon("StopTime", [](Vector2 p) {
        // A bar 13 pixels wide with slightly rounded corners. The two cover x from 16.5 to 29.5
        // and from 34.5 to 47.5, which leaves a gap of 5.
        auto bar = [&p](float x) {
            const Vector2 q = glm::abs(p - Vector2(x, 32.0f)) - Vector2(5.0f, 16.0f);
            return glm::length(glm::max(q, Vector2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - 1.5f;
        };
        return std::min(bar(23.0f), bar(41.0f));
    });
    return icons;
}

// Pins a rectangle to one point of its parent. With both anchors on that point, the size delta is
// the full size and the offset leads from the anchor to the pivot. Offsets have y pointing up, so
// -42 from a top anchor means 42 below the edge.
ob::RectTransform* Place(ob::RectTransform* rect, Vector2 anchor, Vector2 offset, Vector2 size,
                         Vector2 pivot = {0.5f, 0.5f}) {
    rect->SetAnchors(anchor, anchor);
    rect->SetPivot(pivot);
    rect->SetSizeDelta(size);
    rect->SetAnchoredPosition(offset);
    return rect;
}

// Anchors at opposite corners with a zero size delta make the rectangle follow its parent's size.
ob::RectTransform* Stretch(ob::RectTransform* rect) {
    rect->SetAnchors({0.0f, 0.0f}, {1.0f, 1.0f});
    rect->SetSizeDelta({0.0f, 0.0f});
    rect->SetAnchoredPosition({0.0f, 0.0f});
    return rect;
}

// A panel object stretched over its parent, with a canvas group, so that a screenshot can leave
// it out.
ob::GameObject* Panel(ob::Transform* parent, const char* name) {
    ob::RectTransform* rect = Stretch(ob::DefaultControls::CreateUIObject(name, parent));
    rect->GetGameObject()->AddComponent<ob::CanvasGroup>();
    return rect->GetGameObject();
}

ob::Text* Label(ob::Transform* parent, const std::string& text, int size, Vector2 anchor, Vector2 offset, Vector2 box,
                const char* name, ob::FontStyle style = ob::FontStyle::Normal) {
    ob::Text* label = ob::DefaultControls::CreateText(parent, text, size, name);
    Place(label->GetRectTransform(), anchor, offset, box);
    label->SetAlignment(ob::TextAnchor::MiddleCenter);
    // Overflow in both directions lets a text that outgrows its box, such as a longer translation,
    // stay whole instead of being cut or wrapped.
    label->SetHorizontalOverflow(ob::HorizontalWrapMode::Overflow);
    label->SetVerticalOverflow(ob::VerticalWrapMode::Overflow);
    label->SetFontStyle(style);
    label->SetColor(ShadowText);
    // Labels lie on top of buttons; as raycast targets they would take the press meant for the
    // button below.
    label->raycastTarget = false;
    return label;
}

// Leaves the image's raycastTarget as it was created. Callers clear it on pictures laid over a
// button, so that presses reach the button.
ob::Image* Picture(ob::Transform* parent, const char* name, const std::shared_ptr<const ob::Sprite>& sprite,
                   Color color, Vector2 anchor, Vector2 offset, Vector2 size) {
    ob::Image* image = ob::DefaultControls::CreateImage(parent, name, color);
    image->SetSprite(sprite);
    Place(image->GetRectTransform(), anchor, offset, size);
    return image;
}

// Working data of one build, gone when Build returns. The raw pointers refer to scene objects that
// this struct does not own, so nothing here may be kept for later use.
struct Hud {
    Icons icons;
    ob::Transform* root = nullptr;
    Tavik_UIDashboardDisplay* display = nullptr;
    Tavik_DashboardInputs* inputs = nullptr;
    // Filled by Button for every button it makes, including those in hidden sets and in the
    // customization menu, so that Build can give them the status box in one pass.
    std::vector<Tavik_UIDashboardButton*> buttons;
    // The gauge faces, added by Gauge and read by BuildCustomization for the colour sliders. A
    // face made after that menu would miss the tint.
    std::vector<ob::Ref<ob::Image>> tinted;
    // The button sets of the driven car, the free camera and the route panel, in that order.
    std::array<ob::GameObject*, 3> policeSets{};
    std::array<ob::GameObject*, 3> doorSets{};
    std::vector<ob::Ref<ob::Image>> doorPictures;

    Tavik_UIDashboardButton* Button(ob::Transform* parent, Type type, const std::string& text, Vector2 anchor,
                                    Vector2 offset, Vector2 size = {92.0f, 58.0f}) {
        // The image is the button's clickable face. Its object is renamed just below from the
        // text, so a button without text, such as the gear or bus-door one, is called "Button "
        // alone.
        ob::Image* image = Picture(parent, "", icons.button, Light, anchor, offset, size);
        ob::GameObject* go = image->GetGameObject();
        go->SetName(std::string("Button ") + text);
        Label(go->GetTransform(), text, 17, {0.5f, 0.5f}, {0.0f, 0.0f}, size, "Label", ob::FontStyle::Bold);
        auto* button = go->AddComponent<Tavik_UIDashboardButton>();
        button->SetButtonType(type);
        buttons.push_back(button);
        return button;
    }

    // A 270° gauge with its face, numbers every `numberStep` units and its needle.
    ob::GameObject* Gauge(ob::Transform* parent, const char* name, Vector2 offset, float diameter, float degreesPerUnit,
                          float numberStep, float numberScale, ob::Ref<ob::GameObject>& needle) {
        // Ticks are spaced in degrees while numbers are stepped in units; converting here keeps a
        // long tick at each number, with a short one halfway between.
        const float majorDegrees = numberStep * degreesPerUnit;
        ob::Image* face =
            Picture(parent, name, ob::Sprite::Create(OblimarHud::DialFace(majorDegrees, majorDegrees / 2.0f)), Light,
                    {0.5f, 0.0f}, offset, {diameter, diameter});
        face->raycastTarget = false;
        tinted.emplace_back(face);
        ob::Transform* at = face->GetTransform();
        const float radius = diameter * 0.5f;
        // A 270-unit dial gives 16; a small dial of 104 would give 6 and is raised to 10 to stay
        // readable.
        const int fontSize = std::max(10, static_cast<int>(diameter / 16.0f));
        // The small tolerance keeps the last number when the product lands just above the end of
        // the sweep through float rounding.
        for (float value = 0.0f; value * degreesPerUnit <= OblimarHud::GaugeSweep + 0.01f; value += numberStep) {
            // The same direction function serves the numbers and the needle's scale, so a number
            // sits where the needle points for its value, at 62% of the radius.
            const Vector2 where = OblimarHud::NeedleDirection(value * degreesPerUnit) * (radius * 0.62f);
            // The scale shortens large values: with 1000, a value of 3000 is shown as 3.
            Label(at, std::to_string(static_cast<int>(std::lround(value / numberScale))), fontSize, {0.5f, 0.5f}, where,
                  {40.0f, 20.0f}, "Number");
        }
        // The pivot turns the needle to its rest; the needle itself is what the gauges turn.
        ob::RectTransform* pivot =
            Place(ob::DefaultControls::CreateUIObject("Needle Rest", at), {0.5f, 0.5f}, {0.0f, 0.0f}, {0.0f, 0.0f});
        // Positive z rotation is counter-clockwise while the rest direction is measured clockwise
        // from up, hence the minus. With the rest angle on this parent, a needle rotation of 0
        // means a reading of 0.
        pivot->GetTransform()->SetLocalEulerAngles({0.0f, 0.0f, -OblimarHud::RestDirection});
        ob::Image* hand = Picture(pivot->GetTransform(), "Needle", icons.needle, Light, {0.5f, 0.5f}, {0.0f, 0.0f},
                                  {diameter * 0.05f, radius * 0.86f});
        // Place centred the pivot; moving it to the lower end makes the hand turn about the dial's
        // centre instead of its own middle.
        hand->GetRectTransform()->SetPivot({0.5f, 0.0f});
        hand->raycastTarget = false;
        needle = hand->GetGameObject();
        // Created after the needle so that it covers the needle's foot.
        Picture(at, "Hub", icons.knob, {0.2f, 0.2f, 0.22f, 1.0f}, {0.5f, 0.5f}, {0.0f, 0.0f},
                {diameter * 0.1f, diameter * 0.1f})
            ->raycastTarget = false;
        return face->GetGameObject();
    }

    // A warning lamp in the strip above the gauges. Lamps whose shape explains itself pass null
    // for the letters; the plain rings carry a short text as a child.
    ob::Image* Lamp(ob::Transform* parent, const char* name, const std::shared_ptr<const ob::Sprite>& sprite,
                    const char* letters, Vector2 offset) {
        ob::Image* lamp = Picture(parent, name, sprite, Light, {0.5f, 0.0f}, offset, {38.0f, 38.0f});
        lamp->raycastTarget = false;
        if (letters != nullptr) {
            Label(lamp->GetTransform(), letters, 11, {0.5f, 0.5f}, {0.0f, 0.0f}, {38.0f, 38.0f}, "Letters",
                  ob::FontStyle::Bold);
        }
        return lamp;
    }
};

void BuildTopButtons(Hud& hud, ob::GameObject& topButtons, Tavik_UIDashboardButton*& screenshot) {
    ob::Transform* row = topButtons.GetTransform();
    struct Entry {
        Type type;
        const char* ru;
        const char* en;
    };
    const std::vector<Entry> entries{
        {Type::Start, "Мотор", "Engine"},
        {Type::ABS, "ABS", "ABS"},
        {Type::ESP, "ESP", "ESP"},
        {Type::TCS, "TCS", "TCS"},
        {Type::SH, "Руль+", "Steer+"},
        {Type::Headlights, "Фары", "Lights"},
        {Type::LeftIndicator, "◀", "◀"},
        {Type::HazardLights, "Аварийка", "Hazard"},
        {Type::RightIndicator, "▶", "▶"},
        {Type::GearDown, "Пер −", "Gear −"},
        {Type::GearUp, "Пер +", "Gear +"},
        {Type::Record, "Запись", "Record"},
        {Type::Replay, "Повтор", "Replay"},
        {Type::Neutral, "Стоп", "Stop"},
        {Type::ChangeCamera, "Камера", "Camera"},
        {Type::TakeScreen, "Снимок", "Photo"},
    };
    // Buttons are 92 wide and placed every 100, which leaves gaps of 8. The sixteen entries end at
    // x = 1560, and BuildHideButton uses the next place, 1660, so adding or removing an entry
    // means moving that button as well.
    float x = 60.0f;
    for (const Entry& e : entries) {
        Tavik_UIDashboardButton* button = hud.Button(row, e.type, Say(e.ru, e.en), {0.0f, 1.0f}, {x, -42.0f});
        // Handed back to the caller, because the screenshot button needs the panels to hide and
        // the watermark, which do not all exist yet.
        if (e.type == Type::TakeScreen) {
            screenshot = button;
        }
        x += 100.0f;
    }
    // The siren, light-bar and bus-door sets, one of each kind for the driven car, the free camera
    // and the route panel: the gameplay bootstrap shows the one that fits the car.
    struct SetPlace {
        const char* suffix;
        Vector2 anchor;
        Vector2 first;
    };
    // The order of the rows is fixed: Build reads index 0 as the driven car, 1 as the free camera
    // and 2 as the route panel. The first offset is the siren's; the light bar stands 100 to its
    // right and the doors 66 below it.
    const SetPlace places[] = {{"", {0.0f, 1.0f}, {60.0f, -108.0f}},
                               {"FreeCam", {1.0f, 1.0f}, {-260.0f, -108.0f}},
                               {"Npc", {0.5f, 1.0f}, {-100.0f, -108.0f}}};
    for (size_t i = 0; i < std::size(places); ++i) {
        const SetPlace& place = places[i];
        ob::GameObject* police =
            ob::DefaultControls::CreateUIObject(std::string("PoliceButtons") + place.suffix, row)->GetGameObject();
        Stretch(ob::RectTransform::Find(police));
        hud.Button(police->GetTransform(), Type::PoliceAudio, Say("Сирена", "Siren"), place.anchor, place.first);
        hud.Button(police->GetTransform(), Type::PoliceFlares, Say("Мигалки", "Flashers"), place.anchor,
                   place.first + Vector2(100.0f, 0.0f));
        // The set is switched off whole, so showing it later takes one call on this parent object.
        police->SetActive(false);
        hud.policeSets[i] = police;
        ob::GameObject* bus =
            ob::DefaultControls::CreateUIObject(std::string("BusButtons") + place.suffix, row)->GetGameObject();
        Stretch(ob::RectTransform::Find(bus));
        // Has no text because the picture on it tells the state of the doors. The pictures are
        // collected in the same order as the sets.
        Tavik_UIDashboardButton* doors =
            hud.Button(bus->GetTransform(), Type::DoorOpenBus, "", place.anchor, place.first + Vector2(0.0f, -66.0f));
        ob::Image* picture = Picture(doors->GetTransform(), "Door Picture", hud.icons.doorOk, Light, {0.5f, 0.5f},
                                     {0.0f, 0.0f}, {44.0f, 44.0f});
        picture->raycastTarget = false;
        hud.doorPictures.emplace_back(picture);
        bus->SetActive(false);
        hud.doorSets[i] = bus;
    }

    // The gear lever: first at the bottom, neutral in the middle, reverse at the top.
    Tavik_UIDashboardButton* gear = hud.Button(row, Type::Gear, "", {1.0f, 0.5f}, {-70.0f, 80.0f}, {90.0f, 250.0f});
    ob::Scrollbar* lever = ob::DefaultControls::CreateScrollbar(gear->GetTransform(), "Gear Lever");
    Place(ob::RectTransform::Find(lever->GetGameObject()), {0.5f, 0.5f}, {-14.0f, 0.0f}, {26.0f, 210.0f});
    lever->SetDirection(ob::Scrollbar::Direction::BottomToTop);
    lever->SetSize(0.3f);
    // Three steps allow the values 0, 0.5 and 1, which match the three marks from bottom to top.
    lever->SetNumberOfSteps(3);
    // Set without notifying, so that building the HUD does not count as a gear change.
    lever->SetValueWithoutNotify(0.0f);
    const char* marks[] = {"1", "N", "R"};
    // The marks stand at y = -80, 0 and 80 beside the lever, in the order of its steps.
    for (int i = 0; i < 3; ++i) {
        Label(gear->GetTransform(), marks[i], 20, {0.5f, 0.5f}, {24.0f, -80.0f + 80.0f * static_cast<float>(i)},
              {30.0f, 30.0f}, "Mark", ob::FontStyle::Bold);
    }
}

void BuildGauges(Hud& hud, ob::GameObject& gauges) {
    ob::Transform* at = gauges.GetTransform();
    Tavik_DashboardInputs& in = *hud.inputs;
    Tavik_UIDashboardDisplay& display = *hud.display;
    // Missing settings count as km/h.
    const bool mph =
        Tavik_Settings::Instance() != nullptr && Tavik_Settings::Instance()->units == Tavik_Settings::Units::MPH;

    // Needles go to the inputs component and labels to the display, so both must already be on the
    // canvas when this runs.
    ob::GameObject* speed = hud.Gauge(at, "Speed Gauge", {-160.0f, 150.0f}, 270.0f, OblimarHud::DegreesPerKmh,
                                      OblimarHud::SpeedNumberStep, 1.0f, in.KMHNeedle);
    display.KMHLabel = Label(speed->GetTransform(), "0", 40, {0.5f, 0.5f}, {0.0f, -52.0f}, {120.0f, 44.0f}, "KMH Label",
                             ob::FontStyle::Bold);
    Label(speed->GetTransform(), mph ? Say("миль/ч", "mph") : Say("км/ч", "km/h"), 16, {0.5f, 0.5f}, {0.0f, -86.0f},
          {90.0f, 20.0f}, "Unit");
    ob::GameObject* revs = hud.Gauge(at, "Rev Gauge", {160.0f, 150.0f}, 270.0f, OblimarHud::DegreesPerRpm,
                                     OblimarHud::RevNumberStep, 1000.0f, in.RPMNeedle);
    display.RPMLabel = Label(revs->GetTransform(), "0", 30, {0.5f, 0.5f}, {0.0f, -52.0f}, {120.0f, 36.0f}, "RPM Label",
                             ob::FontStyle::Bold);
    Label(revs->GetTransform(), Say("об/мин ×1000", "rpm ×1000"), 14, {0.5f, 0.5f}, {0.0f, -84.0f}, {120.0f, 20.0f},
          "Unit");
    display.GearLabel =
        Label(at, "1", 54, {0.5f, 0.0f}, {0.0f, 120.0f}, {70.0f, 64.0f}, "Gear Label", ob::FontStyle::Bold);

    struct Small {
        const char* name;
        // Pointers to the inputs' own fields let the loop fill in each gauge and needle without a
        // branch per gauge.
        ob::Ref<ob::GameObject>* gauge;
        ob::Ref<ob::GameObject>* needle;
        Vector2 offset;
        const char* ru;
        const char* en;
    };
    const std::vector<Small> smalls{
        {"Turbo Gauge", &in.turboGauge, &in.turboNeedle, {-375.0f, 175.0f}, "Турбо", "Boost"},
        {"NOS Gauge", &in.NOSGauge, &in.NoSNeedle, {-375.0f, 65.0f}, "Закись", "Nitrous"},
        {"Heat Gauge", &in.heatGauge, &in.heatNeedle, {375.0f, 175.0f}, "Темп.", "Heat"},
        {"Fuel Gauge", &in.fuelGauge, &in.fuelNeedle, {375.0f, 65.0f}, "Топливо", "Fuel"},
    };
    // One degree per unit and a step of a quarter sweep, divided by the same quarter, number these
    // dials 0, 1, 2, 3 and 4.
    for (const Small& s : smalls) {
        // Quarters of the full scale.
        ob::GameObject* g = hud.Gauge(at, s.name, s.offset, 104.0f, 1.0f, OblimarHud::GaugeSweep / 4.0f,
                                      OblimarHud::GaugeSweep / 4.0f, *s.needle);
        Label(g->GetTransform(), Say(s.ru, s.en), 12, {0.5f, 0.5f}, {0.0f, -34.0f}, {80.0f, 16.0f}, "Caption");
        *s.gauge = g;
        // These gauges start hidden; the inputs keep the reference stored just above, through
        // which a gauge can be switched on.
        g->SetActive(false);
    }

    // Nine lamps 46 apart run from -184 to 184, so the strip is centred. Another lamp needs a new
    // start value to keep it so.
    float x = -184.0f;
    // Returns the current place and then moves on, so the order of the calls below is the order of
    // the lamps from left to right.
    auto next = [&x] {
        const Vector2 at(x, 306.0f);
        x += 46.0f;
        return at;
    };
    display.leftIndicator = hud.Lamp(at, "Left Indicator", hud.icons.arrowLeft, nullptr, next());
    display.ABS = hud.Lamp(at, "ABS Lamp", hud.icons.ring, "ABS", next());
    display.ESP = hud.Lamp(at, "ESP Lamp", hud.icons.ring, "ESP", next());
    display.Park = hud.Lamp(at, "Park Lamp", hud.icons.ring, "P", next());
    display.Headlights = hud.Lamp(at, "Headlights Lamp", hud.icons.beam, nullptr, next());
    display.heatIndicator = hud.Lamp(at, "Heat Lamp", hud.icons.thermometer, nullptr, next());
    display.fuelIndicator = hud.Lamp(at, "Fuel Lamp", hud.icons.pump, nullptr, next());
    display.rpmIndicator = hud.Lamp(at, "Rev Lamp", hud.icons.ring, "RPM", next());
    display.rightIndicator = hud.Lamp(at, "Right Indicator", hud.icons.arrowRight, nullptr, next());
}

// The slow-motion and stop-time buttons at the right, above the gear lever; the scene manager finds
// them when it wakes and passes them to the time controller with its keys. Each starts idle: its
// disc tinted as the controller tints an idle button, its halo hidden beneath it.
void BuildTimeButtons(Hud& hud, ob::GameObject& topButtons) {
    struct Entry {
        TimeControlButton::ButtonType type;
        const char* name;
        const std::shared_ptr<const ob::Sprite>* icon;
        Vector2 offset;
    };
    const Entry entries[] = {
        {TimeControlButton::ButtonType::SlowMo, "SlowMotion", &hud.icons.slowMotion, {-170.0f, 270.0f}},
        {TimeControlButton::ButtonType::StopTime, "StopTime", &hud.icons.stopTime, {-70.0f, 270.0f}},
    };
    // On the top buttons' panel, so that a screenshot leaves them out with the rest.
    ob::Transform* root = topButtons.GetTransform();
    // The halo is made before its disc so that it lies beneath it, and at 1.45 times the size it
    // shows as a ring around the edge.
    for (const Entry& e : entries) {
        const std::string name = e.name;
        ob::Image* shadow = Picture(root, "", hud.icons.timeGlow, {0.55f, 0.85f, 1.0f, 0.9f}, {1.0f, 0.5f}, e.offset,
                                    {OblimarHud::TimeButtonSize * 1.45f, OblimarHud::TimeButtonSize * 1.45f});
        shadow->GetGameObject()->SetName(name + " Shadow");
        shadow->raycastTarget = false;
        shadow->GetGameObject()->SetActive(false);
        ob::Image* disc = Picture(root, "", hud.icons.timeDisc, {0.0f, 0.0f, 0.0f, OblimarHud::TimeButtonIdleAlpha},
                                  {1.0f, 0.5f}, e.offset, {OblimarHud::TimeButtonSize, OblimarHud::TimeButtonSize});
        disc->GetGameObject()->SetName("Button " + name);
        Picture(disc->GetTransform(), "Icon", *e.icon, Light, {0.5f, 0.5f}, {0.0f, 0.0f},
                {OblimarHud::TimeButtonSize * 0.7f, OblimarHud::TimeButtonSize * 0.7f})
            ->raycastTarget = false;
        // The component sits on the disc, which takes the press; the halo and the icon are not
        // raycast targets.
        auto* button = disc->GetGameObject()->AddComponent<TimeControlButton>();
        button->buttonType = e.type;
        button->buttonShadow = shadow;
    }
}

ob::Animation* BuildStatusBox(Hud& hud, ob::Text*& text) {
    ob::Image* box =
        Picture(hud.root, "ScreenStatus", hud.icons.button, Light, {0.5f, 1.0f}, {0.0f, -170.0f}, {640.0f, 64.0f});
    box->raycastTarget = false;
    // The box stays active but transparent. Since it lies over the HUD even when unseen, it must
    // let presses through to what is below.
    auto* group = box->GetGameObject()->AddComponent<ob::CanvasGroup>();
    group->alpha = 0.0f;
    group->blocksRaycasts = false;
    text = Label(box->GetTransform(), "", 22, {0.5f, 0.5f}, {0.0f, 0.0f}, {620.0f, 56.0f}, "ScreenStatusText");
    auto* animation = box->GetGameObject()->AddComponent<ob::Animation>();
    // The clip plays only when something starts it; otherwise an empty message would flash up when
    // the HUD appears.
    animation->playAutomatically = false;
    animation->AddClip(OblimarHud::StatusClip());
    return animation;
}

void BuildCustomization(Hud& hud, ob::GameObject& menu) {
    ob::Transform* at = menu.GetTransform();
    ob::Image* back =
        Picture(at, "Customization Panel", hud.icons.button, Light, {0.5f, 0.5f}, {0.0f, 0.0f}, {620.0f, 420.0f});
    ob::Transform* panel = back->GetTransform();
    Label(panel, Say("Цвет приборов", "HUD colour"), 24, {0.5f, 1.0f}, {0.0f, -34.0f}, {400.0f, 30.0f}, "Title",
          ob::FontStyle::Bold);
    auto* colours = back->GetGameObject()->AddComponent<Tavik_DashboardColors>();
    // Takes the gauge faces collected so far, which is why the gauges have to be built before this
    // menu.
    colours->images = hud.tinted;
    struct Channel {
        const char* ru;
        const char* en;
        ob::Ref<ob::Slider>* slider;
    };
    const std::vector<Channel> channels{
        {"Красный", "Red", &colours->red}, {"Зелёный", "Green", &colours->green}, {"Синий", "Blue", &colours->blue}};
    float y = -80.0f;
    // The channels land at y = -80, -124 and -168, which leaves room above the quality row at
    // -230.
    for (const Channel& c : channels) {
        Label(panel, Say(c.ru, c.en), 18, {0.5f, 1.0f}, {-200.0f, y}, {140.0f, 26.0f}, "Channel");
        ob::Slider* slider = ob::DefaultControls::CreateSlider(panel, c.en);
        Place(ob::RectTransform::Find(slider->GetGameObject()), {0.5f, 1.0f}, {60.0f, y}, {340.0f, 22.0f});
        *c.slider = slider;
        y -= 44.0f;
    }
    Label(panel, Say("Качество", "Quality"), 18, {0.5f, 1.0f}, {-200.0f, -230.0f}, {140.0f, 26.0f}, "Quality");
    // These are ordinary dashboard buttons, so they too join hud.buttons and receive the status
    // box.
    hud.Button(panel, Type::Low, Say("Низкое", "Low"), {0.5f, 1.0f}, {-40.0f, -230.0f}, {110.0f, 40.0f});
    hud.Button(panel, Type::Med, Say("Среднее", "Medium"), {0.5f, 1.0f}, {80.0f, -230.0f}, {110.0f, 40.0f});
    hud.Button(panel, Type::High, Say("Высокое", "High"), {0.5f, 1.0f}, {200.0f, -230.0f}, {110.0f, 40.0f});

    Label(panel, Say("Управление", "Touch controls"), 18, {0.5f, 1.0f}, {-200.0f, -300.0f}, {160.0f, 26.0f},
          "Controls");
    // The position in the list is cast to and from the settings' MobileController value, so both
    // language lists must keep the order of that enum.
    ob::Dropdown* kinds = ob::DefaultControls::CreateDropdown(
        panel,
        Russian() ? std::vector<std::string>{"Кнопки", "Наклон", "Руль", "Джостик"}
                  : std::vector<std::string>{"Buttons", "Tilt", "Steering wheel", "Joystick"},
        "Touch Controls");
    Place(ob::RectTransform::Find(kinds->GetGameObject()), {0.5f, 1.0f}, {60.0f, -300.0f}, {300.0f, 34.0f});
    if (const std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance()) {
        // Clamping keeps the index within the four entries, and setting it without notifying
        // avoids switching the controller while the menu is being built.
        kinds->SetValueWithoutNotify(std::clamp(static_cast<int>(settings->mobileController), 0, 3));
    }
    kinds->onValueChanged.Connect([](int kind) {
        // The range is checked before the cast, so an index outside the four entries changes
        // nothing.
        if (kind >= 0 && kind <= 3) {
            Tavik::SetMobileController(static_cast<Tavik_Settings::MobileController>(kind));
        }
    });
    hud.display->mobileControllers = kinds;
}

} // namespace

ob::Vector2 OblimarHud::NeedleDirection(float degrees) {
    // The angle is measured clockwise from straight up, so sine gives x and cosine gives y: a
    // total of 0 points to (0,1) and 90 degrees to (1,0).
    const float clockwise = glm::radians(RestDirection + degrees);
    return {std::sin(clockwise), std::cos(clockwise)};
}

std::shared_ptr<ob::Texture2D> OblimarHud::DialFace(float majorStep, float minorStep) {
    // Dividing by half the size puts the face in a circle of radius 1 around the centre, so the
    // radii below do not depend on the texture size.
    const float half = static_cast<float>(FaceSize) * 0.5f;
    return Paint("DialFace", FaceSize, FaceSize, [=](float x, float y) {
        // y grows downwards in the texture; directions are taken with y up.
        const Vector2 p((x - half) / half, (half - y) / half);
        const float r = glm::length(p);
        const float pixel = 1.0f / half;
        // Fades the dial's edge over one pixel, with half coverage exactly at r = 1.
        const float disc = ob::Mathf::Clamp01((1.0f - r) / pixel + 0.5f);
        if (disc <= 0.0f) {
            return Color::Clear();
        }
        Color c = FaceColor;
        // The rim.
        const float rim = ob::Mathf::Clamp01(0.5f - (std::fabs(r - 0.975f) - 0.02f) / pixel);
        float light = rim * 0.6f;
        // Ticks: the needle's travel at this point, measured clockwise from rest.
        float travel = glm::degrees(std::atan2(p.x, p.y)) - RestDirection;
        // fmod keeps the sign of its input, so 720 is added first to get a result from 0 to 360:
        // -90 becomes 630 and then 270.
        travel = std::fmod(travel + 720.0f, 360.0f);
        // The extra degree leaves room for the far half of a tick that stands at the very end of
        // the sweep.
        if (travel <= GaugeSweep + 1.0f && r <= TickOuter) {
            auto tick = [&](float step, float inner, float width) {
                if (r < inner) {
                    return 0.0f;
                }
                // Only the closest tick can touch this pixel: with a step of 30, a travel of 50
                // rounds to the tick at 60. A tick beyond the sweep is dropped.
                const float nearest = std::round(travel / step) * step;
                if (nearest > GaugeSweep + 0.01f) {
                    return 0.0f;
                }
                // Distance across the tick, in face pixels.
                const float across = r * std::sin(glm::radians(std::fabs(travel - nearest))) * half;
                // Full inside the tick with a one-pixel fade: for width 3 the coverage is 1 up to
                // one pixel from the middle line and 0 from two pixels on.
                return ob::Mathf::Clamp01(width * 0.5f + 0.5f - across);
            };
            // The strongest mark wins instead of adding up, so a short tick under a long one does
            // not change it.
            light = std::max({light, tick(majorStep, MajorTickInner, 3.0f), tick(minorStep, MinorTickInner, 1.6f)});
        }
        // Moves the face colour towards near white by the mark's strength; 0 leaves the face as it
        // is.
        c.r += (0.95f - c.r) * light;
        c.g += (0.95f - c.g) * light;
        c.b += (0.97f - c.b) * light;
        // Raises the opacity where there is a mark, so ticks stay solid on the translucent face,
        // and then cuts the result to the dial's soft edge.
        c.a = std::max(c.a, light) * disc;
        return c;
    });
}

std::shared_ptr<ob::AnimationClip> OblimarHud::StatusClip() {
    // The name comes from the button class, so that a button can find the clip by the same
    // constant.
    auto clip = std::make_shared<ob::AnimationClip>(Tavik_UIDashboardButton::StatusClip, ob::WrapMode::Once);
    // Opacity rises in 0.2 s, holds until 1 s and is back at 0 at the end. The keys are in time
    // order only while StatusClipLength is above 1.
    clip->SetCurve("", ob::AnimationCurve({{0.0f, 0.0f}, {0.2f, 1.0f}, {1.0f, 1.0f}, {StatusClipLength, 0.0f}}),
                   [](ob::GameObject& target, float value) {
                       if (auto* group = target.GetComponent<ob::CanvasGroup>()) {
                           group->alpha = value;
                       }
                   });
    // It drops a little into place as it fades in.
    clip->SetCurve("", "localPosition.y", ob::AnimationCurve({{0.0f, 12.0f}, {0.2f, 0.0f}, {StatusClipLength, 0.0f}}));
    return clip;
}

namespace {

constexpr int HideButtonSortingOrder = 30;

// The hide button at the end of the top row, on a canvas of its own so that it stays above the
// HUD it hides. Hidden, it waits at the top-right corner; with the screenshot button off it takes
// that button's place.
invisibleButton* BuildHideButton(Hud& hud, ob::GameObject& top, ob::GameObject& gauges, ob::GameObject& controls,
                                 Tavik_UIDashboardButton* screenshot) {
    // Takes the place right after the sixteenth button of the top row, whose last centre is at
    // 1560.
    ob::Image* image =
        Picture(hud.root, "Hide HUD", hud.icons.button, {1.0f, 1.0f, 1.0f, invisibleButton::ShownButtonAlpha},
                {0.0f, 1.0f}, {1660.0f, -42.0f}, {92.0f, 58.0f});
    ob::GameObject* object = image->GetGameObject();
    Picture(object->GetTransform(), "Eye", hud.icons.eye, Light, {0.5f, 0.5f}, {0.0f, 0.0f}, {40.0f, 40.0f})
        ->raycastTarget = false;
    // While the HUD is hidden its canvas sorts above the whole HUD, so that it alone takes presses.
    object->AddComponent<ob::Canvas>()->sortingOrder = HideButtonSortingOrder;
    object->AddComponent<ob::CanvasGroup>();
    auto* button = object->AddComponent<ob::Button>();
    auto* hider = object->AddComponent<invisibleButton>();
    ob::RectTransform* shownPlace = ob::DefaultControls::CreateUIObject("Hide HUD Hidden Place", hud.root);
    Place(shownPlace, {1.0f, 1.0f}, {-60.0f, -42.0f}, {92.0f, 58.0f});
    hider->buttonShow = shownPlace->GetGameObject();
    // Without a screenshot button the field stays unset and the hide button still works on the
    // panels.
    if (screenshot != nullptr) {
        hider->screenbutton = screenshot->GetGameObject();
    }
    // The two panels are passed as canvas groups, which Panel has added to them, while the touch
    // controls are passed as a whole object.
    hider->canvasToDisable = {top.GetComponent<ob::CanvasGroup>(), gauges.GetComponent<ob::CanvasGroup>()};
    hider->objtodisable = {&controls};
    // The click handler holds a checked reference instead of the raw pointer, so a click after the
    // component is gone does nothing.
    ob::Ref<invisibleButton> handle(hider);
    button->onClick.Connect([handle] {
        if (handle) {
            handle->OnClicked();
        }
    });
    return hider;
}

} // namespace

Tavik_UIDashboardDisplay* OblimarHud::Build(ob::Canvas& canvas, ob::GameObject& controllerButtons, GoMenu* bootstrap) {
    // Created only when none is found, so building a HUD again does not add a second one.
    if (ob::FindObjectOfType<UnscaledTimeAnimationController>() == nullptr) {
        ob::GameObject::Create("UnscaledTimeAnimationController")->AddComponent<UnscaledTimeAnimationController>();
    }
    Hud hud;
    // Comes before the other steps, which copy these sprites into their pictures.
    hud.icons = MakeIcons();
    hud.root = canvas.GetTransform();
    ob::GameObject* canvasObject = canvas.GetGameObject();
    hud.inputs = canvasObject->AddComponent<Tavik_DashboardInputs>();
    hud.display = canvasObject->AddComponent<Tavik_UIDashboardDisplay>();
    Tavik_UIDashboardDisplay& display = *hud.display;
    // The screenshot button asks for this group further down, so one is added when the caller's
    // object has none.
    if (controllerButtons.GetComponent<ob::CanvasGroup>() == nullptr) {
        controllerButtons.AddComponent<ob::CanvasGroup>();
    }
    display.controllerButtons = &controllerButtons;

    ob::GameObject* gauges = Panel(hud.root, "Gauges");
    display.gauges = gauges;
    BuildGauges(hud, *gauges);
    ob::GameObject* top = Panel(hud.root, "TopButtons");
    display.topButtons = top;
    // Stays null if the top row holds no screenshot button; the code below checks for that before
    // using it.
    Tavik_UIDashboardButton* screenshot = nullptr;
    BuildTopButtons(hud, *top, screenshot);
    BuildTimeButtons(hud, *top);

    display.recordingLabel =
        Label(hud.root, "", 30, {0.5f, 1.0f}, {0.0f, -104.0f}, {300.0f, 40.0f}, "Recording Label", ob::FontStyle::Bold);
    display.recordingLabel->GetGameObject()->SetActive(false);

    ob::Text* statusText = nullptr;
    ob::Animation* status = BuildStatusBox(hud, statusText);
    ob::Text* watermark = Label(hud.root, "Oblimar", 34, {1.0f, 0.0f}, {-130.0f, 40.0f}, {240.0f, 50.0f}, "Watermark",
                                ob::FontStyle::BoldAndItalic);
    watermark->SetColor({1.0f, 1.0f, 1.0f, 0.7f});
    watermark->GetGameObject()->SetActive(false);

    ob::GameObject* customization = Panel(hud.root, "CustomizationMenu");
    display.customizationMenu = customization;
    BuildCustomization(hud, *customization);
    // The menu starts closed, switched off as a whole once its contents are in place.
    customization->SetActive(false);

    // Every button can show a message; the screenshot button also hides the HUD for its picture.
    for (Tavik_UIDashboardButton* button : hud.buttons) {
        button->ScreenStatus = status;
        button->ScreenStatusText = statusText;
    }
    // The picture is taken without the top row, the gauges and the touch controls, and the
    // watermark is the one part handed over to be shown.
    if (screenshot != nullptr) {
        screenshot->canvasToDisable = {top->GetComponent<ob::CanvasGroup>(), gauges->GetComponent<ob::CanvasGroup>(),
                                       controllerButtons.GetComponent<ob::CanvasGroup>()};
        screenshot->watermark = watermark->GetGameObject();
    }
    // The two buttons refer to each other: the hide button receives the screenshot button here,
    // and the screenshot button receives the hide button right after.
    invisibleButton* hider = BuildHideButton(hud, *top, *gauges, controllerButtons, screenshot);
    if (screenshot != nullptr) {
        screenshot->InvisibleButton = hider;
    }
    // The bootstrap is optional. Without it the police and bus sets remain built but hidden,
    // because nothing in this function switches them on.
    if (bootstrap != nullptr) {
        bootstrap->policeButtons = hud.policeSets[0];
        bootstrap->policeButtonsFreeCam = hud.policeSets[1];
        bootstrap->policeButtonsNpc = hud.policeSets[2];
        bootstrap->DoorBusButtons = hud.doorSets[0];
        bootstrap->DoorBusButtonsFreeCam = hud.doorSets[1];
        bootstrap->DoorBusButtonsNpc = hud.doorSets[2];
        bootstrap->SpritesDoorBus = hud.doorPictures;
        bootstrap->SpriteOkDoor = hud.icons.doorOk;
        bootstrap->SpriteBrokeDoor = hud.icons.doorBroken;
    }
    return hud.display;
}
