#pragma once

// Registers the painting's components by their type names ("ColorData", "WindowsColorData",
// "WheelColorData"), so that scene documents and car templates can carry them. Once at start-up; a
// second call changes nothing.
void RegisterPaintingComponents();
