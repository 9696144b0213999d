/*
 * Turns the fields of one JSON object into typed values without throwing. Each typed read looks
 * its field up through Find, checks type and range, and writes the caller's variable only once the
 * whole value has passed. A refused value goes to Bad, which logs it under the reader's category
 * and path. Object and ListItems make further readers that point into the same JSON tree with a
 * longer path, so the parsed document has to stay alive and unchanged while any of them is in use.
 */
#include "vehicle/JsonFieldReader.h"

#include "platform/core/Log.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

using Json = nlohmann::json;

const Json& EmptyObject() {
    static const Json empty = Json::object();
    return empty;
}

// A JSON number that a float holds without turning into infinity.
std::optional<float> FiniteFloat(const Json& v) {
    if (!v.is_number()) {
        return std::nullopt;
    }
    const double d = v.get<double>();
    // The range is checked on the double, before narrowing: 1e39 is finite as a double but lies
    // beyond float's maximum of about 3.4e38, so it is refused.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) {
        return std::nullopt;
    }
    return static_cast<float>(d);
}

} // namespace

// Both branches of the conditional are const lvalues, so the member binds to the caller's object
// or the shared empty one without a copy. The category is a view as well, and its characters must
// outlive the reader.
JsonFieldReader::JsonFieldReader(const Json& object, std::string_view category, std::string path)
    : object(object.is_object() ? object : EmptyObject()), category(category), path(std::move(path)) {}

// The pointer leads into the document itself. A field written as null is still found, so the typed
// reads refuse it with an error line instead of treating it as missing.
const Json* JsonFieldReader::Find(std::string_view name) const {
    auto found = object.find(name);
    return found != object.end() ? &*found : nullptr;
}

void JsonFieldReader::Bad(std::string_view name, std::string_view expected) const {
    ob::Log::Error(category, "field '{}{}' is not {}; the default is kept", path, name, expected);
}

void JsonFieldReader::Complain(std::string_view name, std::string_view problem) const {
    ob::Log::Error(category, "field '{}{}' {}", path, name, problem);
}

bool JsonFieldReader::Bool(std::string_view name, bool& field) const {
    const Json* v = Find(name);
    if (v == nullptr) {
        return false;
    }
    if (!v->is_boolean()) {
        Bad(name, "true or false");
        return false;
    }
    field = v->get<bool>();
    return true;
}

bool JsonFieldReader::Int(std::string_view name, int& field) const {
    const Json* v = Find(name);
    if (v == nullptr) {
        return false;
    }
    // Unsigned numbers past int64's range are refused along with everything beyond int's.
    const bool fits = v->is_number_integer() &&
                      (v->is_number_unsigned() ? v->get<uint64_t>() <= uint64_t(std::numeric_limits<int>::max())
                                               : v->get<int64_t>() >= std::numeric_limits<int>::min() &&
                                                     v->get<int64_t>() <= std::numeric_limits<int>::max());
    // The test goes by how the number is stored: 3.0 is a floating-point value and is refused like
    // 2147483648, which is one past int's maximum.
    if (!fits) {
        Bad(name, "a whole number");
        return false;
    }
    field = static_cast<int>(v->get<int64_t>());
    return true;
}

bool JsonFieldReader::Float(std::string_view name, float& field) const {
    const Json* v = Find(name);
    if (v == nullptr) {
        return false;
    }
    const std::optional<float> value = FiniteFloat(*v);
    if (!value) {
        Bad(name, "a finite number");
        return false;
    }
    field = *value;
    return true;
}

bool JsonFieldReader::String(std::string_view name, std::string& field) const {
    const Json* v = Find(name);
    if (v == nullptr) {
        return false;
    }
    if (!v->is_string()) {
        Bad(name, "text");
        return false;
    }
    field = v->get<std::string>();
    return true;
}

// Shared by the vector and colour reads. The caller's array needs room for maxCount numbers, and
// maxCount may not exceed the four slots of the local buffer.
bool JsonFieldReader::Numbers(std::string_view name, float* into, size_t minCount, size_t maxCount,
                              std::string_view expected) const {
    const Json* v = Find(name);
    if (v == nullptr) {
        return false;
    }
    // The size test also guards the loop: a list that is too long clears the flag before anything
    // is written to the buffer.
    bool good = v->is_array() && v->size() >= minCount && v->size() <= maxCount;
    float values[4] = {};
    for (size_t i = 0; good && i < v->size(); ++i) {
        const std::optional<float> value = FiniteFloat((*v)[i]);
        good = value.has_value();
        values[i] = value.value_or(0.0f);
    }
    if (!good) {
        Bad(name, expected);
        return false;
    }
    // Copies only as many numbers as the list has, so [0.2, 0.4, 0.6] leaves the fourth slot of
    // Color's array at its preset 1.
    for (size_t i = 0; i < v->size(); ++i) {
        into[i] = values[i];
    }
    return true;
}

