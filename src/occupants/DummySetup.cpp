/*
 * Makes the dummy's two component types known to the component registry, each with the fields that
 * can be read from and written to JSON. RegisterDummyComponents goes through RegisterOnce, which
 * hands back a type entry just on first registration, so the fields are added a single time.
 * RefListField builds the reader and writer for lists of references.
 */
#include "occupants/DummySetup.h"

#include "occupants/CheckerAttack.h"
#include "occupants/ManController.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Null means the name is already registered; callers then skip their field list, which would
// otherwise be appended to the entry again.
template <typename T> ob::ComponentRegistry::TypeInfo* RegisterOnce(const char* name) {
    return ob::ComponentRegistry::Find(name) == nullptr ? &ob::ComponentRegistry::Register<T>(name) : nullptr;
}

// A list of references, written as an array of object ids (null for a missing one). An id that names
// an object of another type is refused like a single reference of the wrong type.
template <typename Owner, typename T>
void RefListField(ob::ComponentRegistry::TypeInfo& info, std::string name, std::vector<ob::Ref<T>> Owner::*member) {
    info.fields.push_back(
        {std::move(name),
         [member](ob::Component& c, const nlohmann::json& value, const ob::FieldReadContext& context) {
             // Filled aside and moved into the member after the loop, so a throw on a bad entry
             // leaves the component's old list as it was.
             std::vector<ob::Ref<T>> list;
             for (const nlohmann::json& item : value) {
                 if (item.is_null()) {
                     list.emplace_back(nullptr);
                     continue;
                 }
                 // Without a resolver, or when it returns null, the entry is still added as null:
                 // [5, null, 7] gives three entries and later indices don't shift.
                 ob::Object* target = context.resolve ? context.resolve(item.get<int64_t>()) : nullptr;
                 T* typed = dynamic_cast<T*>(target);
                 if (target != nullptr && typed == nullptr) {
                     throw std::invalid_argument("the object referred to has the wrong type");
                 }
                 list.emplace_back(typed);
             }
             static_cast<Owner&>(c).*member = std::move(list);
         },
         [member](const ob::Component& c) {
             nlohmann::json out = nlohmann::json::array();
             for (const auto& ref : static_cast<const Owner&>(c).*member) {
                 // An empty reference is written as null, which keeps length and order for reading
                 // back.
                 out.push_back(ref ? nlohmann::json(ref->GetInstanceID()) : nlohmann::json(nullptr));
             }
             return out;
         }});
}

} // namespace

void RegisterDummyComponents() {
    if (auto* man = RegisterOnce<ManController>("ManController")) {
        man->Field("totalMass", &ManController::totalMass)
            .Field("impactSpeed", &ManController::impactSpeed)
            .Field("balanceStrength", &ManController::balanceStrength)
            .Field("balanceDamping", &ManController::balanceDamping)
            .Field("maxBalanceAcceleration", &ManController::maxBalanceAcceleration);
        RefListField(*man, "ragdollBodies", &ManController::ragdollBodies);
        RefListField(*man, "ragdollColliders", &ManController::ragdollColliders);
        RefListField(*man, "standingColliders", &ManController::standingColliders);
        man->Field("heldItem", &ManController::heldItem)
            .Field("heldItemAnchor", &ManController::heldItemAnchor)
            .Field("footSupport", &ManController::footSupport);
    }
    if (auto* checker = RegisterOnce<CheckerAttack>("CheckerAttack")) {
        checker->Field("Contrl", &CheckerAttack::Contrl);
    }
}
