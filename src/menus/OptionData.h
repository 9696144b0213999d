#pragma once

#include <string>

// One option of a CustomDropdown (CustomDropdown::OptionData): the text it shows, its names in the
// two languages and the id it stands for.
struct OptionData {
    std::string m_Text;           // the text shown; rewritten from the names below by the language
    bool m_Selected = false;      // this is the option the caption shows
    bool m_NeedAd = false;        // a car unlocked by a rewarded advert
    std::string m_RussianName;    // the text under language "RU" (also when empty)
    std::string m_EnglishName;    // the text under language "EN" (kept when empty)
    std::string m_IndividualName; // the catalogue id of a car, or another id such as "Keyboard"

    OptionData() = default;
    explicit OptionData(std::string text) : m_Text(std::move(text)) {}
    // An option with both names, showing the English one until a language is applied.
    static OptionData Named(std::string russian, std::string english, std::string id = {}, bool needAd = false);
};
