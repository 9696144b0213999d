#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ob {

// An ordered list of HTTP header fields. Names keep their spelling; every look-up ignores case,
// as HTTP field names are case-insensitive.
class HttpHeaders {
public:
    using Entry = std::pair<std::string, std::string>;

    // Replaces every field called `name` with one field holding `value`.
    void Set(std::string name, std::string value);
    // Appends a field, keeping earlier ones of the same name (Set-Cookie, Link, ...).
    void Add(std::string name, std::string value);
    // Removes every field called `name`.
    void Remove(std::string_view name);
    void Clear() { entries.clear(); }

    // The value of the first field called `name`, or nullopt.
    std::optional<std::string> Find(std::string_view name) const;
    bool Contains(std::string_view name) const;

    const std::vector<Entry>& Entries() const { return entries; }
    bool Empty() const { return entries.empty(); }
    std::size_t Size() const { return entries.size(); }
    std::vector<Entry>::const_iterator begin() const { return entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries.end(); }

    // ASCII case-insensitive comparison of two field names.
    static bool NamesEqual(std::string_view a, std::string_view b);

private:
    std::vector<Entry> entries;
};

} // namespace ob
