#pragma once

namespace ob::app {

// Registers the scenario "download": the development map server over the sample maps (the folder
// "tests/data/maps" of the source tree, found from the working folder or the program's folder
// upwards) as the server root; the menu's Maps button opens the map list through the pointer; the
// plain sample downloads through a download session, the server cutting its first file mid-way, and
// installs with the swap; the server stops and the list is opened again. Its result gives the
// catalogue's maps ("catalogue_maps"), the tiles that show a real preview ("tiles_with_preview"),
// the list shown without the server ("offline_listing": the status text and the tiles' ids), the
// map files' bytes the server sent ("bytes_downloaded"), whether the request after the cut asked
// for the bytes after those kept ("resumed_after_cut"), and whether the installed files hash to the
// catalogue's digests ("download_sha256_match"). The installed map and its keys are removed at the
// end, so the data folder is left as it was found.
void RegisterDownloadScenario();

} // namespace ob::app
