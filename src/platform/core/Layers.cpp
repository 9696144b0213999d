/*
 * Keeps the layer names in one shared table, where a layer's number is its index and an unnamed
 * slot holds an empty string. Look-ups scan that table, and GetMask turns names into bits through
 * NameToLayer. Renaming or resetting a layer therefore changes what later look-ups find, but not
 * masks already built.
 */
#include "platform/core/Layers.h"

#include <array>

namespace ob::Layers {
namespace {
std::array<std::string, Count>& Table() {
    static std::array<std::string, Count> table = [] {
        std::array<std::string, Count> t;
        t[0] = "Default";
        t[1] = "TransparentFX";
        t[2] = "Ignore Raycast";
        t[4] = "Water";
        t[5] = "UI";
        return t;
    }();
    return table;
}
const std::string empty;
} // namespace

int NameToLayer(std::string_view name) {
    // Without this, an empty name would match the first unnamed slot, 3 in the built-in table.
    if (name.empty()) {
        return -1;
    }
    for (int i = 0; i < Count; ++i) {
        if (Table()[static_cast<size_t>(i)] == name) {
            return i;
        }
    }
    return -1;
}

const std::string& LayerToName(int layer) {
    return layer >= 0 && layer < Count ? Table()[static_cast<size_t>(layer)] : empty;
}

void SetLayerName(int layer, std::string name) {
    if (layer >= 0 && layer < Count) {
        Table()[static_cast<size_t>(layer)] = std::move(name);
    }
}

uint32_t GetMask(std::initializer_list<std::string_view> names) {
    uint32_t mask = 0;
    for (std::string_view name : names) {
        int layer = NameToLayer(name);
        if (layer >= 0) {
            // "Default" and "UI" give 1 | 32 = 33; the unsigned 1 lets layer 31 use the top bit.
            mask |= 1u << layer;
        }
    }
    return mask;
}

void Reset() {
    auto& t = Table();
    t.fill({});
    t[0] = "Default";
    t[1] = "TransparentFX";
    t[2] = "Ignore Raycast";
    t[4] = "Water";
    t[5] = "UI";
}

} // namespace ob::Layers
