/*
 * Builds the map screen's widgets in code and hands them to the two components that run it.
 * AddToMenu finds the menu's canvas, adds the button that opens the screen and calls Build. Build
 * makes a holder with a MapLoaderManager and a MapSelectorManager, links the two, and stores the
 * list, loading panel, tile template, description panel and message box in their fields. Presses
 * then go to those components through Ref handles that are tested first. Fields are filled before
 * AdditionalMaps receives the loader, and the screen is switched off last.
 */
#include "maps/MapScreen.h"

#include "core/GameState.h"
#include "maps/AdditionalMaps.h"
#include "maps/DataMapUi.h"
#include "maps/MapLoaderManager.h"
#include "maps/MapSelectorManager.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/Transform.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/GridLayoutGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"

#include <algorithm>

namespace {

// Layout in canvas units of the menu's 1920 x 1080 reference.
constexpr ob::Vector2 TileSize{420.0f, 330.0f};
constexpr ob::Vector2 TileSpacing{24.0f, 24.0f};
// A row takes 4 x 420 + 3 x 24 = 1752 units, which fits the list's width of 0.94 x 1920 = 1804.8.
// A wider tile or a fifth column would not fit.
constexpr int TilesPerRow = 4;
constexpr int TitleFontSize = 30;
constexpr int DetailFontSize = 24;
constexpr int StatusFontSize = 40;
const ob::Color PanelColour{0.08f, 0.09f, 0.11f, 0.96f};
const ob::Color TileColour{0.17f, 0.18f, 0.21f, 1.0f};

// Anchors are fractions of the parent, with y growing upwards. A zero size delta and position make
// the rectangle exactly the anchor box, so it follows the parent's size: {0.03, 0.40} to {0.97,
// 0.97} is 94% of the width and 57% of the height.
void Place(ob::RectTransform* rect, ob::Vector2 anchorMin, ob::Vector2 anchorMax) {
    rect->SetAnchors(anchorMin, anchorMax);
    rect->SetSizeDelta({0.0f, 0.0f});
    rect->SetAnchoredPosition({0.0f, 0.0f});
}

ob::Text* Label(ob::Transform* parent, const char* name, int size, ob::Vector2 min, ob::Vector2 max,
                ob::TextAnchor anchor = ob::TextAnchor::MiddleCenter) {
    ob::Text* text = ob::DefaultControls::CreateText(parent, "", size, name);
    text->SetColor(ob::Color::White());
    text->SetAlignment(anchor);
    // Text would otherwise take the pointer from the button it lies on, such as a tile's main
    // button.
    text->raycastTarget = false;
    Place(text->GetRectTransform(), min, max);
    return text;
}

// The state groups of a tile share this one strip, 0.22 x 330 = 72.6 units high, so two shown
// together would overlap. The tile's texts start at 0.22, right above it.
ob::GameObject* Group(ob::Transform* parent, const char* name) {
    ob::RectTransform* rect = ob::DefaultControls::CreateUIObject(name, parent);
    Place(rect, {0.0f, 0.0f}, {1.0f, 0.22f});
    return rect->GetGameObject();
}

// One tile: preview on top, name, size and count, a badge, and the four state groups along the bottom.
ob::GameObject* BuildTileTemplate(ob::Transform* parent) {
    ob::Image* background = ob::DefaultControls::CreateImage(parent, "MapTile", TileColour);
    // Unlike the widgets laid out with Place, the tile has a fixed size, the same as the grid's
    // cells, so the fractions below work out alike in the template and in the list.
    background->GetRectTransform()->SetSizeDelta(TileSize);
    ob::Transform* root = background->GetTransform();
    ob::Button* main = background->GetGameObject()->AddComponent<ob::Button>();
    main->targetGraphic = background;
    DataMapUi* tile = background->GetGameObject()->AddComponent<DataMapUi>();
    // A reference into the component, so the assignments below fill the tile's own fields.
    DataMapUi::Ui& ui = tile->uiMap;
    ui.buttonMainPress = main;

    ob::Image* screen = ob::DefaultControls::CreateImage(root, "Screen");
    Place(screen->GetRectTransform(), {0.03f, 0.40f}, {0.97f, 0.97f});
    // The box is 394.8 x 188.1 units, about 2.1 to 1; a preview of another shape keeps its
    // proportions inside it instead of being stretched.
    screen->SetPreserveAspect(true);
    screen->raycastTarget = false;
    ui.Screen = screen;
    ui.TextNameMap = Label(root, "Name", TitleFontSize, {0.03f, 0.29f}, {0.97f, 0.40f}, ob::TextAnchor::MiddleLeft);
    ui.TextWeight = Label(root, "Weight", DetailFontSize, {0.03f, 0.22f}, {0.45f, 0.29f}, ob::TextAnchor::MiddleLeft);
    ui.TextDownloadCount =
        Label(root, "Downloads", DetailFontSize, {0.45f, 0.22f}, {0.85f, 0.29f}, ob::TextAnchor::MiddleRight);
    ob::Image* badge = ob::DefaultControls::CreateImage(root, "Traffic");
    Place(badge->GetRectTransform(), {0.87f, 0.22f}, {0.97f, 0.29f});
    badge->raycastTarget = false;
    ui.SupportTraffic = badge;

    ob::GameObject* notDownloaded = Group(root, "GroupNotDownload");
    Label(notDownloaded->GetTransform(), "Text", DetailFontSize, {0.0f, 0.0f}, {1.0f, 1.0f})->SetText("↓");
    ob::GameObject* downloaded = Group(root, "GroupDownloaded");
    Label(downloaded->GetTransform(), "Text", DetailFontSize, {0.0f, 0.0f}, {1.0f, 1.0f})->SetText("✓");
    ob::GameObject* download = Group(root, "GroupDownload");
    ob::Image* progress =
        ob::DefaultControls::CreateImage(download->GetTransform(), "Progress", {0.2f, 0.7f, 0.3f, 1.0f});
    // The bar keeps to the lower 40% of the group and the percentage to the part above. It is 0.9
    // x 420 = 378 units wide, so a fill amount of 0.5 colours the left or right 189 of them.
    Place(progress->GetRectTransform(), {0.05f, 0.1f}, {0.95f, 0.4f});
    progress->SetType(ob::Image::Type::Filled);
    progress->SetFillMethod(ob::Image::FillMethod::Horizontal);
    progress->SetFillAmount(0.0f);
    ui.progression = progress;
    ui.TextPercent = Label(download->GetTransform(), "Percent", DetailFontSize, {0.0f, 0.4f}, {1.0f, 1.0f});
    ob::GameObject* failed = Group(root, "GroupError");
    ui.ErrorTittle = Label(failed->GetTransform(), "ErrorTitle", DetailFontSize, {0.0f, 0.5f}, {0.7f, 1.0f});
    ui.ErrorDescription = Label(failed->GetTransform(), "ErrorText", DetailFontSize, {0.0f, 0.0f}, {0.7f, 0.5f});
    ob::Button* retry = ob::DefaultControls::CreateButton(failed->GetTransform(), "⟳", "Retry");
    // The error texts end at 0.7, which leaves this corner to the retry button. It lies on top of
    // the tile's main button and takes the press there.
    Place(retry->GetGameObject()->GetComponent<ob::RectTransform>(), {0.72f, 0.05f}, {0.98f, 0.95f});
    ui.buttonRefresh = retry;
    ui.GroupNotDownload = notDownloaded;
    ui.GroupDownloaded = downloaded;
    ui.GroupDownload = download;
    ui.GroupError = failed;
    // Group, unlike ActionGroup, leaves what it makes active, so the state groups are switched off
    // here, after the fields that point to them are set.
    tile->AllGroupsMapFalse();
    background->GetGameObject()->SetActive(false);
    return background->GetGameObject();
}

// A button whose label is returned, so that the selector can set its text in the settings language.
ob::Text* LabelledButton(ob::Transform* parent, const char* name, ob::Vector2 min, ob::Vector2 max,
                         ob::Button** button) {
    // The button goes back through `button`, which is written unconditionally and so must not be
    // null, because the return value is taken by the label.
    ob::Button* made = ob::DefaultControls::CreateButton(parent, "", name);
    Place(made->GetGameObject()->GetComponent<ob::RectTransform>(), min, max);
    *button = made;
    ob::Text* label = made->GetGameObject()->GetComponentInChildren<ob::Text>(true);
    if (label != nullptr) {
        label->SetFontSize(DetailFontSize);
    }
    return label;
}

// Action groups fill the whole strip and lie on top of each other, so each starts hidden.
ob::GameObject* ActionGroup(ob::Transform* parent, const char* name) {
    ob::RectTransform* rect = ob::DefaultControls::CreateUIObject(name, parent);
    Place(rect, {0.0f, 0.0f}, {1.0f, 1.0f});
    rect->GetGameObject()->SetActive(false);
    return rect->GetGameObject();
}

ob::Image* Bar(ob::Transform* parent, const char* name, ob::Vector2 min, ob::Vector2 max) {
    // The track shows where the bar is while it is still empty.
    ob::Image* track = ob::DefaultControls::CreateImage(parent, "Track", TileColour);
    // The track has the same rectangle as the bar and is created first, so the bar is drawn over
    // it and hides it from one end as it fills.
    Place(track->GetRectTransform(), min, max);
    track->raycastTarget = false;
    ob::Image* bar = ob::DefaultControls::CreateImage(parent, name, {0.2f, 0.7f, 0.3f, 1.0f});
    Place(bar->GetRectTransform(), min, max);
    bar->SetType(ob::Image::Type::Filled);
    bar->SetFillMethod(ob::Image::FillMethod::Horizontal);
    bar->SetFillAmount(0.0f);
    bar->raycastTarget = false;
    return bar;
}

// The selected map's panel: preview, name, description, author, downloads, and its seven action
// groups along the bottom, one shown at a time.
void BuildDescription(ob::Transform* root, MapSelectorManager& selector) {
    ob::Image* panel = ob::DefaultControls::CreateImage(root, MapScreen::DescriptionName, PanelColour);
    // On the 1920 x 1080 reference the panel is 1228.8 x 972 units. The preview's share of that,
    // 0.47 by 0.42, comes to about 578 x 408.
    Place(panel->GetRectTransform(), {0.18f, 0.05f}, {0.82f, 0.95f});
    ob::Transform* at = panel->GetTransform();
    MapSelectorManager::DescriptionUi& ui = selector.DescriptionAllUi;
    ob::Image* screen = ob::DefaultControls::CreateImage(at, "Screen");
    Place(screen->GetRectTransform(), {0.03f, 0.55f}, {0.5f, 0.97f});
    screen->SetPreserveAspect(true);
    screen->raycastTarget = false;
    ui.Screen = screen;
    ui.TextNameMap = Label(at, "Name", TitleFontSize, {0.52f, 0.85f}, {0.9f, 0.97f}, ob::TextAnchor::MiddleLeft);
    ui.AuthorTittle =
        Label(at, "AuthorTitle", DetailFontSize, {0.52f, 0.76f}, {0.97f, 0.84f}, ob::TextAnchor::MiddleLeft);
    ui.AuthorText = Label(at, "Author", DetailFontSize, {0.52f, 0.69f}, {0.97f, 0.76f}, ob::TextAnchor::MiddleLeft);
    ui.DownloadsCountTittle =
        Label(at, "DownloadsTitle", DetailFontSize, {0.52f, 0.62f}, {0.97f, 0.69f}, ob::TextAnchor::MiddleLeft);
    ui.CountDownloadsText =
        Label(at, "Downloads", DetailFontSize, {0.52f, 0.55f}, {0.97f, 0.62f}, ob::TextAnchor::MiddleLeft);
    ui.TittleDesctiption =
        Label(at, "DescriptionTitle", DetailFontSize, {0.03f, 0.47f}, {0.97f, 0.54f}, ob::TextAnchor::MiddleLeft);
    ui.DesctiptionText =
        Label(at, "DescriptionText", DetailFontSize, {0.03f, 0.2f}, {0.97f, 0.47f}, ob::TextAnchor::UpperLeft);

    ob::Button* close = ob::DefaultControls::CreateButton(at, "×", MapScreen::CloseName);
    // The name's label ends at 0.9 so that a long name does not run under this button.
    Place(close->GetGameObject()->GetComponent<ob::RectTransform>(), {0.91f, 0.89f}, {0.99f, 0.99f});

    ob::RectTransform* actions = ob::DefaultControls::CreateUIObject("Actions", at);
    // The strip ends at 0.18, just below the description text, which starts at 0.2.
    Place(actions, {0.03f, 0.02f}, {0.97f, 0.18f});
    ob::Transform* bottom = actions->GetTransform();
    // LabelledButton fills these in as the groups are built; the press handlers are connected
    // together further down, once every button exists.
    ob::Button* play = nullptr;
    ob::Button* remove = nullptr;
    ob::Button* download = nullptr;
    ob::Button* retry = nullptr;
    ob::Button* update = nullptr;

    ob::GameObject* downloaded = ActionGroup(bottom, "Downloaded");
    ui.PlayText = LabelledButton(downloaded->GetTransform(), MapScreen::PlayName, {0.0f, 0.0f}, {0.6f, 1.0f}, &play);
    LabelledButton(downloaded->GetTransform(), MapScreen::DeleteName, {0.65f, 0.0f}, {1.0f, 1.0f}, &remove)
        ->SetText("✕");
    ui.panelDownloaded = downloaded;
    ob::GameObject* notDownloaded = ActionGroup(bottom, "DownloadButton");
    ui.TextDownload =
        LabelledButton(notDownloaded->GetTransform(), MapScreen::DownloadName, {0.0f, 0.0f}, {1.0f, 1.0f}, &download);
    ui.panelDownloadButton = notDownloaded;
    ob::GameObject* progress = ActionGroup(bottom, "DownloadProgress");
    ui.DownloadProgress = Bar(progress->GetTransform(), "Bar", {0.0f, 0.0f}, {1.0f, 0.4f});
    ui.TextProgress = Label(progress->GetTransform(), "Status", DetailFontSize, {0.0f, 0.45f}, {0.7f, 1.0f},
                            ob::TextAnchor::MiddleLeft);
    ui.TextProgressCount = Label(progress->GetTransform(), "Percent", DetailFontSize, {0.7f, 0.45f}, {1.0f, 1.0f},
                                 ob::TextAnchor::MiddleRight);
    ui.panelNowDownloadProgress = progress;
    ob::GameObject* loading = ActionGroup(bottom, "PlayLoading");
    ui.LoadingProgress = Bar(loading->GetTransform(), "Bar", {0.0f, 0.0f}, {1.0f, 0.4f});
    ui.TextProgressLoading = Label(loading->GetTransform(), "Status", DetailFontSize, {0.0f, 0.45f}, {1.0f, 1.0f});
    ui.panelPlayLoading = loading;
    ob::GameObject* refresh = ActionGroup(bottom, "Refresh");
    LabelledButton(refresh->GetTransform(), MapScreen::RetryName, {0.0f, 0.0f}, {1.0f, 1.0f}, &retry)->SetText("⟳");
    ui.panelRefresh = refresh;
    ob::GameObject* needUpdate = ActionGroup(bottom, "NeedUpdate");
    ui.TextUpdate =
        LabelledButton(needUpdate->GetTransform(), MapScreen::UpdateName, {0.0f, 0.0f}, {1.0f, 1.0f}, &update);
    ui.PanelUpdate = needUpdate;
    // The queue state is a lone text with no group around it, so its own object is hidden by hand,
    // as ActionGroup does for the others.
    ob::Text* waiting = Label(bottom, "InQueue", DetailFontSize, {0.0f, 0.0f}, {1.0f, 1.0f});
    waiting->GetGameObject()->SetActive(false);
    ui.panelTextInQueue = waiting;

    ob::Ref<MapSelectorManager> self(&selector);
    // Connects a button to one of the selector's methods. The handler keeps a Ref instead of the
    // raw reference and tests it at each press, so a press after the selector is gone does
    // nothing.
    const auto on = [self](ob::Button* button, void (MapSelectorManager::*press)()) {
        button->onClick.Connect([self, press] {
            if (self) {
                (self.Get()->*press)();
            }
        });
    };
    on(close, &MapSelectorManager::CloseDescription);
    on(remove, &MapSelectorManager::RemoveButton);
    on(download, &MapSelectorManager::PressDownload);
    on(retry, &MapSelectorManager::RefreshButtonFromDescription);
    on(update, &MapSelectorManager::PressUpadte);
    on(play, &MapSelectorManager::PlayButton);
    selector.buttonPlay = play;
    selector.MainUi.panelDescription = panel->GetGameObject();
    // Hidden after its children are in place; the panel's object is what the selector gets as
    // panelDescription, so showing that one object brings back the whole panel.
    panel->GetGameObject()->SetActive(false);
}

// The screen's message box: a text and one or two buttons, over everything else.
void BuildAlert(ob::Transform* root, MapSelectorManager& selector) {
    ob::Image* shade = ob::DefaultControls::CreateImage(root, MapScreen::AlertName, {0.0f, 0.0f, 0.0f, 0.6f});
    // The shade covers the whole screen and, unlike the previews and labels, keeps its raycast
    // target, so the widgets under it get no clicks while the box is shown. The box itself is 768
    // x 432 units.
    Place(shade->GetRectTransform(), {0.0f, 0.0f}, {1.0f, 1.0f});
    ob::Image* box = ob::DefaultControls::CreateImage(shade->GetTransform(), "Box", TileColour);
    Place(box->GetRectTransform(), {0.3f, 0.3f}, {0.7f, 0.7f});
    ob::Transform* at = box->GetTransform();
    MapSelectorManager::AlertUi& ui = selector.alertallUi;
    ui.Desctiption = Label(at, "Text", DetailFontSize, {0.05f, 0.35f}, {0.95f, 0.95f});
    ob::Button* positive = nullptr;
    ob::Button* negative = nullptr;
    // Neither button gets a press handler here; both go to the selector with their labels, through
    // alertallUi.
    ui.PositiveText = LabelledButton(at, MapScreen::PositiveName, {0.55f, 0.05f}, {0.95f, 0.3f}, &positive);
    ui.NegativeText = LabelledButton(at, MapScreen::NegativeName, {0.05f, 0.05f}, {0.45f, 0.3f}, &negative);
    ui.PositiveButton = positive;
    ui.NegativeButton = negative;
    selector.MainUi.panelAlert = shade->GetGameObject();
    shade->GetGameObject()->SetActive(false);
}

} // namespace

