#pragma once

// Registers InternetChecker and VersionCheck by type name (scene files name them); again is harmless.
void RegisterServiceComponents();
