#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ob {
class AudioClip;
struct PhysicMaterial;
} // namespace ob

// The ground table shared by every wheel and skidmark layer: a ground index anywhere in the vehicle
// package is an index into `frictions`. Loaded from resources "Tavik Assets/Tavik_GroundMaterials"
// and kept.
class Tavik_GroundMaterials {
public:
    struct GroundMaterialFrictions {
        // The collider material that selects this entry.
        std::shared_ptr<ob::PhysicMaterial> groundMaterial;
        float forwardStiffness = 1.0f;
        float sidewaysStiffness = 1.0f;
        // Slip above which the tyre skids here: sound, marks, smoke and traction control.
        float slip = 0.25f;
        float damp = 1.0f;
        float volume = 1.0f;
        std::string groundParticles;
        std::string burnoutParticles;
        std::shared_ptr<ob::AudioClip> groundSound;
        std::string skidmark;
    };
    struct TerrainFrictions {
        struct SplatmapIndexes {
            int index = 0;
            std::shared_ptr<ob::PhysicMaterial> groundMaterial;
        };
        std::shared_ptr<ob::PhysicMaterial> groundMaterial;
        // One per texture layer of the terrain, in layer order.
        std::vector<SplatmapIndexes> splatmapIndexes;
    };

    static constexpr std::string_view ResourcePath = "Tavik Assets/Tavik_GroundMaterials";

    // The shared table; loaded on first use. Never null: a missing asset logs an error and gives a
    // table of one default ground, since every wheel reads entry 0.
    static std::shared_ptr<Tavik_GroundMaterials> instance();
    static void ResetInstance();

    // A table from its data file's text; unknown or mistyped fields log and keep defaults. Each
    // material name becomes one shared physics material (see Material).
    static std::shared_ptr<Tavik_GroundMaterials> FromJson(std::string_view text);
    // The physics material of this name that the table's entries and the worlds' colliders share.
    static std::shared_ptr<ob::PhysicMaterial> Material(std::string_view name);
    // The name a shared material was made under; empty for any other material.
    static std::string MaterialName(const std::shared_ptr<ob::PhysicMaterial>& material);

    std::vector<GroundMaterialFrictions> frictions;
    std::vector<TerrainFrictions> terrainFrictions;
};

// Registers the table at "Tavik Assets/Tavik_GroundMaterials" from the built-in data file.
void RegisterTavikGroundMaterials(std::string_view assetPath = "vehicle/Tavik_GroundMaterials.json");
