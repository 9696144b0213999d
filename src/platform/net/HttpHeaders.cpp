/*
 * Keeps fields in insertion order in a plain vector, so each look-up is a linear scan through
 * NamesEqual.
 */
#include "platform/net/HttpHeaders.h"

#include <algorithm>

namespace ob {

// Remove must run before the move, while name is still intact. A replaced field moves to the end
// of the list.
void HttpHeaders::Set(std::string name, std::string value) {
    Remove(name);
    entries.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::Add(std::string name, std::string value) { entries.emplace_back(std::move(name), std::move(value)); }

void HttpHeaders::Remove(std::string_view name) {
    std::erase_if(entries, [name](const Entry& entry) { return NamesEqual(entry.first, name); });
}

std::optional<std::string> HttpHeaders::Find(std::string_view name) const {
    for (const Entry& entry : entries) {
        if (NamesEqual(entry.first, name)) {
            return entry.second;
        }
    }
    return std::nullopt;
}

bool HttpHeaders::Contains(std::string_view name) const { return Find(name).has_value(); }

// Only A-Z is folded, independent of locale; other bytes must match exactly, and names of
// different length are unequal.
bool HttpHeaders::NamesEqual(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace ob
