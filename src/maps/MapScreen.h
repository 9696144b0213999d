#pragma once

namespace ob {
class Scene;
class Transform;
} // namespace ob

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
inline constexpr const char* MapsButtonName = "Maps";
inline constexpr const char* MapsRu = "Карты";
inline constexpr const char* MapsEn = "Maps";

MapLoaderManager* Build(ob::Transform& canvas);
// Puts a "Maps" button that opens the map screen on a menu scene built by code: under its root
// object "Canvas", both drawn below the canvas's last child (the fade-in cover). Nothing without
// that canvas.
MapLoaderManager* AddToMenu(ob::Scene& scene);

} // namespace MapScreen
