/*
 * Routes each skid mark to the layer of the ground it lies on and keeps the count of replays that
 * hide a car's marks. Start fills one slot per ground of the friction table, so a ground index is
 * also a layer index. Until then the lists are empty: adding a mark returns -1 and the calls that
 * walk the layers do nothing. Layers are held by reference and looked up at each use, so an empty
 * slot is skipped rather than treated as an error.
 */
#include "vehicle/Tavik_SkidmarksManager.h"

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_Skidmarks.h"
#include "vehicle/Tavik_WheelCollider.h"

#include <set>
#include <string>

namespace {

constexpr std::string_view LogCategory = "Tavik_SkidmarksManager";

ob::Ref<Tavik_SkidmarksManager>& Cached() {
    static ob::Ref<Tavik_SkidmarksManager> manager;
    return manager;
}

} // namespace

// The cached reference reads as null once its manager is destroyed, so the next call searches the
// scene again instead of returning a stale pointer.
Tavik_SkidmarksManager* Tavik_SkidmarksManager::Instance() {
    if (Tavik_SkidmarksManager* manager = Cached().Get()) {
        return manager;
    }
    Tavik_SkidmarksManager* found = ob::FindObjectOfType<Tavik_SkidmarksManager>();
    if (found == nullptr) {
        found = ob::GameObject::Create(std::string(CreatedName))->AddComponent<Tavik_SkidmarksManager>();
    }
    Cached() = found;
    return found;
}

void Tavik_SkidmarksManager::Start() {
    const std::shared_ptr<Tavik_GroundMaterials> table = Tavik_GroundMaterials::instance();
    skidmarks.assign(table->frictions.size(), {});
    skidmarksIndexes.assign(table->frictions.size(), -1);
    // One line per template that gives no layer, however many grounds name it.
    static std::set<std::string, std::less<>> reported;
    // Skipped grounds keep their null slot, so later indices do not shift: with templates on
    // grounds 0 and 2 only, slot 1 stays null and ground 2 is still found at slot 2.
    for (size_t i = 0; i < table->frictions.size(); ++i) {
        const Tavik_GroundMaterials::GroundMaterialFrictions& ground = table->frictions[i];
        if (ground.skidmark.empty()) {
            continue;
        }
        std::shared_ptr<ob::Prefab> prefab = ob::Resources::Load<ob::Prefab>(ground.skidmark);
        const Tavik_Skidmarks* layer = prefab ? prefab->Root()->GetComponent<Tavik_Skidmarks>() : nullptr;
        if (layer == nullptr) {
            // The set is static, so a template reported once stays silent when a manager starts
            // again; the message names only the first ground that met it.
            if (reported.insert(ground.skidmark).second) {
                ob::Log::Error(LogCategory, "skidmark template '{}' {}; ground {} gets no marks", ground.skidmark,
                               prefab ? "has no skidmark layer" : "does not load", i);
            }
            continue;
        }
        // Grounds that share a template still get separate rings, because copying a layer takes
        // its settings but not its sections.
        ob::GameObject* copy = ob::Instantiate(prefab->Root(), ob::Vector3(0.0f), ob::Quat::Identity());
        copy->SetName(prefab->Root()->GetName() + "_" + Tavik_GroundMaterials::MaterialName(ground.groundMaterial));
        copy->GetTransform()->SetParent(GetTransform(), true);
        skidmarks[i] = copy->GetComponent<Tavik_Skidmarks>();
    }
}

int Tavik_SkidmarksManager::AddSkidMark(const ob::Vector3& position, const ob::Vector3& normal, float intensity,
                                        int lastIndex, int groundIndex, float width, Tavik_CarControllerV3* owner,
                                        Tavik_WheelCollider* wheel) {
    if (groundIndex < 0 || static_cast<size_t>(groundIndex) >= skidmarks.size()) {
        return -1;
    }
    Tavik_Skidmarks* layer = skidmarks[static_cast<size_t>(groundIndex)].Get();
    if (layer == nullptr) {
        return -1;
    }
    // The width belongs to the layer, not to the mark, so it must be set before the add. It stays
    // set for later calls that give no width.
    layer->markWidth = width;
    // Mark numbers count within one layer, so lastIndex must come from this same ground; a number
    // from another ground would name an unrelated section.
    const int mark = layer->AddSkidMark(position, normal, intensity, lastIndex, owner, wheel);
    // Holds the latest result of whichever wheel wrote last, including -1, so it cannot serve to
    // continue one wheel's strip.
    skidmarksIndexes[static_cast<size_t>(groundIndex)] = mark;
    return mark;
}

