#pragma once

// Registers the menus' components under the game's type names (scene documents name them).
void RegisterMenuComponents();
