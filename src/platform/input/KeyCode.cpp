/*
 * Translates between key values and their lower-case text names, in both directions, through one
 * table of strings indexed by key value. The table is filled on first use, partly by loops over
 * runs of consecutive values and partly from a list of pairs, and does not change afterwards. Both
 * lookups read that table, so a renamed key changes for both at once.
 */
#include "platform/input/KeyCode.h"

#include <array>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace ob {

namespace {

struct NamedKey {
    KeyCode key;
    std::string_view name;
};

// Names for every key that is not a letter, digit or F key (those are built from their value).
constexpr NamedKey NamedKeys[] = {
    {KeyCode::Backspace, "backspace"},
    {KeyCode::Tab, "tab"},
    {KeyCode::Clear, "clear"},
    {KeyCode::Return, "return"},
    {KeyCode::Pause, "pause"},
    {KeyCode::Escape, "escape"},
    {KeyCode::Space, "space"},
    {KeyCode::Quote, "'"},
    {KeyCode::Comma, ","},
    {KeyCode::Minus, "-"},
    {KeyCode::Period, "."},
    {KeyCode::Slash, "/"},
    {KeyCode::Semicolon, ";"},
    {KeyCode::Equals, "="},
    {KeyCode::LeftBracket, "["},
    {KeyCode::Backslash, "\\"},
    {KeyCode::RightBracket, "]"},
    {KeyCode::BackQuote, "`"},
    {KeyCode::Delete, "delete"},
    {KeyCode::KeypadPeriod, "[.]"},
    {KeyCode::KeypadDivide, "[/]"},
    {KeyCode::KeypadMultiply, "[*]"},
    {KeyCode::KeypadMinus, "[-]"},
    {KeyCode::KeypadPlus, "[+]"},
    {KeyCode::KeypadEnter, "enter"},
    {KeyCode::KeypadEquals, "equals"},
    {KeyCode::UpArrow, "up"},
    {KeyCode::DownArrow, "down"},
    {KeyCode::RightArrow, "right"},
    {KeyCode::LeftArrow, "left"},
    {KeyCode::Insert, "insert"},
    {KeyCode::Home, "home"},
    {KeyCode::End, "end"},
    {KeyCode::PageUp, "page up"},
    {KeyCode::PageDown, "page down"},
    {KeyCode::Numlock, "numlock"},
    {KeyCode::CapsLock, "caps lock"},
    {KeyCode::ScrollLock, "scroll lock"},
    {KeyCode::RightShift, "right shift"},
    {KeyCode::LeftShift, "left shift"},
    {KeyCode::RightControl, "right ctrl"},
    {KeyCode::LeftControl, "left ctrl"},
    {KeyCode::RightAlt, "right alt"},
    {KeyCode::LeftAlt, "left alt"},
    {KeyCode::RightCommand, "right cmd"},
    {KeyCode::LeftCommand, "left cmd"},
    {KeyCode::Print, "print screen"},
    {KeyCode::Menu, "menu"},
};

// Built once: index by key value.
const std::array<std::string, KeyCodeCount>& NameTable() {
    static const std::array<std::string, KeyCodeCount> table = [] {
        std::array<std::string, KeyCodeCount> names;
        // The character code is the index, so the letter and digit enumerators must equal their
        // ASCII values: 'a' fills slot 97.
        for (int c = 'a'; c <= 'z'; ++c) {
            names[c] = std::string(1, static_cast<char>(c));
        }
        for (int c = '0'; c <= '9'; ++c) {
            names[c] = std::string(1, static_cast<char>(c));
            // For '7' the offset is 7, so slot Keypad0 + 7 becomes "[7]"; this needs the ten
            // keypad digits to be consecutive in the enum.
            names[static_cast<int>(KeyCode::Keypad0) + (c - '0')] = "[" + std::string(1, static_cast<char>(c)) + "]";
        }
        for (int f = 0; f < 15; ++f) {
            names[static_cast<int>(KeyCode::F1) + f] = "f" + std::to_string(f + 1);
        }
        for (int m = 0; m < 7; ++m) {
            names[static_cast<int>(KeyCode::Mouse0) + m] = "mouse " + std::to_string(m);
        }
        for (const NamedKey& named : NamedKeys) {
            names[static_cast<int>(named.key)] = std::string(named.name);
        }
        return names;
    }();
    return table;
}

} // namespace

// The view points into the static table and so stays valid. It is empty for values out of range
// and for keys without a name.
std::string_view KeyCodeName(KeyCode key) {
    int index = static_cast<int>(key);
    if (index <= 0 || index >= KeyCodeCount) {
        return {};
    }
    return NameTable()[index];
}

KeyCode KeyCodeFromName(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Slots without a name hold empty strings, so an empty name would otherwise match the first of
    // them.
    if (lower.empty()) {
        return KeyCode::None;
    }
    const auto& table = NameTable();
    // Starts at 1 to leave out slot 0; if two keys shared a name, the lower value would win.
    for (int i = 1; i < KeyCodeCount; ++i) {
        if (table[i] == lower) {
            return static_cast<KeyCode>(i);
        }
    }
    return KeyCode::None;
}

} // namespace ob
