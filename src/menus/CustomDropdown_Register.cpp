/*
 * Puts the dropdown and its companions into the component registry under fixed type names. The
 * dropdown also exposes five of its plain number fields by name, while the companions are
 * registered without fields.
 */
#include "menus/CustomDropdown.h"
#include "menus/Dropdown_FpsLimit.h"
#include "menus/Dropdown_Keyboard.h"
#include "menus/MaskManager.h"
#include "menus/MaskedObject.h"
#include "platform/core/ComponentRegistry.h"

namespace {

template <typename T> ob::ComponentRegistry::TypeInfo* RegisterOnce(const char* name) {
    // Null means the name was already registered, so the caller doesn't add the fields a second
    // time.
    if (ob::ComponentRegistry::Find(name) != nullptr) {
        return nullptr;
    }
    return &ob::ComponentRegistry::Register<T>(name);
}

} // namespace

void RegisterDropdownComponents() {
    if (auto* info = RegisterOnce<CustomDropdown>("CustomDropdown")) {
        info->Field("SortValue", &CustomDropdown::SortValue)
            .Field("offsetY", &CustomDropdown::offsetY)
            .Field("m_Value", &CustomDropdown::m_Value)
            .Field("m_AlphaFadeSpeed", &CustomDropdown::m_AlphaFadeSpeed)
            .Field("m_MinumumAlpha", &CustomDropdown::m_MinumumAlpha);
    }
    RegisterOnce<DropdownItem>("DropdownItem");
    RegisterOnce<Dropdown_FpsLimit>("Dropdown_FpsLimit");
    RegisterOnce<Dropdown_Keyboard>("Dropdown_Keyboard");
    RegisterOnce<MaskManager>("MaskManager");
    RegisterOnce<MaskedObject>("MaskedObject");
}
