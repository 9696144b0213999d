#pragma once

#include "replay/store/Tavik_RecorderRecords.h"

#include <memory>
#include <string_view>
#include <vector>

// The in-memory index of the recordings saved in this run: each recorder appends its one saved
// entry and removes it again when it lets the entry go. Nothing reads the list back; it has no file
// form. A settings asset at ResourcePath, shipped empty.
class Tavik_Records {
public:
    static constexpr std::string_view ResourcePath = "Tavik Assets/Tavik_Records";

    // The asset, loaded once and kept; null while the resource is missing (or of another type), in
    // which case the next call tries again.
    static std::shared_ptr<Tavik_Records> Instance();
    // Forgets the kept asset (start-up and tests).
    static void ResetInstance();

    // The saved entries, in the order they were saved.
    std::vector<std::shared_ptr<Tavik_RecorderRecords::Recorded>> records;
};

// Registers the empty asset at Tavik_Records::ResourcePath.
void RegisterTavikRecords();