bool JsonFieldReader::Vector2(std::string_view name, ob::Vector2& field) const {
    float v[2];
    if (!Numbers(name, v, 2, 2, "a pair of numbers")) {
        return false;
    }
    field = {v[0], v[1]};
    return true;
}

bool JsonFieldReader::Vector3(std::string_view name, ob::Vector3& field) const {
    float v[3];
    if (!Numbers(name, v, 3, 3, "three numbers")) {
        return false;
    }
    field = {v[0], v[1], v[2]};
    return true;
}

bool JsonFieldReader::Color(std::string_view name, ob::Color& field) const {
    float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (!Numbers(name, v, 3, 4, "a colour of three or four numbers")) {
        return false;
    }
    field = {v[0], v[1], v[2], v[3]};
    return true;
}

// Collects into a local list and moves it over at the end, so a bad point leaves the old points
// intact. An empty list is valid and empties the field.
bool JsonFieldReader::Points(std::string_view name, std::vector<ob::Vector2>& field) const {
    const Json* v = Find(name);
    if (v == nullptr) {
        return false;
    }
    std::vector<ob::Vector2> points;
    bool good = v->is_array();
    for (size_t i = 0; good && i < v->size(); ++i) {
        const Json& p = (*v)[i];
        // The shape is tested before p[0] and p[1] are touched. NAN marks a coordinate that could
        // not be read, which the finite test below turns into a refusal.
        good = p.is_array() && p.size() == 2;
        const float x = good ? FiniteFloat(p[0]).value_or(NAN) : NAN;
        const float y = good ? FiniteFloat(p[1]).value_or(NAN) : NAN;
        good = std::isfinite(x) && std::isfinite(y);
        points.emplace_back(x, y);
    }
    if (!good) {
        Bad(name, "a list of [x, y] points");
        return false;
    }
    field = std::move(points);
    return true;
}

// Extends the path for the nested reader: "front" read under "wheels." gives "wheels.front.".
JsonFieldReader JsonFieldReader::Object(std::string_view name) const {
    std::string nested = path + std::string(name) + ".";
    const Json* v = Find(name);
    if (v != nullptr && !v->is_object()) {
        Bad(name, "an object");
        v = nullptr;
    }
    return JsonFieldReader(v != nullptr ? *v : EmptyObject(), category, std::move(nested));
}

const Json* JsonFieldReader::List(std::string_view name) const {
    const Json* v = Find(name);
    if (v != nullptr && !v->is_array()) {
        Bad(name, "a list");
        return nullptr;
    }
    return v;
}

// For [{}, 5, {}] in "doors", keepOthers false gives readers for doors[0] and doors[2], while true
// gives three. Paths use the index in the file, so they still point to the right item after one
// was skipped.
std::vector<JsonFieldReader> JsonFieldReader::ListItems(std::string_view name, bool keepOthers) const {
    std::vector<JsonFieldReader> items;
    const Json* list = List(name);
    if (list == nullptr) {
        return items;
    }
    for (size_t i = 0; i < list->size(); ++i) {
        const Json& item = (*list)[i];
        const std::string itemPath = fmt::format("{}{}[{}]", path, name, i);
        if (!item.is_object()) {
            ob::Log::Error(category, "field '{}' is not an object; {}", itemPath,
                           keepOthers ? "it gets the defaults" : "it is left out");
            if (!keepOthers) {
                continue;
            }
        }
        // A kept item that is not an object is swapped for the empty object by the constructor.
        items.emplace_back(item, category, itemPath + ".");
    }
    return items;
}

std::vector<JsonFieldReader> JsonFieldReader::Objects(std::string_view name) const { return ListItems(name, false); }

std::vector<JsonFieldReader> JsonFieldReader::Items(std::string_view name) const { return ListItems(name, true); }

std::optional<JsonFieldReader::Json> JsonFieldReader::Parse(std::string_view text, std::string_view category,
                                                            std::string_view what) {
    // The false argument turns off exceptions; a syntax error comes back as a discarded value
    // instead. Any valid JSON passes, even a bare list, which a reader then treats as having no
    // fields.
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        ob::Log::Error(category, "{} is not valid JSON", what);
        return std::nullopt;
    }
    return parsed;
}
