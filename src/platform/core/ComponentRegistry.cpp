/*
 * Keeps one shared table from component names to type descriptions, which Add fills and Find and
 * Names read.
 */
#include "platform/core/ComponentRegistry.h"

#include <map>

namespace ob {
namespace {
// The transparent comparison lets Find search by string_view without building a string.
std::map<std::string, std::unique_ptr<ComponentRegistry::TypeInfo>, std::less<>>& Types() {
    // Created on first use, so registrations made during static initialisation find it ready.
    static std::map<std::string, std::unique_ptr<ComponentRegistry::TypeInfo>, std::less<>> types;
    return types;
}
} // namespace

const ComponentRegistry::FieldInfo* ComponentRegistry::TypeInfo::FindField(std::string_view fieldName) const {
    for (const FieldInfo& field : fields) {
        if (field.name == fieldName) {
            return &field;
        }
    }
    return nullptr;
}

ComponentRegistry::TypeInfo& ComponentRegistry::Add(std::string name) {
    auto info = std::make_unique<TypeInfo>();
    info->name = name;
    TypeInfo& ref = *info;
    // The map owns each entry through a pointer, so the returned reference survives later
    // insertions. Adding the same name again destroys the earlier entry.
    Types()[std::move(name)] = std::move(info);
    return ref;
}

const ComponentRegistry::TypeInfo* ComponentRegistry::Find(std::string_view name) {
    auto found = Types().find(name);
    return found != Types().end() ? found->second.get() : nullptr;
}

std::vector<std::string> ComponentRegistry::Names() {
    std::vector<std::string> names;
    for (const auto& [name, info] : Types()) {
        names.push_back(name);
    }
    return names;
}

void ComponentRegistry::Reset() { Types().clear(); }

} // namespace ob
