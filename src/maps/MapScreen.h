#pragma once

namespace ob {
class Transform;
}

class MapLoaderManager;

// The map screen built by code on a menu's canvas: the loading panel (status text, refresh button,
// busy circle), the list (tiles in a vertical scroll view) and the tile template, with the screen's
// MapLoaderManager and MapSelectorManager wired to them. Everything starts hidden; the loader's
// PressButtonMaps opens it.
namespace MapScreen {

// Object names, for the menu and for tests that press through the UI.
inline constexpr const char* RootName = "MapScreen";
inline constexpr const char* RefreshName = "Refresh";
inline constexpr const char* BackName = "Back";

MapLoaderManager* Build(ob::Transform& canvas);

} // namespace MapScreen