int Tavik_SkidmarksManager::AddSkidMark(const ob::Vector3& position, const ob::Vector3& normal, float intensity,
                                        int lastIndex, int groundIndex) {
    if (groundIndex < 0 || static_cast<size_t>(groundIndex) >= skidmarks.size()) {
        return -1;
    }
    Tavik_Skidmarks* layer = skidmarks[static_cast<size_t>(groundIndex)].Get();
    if (layer == nullptr) {
        return -1;
    }
    // The layer is looked up here to read its width, which the full overload then writes back
    // unchanged.
    return AddSkidMark(position, normal, intensity, lastIndex, groundIndex, layer->markWidth, nullptr, nullptr);
}

void Tavik_SkidmarksManager::CleanSkidMark() {
    for (const ob::Ref<Tavik_Skidmarks>& layer : skidmarks) {
        if (Tavik_Skidmarks* l = layer.Get()) {
            l->Clean();
        }
    }
}

void Tavik_SkidmarksManager::CleanSkidMark(int index) {
    if (index >= 0 && static_cast<size_t>(index) < skidmarks.size()) {
        if (Tavik_Skidmarks* l = skidmarks[static_cast<size_t>(index)].Get()) {
            l->Clean();
        }
    }
}

void Tavik_SkidmarksManager::BeginReplay(Tavik_CarControllerV3* car) {
    if (car == nullptr || skidmarks.empty()) {
        return;
    }
    // A car seen for the first time gets a count of 0, and only the step from 0 to 1 hides its
    // marks. Two replays bring the count to 2; the first end lowers it to 1, the second removes
    // the entry and shows the marks.
    int& count = replayOwners[ob::Ref<Tavik_CarControllerV3>(car)];
    if (count++ == 0) {
        for (const ob::Ref<Tavik_Skidmarks>& layer : skidmarks) {
            if (Tavik_Skidmarks* l = layer.Get()) {
                l->SetOwnerHidden(car, true);
            }
        }
    }
}

void Tavik_SkidmarksManager::EndReplay(Tavik_CarControllerV3* car) {
    if (car == nullptr) {
        return;
    }
    auto found = replayOwners.find(ob::Ref<Tavik_CarControllerV3>(car));
    // An end without a matching begin changes nothing.
    if (found == replayOwners.end()) {
        return;
    }
    if (found->second >= 2) {
        --found->second;
        return;
    }
    replayOwners.erase(found);
    for (const ob::Ref<Tavik_Skidmarks>& layer : skidmarks) {
        if (Tavik_Skidmarks* l = layer.Get()) {
            l->SetOwnerHidden(car, false);
        }
    }
}

void Tavik_SkidmarksManager::EndReplaysOfDestroyedCars() {
    std::erase_if(replayOwners, [](const auto& entry) { return entry.first.Get() == nullptr; });
    // Runs even when no entry was dropped, since each layer keeps its own list of hidden owners.
    for (const ob::Ref<Tavik_Skidmarks>& layer : skidmarks) {
        if (Tavik_Skidmarks* l = layer.Get()) {
            l->ShowDestroyedOwners();
        }
    }
}

// Leaves the replay count alone, so a car cleared during a replay still needs its EndReplay.
void Tavik_SkidmarksManager::ClearCarMarks(Tavik_CarControllerV3* car) {
    for (const ob::Ref<Tavik_Skidmarks>& layer : skidmarks) {
        if (Tavik_Skidmarks* l = layer.Get()) {
            l->ClearOwner(car);
        }
    }
}
