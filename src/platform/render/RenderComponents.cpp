/*
 * Tells the component registry which fields of the render components a scene file can hold. Each
 * field is a name with a reader that puts a JSON value into a component and a writer that turns it
 * back into JSON. Small templates build these pairs for values behind accessors, enumerations and
 * layer masks, while material slots and detail levels have pairs written by hand. A reader refuses
 * a bad value by throwing, and the hand-written ones gather the whole value before they touch the
 * component.
 */
#include "platform/render/Camera.h"
#include "platform/render/LODGroup.h"
#include "platform/render/Light.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderAssets.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace ob::Render {

namespace {

using TypeInfo = ComponentRegistry::TypeInfo;
using nlohmann::json;

// A field behind a getter and a setter, so that a value read into an awake component takes effect.
template <typename T, typename V, typename Get, typename Set>
void Property(TypeInfo& info, std::string name, Get get, Set set) {
    // get and set are copied into the stored functions, which outlive this call, so they must not
    // capture locals by reference. The casts are unchecked: T has to be the type registered in
    // info or one of its bases.
    info.fields.push_back(
        {std::move(name),
         [set](Component& c, const json& value, const FieldReadContext& context) {
             // The value is read into a temporary first, so a codec that throws leaves the
             // component as it was.
             V read{};
             detail::FieldCodec<V>::Read(read, value, context);
             set(static_cast<T&>(c), std::move(read));
         },
         [get](const Component& c) { return detail::FieldCodec<V>::Write(get(static_cast<const T&>(c))); }});
}

// Enumerations are numbers in scene files; one outside the enumeration is refused, not cast.
template <typename E> E EnumValue(const json& value, int count) {
    int v = detail::ReadNumber<int>(value);
    // Valid values run from 0 to count - 1: with a count of 3, 2 is accepted and 3 is refused. The
    // enumeration must therefore start at 0 and have no gaps.
    if (v < 0 || v >= count) {
        throw std::invalid_argument("value " + std::to_string(v) + " is not 0 to " + std::to_string(count - 1));
    }
    return static_cast<E>(v);
}

// count is given by hand at each call and has to grow with the enumeration. The writer does not
// check it, so a value past the count would be written and then refused when read back.
template <typename T, typename E> void Enum(TypeInfo& info, std::string name, E T::*member, int count) {
    info.fields.push_back(
        {std::move(name),
         [member, count](Component& c, const json& value, const FieldReadContext&) {
             static_cast<T&>(c).*member = EnumValue<E>(value, count);
         },
         [member](const Component& c) { return json(static_cast<int>(static_cast<const T&>(c).*member)); }});
}

// The mask is stored as its raw 32 bits in one unsigned number.
template <typename T> void Mask(TypeInfo& info, std::string name, LayerMask T::*member) {
    info.fields.push_back({std::move(name),
                           [member](Component& c, const json& value, const FieldReadContext&) {
                               (static_cast<T&>(c).*member).value = detail::ReadNumber<uint32_t>(value);
                           },
                           [member](const Component& c) { return json((static_cast<const T&>(c).*member).value); }});
}

// The switch goes through SetEnabled instead of the member, so that loading a value has the same
// effects as a call from game code.
template <typename T> void Enabled(TypeInfo& info) {
    Property<T, bool>(
        info, "enabled", [](const T& c) { return c.IsEnabled(); }, [](T& c, bool v) { c.SetEnabled(v); });
}

// A positive finite size: a negative range or clip plane draws nothing or divides by zero later.
void RequirePositive(float value, const char* what) {
    // Written as a negated test so that NaN is refused too: comparing NaN with 0 gives false,
    // which a plain "value <= 0" would let through.
    if (!(value > 0.0f)) {
        throw std::invalid_argument(std::string(what) + " must be above 0");
    }
}

} // namespace

