#pragma once

#include "platform/core/Math.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one reader of the vehicle package's authored data files (settings, ground table, catalogue,
// car templates). It reads the fields of one JSON object into a record. A missing field leaves the
// record's value as it is; a field that is present but of the wrong type or out of range is named,
// with its full path, in one error line of the loader's category ("field 'parts.doors[1].z' is not
// a pair of numbers; the default is kept") and leaves the record's value as it is too. It never
// throws. Main thread or not: it touches nothing but the record and the log.
class JsonFieldReader {
public:
    using Json = nlohmann::json;

    // One name of an enumeration as the data files write it (by name, so that reordering the
    // enumeration cannot change what a file means).
    template <typename E> struct EnumName {
        E value;
        std::string_view name;
    };

    // Reads the fields of `object`, which must outlive the reader; a value that is not an object
    // reads as one without fields. `path` prefixes every field name the reader logs ("wheels.").
    JsonFieldReader(const Json& object, std::string_view category, std::string path = {});
    // A reader of a temporary would outlive what it reads.
    JsonFieldReader(Json&& object, std::string_view category, std::string path = {}) = delete;

    // Each returns true when the field was present and taken.
    bool Bool(std::string_view name, bool& field) const;
    // An integral number within int's range.
    bool Int(std::string_view name, int& field) const;
    // A finite number within float's range.
    bool Float(std::string_view name, float& field) const;
    bool String(std::string_view name, std::string& field) const;
    // [x, y] and [x, y, z] of finite numbers.
    bool Vector2(std::string_view name, ob::Vector2& field) const;
    bool Vector3(std::string_view name, ob::Vector3& field) const;
    // [r, g, b] or [r, g, b, a] of finite numbers; a missing alpha is 1.
    bool Color(std::string_view name, ob::Color& field) const;
    // A list of [x, y] points; one bad point refuses the whole list.
    bool Points(std::string_view name, std::vector<ob::Vector2>& field) const;
    // One of `names`, by name.
    template <typename E, size_t N> bool Enum(std::string_view name, E& field, const EnumName<E> (&names)[N]) const {
        const Json* v = Find(name);
        if (v == nullptr) {
            return false;
        }
        if (v->is_string()) {
            for (const EnumName<E>& entry : names) {
                if (entry.name == v->get_ref<const std::string&>()) {
                    field = entry.value;
                    return true;
                }
            }
        }
        Bad(name, "one of the type's names");
        return false;
    }

    // A nested object's reader (its path "<name>."): a missing field reads as an object without
    // fields, and so does one that is not an object, after its error line.
    JsonFieldReader Object(std::string_view name) const;
    // The objects of a list field, in order, each with the path "<name>[i].". An item that is not an
    // object is logged and left out; a field that is not a list is logged and gives none.
    std::vector<JsonFieldReader> Objects(std::string_view name) const;
    // Every item of a list field, in order, each with the path "<name>[i].": for lists whose
    // positions mean something. An item that is not an object is logged and reads as one without
    // fields (its record gets the defaults); a field that is not a list is logged and gives none.
    std::vector<JsonFieldReader> Items(std::string_view name) const;
    // A list field; null when missing, and null after its error line when it is not a list.
    const Json* List(std::string_view name) const;
    // The field as it is written; null when missing.
    const Json* Find(std::string_view name) const;
    bool Has(std::string_view name) const { return Find(name) != nullptr; }

    // Logs that the field `name` is not `expected` and keeps its default.
    void Bad(std::string_view name, std::string_view expected) const;
    // Logs another problem of the field `name` ("names the clip 'x', which no content provides").
    void Complain(std::string_view name, std::string_view problem) const;

    // The object read (an empty one when the reader was given something else).
    const Json& Value() const { return object; }
    const std::string& Path() const { return path; }
    std::string_view Category() const { return category; }

    // A data file's text as JSON; nullopt after an error line naming `what` when it is not JSON.
    static std::optional<Json> Parse(std::string_view text, std::string_view category, std::string_view what);

private:
    std::vector<JsonFieldReader> ListItems(std::string_view name, bool keepOthers) const;
    bool Numbers(std::string_view name, float* into, size_t minCount, size_t maxCount, std::string_view expected) const;

    const Json& object;
    std::string_view category;
    std::string path;
};
