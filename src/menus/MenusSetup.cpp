/*
 * Registers the menu components by name with the component registry. A name already registered is
 * left as it is, so a repeated call adds nothing.
 */
#include "menus/MenusSetup.h"

#include "menus/ButtonUpDown.h"
#include "menus/MenuInGame.h"
#include "menus/Tavik_Useless.h"
#include "platform/core/ComponentRegistry.h"

namespace {

template <typename T> void RegisterOnce(const char* name) {
    if (ob::ComponentRegistry::Find(name) == nullptr) {
        ob::ComponentRegistry::Register<T>(name);
    }
}

} // namespace

void RegisterMenuComponents() {
    RegisterOnce<MenuInGame>("MenuInGame");
    RegisterOnce<Tavik_Useless>("Tavik_Useless");
    RegisterOnce<ButtonUpDown>("ButtonUpDown");
}
