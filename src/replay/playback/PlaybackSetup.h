#pragma once

// Registers the replay playback's components by their type names ("Tavik_Recorder",
// "TimeController"), the empty saved-recordings index "Tavik Assets/Tavik_Records", and installs the recording store's
// hooks in the cars and their damage: a destroyed car leaves every live recording, and debris a recording still shows
// is kept until the last release. Once at start-up; a second call changes nothing.
void RegisterPlaybackComponents();
