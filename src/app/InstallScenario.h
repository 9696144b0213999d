#pragma once

namespace ob::app {

// The `install` scenario: the menu's Maps button opens the map list (offline: a scripted run reaches
// no server), the additional-maps panel's install button installs the plain sample archive
// (tests/data/maps/sample_plain.zip) through a scripted file picker, and the new tile is found in the
// list; then every archive of mapkit's hostile set goes through the same button. Last line:
// "installed" (the notice was the success), "listed" (a player-map tile of the sample's name),
// "loaded" (played through the tile's Play: not yet, the map screen has no Play for player maps),
// "hostile_archives" (tried), "hostile_refused" (refused with a notice of failure) and
// "files_outside_maps_folder" (files the hostile set left anywhere in the scenario's root folder —
// the common parent of the data and cache folders, holding the archives — outside CustomMaps, plus
// whatever is left in MapInstallTemp). What it installed and wrote is removed at the end.
void RegisterInstallScenario();

} // namespace ob::app
