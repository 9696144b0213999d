/*
 * Ties the small damage components to the names and fields under which car templates store them.
 * Each block asks the registry for the name first and skips a type that is already there. Single
 * values go through Field with a member pointer, while the glass pane's list of parts goes through
 * RefListField, which wraps the codec for one reference in a loop for reading and a loop for
 * writing.
 */
#include "damage/SmallDamageComponents.h"

#include "damage/DamageWheel.h"
#include "damage/DataJoints.h"
#include "damage/FarDamage.h"
#include "damage/StvorkaAntiRotate.h"
#include "damage/TriangleCracker.h"

#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"

#include <utility>
#include <vector>

namespace {

// A list of references, as the ids of what they refer to.
template <typename Owner, typename T>
ob::ComponentRegistry::FieldInfo RefListField(std::string name, std::vector<ob::Ref<T>> Owner::*member) {
    using Codec = ob::detail::FieldCodec<ob::Ref<T>>;
    // Both closures capture the member pointer by value, so they stay usable after this function
    // has returned.
    return {std::move(name),
            [member](ob::Component& c, const nlohmann::json& value, const ob::FieldReadContext& context) {
                // Filled aside and moved in at the end: reading replaces the former list instead
                // of adding to it, and an exception halfway leaves the old one as it was.
                std::vector<ob::Ref<T>> list;
                for (const nlohmann::json& id : value) {
                    Codec::Read(list.emplace_back(), id, context);
                }
                // The cast is unchecked. It holds because the field is added to the registration
                // of Owner itself, as with TriangleCracker below.
                static_cast<Owner&>(c).*member = std::move(list);
            },
            [member](const ob::Component& c) {
                // Made an array at once, so an empty list is written as [] and not as null.
                nlohmann::json ids = nlohmann::json::array();
                for (const ob::Ref<T>& entry : static_cast<const Owner&>(c).*member) {
                    ids.push_back(Codec::Write(entry));
                }
                return ids;
            }};
}

} // namespace

void RegisterSmallDamageComponents() {
    if (ob::ComponentRegistry::Find("TriangleCracker") == nullptr) {
        ob::ComponentRegistry::Register<TriangleCracker>("TriangleCracker")
            .fields.push_back(RefListField("Parts", &TriangleCracker::Parts));
    }
    if (ob::ComponentRegistry::Find("StvorkaAntiRotate") == nullptr) {
        ob::ComponentRegistry::Register<StvorkaAntiRotate>("StvorkaAntiRotate")
            .Field("raycastDistance", &StvorkaAntiRotate::raycastDistance);
    }
    if (ob::ComponentRegistry::Find("FarDamage") == nullptr) {
        using F = FarDamage;
        ob::ComponentRegistry::Register<F>("FarDamage")
            .Field("COM", &F::COM)
            .Field("lockAtStart", &F::lockAtStart)
            .Field("strength", &F::strength)
            .Field("isBreakable", &F::isBreakable)
            .Field("isDetachable", &F::isDetachable)
            .Field("loosePoint", &F::loosePoint)
            .Field("detachPoint", &F::detachPoint)
            .Field("addTorqueAfterLoose", &F::addTorqueAfterLoose);
    }
    if (ob::ComponentRegistry::Find("DamageWheel") == nullptr) {
        ob::ComponentRegistry::Register<DamageWheel>("DamageWheel");
    }
    if (ob::ComponentRegistry::Find("DataJoints") == nullptr) {
        ob::ComponentRegistry::Register<DataJoints>("DataJoints")
            .Field("temp", &DataJoints::temp)
            .Field("connectedBody", &DataJoints::connectedBody)
            .Field("rootRigidbody", &DataJoints::rootRigidbody);
    }
}