// Makes a new screen at each call without looking for an earlier one. Later siblings are drawn
// over earlier ones, so the order of creation matters: the description panel comes after the list
// and the loading panel, and the message box after them all.
MapLoaderManager* MapScreen::Build(ob::Transform& canvas) {
    // The loader lives on an object that stays active, so that its routines run while the screen
    // it shows and hides (UiCam) is closed.
    ob::RectTransform* holder = ob::DefaultControls::CreateUIObject(RootName, &canvas);
    Place(holder, {0.0f, 0.0f}, {1.0f, 1.0f});
    auto* loader = holder->GetGameObject()->AddComponent<MapLoaderManager>();
    auto* selector = holder->GetGameObject()->AddComponent<MapSelectorManager>();
    // One half of a two-way link; the selector's loaderman is set further down.
    loader->mapman = selector;
    ob::Image* panel = ob::DefaultControls::CreateImage(holder->GetTransform(), "Screen", PanelColour);
    Place(panel->GetRectTransform(), {0.0f, 0.0f}, {1.0f, 1.0f});
    ob::Transform* root = panel->GetTransform();
    ob::GameObject* screen = panel->GetGameObject();

    ob::Button* back = ob::DefaultControls::CreateButton(root, "←", BackName);
    Place(back->GetGameObject()->GetComponent<ob::RectTransform>(), {0.01f, 0.91f}, {0.07f, 0.99f});

    // The list: tiles in rows of four, scrolling vertically.
    ob::ScrollRect* scroll = ob::DefaultControls::CreateScrollView(root, "Maps");
    // The list stops at 0.82 and the loading panel starts at 0.84, so the two can be shown
    // together. That panel also starts at 0.08, right of the back button's edge at 0.07.
    Place(scroll->GetGameObject()->GetComponent<ob::RectTransform>(), {0.03f, 0.03f}, {0.97f, 0.82f});
    scroll->horizontal = false;
    ob::RectTransform* content = scroll->content.Get();
    auto* grid = content->GetGameObject()->AddComponent<ob::GridLayoutGroup>();
    grid->SetCellSize(TileSize);
    grid->SetSpacing(TileSpacing);
    grid->SetConstraint(ob::GridLayoutGroup::Constraint::FixedColumnCount);
    grid->SetConstraintCount(TilesPerRow);
    auto* fitter = content->GetGameObject()->AddComponent<ob::ContentSizeFitter>();
    // The content grows with its rows, which gives the view something to scroll. Nine tiles make
    // three rows, 3 x 330 + 2 x 24 = 1038 units, more than the view's 0.79 x 1080 = 853.2.
    fitter->SetVerticalFit(ob::ContentSizeFitter::FitMode::PreferredSize);
    loader->MainUi.Content = content->GetTransform();
    loader->MainUi.TranslucentImage = scroll->GetGameObject();
    // The list starts hidden while the loading panel stays active, so the status is what shows
    // first when the screen opens.
    scroll->GetGameObject()->SetActive(false);

    // The loading panel across the top: status, busy circle, refresh.
    ob::RectTransform* loadPanel = ob::DefaultControls::CreateUIObject("LoadData", root);
    Place(loadPanel, {0.08f, 0.84f}, {0.97f, 0.99f});
    ob::Text* status = Label(loadPanel->GetTransform(), "Status", StatusFontSize, {0.0f, 0.0f}, {0.8f, 1.0f});
    ob::Image* circle = ob::DefaultControls::CreateImage(loadPanel->GetTransform(), "Busy");
    circle->SetSprite(ob::DefaultControls::StandardResources().knob);
    Place(circle->GetRectTransform(), {0.82f, 0.2f}, {0.87f, 0.8f});
    ob::Button* refresh = ob::DefaultControls::CreateButton(loadPanel->GetTransform(), "⟳", RefreshName);
    Place(refresh->GetGameObject()->GetComponent<ob::RectTransform>(), {0.89f, 0.1f}, {1.0f, 0.9f});
    refresh->GetGameObject()->SetActive(false);
    loader->DataLoadUi.panelLoadData = loadPanel->GetGameObject();
    loader->DataLoadUi.TextLoad = status;
    loader->DataLoadUi.CircleAnim = circle->GetGameObject();
    loader->DataLoadUi.RefreshButton = refresh;

    // The template hangs on the holder and not on the list's content, where the grid would lay it
    // out as a tile.
    loader->MainUi.mapDefualt = BuildTileTemplate(holder->GetTransform());
    loader->MainUi.UiCam = screen;

    selector->loaderman = loader;
    // Both components hold the same screen, loading panel and list objects, so a change of
    // visibility made by one is seen by the other.
    selector->MainUi.UiCam = screen;
    selector->MainUi.panelLoadData = loadPanel->GetGameObject();
    selector->MainUi.panelSelectMap = scroll->GetGameObject();
    BuildDescription(root, *selector);
    BuildAlert(root, *selector);

    ob::Ref<MapLoaderManager> self(loader);
    refresh->onClick.Connect([self] {
        if (self) {
            self->PressRefresh();
        }
    });
    // The selector's way out asks first while downloads run; otherwise it leaves through the loader.
    ob::Ref<MapSelectorManager> selectorRef(selector);
    back->onClick.Connect([selectorRef] {
        if (selectorRef) {
            selectorRef->ButtonPressBack();
        }
    });
    // Receives only the loader, so it must come after the loader's fields and its link to a
    // finished selector are set.
    AdditionalMaps::AddToScreen(*loader);
    // Only the child panel is switched off. The holder with both components stays active.
    screen->SetActive(false);
    return loader;
}

