#include "vehicle/Tavik_GroundMaterials.h"

#include "platform/core/EmbeddedAssets.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "platform/physics/PhysicMaterial.h"

#include <map>
#include <nlohmann/json.hpp>

namespace {

constexpr std::string_view LogCategory = "Tavik_GroundMaterials";
using Json = nlohmann::json;

std::shared_ptr<Tavik_GroundMaterials>& Cached() {
    static std::shared_ptr<Tavik_GroundMaterials> table;
    return table;
}

void ReadFloat(const Json& object, const char* key, float& into) {
    auto found = object.find(key);
    if (found == object.end()) {
        return;
    }
    if (!found->is_number()) {
        ob::Log::Error(LogCategory, "field '{}' is not a number; the default stays", key);
        return;
    }
    into = found->get<float>();
}

std::string ReadString(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) {
        return {};
    }
    if (!found->is_string()) {
        ob::Log::Error(LogCategory, "field '{}' is not text; it is left empty", key);
        return {};
    }
    return found->get<std::string>();
}

std::shared_ptr<ob::PhysicMaterial> MaterialField(const Json& object) {
    std::string name = ReadString(object, "groundMaterial");
    return name.empty() ? nullptr : Tavik_GroundMaterials::Material(name);
}

} // namespace

std::shared_ptr<ob::PhysicMaterial> Tavik_GroundMaterials::Material(std::string_view name) {
    // Materials live for the process, like the table that names them.
    static std::map<std::string, std::shared_ptr<ob::PhysicMaterial>, std::less<>> materials;
    auto found = materials.find(name);
    if (found != materials.end()) {
        return found->second;
    }
    auto material = std::make_shared<ob::PhysicMaterial>();
    materials.emplace(std::string(name), material);
    return material;
}

std::shared_ptr<Tavik_GroundMaterials> Tavik_GroundMaterials::FromJson(std::string_view text) {
    auto table = std::make_shared<Tavik_GroundMaterials>();
    Json root = Json::parse(text, nullptr, false);
    if (!root.is_object()) {
        ob::Log::Error(LogCategory, "the ground table is not a JSON object");
    } else {
        for (const Json& entry : root.value("frictions", Json::array())) {
            if (!entry.is_object()) {
                ob::Log::Error(LogCategory, "a ground entry is not an object; skipped");
                continue;
            }
            GroundMaterialFrictions g;
            g.groundMaterial = MaterialField(entry);
            ReadFloat(entry, "forwardStiffness", g.forwardStiffness);
            ReadFloat(entry, "sidewaysStiffness", g.sidewaysStiffness);
            ReadFloat(entry, "slip", g.slip);
            ReadFloat(entry, "damp", g.damp);
            ReadFloat(entry, "volume", g.volume);
            g.groundParticles = ReadString(entry, "groundParticles");
            g.burnoutParticles = ReadString(entry, "burnoutParticles");
            g.skidmark = ReadString(entry, "skidmark");
            table->frictions.push_back(std::move(g));
        }
        for (const Json& entry : root.value("terrainFrictions", Json::array())) {
            if (!entry.is_object()) {
                continue;
            }
            TerrainFrictions t;
            t.groundMaterial = MaterialField(entry);
            for (const Json& layer : entry.value("splatmapIndexes", Json::array())) {
                TerrainFrictions::SplatmapIndexes s;
                if (layer.is_object()) {
                    s.index = layer.value("index", 0);
                    s.groundMaterial = MaterialField(layer);
                }
                t.splatmapIndexes.push_back(std::move(s));
            }
            table->terrainFrictions.push_back(std::move(t));
        }
    }
    if (table->frictions.empty()) {
        ob::Log::Error(LogCategory, "the ground table has no grounds; one default ground is used");
        table->frictions.emplace_back();
    }
    for (TerrainFrictions& t : table->terrainFrictions) {
        for (auto& s : t.splatmapIndexes) {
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
        if (!Cached()) {
            Cached() = FromJson("{}");
        }
    }
    return Cached();
}

void Tavik_GroundMaterials::ResetInstance() { Cached().reset(); }

void RegisterTavikGroundMaterials(std::string_view assetPath) {
    ob::Resources::Register<Tavik_GroundMaterials>(
        std::string(Tavik_GroundMaterials::ResourcePath), [path = std::string(assetPath)]() {
            std::optional<std::string_view> text = ob::EmbeddedAssets::Find(path);
            if (!text) {
                ob::Log::Error(LogCategory, "the ground data file '{}' is missing", path);
                return Tavik_GroundMaterials::FromJson("{}");
            }
            return Tavik_GroundMaterials::FromJson(*text);
        });
}
