/*
 * Keeps property values in a vector sorted by id, finds them by binary search and hashes them as a
 * whole. Setters go through Put, which finds or inserts an entry and hands it back to be filled;
 * getters go through Find and fall back when the entry is missing or its type does not fit.
 * ContentHash builds on the names' hashes and, for textures, on TextureIdentityHash, so neither
 * ids nor pixels enter it.
 */
#include "platform/render/MaterialProperties.h"

#include "platform/render/Shader.h"

#include <algorithm>
#include <cstring>

namespace ob {

namespace {
auto LowerById(std::vector<MaterialProperty>& entries, int id) {
    return std::lower_bound(entries.begin(), entries.end(), id,
                            [](const MaterialProperty& p, int value) { return p.id < value; });
}

uint64_t HashFloat(uint64_t h, float f) {
    // +0 and -0 are the same colour; they must hash alike.
    if (f == 0.0f) {
        f = 0.0f;
    }
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return HashBytes(&bits, sizeof bits, h);
}
} // namespace

uint64_t TextureIdentityHash(const Texture* texture) {
    if (texture == nullptr) {
        return 0;
    }
    // Named textures of the same name and size hash alike, whatever their pixels.
    if (texture->name.empty()) {
        uint64_t id = texture->TextureId();
        return MixHash(HashBytes(&id, sizeof id) ^ 0x5bd1e995ull);
    }
    int size[2] = {texture->GetWidth(), texture->GetHeight()};
    uint64_t h = HashBytes(texture->name.data(), texture->name.size());
    return MixHash(HashBytes(size, sizeof size, h));
}

// Returns the entry for `id`, inserting a default one at its sorted place if there is none. The
// reference holds only until the next insertion or removal, since either can move the entries. The
// version rises on each call, even if the setter then writes the value already there.
MaterialProperty& MaterialPropertySheet::Put(int id, MaterialPropertyType type) {
    ++version;
    auto it = LowerById(entries, id);
    if (it != entries.end() && it->id == id) {
        // Another type resets the whole entry, so nothing of the old value survives. The same type
        // keeps the other fields: SetTextureScale followed by SetTexture leaves the scale in
        // place.
        if (it->type != type) {
            *it = MaterialProperty{};
            it->id = id;
            it->type = type;
        }
        return *it;
    }
    MaterialProperty property;
    property.id = id;
    property.type = type;
    return *entries.insert(it, std::move(property));
}

const MaterialProperty* MaterialPropertySheet::Find(int id) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), id,
                               [](const MaterialProperty& p, int value) { return p.id < value; });
    return it != entries.end() && it->id == id ? &*it : nullptr;
}

float MaterialPropertySheet::GetFloat(int id, float fallback) const {
    const MaterialProperty* p = Find(id);
    return p != nullptr && (p->type == MaterialPropertyType::Float || p->type == MaterialPropertyType::Int) ? p->value.x
                                                                                                            : fallback;
}

int MaterialPropertySheet::GetInt(int id, int fallback) const {
    const MaterialProperty* p = Find(id);
    // Ints are stored as floats in value.x, so either type will do. The cast truncates toward
    // zero: 2.9 reads as 2 and -1.5 as -1.
    return p != nullptr && (p->type == MaterialPropertyType::Float || p->type == MaterialPropertyType::Int)
               ? static_cast<int>(p->value.x)
               : fallback;
}

Color MaterialPropertySheet::GetColor(int id, const Color& fallback) const {
    const MaterialProperty* p = Find(id);
    // Colour and vector entries can stand in for each other because both hold r, g, b, a in x, y,
    // z, w.
    if (p == nullptr || (p->type != MaterialPropertyType::Color && p->type != MaterialPropertyType::Vector)) {
        return fallback;
    }
    return {p->value.x, p->value.y, p->value.z, p->value.w};
}

Vector4 MaterialPropertySheet::GetVector(int id, const Vector4& fallback) const {
    const MaterialProperty* p = Find(id);
    return p != nullptr && (p->type == MaterialPropertyType::Color || p->type == MaterialPropertyType::Vector)
               ? p->value
               : fallback;
}

std::shared_ptr<Texture> MaterialPropertySheet::GetTexture(int id) const {
    const MaterialProperty* p = Find(id);
    return p != nullptr && p->type == MaterialPropertyType::Texture ? p->texture : nullptr;
}

Vector2 MaterialPropertySheet::GetTextureScale(int id) const {
    const MaterialProperty* p = Find(id);
    return p != nullptr && p->type == MaterialPropertyType::Texture ? p->scale : Vector2(1.0f);
}

Vector2 MaterialPropertySheet::GetTextureOffset(int id) const {
    const MaterialProperty* p = Find(id);
    return p != nullptr && p->type == MaterialPropertyType::Texture ? p->offset : Vector2(0.0f);
}

bool MaterialPropertySheet::Remove(int id) {
    auto it = LowerById(entries, id);
    // Removing an absent id leaves the version alone, as does clearing an empty sheet, so neither
    // looks like a change.
    if (it == entries.end() || it->id != id) {
        return false;
    }
    entries.erase(it);
    ++version;
    return true;
}

void MaterialPropertySheet::Clear() {
    if (!entries.empty()) {
        entries.clear();
        ++version;
    }
}

uint64_t MaterialPropertySheet::ContentHash() const {
    // A sum of mixed per-entry hashes does not depend on the entries' order, and ids (which depend on
    // the order names were first seen) never enter it: only the names' own hashes do.
    uint64_t total = 0;
    for (const MaterialProperty& p : entries) {
        uint64_t h = Shader::PropertyNameHash(p.id);
        auto type = static_cast<uint8_t>(p.type);
        // With the type hashed, a Float 1 and an Int 1 differ although both are stored as (1, 0,
        // 0, 0).
        h = HashBytes(&type, 1, h);
        if (p.type == MaterialPropertyType::Texture) {
            uint64_t texture = TextureIdentityHash(p.texture.get());
            h = HashBytes(&texture, sizeof texture, h);
            h = HashFloat(HashFloat(h, p.scale.x), p.scale.y);
            h = HashFloat(HashFloat(h, p.offset.x), p.offset.y);
        } else {
            for (int i = 0; i < 4; ++i) {
                h = HashFloat(h, p.value[i]);
            }
        }
        // The unsigned sum wraps on overflow, which keeps it independent of the order.
        total += MixHash(h);
    }
    return total;
}

} // namespace ob
