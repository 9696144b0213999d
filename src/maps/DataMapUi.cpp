/*
 * Fills one map tile from its own copy of the catalogue entry and works out the state it starts
 * in. Start connects the two buttons, finds the scene's selector, then compares the stored keys
 * with the entry to choose a state and hands it to the selector. Button presses go to the same
 * selector, so the tile itself decides nothing about downloads or selection.
 */
#include "maps/DataMapUi.h"

#include "core/GameState.h"
#include "maps/MapKeys.h"
#include "maps/MapSelectorManager.h"
#include "platform/core/CultureFormat.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace {

bool Russian() { return GameState::Settings().Language == "RU"; }

} // namespace

std::string DataMapUi::DownloadCountText(std::int32_t downloads) {
    return downloads == 0 ? std::string("0") : ob::CultureFormat::GroupedDigits(downloads, ob::Culture::German);
}

void DataMapUi::ApplyValues() {
    if (uiMap.TextNameMap) {
        uiMap.TextNameMap->SetText(Russian() ? values.NameMapRu : values.NameMapEn);
    }
    if (uiMap.TextWeight) {
        uiMap.TextWeight->SetText(values.WeightMegabites + (Russian() ? "МБ" : "MB"));
    }
    if (uiMap.Screen) {
        uiMap.Screen->SetSprite(values.SpriteMap);
    }
    if (uiMap.TextDownloadCount) {
        uiMap.TextDownloadCount->SetText(DownloadCountText(values.Downloads));
    }
}

void DataMapUi::Start() {
    // The handlers hold a Ref and test it on each press, so a press that arrives after the tile is
    // gone does nothing.
    ob::Ref<DataMapUi> self(this);
    if (uiMap.buttonMainPress) {
        uiMap.buttonMainPress->onClick.Connect([self] {
            if (self) {
                self->SelectThisMap();
            }
        });
    }
    if (uiMap.buttonRefresh) {
        uiMap.buttonRefresh->onClick.Connect([self] {
            if (self && self->mapselector) {
                self->mapselector->RefreshButton(self.Get());
            }
        });
    }
    // Must come before the first state is worked out, because that state goes through the
    // selector. The handlers above read the field only when pressed.
    mapselector = ob::FindObjectOfType<MapSelectorManager>();
    IntilizeStatusDownloaded();
    if (uiMap.SupportTraffic) {
        uiMap.SupportTraffic->SetColor(values.SupportTraffic ? ob::Color{1.0f, 1.0f, 1.0f, 1.0f}
                                                             : ob::Color{BadgeGrey, BadgeGrey, BadgeGrey, 1.0f});
    }
}

void DataMapUi::IntilizeStatusDownloaded() {
    const bool downloaded = values.CustomMap || ob::Prefs::GetInt(MapKeys::Downloaded(values.IndividualId)) == 1;
    State state = State::NotDownloaded;
    // Only a map on the device has a version to compare with the catalogue's.
    if (downloaded) {
        state = VersionActual() ? State::Downloaded : State::NeedUpdate;
    }
    if (mapselector) {
        mapselector->StateChange(*this, state);
    } else {
        // Without a selector the state is only recorded; no visual group is switched here.
        stateMap = state;
    }
}

bool DataMapUi::VersionActual() {
    if (values.CustomMap) {
        return true;
    }
    const std::string key = MapKeys::Version(values.IndividualId);
    if (ob::Prefs::HasKey(key)) {
        const auto stored = MapVersionNumber::TryParse(ob::Prefs::GetString(key));
        // With 1.2 stored and 1.3 in the catalogue the map is outdated. An equal, newer or
        // unreadable stored version counts as current, and so does a catalogue entry without a
        // version.
        if (stored && values.ActualVersion && *values.ActualVersion > *stored) {
            return false;
        }
    } else if (values.ActualVersion) {
        // A downloaded map with no stored version is taken to be at the catalogue's version, so
        // only a later catalogue version can mark it outdated.
        ob::Prefs::SetString(key, values.ActualVersion->ToString());
        ob::Prefs::Save();
    }
    return true;
}

void DataMapUi::SelectThisMap() {
    if (mapselector) {
        mapselector->MapSelected(*this);
    }
}

void DataMapUi::AllGroupsMapFalse() {
    for (const ob::Ref<ob::GameObject>& group :
         {uiMap.GroupDownload, uiMap.GroupNotDownload, uiMap.GroupDownloaded, uiMap.GroupError}) {
        if (group) {
            group->SetActive(false);
        }
    }
}