void RegisterComponents() {
    TypeInfo& filter = ComponentRegistry::Register<MeshFilter>("MeshFilter");
    Property<MeshFilter, std::shared_ptr<Mesh>>(
        filter, "mesh", [](const MeshFilter& f) { return f.GetSharedMesh(); },
        [](MeshFilter& f, std::shared_ptr<Mesh> mesh) { f.SetSharedMesh(std::move(mesh)); });

    TypeInfo& renderer = ComponentRegistry::Register<MeshRenderer>("MeshRenderer");
    Enabled<MeshRenderer>(renderer);
    renderer.fields.push_back({"materials",
                               [](Component& c, const json& value, const FieldReadContext& context) {
                                   // Slots are collected here in file order, and the renderer gets
                                   // them in one call at the end. A slot or value that throws
                                   // leaves its present materials in place.
                                   std::vector<std::shared_ptr<Material>> slots;
                                   for (const json& slot : value) {
                                       std::shared_ptr<Material> material;
                                       detail::FieldCodec<std::shared_ptr<Material>>::Read(material, slot, context);
                                       slots.push_back(std::move(material));
                                   }
                                   if (!value.is_array()) {
                                       throw std::invalid_argument("not an array of material names");
                                   }
                                   static_cast<MeshRenderer&>(c).SetSharedMaterials(std::move(slots));
                               },
                               [](const Component& c) {
                                   // An explicit array, because a default json value is null: a
                                   // renderer without materials is written as [].
                                   json out = json::array();
                                   for (const auto& m : static_cast<const MeshRenderer&>(c).GetSharedMaterials()) {
                                       out.push_back(detail::FieldCodec<std::shared_ptr<Material>>::Write(m));
                                   }
                                   return out;
                               }});
    // The member belongs to the base class, so the helper is used with Renderer, and the cast
    // inside it goes to that base.
    Enum<Renderer>(renderer, "shadowCastingMode", &Renderer::shadowCastingMode, 4);
    renderer.Field("receiveShadows", &MeshRenderer::receiveShadows);
    renderer.Field("sortingOrder", &MeshRenderer::sortingOrder);

    TypeInfo& light = ComponentRegistry::Register<Light>("Light");
    Enabled<Light>(light);
    Enum<Light>(light, "type", &Light::type, 3);
    light.Field("color", &Light::color).Field("intensity", &Light::intensity);
    Property<Light, float>(
        light, "range", [](const Light& l) { return l.range; },
        [](Light& l, float v) {
            // The check comes before the assignment, so a refused range leaves the light's old
            // one.
            RequirePositive(v, "range");
            l.range = v;
        });
    light.Field("spotAngle", &Light::spotAngle);
    Enum<Light>(light, "shadows", &Light::shadows, 3);
    light.Field("shadowStrength", &Light::shadowStrength);
    Mask<Light>(light, "cullingMask", &Light::cullingMask);
    Enum<Light>(light, "renderMode", &Light::renderMode, 3);

    TypeInfo& camera = ComponentRegistry::Register<Camera>("Camera");
    Enabled<Camera>(camera);
    camera.Field("fieldOfView", &Camera::fieldOfView);
    Property<Camera, float>(
        camera, "nearClipPlane", [](const Camera& c) { return c.nearClipPlane; },
        [](Camera& c, float v) {
            RequirePositive(v, "nearClipPlane");
            c.nearClipPlane = v;
        });
    Property<Camera, float>(
        camera, "farClipPlane", [](const Camera& c) { return c.farClipPlane; },
        [](Camera& c, float v) {
            RequirePositive(v, "farClipPlane");
            c.farClipPlane = v;
        });
    camera.Field("orthographic", &Camera::orthographic).Field("orthographicSize", &Camera::orthographicSize);
    Mask<Camera>(camera, "cullingMask", &Camera::cullingMask);
    camera.Field("depth", &Camera::depth);
    Enum<Camera>(camera, "clearFlags", &Camera::clearFlags, 4);
    camera.Field("backgroundColor", &Camera::backgroundColor);

    // Levels as [{"height": h, "renderers": [id, ...]}, ...], most detailed first.
    TypeInfo& lod = ComponentRegistry::Register<LODGroup>("LODGroup");
    Enabled<LODGroup>(lod);
    lod.Field("size", &LODGroup::size).Field("localReferencePoint", &LODGroup::localReferencePoint);
    lod.fields.push_back(
        {"lods",
         [](Component& c, const json& value, const FieldReadContext& context) {
             // Checked before the loop, since iterating a JSON number or string would visit the
             // value itself as a single level.
             if (!value.is_array()) {
                 throw std::invalid_argument("not an array of levels");
             }
             std::vector<LOD> levels;
             for (const json& level : value) {
                 LOD out;
                 // at() throws when the key is missing, so a level needs both "height" and
                 // "renderers"; there is no default for either.
                 out.screenRelativeTransitionHeight = detail::ReadNumber<float>(level.at("height"));
                 for (const json& id : level.at("renderers")) {
                     Ref<Renderer> renderer;
                     detail::FieldCodec<Ref<Renderer>>::Read(renderer, id, context);
                     // A null id is a deliberate empty entry and is kept. An id that is not null
                     // but finds no renderer is an error, otherwise the level would silently lose
                     // a part.
                     if (!id.is_null() && renderer == nullptr) {
                         throw std::invalid_argument("renderer " + id.dump() + " is not in the scene");
                     }
                     out.renderers.push_back(renderer);
                 }
                 levels.push_back(std::move(out));
             }
             // The group's levels are replaced together, after each one has been read without an
             // error.
             static_cast<LODGroup&>(c).SetLODs(std::move(levels));
         },
         [](const Component& c) {
             // Starts as an empty array and not as null, because the reader above refuses anything
             // but an array, even for a group without levels.
             json out = json::array();
             for (const LOD& level : static_cast<const LODGroup&>(c).GetLODs()) {
                 json renderers = json::array();
                 for (const Ref<Renderer>& r : level.renderers) {
                     renderers.push_back(detail::FieldCodec<Ref<Renderer>>::Write(r));
                 }
                 // Pairs that begin with a string make this initializer list a JSON object, in the
                 // shape the reader expects.
                 out.push_back({{"height", level.screenRelativeTransitionHeight}, {"renderers", renderers}});
             }
             return out;
         }});
}

} // namespace ob::Render
