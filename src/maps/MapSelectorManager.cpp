/*
 * Drives the visible side of the map screen: which action group a tile and the description panel
 * show, the panel's texts, the message box, and the way out. A map's state enters through
 * StateChange, which updates its tile and, when that tile is the selected one, the panel as well.
 * The shared nowselected decides whether the panel follows a change, while DownloadQueue and
 * NowMapLoading decide whether leaving must first go through the message box. A load error passes
 * from ShowAlert to HandleError, which makes the screen usable again and starts the bundle
 * clean-up.
 */
#include "maps/MapSelectorManager.h"

#include "core/GameState.h"
#include "core/WebRequestPolicy.h"
#include "maps/MapDownloadCache.h"
#include "maps/MapLoaderManager.h"
#include "platform/core/AnimationClip.h"
#include "platform/core/BuildInfo.h"
#include "platform/core/CultureFormat.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Prefs.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace {

// Any setting other than exactly "RU" gives English. It is read anew on each call, so texts
// already on screen keep their old language until they are filled again.
bool Russian() { return GameState::Settings().Language == "RU"; }

// A missing object is skipped, so callers can pass any of the screen's optional parts unchecked.
void SetActive(const ob::Ref<ob::GameObject>& object, bool active) {
    if (object) {
        object->SetActive(active);
    }
}

void SetText(const ob::Ref<ob::Text>& text, std::string_view value) {
    if (text) {
        text->SetText(std::string(value));
    }
}

} // namespace

// The state is stored and all groups hidden before one is shown, so a tile never keeps the group
// of its previous state. States may share a tile group: NeedUpdate looks like Downloaded here, and
// only the description panel tells them apart.
void MapSelectorManager::StateChange(DataMapUi& map, DataMapUi::State state) {
    map.stateMap = state;
    map.AllGroupsMapFalse();
    ob::Ref<ob::GameObject> shown;
    switch (state) {
    case DataMapUi::State::NotDownloaded:
        shown = map.uiMap.GroupNotDownload;
        break;
    case DataMapUi::State::Downloaded:
    case DataMapUi::State::NeedUpdate:
        shown = map.uiMap.GroupDownloaded;
        break;
    case DataMapUi::State::Downloading:
    case DataMapUi::State::LoadingScene:
    case DataMapUi::State::InQueue:
        shown = map.uiMap.GroupDownload;
        break;
    case DataMapUi::State::Error:
        shown = map.uiMap.GroupError;
        break;
    }
    SetActive(shown, true);
    // Maps change state while another tile is selected, for example in the queue, and those
    // changes must not touch the panel.
    if (nowselected.Get() == &map) {
        ShowActionGroup(state);
    }
}

void MapSelectorManager::ShowActionGroup(DataMapUi::State state) {
    DescriptionUi& ui = DescriptionAllUi;
    // The waiting text is a Text and not a panel, so its game object is fetched to be switched
    // like the other groups. It stays null when the text is missing, which SetActive ignores.
    ob::Ref<ob::GameObject> inQueue;
    if (ui.panelTextInQueue) {
        inQueue = ui.panelTextInQueue->GetGameObject();
    }
    for (const ob::Ref<ob::GameObject>& group :
         {ui.panelDownloaded, ui.panelDownloadButton, ui.panelNowDownloadProgress, ui.panelPlayLoading, ui.panelRefresh,
          ui.PanelUpdate, inQueue}) {
        SetActive(group, false);
    }
    switch (state) {
    case DataMapUi::State::NotDownloaded:
        SetActive(ui.panelDownloadButton, true);
        break;
    case DataMapUi::State::Downloaded:
        SetActive(ui.panelDownloaded, true);
        break;
    case DataMapUi::State::Downloading:
        SetActive(ui.panelNowDownloadProgress, true);
        break;
    case DataMapUi::State::Error:
        SetActive(ui.panelRefresh, true);
        break;
    case DataMapUi::State::LoadingScene:
        SetActive(ui.panelPlayLoading, true);
        break;
    case DataMapUi::State::InQueue:
        SetActive(inQueue, true);
        break;
    case DataMapUi::State::NeedUpdate:
        SetActive(ui.PanelUpdate, true);
        break;
    }
}

// The selection is set first because InitilizeDescriptionValues reads it, and the panel is shown
// last so that it appears already filled.
void MapSelectorManager::MapSelected(DataMapUi& data) {
    nowselected = &data;
    InitilizeDescriptionValues();
    SetActive(MainUi.panelDescription, true);
}

