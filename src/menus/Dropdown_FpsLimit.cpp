#include "menus/Dropdown_FpsLimit.h"

#include "menus/CustomDropdown.h"
#include "platform/core/GameObject.h"
#include "platform/render/Screen.h"

void Dropdown_FpsLimit::Start() {
    CustomDropdown* dropdown = GetGameObject()->GetComponent<CustomDropdown>();
    if (dropdown == nullptr || dropdown->m_Options.empty()) {
        return;
    }
    if (ob::Screen::CurrentRefreshRate().Value() < MinimumHzForTopRate) {
        dropdown->m_Options.pop_back();
        // A stored choice of the removed rate would otherwise stay the value while the caption
        // shows the rate below it; the value follows what is shown, without applying anything.
        const int last = static_cast<int>(dropdown->m_Options.size()) - 1;
        if (dropdown->m_Value > last) {
            dropdown->m_Value = last;
        }
        dropdown->RefreshShownValue();
    }
}
