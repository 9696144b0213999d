/*
 * Builds the table of ground properties from JSON and keeps one shared copy for the process.
 * RegisterTavikGroundMaterials installs the loader, instance() triggers it on first use, and
 * FromJson turns the text into entries. Registration therefore has to come before the first
 * instance() call, or the default table is cached instead. Material names are resolved through a
 * second process-wide map, so equal names lead to the same material object.
 */
#include "vehicle/Tavik_GroundMaterials.h"

#include "platform/core/EmbeddedAssets.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "platform/physics/PhysicMaterial.h"
#include "vehicle/JsonFieldReader.h"
#include "vehicle/templates/GroundEffects.h"
#include "vehicle/templates/GroundSkidmarks.h"

#include <map>
#include <optional>

namespace {

constexpr std::string_view LogCategory = "Tavik_GroundMaterials";
using Json = nlohmann::json;

// Returned by reference so that instance() can fill the slot and ResetInstance() can empty it.
std::shared_ptr<Tavik_GroundMaterials>& Cached() {
    static std::shared_ptr<Tavik_GroundMaterials> table;
    return table;
}

// A missing or empty name gives null, so no material is ever made here under an empty name.
std::shared_ptr<ob::PhysicMaterial> MaterialField(const JsonFieldReader& r) {
    std::string name;
    r.String("groundMaterial", name);
    return name.empty() ? nullptr : Tavik_GroundMaterials::Material(name);
}

// Materials live for the process, like the table that names them.
std::map<std::string, std::shared_ptr<ob::PhysicMaterial>, std::less<>>& Materials() {
    // The transparent comparator lets the map be searched with a string_view without building a
    // string first.
    static std::map<std::string, std::shared_ptr<ob::PhysicMaterial>, std::less<>> materials;
    return materials;
}

} // namespace

// Searches by object identity, not by content. The extra test makes a null material yield an empty
// name.
std::string Tavik_GroundMaterials::MaterialName(const std::shared_ptr<ob::PhysicMaterial>& material) {
    for (const auto& [name, known] : Materials()) {
        if (known == material && material) {
            return name;
        }
    }
    return {};
}

// Finds or creates. Repeated calls with one name return the same object, which is what lets
// materials be compared by pointer.
std::shared_ptr<ob::PhysicMaterial> Tavik_GroundMaterials::Material(std::string_view name) {
    auto& materials = Materials();
    auto found = materials.find(name);
    if (found != materials.end()) {
        return found->second;
    }
    auto material = std::make_shared<ob::PhysicMaterial>();
    materials.emplace(std::string(name), material);
    return material;
}

// Returns a usable table for any text: if parsing fails or the root is not an object, both lists
// stay empty and the fallback below adds one ground.
std::shared_ptr<Tavik_GroundMaterials> Tavik_GroundMaterials::FromJson(std::string_view text) {
    auto table = std::make_shared<Tavik_GroundMaterials>();
    std::optional<Json> root = JsonFieldReader::Parse(text, LogCategory, "the ground table");
    if (root && !root->is_object()) {
        ob::Log::Error(LogCategory, "the ground table is not a JSON object");
    } else if (root) {
        const JsonFieldReader r(*root, LogCategory);
        // Positions are ground indexes (terrain layers and skidmarks name grounds by them), so an
        // entry that is not an object keeps its place with the defaults.
        for (const JsonFieldReader& entry : r.Items("frictions")) {
            GroundMaterialFrictions& g = table->frictions.emplace_back();
            g.groundMaterial = MaterialField(entry);
            entry.Float("forwardStiffness", g.forwardStiffness);
            entry.Float("sidewaysStiffness", g.sidewaysStiffness);
            entry.Float("slip", g.slip);
            entry.Float("damp", g.damp);
            entry.Float("volume", g.volume);
            entry.String("groundParticles", g.groundParticles);
            entry.String("burnoutParticles", g.burnoutParticles);
            entry.String("skidmark", g.skidmark);
        }
        for (const JsonFieldReader& entry : r.Objects("terrainFrictions")) {
            TerrainFrictions& t = table->terrainFrictions.emplace_back();
            t.groundMaterial = MaterialField(entry);
            // One per texture layer, in layer order.
            for (const JsonFieldReader& layer : entry.Items("splatmapIndexes")) {
                TerrainFrictions::SplatmapIndexes& s = t.splatmapIndexes.emplace_back();
                layer.Int("index", s.index);
                s.groundMaterial = MaterialField(layer);
            }
        }
    }
    // Has to run before the index check below, which relies on ground 0 being there.
    if (table->frictions.empty()) {
        ob::Log::Error(LogCategory, "the ground table has no grounds; one default ground is used");
        table->frictions.emplace_back();
    }
    for (TerrainFrictions& t : table->terrainFrictions) {
        for (auto& s : t.splatmapIndexes) {
            // With three grounds, 2 is kept while 3 and -1 are reset to 0, so later lookups in the
            // list stay in range.
            if (s.index < 0 || s.index >= static_cast<int>(table->frictions.size())) {
                ob::Log::Error(LogCategory, "a terrain layer names ground {} outside the table; ground 0 is used",
                               s.index);
                s.index = 0;
            }
        }
    }
    return table;
}

std::shared_ptr<Tavik_GroundMaterials> Tavik_GroundMaterials::instance() {
    if (!Cached()) {
        Cached() = ob::Resources::Load<Tavik_GroundMaterials>(ResourcePath);
        // Covers a load that yields nothing. The empty object takes the normal path through
        // FromJson, including its error message and default ground.
        if (!Cached()) {
            Cached() = FromJson("{}");
        }
    }
    return Cached();
}

// Drops only the cached pointer. Holders of the old table keep it alive, and the material map is
// untouched, so a reloaded table gets the same material objects for the same names.
void Tavik_GroundMaterials::ResetInstance() { Cached().reset(); }

void RegisterTavikGroundMaterials(std::string_view assetPath) {
    GroundSkidmarks::Register();
    // The loader runs on demand, after this function has returned, so it owns a copy of the path
    // instead of the caller's view.
    ob::Resources::Register<Tavik_GroundMaterials>(
        std::string(Tavik_GroundMaterials::ResourcePath), [path = std::string(assetPath)]() {
            std::optional<std::string_view> text = ob::EmbeddedAssets::Find(path);
            if (!text) {
                ob::Log::Error(LogCategory, "the ground data file '{}' is missing", path);
                return Tavik_GroundMaterials::FromJson("{}");
            }
            std::shared_ptr<Tavik_GroundMaterials> table = Tavik_GroundMaterials::FromJson(*text);
            // Applied before the table is handed out, and only to one read from the data file; the
            // fallback for a missing file skips it.
            GroundEffects::Apply(*table);
            return table;
        });
}
