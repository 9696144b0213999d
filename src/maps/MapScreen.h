#pragma once

namespace ob {
class Scene;
class Transform;
} // namespace ob

class MapLoaderManager;

// The map screen built by code on a menu's canvas: the loading panel (status text, refresh button,
// busy circle), the list (tiles in a vertical scroll view), the tile template, the selected map's
// description panel and the message box, with the screen's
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
// The description panel, its close button and the buttons of its action groups.
inline constexpr const char* DescriptionName = "Description";
inline constexpr const char* CloseName = "Close";
inline constexpr const char* PlayName = "Play";
inline constexpr const char* DeleteName = "Delete";
inline constexpr const char* DownloadName = "Download";
inline constexpr const char* RetryName = "Retry";
inline constexpr const char* UpdateName = "Update";
// The message box and its buttons.
inline constexpr const char* AlertName = "Alert";
inline constexpr const char* PositiveName = "Positive";
inline constexpr const char* NegativeName = "Negative";

MapLoaderManager* Build(ob::Transform& canvas);
// Puts a "Maps" button that opens the map screen on a menu scene built by code: under its root
// object "Canvas", both drawn below the canvas's last child (the fade-in cover). Nothing without
// that canvas.
MapLoaderManager* AddToMenu(ob::Scene& scene);

} // namespace MapScreen
