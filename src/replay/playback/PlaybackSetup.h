#pragma once

// Registers the replay playback's components by their type names ("Tavik_Recorder",
// "TimeController") and installs its hook in the cars: a destroyed car leaves every live
// recording. Once at start-up; a second call changes nothing.
void RegisterPlaybackComponents();