// Uses the first root object that is named "Canvas" and has a Canvas component. When there is none
// it builds nothing and returns null, which the caller must expect.
MapLoaderManager* MapScreen::AddToMenu(ob::Scene& scene) {
    for (ob::GameObject* root : scene.GetRootGameObjects()) {
        if (root->GetName() != "Canvas" || root->GetComponent<ob::Canvas>() == nullptr) {
            continue;
        }
        ob::Transform* canvas = root->GetTransform();
        // The index of the canvas's last child, taken before anything is added; -1 for an empty
        // canvas.
        const int cover = canvas->ChildCount() - 1;
        // Read once, so the caption keeps the language that was set when the menu was built. A
        // value other than "RU" gives the English one.
        const bool russian = GameState::Settings().Language == "RU";
        // Right of Play, on its row.
        ob::Button* open = ob::DefaultControls::CreateButton(canvas, russian ? MapsRu : MapsEn, MapsButtonName);
        Place(open->GetGameObject()->GetComponent<ob::RectTransform>(), {0.62f, 0.08f}, {0.76f, 0.19f});
        if (ob::Text* label = open->GetGameObject()->GetComponentInChildren<ob::Text>(true)) {
            label->SetFontSize(48);
            // Lets a caption wider than the 0.14 x 1920 = 268.8 units of the button run past its
            // edges instead of breaking into two lines.
            label->SetHorizontalOverflow(ob::HorizontalWrapMode::Overflow);
        }
        MapLoaderManager* loader = Build(*canvas);
        ob::Ref<MapLoaderManager> self(loader);
        open->onClick.Connect([self] {
            if (self) {
                // Widgets the menu makes after this (its Play button, the car list) sit above the
                // screen and would take its clicks: the opened screen goes over them, under the cover.
                ob::Transform* at = self->GetTransform();
                if (ob::Transform* parent = at->GetParent()) {
                    // ChildCount() - 2 is the place just below the last child: with ten children
                    // the screen moves to index 8 and the last one stays at 9. The lower bound of
                    // 0 covers a canvas with a single child.
                    at->SetSiblingIndex(std::max(0, parent->ChildCount() - 2));
                }
                self->PressButtonMaps();
            }
        });
        if (cover >= 0) {
            // Slides both new objects under the child that was last. With five children cover is
            // 4: the button takes index 4, which pushes the old last child to 5, then the screen
            // takes 5 and pushes it to 6. The screen thus lies over the button that opens it. An
            // empty canvas has no cover, and the order of creation stands.
            open->GetTransform()->SetSiblingIndex(cover);
            loader->GetTransform()->SetSiblingIndex(cover + 1);
        }
        return loader;
    }
    return nullptr;
}