void MapSelectorManager::InitilizeDescriptionValues() {
    DataMapUi* map = nowselected.Get();
    if (map == nullptr) {
        return;
    }
    const bool russian = Russian();
    const DataMapUi::valuesThisMap& v = map->values;
    DescriptionUi& ui = DescriptionAllUi;
    if (ui.Screen) {
        ui.Screen->SetSprite(v.SpriteMap);
    }
    SetText(ui.TextNameMap, russian ? v.NameMapRu : v.NameMapEn);
    SetText(ui.DesctiptionText, russian ? v.DescriptionRu : v.DescriptionEn);
    SetText(ui.AuthorText, v.Author);
    SetText(ui.TittleDesctiption, russian ? "Описание" : "Description");
    SetText(ui.AuthorTittle, russian ? "Автор" : "Author");
    SetText(ui.DownloadsCountTittle, russian ? "Скачиваний" : "Downloads");
    SetText(ui.CountDownloadsText, DownloadsText(v.Downloads, russian));
    SetText(ui.PlayText, russian ? "Играть" : "Play");
    SetText(ui.TextDownload, russian ? "Скачать" : "Download");
    SetText(ui.TextUpdate, russian ? "Обновить" : "Update");
    SetText(ui.panelTextInQueue, russian ? InQueueRu : InQueueEn);
    // The bar shows where the tile's is, so a map selected mid-download does not start from 0.
    if (map->uiMap.progression) {
        const float amount = map->uiMap.progression->GetFillAmount();
        if (ui.DownloadProgress) {
            ui.DownloadProgress->SetFillAmount(amount);
        }
        SetText(ui.TextProgressCount, PercentText(amount));
        SetText(ui.TextProgress, russian ? LoadingRu : LoadingEn);
    }
    // The state is taken from the tile, since changes made while it was not selected never reached
    // the panel.
    ShowActionGroup(map->stateMap);
}

void MapSelectorManager::InstanceDone() {
    ob::Prefs::SetString(std::string(LastVersionKey), std::string(ob::BuildInfo::Version()));
    ob::Prefs::Save();
    nowselected = nullptr;
    dlreq = nullptr;
    SetActive(MainUi.panelDescription, false);
    SetActive(MainUi.panelAlert, false);
}

// With the selection cleared, later state changes reach only the tile. A running download is not
// affected.
void MapSelectorManager::CloseDescription() {
    SetActive(MainUi.panelDescription, false);
    nowselected = nullptr;
}

std::string MapSelectorManager::GenerateRUWord(std::int64_t number, std::string_view nominativ,
                                               std::string_view genetiv, std::string_view plural) {
    // Negative counts take the form of their magnitude.
    const std::int64_t n = number < 0 ? -(number % 100) : number;
    const std::int64_t lastTwo = n % 100;
    // The last two digits are tested before the last one, because the teens break its pattern: 12
    // is plural although it ends in 2, while 22 falls through and is genitive.
    if (lastTwo >= 5 && lastTwo <= 19) {
        return std::string(plural);
    }
    const std::int64_t last = n % 10;
    if (last == 1) {
        return std::string(nominativ);
    }
    if (last >= 2 && last <= 4) {
        return std::string(genetiv);
    }
    return std::string(plural);
}

// For example, 1234 ends in 34, so its last digit 4 picks "игрока"; in English the word is
// "players" for every count, 1 included.
std::string MapSelectorManager::DownloadsText(std::int64_t count, bool russian) {
    const std::string digits =
        count == 0 ? std::string("0") : ob::CultureFormat::GroupedDigits(count, ob::Culture::Russian);
    if (russian) {
        return digits + " " + GenerateRUWord(count, "игрок", "игрока", "игроков");
    }
    return digits + " players";
}

// Leaving has two gates, checked in this order: queued downloads ask for confirmation, and a map
// being loaded for play refuses with a one-button box. Only when neither holds is the screen taken
// down.
void MapSelectorManager::ButtonPressBack() {
    if (!DownloadQueue.empty()) {
        ob::Ref<MapSelectorManager> self(this);
        Alert alert;
        alert.positive = true;
        alert.descriptionRu = LeaveRu;
        alert.descriptionEn = LeaveEn;
        alert.positiveRu = ExitRu;
        alert.positiveEn = ExitEn;
        alert.negativeRu = BackRu;
        alert.negativeEn = BackEn;
        alert.actionIfPositive = [self] {
            if (self) {
                self->CloseIfDownloading();
            }
        };
        ShowAlert(alert);
        return;
    }
    if (NowMapLoading) {
        Alert alert;
        alert.descriptionRu = LoadingMapRu;
        alert.descriptionEn = LoadingMapEn;
        alert.positiveRu = OkRu;
        alert.positiveEn = OkEn;
        ShowAlert(alert);
        return;
    }
    // The clip is put back at its start and sampled so that its first pose is applied, then
    // stopped, so the next opening does not begin from the end pose. This comes before the objects
    // are hidden.
    if (MainUi.Anims) {
        MainUi.Anims->Rewind();
        MainUi.Anims->Play();
        MainUi.Anims->Sample();
        MainUi.Anims->Stop();
    }
    SetActive(MainUi.panelDescription, false);
    SetActive(MainUi.panelAlert, false);
    SetActive(MainUi.UiCam, false);
    SetActive(MainUi.TranslucentImage, false);
    SetActive(MainUi.panelLoadData, false);
    SetActive(MainUi.panelSelectMap, false);
    nowselected = nullptr;
    // The loader's own way out also stops a list still loading and its requests, then clears it.
    if (loaderman) {
        loaderman->BackButtonFromLoadData();
    }
}

