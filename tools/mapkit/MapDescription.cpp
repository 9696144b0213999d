/*
 * Turns a parsed JSON map description into a MapDescription, stopping at the first field that is
 * wrong. The field readers share one error string and return false on failure, so checks chain
 * with || and the first message survives to the caller. A key that is absent is no error to them:
 * the target keeps the default it already had, and the caller then rejects defaults it can't
 * accept. Textures are read before materials and materials before objects, because each later kind
 * is checked against the names collected from the earlier one.
 */
#include "mapkit/MapDescription.h"

#include <fmt/format.h>

#include <set>

namespace ob::mapkit {

namespace {

using nlohmann::json;

// The first wrong field ends the read; `where` names the entry ("objects[3]").
struct Reader {
    // Owned by the caller and must be empty before the first read, since a non-empty string counts
    // as a failure already reported.
    std::string& error;

    // Returns false in all cases so that callers can write "return Fail(...)". A second call
    // leaves the text alone: if "size" in textures[2] is out of range, the later "textures[2] is
    // not a texture" is dropped and the message about the size stays.
    template <typename... Args> bool Fail(fmt::format_string<Args...> format, Args&&... args) {
        if (error.empty()) {
            error = fmt::format(format, std::forward<Args>(args)...);
        }
        return false;
    }
    // The contains test has to come first, because operator[] on a const json object must not be
    // given a key that is absent. A key present with the value null is not absent and fails the
    // type test.
    bool String(const json& o, const char* key, const std::string& where, std::string& out) {
        if (!o.contains(key)) {
            return true;
        }
        if (!o[key].is_string()) {
            return Fail("{}.{} is not a string", where, key);
        }
        out = o[key].get<std::string>();
        return true;
    }
    bool Bool(const json& o, const char* key, const std::string& where, bool& out) {
        if (!o.contains(key)) {
            return true;
        }
        if (!o[key].is_boolean()) {
            return Fail("{}.{} is not true or false", where, key);
        }
        out = o[key].get<bool>();
        return true;
    }
    // T is deduced from `out`, `lo` and `hi` together, so these must agree in type or T must be
    // spelled out, as for the texture seed. Both limits are inclusive.
    template <typename T> bool Number(const json& o, const char* key, const std::string& where, T& out, T lo, T hi) {
        if (!o.contains(key)) {
            return true;
        }
        // The range is tested on the double, before the conversion to T. For an int from 1 to
        // 1024, 0.5 and 1024.5 are refused, while 64.9 passes and is cut to 64.
        if (!o[key].is_number() || o[key].get<double>() < static_cast<double>(lo) ||
            o[key].get<double>() > static_cast<double>(hi)) {
            return Fail("{}.{} is not a number from {} to {}", where, key, lo, hi);
        }
        out = o[key].get<T>();
        return true;
    }
    // `out` must have room for `hi` floats. Elements past the array's length keep what the caller
    // put there, and a bad element leaves the earlier ones already written, which is why the
    // callers pass a local buffer. The values themselves have no range check.
    bool Floats(const json& o, const char* key, const std::string& where, float* out, size_t lo, size_t hi) {
        if (!o.contains(key)) {
            return true;
        }
        const json& v = o[key];
        if (!v.is_array() || v.size() < lo || v.size() > hi) {
            return Fail("{}.{} is not an array of {} to {} numbers", where, key, lo, hi);
        }
        for (size_t i = 0; i < v.size(); ++i) {
            if (!v[i].is_number()) {
                return Fail("{}.{}[{}] is not a number", where, key, i);
            }
            out[i] = v[i].get<float>();
        }
        return true;
    }
    bool Vec3(const json& o, const char* key, const std::string& where, Vector3& out) {
        // Seeded with the current value so that an absent key writes the same vector back.
        float f[3] = {out.x, out.y, out.z};
        if (!Floats(o, key, where, f, 3, 3)) {
            return false;
        }
        out = {f[0], f[1], f[2]};
        return true;
    }
    bool Colour(const json& o, const char* key, const std::string& where, Color& out) {
        // Alpha starts at 1, so [0.2, 0.4, 0.6] gives an opaque colour and only a fourth number
        // changes that.
        float f[4] = {out.r, out.g, out.b, 1.0f};
        if (!Floats(o, key, where, f, 3, 4)) {
            return false;
        }
        out = {f[0], f[1], f[2], f[3]};
        return true;
    }
    // Hands out a pointer into `o` instead of a copy, so the JSON must outlive its use. On success
    // the pointer is never null: an absent key yields a shared empty array, and callers can loop
    // without a test.
    bool Array(const json& o, const char* key, const std::string& where, const json*& out) {
        static const json empty = json::array();
        out = &empty;
        if (!o.contains(key)) {
            return true;
        }
        if (!o[key].is_array()) {
            return Fail("{}.{} is not an array", where, key);
        }
        out = &o[key];
        return true;
    }
};

} // namespace

// The ranges are spelled out in ASCII, so the result doesn't depend on the locale and bytes of
// accented letters are refused. Dots and slashes are outside the set too, which keeps ".." and
// nested paths from becoming a folder name. 64 characters pass, 65 don't.
bool IsMapkitId(std::string_view id) {
    if (id.empty() || id.size() > 64) {
        return false;
    }
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The lists in `out` are appended to, not cleared, so pass a fresh MapDescription. After a failure
// `out` holds whatever was read up to that point and should be dropped. On success `error` is left
// empty.
bool ParseDescription(const json& root, MapDescription& out, std::string& error) {
    error.clear();
    Reader r{error};
    if (!root.is_object()) {
        return r.Fail("the description is not a JSON object");
    }
    if (!root.contains("catalogue") || !root["catalogue"].is_object()) {
        return r.Fail("catalogue is missing or not an object");
    }
    // The whole object is kept, including keys not looked at here; the id and the protect flag are
    // only pulled out of it as well.
    out.catalogue = root["catalogue"];
    if (!r.String(out.catalogue, "IndividualId", "catalogue", out.id) ||
        !r.Bool(out.catalogue, "UseProtect", "catalogue", out.protect)) {
        return false;
    }
    // Also catches a missing IndividualId, which leaves the id empty.
    if (!IsMapkitId(out.id)) {
        return r.Fail("catalogue.IndividualId \"{}\" is not 1 to 64 letters, digits, \"_\" or \"-\"", out.id);
    }
    if (!r.String(root, "scene", "description", out.scenePath) ||
        !r.Colour(root, "background", "description", out.background)) {
        return false;
    }
    if (out.scenePath.empty()) {
        return r.Fail("description.scene is missing");
    }
    const json* textures = nullptr;
    const json* materials = nullptr;
    const json* objects = nullptr;
    if (!r.Array(root, "textures", "description", textures) || !r.Array(root, "materials", "description", materials) ||
        !r.Array(root, "objects", "description", objects)) {
        return false;
    }
    std::set<std::string> textureNames, materialNames, objectNames;
    for (size_t i = 0; i < textures->size(); ++i) {
        const json& t = (*textures)[i];
        std::string where = fmt::format("textures[{}]", i);
        TextureDesc desc;
        // The is_object test comes first and is the one case that sets no message of its own, so
        // the text in the Fail below is seen only for an entry that isn't an object.
        if (!t.is_object() || !r.String(t, "name", where, desc.name) || !r.String(t, "pattern", where, desc.pattern) ||
            !r.Number(t, "size", where, desc.size, 1, 1024) || !r.Number(t, "cells", where, desc.cells, 1, 256) ||
            !r.Number<uint32_t>(t, "seed", where, desc.seed, 0, 0xFFFFFFFFu) ||
            !r.Colour(t, "color", where, desc.colors[0]) || !r.Colour(t, "color2", where, desc.colors[1])) {
            return r.Fail("{} is not a texture", where);
        }
        // An absent pattern passes as the default "solid", but an explicit empty string is
        // refused.
        if (desc.pattern != "solid" && desc.pattern != "checker" && desc.pattern != "stripes" &&
            desc.pattern != "noise") {
            return r.Fail("{}.pattern \"{}\" is not solid, checker, stripes or noise", where, desc.pattern);
        }
        // The insert both tests and records the name: its `second` is false when the name is
        // already there. The empty test short-circuits it, so an empty name never enters the set.
        if (desc.name.empty() || !textureNames.insert(desc.name).second) {
            return r.Fail("{}.name is empty or used twice", where);
        }
        out.textures.push_back(desc);
    }
    for (size_t i = 0; i < materials->size(); ++i) {
        const json& m = (*materials)[i];
        std::string where = fmt::format("materials[{}]", i);
        MaterialDesc desc;
        if (!m.is_object() || !r.String(m, "name", where, desc.name) || !r.Colour(m, "color", where, desc.color) ||
            !r.String(m, "texture", where, desc.texture) ||
            !r.Number(m, "metallic", where, desc.metallic, 0.0f, 1.0f) ||
            !r.Number(m, "smoothness", where, desc.smoothness, 0.0f, 1.0f)) {
            return r.Fail("{} is not a material", where);
        }
        if (desc.name.empty() || !materialNames.insert(desc.name).second) {
            return r.Fail("{}.name is empty or used twice", where);
        }
        // An empty texture is allowed and means a material with colour alone.
        if (!desc.texture.empty() && !textureNames.contains(desc.texture)) {
            return r.Fail("{}.texture \"{}\" is not a texture of the description", where, desc.texture);
        }
        out.materials.push_back(desc);
    }
    for (size_t i = 0; i < objects->size(); ++i) {
        const json& o = (*objects)[i];
        std::string where = fmt::format("objects[{}]", i);
        ObjectDesc desc;
        if (!o.is_object()) {
            return r.Fail("{} is not an object", where);
        }
        // A plain false is enough here, because the object test was made above and a failing
        // reader has already set the message.
        if (!r.String(o, "name", where, desc.name) || !r.String(o, "parent", where, desc.parent) ||
            !r.String(o, "tag", where, desc.tag) || !r.Number(o, "layer", where, desc.layer, 0, 31) ||
            !r.Bool(o, "active", where, desc.active) || !r.Vec3(o, "position", where, desc.position) ||
            !r.Vec3(o, "rotation", where, desc.rotationDegrees) || !r.Vec3(o, "scale", where, desc.scale)) {
            return false;
        }
        if (desc.name.empty() || !objectNames.insert(desc.name).second) {
            return r.Fail("{}.name is empty or used twice (mapkit refers to objects by name)", where);
        }
        if (!desc.parent.empty() && !objectNames.contains(desc.parent)) {
            return r.Fail("{}.parent \"{}\" is not an earlier object", where, desc.parent);
        }
        if (o.contains("shape")) {
            const json& s = o["shape"];
            std::string swhere = where + ".shape";
            ShapeEntry entry;
            std::string kind, collider;
            if (!s.is_object() || !r.String(s, "kind", swhere, kind) || !r.Vec3(s, "size", swhere, entry.shape.size) ||
                !r.Number(s, "segments", swhere, entry.shape.segments, 3, 64) ||
                !r.String(s, "material", swhere, entry.material) || !r.String(s, "collider", swhere, collider) ||
                !r.Bool(s, "trigger", swhere, entry.trigger) || !r.Bool(s, "render", swhere, entry.render)) {
                return r.Fail("{} is not a shape", swhere);
            }
            if (!ParseShapeKind(kind, entry.shape.kind)) {
                return r.Fail("{}.kind \"{}\" is not box, plane, ramp or cylinder", swhere, kind);
            }
            // This makes the material mandatory for a shape, even one with `render` false: an
            // absent key leaves the name empty, and empty names are never in the set.
            if (!materialNames.contains(entry.material)) {
                return r.Fail("{}.material \"{}\" is not a material of the description", swhere, entry.material);
            }
            // Without a collider key the kind decides: a ramp gets a mesh collider, a cylinder a
            // convex one, and the other kinds a box. To have no collider at all, the description
            // must say "none".
            if (collider.empty()) {
                entry.collider = entry.shape.kind == ShapeKind::Ramp       ? ColliderKind::Mesh
                                 : entry.shape.kind == ShapeKind::Cylinder ? ColliderKind::Convex
                                                                           : ColliderKind::Box;
            } else if (collider == "none" || collider == "box" || collider == "mesh" || collider == "convex") {
                entry.collider = collider == "none"   ? ColliderKind::None
                                 : collider == "box"  ? ColliderKind::Box
                                 : collider == "mesh" ? ColliderKind::Mesh
                                                      : ColliderKind::Convex;
            } else {
                return r.Fail("{}.collider \"{}\" is not none, box, mesh or convex", swhere, collider);
            }
            desc.shape = entry;
        }
        const json* components = nullptr;
        if (!r.Array(o, "components", where, components)) {
            return false;
        }
        for (size_t c = 0; c < components->size(); ++c) {
            const json& component = (*components)[c];
            std::string cwhere = fmt::format("{}.components[{}]", where, c);
            ComponentDesc cdesc;
            // Only the presence of a type is checked, not whether such a component exists.
            if (!component.is_object() || !r.String(component, "type", cwhere, cdesc.type) || cdesc.type.empty()) {
                return r.Fail("{} has no type", cwhere);
            }
            if (component.contains("fields")) {
                if (!component["fields"].is_object()) {
                    return r.Fail("{}.fields is not an object", cwhere);
                }
                // Copied as it stands. References such as "@name" are not looked up here, so a
                // name that matches no object doesn't fail the read.
                cdesc.fields = component["fields"];
            }
            desc.components.push_back(std::move(cdesc));
        }
        out.objects.push_back(std::move(desc));
    }
    return true;
}

} // namespace ob::mapkit