// The queue must be empty before ButtonPressBack runs again, or it would ask the same question
// once more. The box is closed before that call and not after it, because the second pass may open
// the box that refuses to leave during a map load.
void MapSelectorManager::CloseIfDownloading() {
    if (!DownloadQueue.empty()) {
        ClearAllQueue();
    }
    StopMapDownload();
    CloseAlert();
    ButtonPressBack();
}

void MapSelectorManager::ShowAlert(const Alert& alert) {
    const bool russian = Russian();
    AlertUi& ui = alertallUi;
    SetActive(MainUi.panelAlert, true);
    SetText(ui.Desctiption, russian ? alert.descriptionRu : alert.descriptionEn);
    SetText(ui.PositiveText, russian ? alert.positiveRu : alert.positiveEn);
    SetText(ui.NegativeText, russian ? alert.negativeRu : alert.negativeEn);
    ob::Ref<MapSelectorManager> self(this);
    const auto close = [self] {
        if (self) {
            self->CloseAlert();
        }
    };
    if (ui.PositiveButton) {
        ui.PositiveButton->GetGameObject()->SetActive(true);
        // The buttons are reused by every box, so the previous box's handler is removed or it
        // would run along with the new one.
        ui.PositiveButton->onClick.Clear();
        // A given action replaces the closing handler, so it has to close the box itself, as
        // CloseIfDownloading does. In a one-button box the positive action is ignored and the
        // button just closes.
        if (alert.positive && alert.actionIfPositive) {
            ui.PositiveButton->onClick.Connect(alert.actionIfPositive);
        } else {
            ui.PositiveButton->onClick.Connect(close);
        }
    }
    if (ui.NegativeButton) {
        ui.NegativeButton->GetGameObject()->SetActive(alert.positive);
        ui.NegativeButton->onClick.Clear();
        if (alert.actionIfNegative) {
            ui.NegativeButton->onClick.Connect(alert.actionIfNegative);
        } else {
            ui.NegativeButton->onClick.Connect(close);
        }
    }
    // This runs as soon as the box is shown, without waiting for a press.
    if (alert.isError) {
        HandleError(alert.mapError.Get(), alert.descriptionRu);
    }
}

// The button labels come as a Russian pair, then an English pair. All are plain strings, so
// swapped arguments still compile.
void MapSelectorManager::ShowAlert(bool positive, std::string descriptionRu, std::string descriptionEn,
                                   std::string positiveRu, std::string negativeRu, std::string positiveEn,
                                   std::string negativeEn, std::function<void()> actionIfPositive, bool isError,
                                   DataMapUi* mapError, std::function<void()> actionIfNegative) {
    Alert alert;
    alert.positive = positive;
    alert.descriptionRu = std::move(descriptionRu);
    alert.descriptionEn = std::move(descriptionEn);
    alert.positiveRu = std::move(positiveRu);
    alert.negativeRu = std::move(negativeRu);
    alert.positiveEn = std::move(positiveEn);
    alert.negativeEn = std::move(negativeEn);
    alert.actionIfPositive = std::move(actionIfPositive);
    alert.isError = isError;
    alert.mapError = mapError;
    alert.actionIfNegative = std::move(actionIfNegative);
    ShowAlert(alert);
}

void MapSelectorManager::CloseAlert() { SetActive(MainUi.panelAlert, false); }

void MapSelectorManager::HandleError(DataMapUi* mapError, std::string_view descriptionRu) {
    // While this flag is set, ButtonPressBack refuses to leave, so a failed load has to clear it.
    NowMapLoading = false;
    // Only a map still marked as loading goes back to Downloaded; one in another state, such as
    // NeedUpdate, keeps it.
    if (mapError != nullptr && mapError->stateMap == DataMapUi::State::LoadingScene) {
        StateChange(*mapError, DataMapUi::State::Downloaded);
    }
    BundleUnload();
    // The Russian text is logged whatever the player's language, so one error gives one event
    // name.
    ob::Log::Info("Analytics", "{}{}", AlertErrorEventPrefix, descriptionRu);
}

std::filesystem::path MapSelectorManager::PersistentRoot() const {
    // The folder the download cache installs into, so that deleting finds what was installed.
    return MapDownloadCache::PersistentRoot();
}

void MapSelectorManager::OnDisable() { WebRequestPolicy::Cancel(this); }

void MapSelectorManager::Awake() { StartPlayPasses(); }

// Disabling cancels only web requests; stopping the decryptions waits for destruction, through
// StopPlayPasses, the counterpart of the call in Awake.
void MapSelectorManager::OnDestroy() {
    WebRequestPolicy::Release(this);
    StopPlayPasses();
}
