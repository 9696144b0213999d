#pragma once

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace ob {

// A named asset of the file a scene is read with (a map's "Resource" items), as a field reader sees
// it: the kind's name ("Mesh", "Material", "Texture", "CollisionMesh") and the asset itself.
struct AssetHandle {
    std::string_view kind;
    std::shared_ptr<void> asset;
};

// What a field reader needs besides the value: scene files name objects by their file-local ids and
// assets by their item names.
struct FieldReadContext {
    std::function<Object*(int64_t id)> resolve;
    // The item of that name, or an empty handle when there is none.
    std::function<AssetHandle(std::string_view name)> resolveAsset = nullptr;
};

// Specialised by each asset type that scene fields may name: `static constexpr std::string_view Name`
// (the kind) and `static std::string NameOf(const T&)` (the item name written back).
template <typename T> struct AssetKind;

template <typename T>
concept NamedAsset = requires(const T& asset) {
    { AssetKind<T>::Name } -> std::convertible_to<std::string_view>;
    { AssetKind<T>::NameOf(asset) } -> std::convertible_to<std::string>;
};

// Component types by the game's class names, with the fields scene files may set, so that a scene
// document can create components and fill them without per-type loader code.
class ComponentRegistry {
public:
    struct FieldInfo {
        std::string name;
        // Throws nlohmann::json::exception (or std::invalid_argument) for a value of the wrong shape.
        std::function<void(Component&, const nlohmann::json&, const FieldReadContext&)> read;
        std::function<nlohmann::json(const Component&)> write;
    };

    struct TypeInfo {
        std::string name;
        std::function<std::unique_ptr<Component>()> create;
        std::vector<FieldInfo> fields;

        const FieldInfo* FindField(std::string_view fieldName) const;

        // Registers a data member; values convert through nlohmann::json (numbers, strings, booleans,
        // vectors as [x, y, z], quaternions as [x, y, z, w], colours as [r, g, b, a], Ref as an id).
        template <typename T, typename F> TypeInfo& Field(std::string fieldName, F T::*member);
    };

    template <typename T> static TypeInfo& Register(std::string name) {
        static_assert(std::is_base_of_v<Component, T>);
        TypeInfo& info = Add(std::move(name));
        info.create = [] { return std::unique_ptr<Component>(std::make_unique<T>()); };
        return info;
    }

    static const TypeInfo* Find(std::string_view name);
    static std::vector<std::string> Names();
    // Drops every registration (tests).
    static void Reset();

private:
    static TypeInfo& Add(std::string name);
};

namespace detail {

// A JSON number as T, refusing one T cannot hold: converting an out-of-range double to an integer
// or a float is undefined behaviour, and scene files are outside input.
template <typename T> T ReadNumber(const nlohmann::json& value) {
    if constexpr (std::is_same_v<T, bool> || !std::is_arithmetic_v<T>) {
        return value.get<T>();
    } else {
        if (!value.is_number()) {
            throw std::invalid_argument("not a number");
        }
        if constexpr (std::is_integral_v<T>) {
            if (value.is_number_float()) {
                double v = value.get<double>();
                // 2^digits is exact in a double, unlike the type's largest value.
                const double upper = std::ldexp(1.0, std::numeric_limits<T>::digits);
                const double lower = std::is_signed_v<T> ? -upper : 0.0;
                if (!(v >= lower && v < upper) || std::trunc(v) != v) {
                    throw std::invalid_argument("not a whole number in range");
                }
                return static_cast<T>(v);
            }
            bool fits = value.is_number_unsigned()
                            ? value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<T>::max())
                            : std::in_range<T>(value.get<int64_t>());
            if (!fits) {
                throw std::invalid_argument("a whole number out of range");
            }
            return value.get<T>();
        } else {
            double v = value.get<double>();
            if (!(std::fabs(v) <= static_cast<double>(std::numeric_limits<T>::max()))) {
                throw std::invalid_argument("a number out of range");
            }
            return static_cast<T>(v);
        }
    }
}

template <typename F> struct FieldCodec {
    static void Read(F& field, const nlohmann::json& value, const FieldReadContext&) {
        if constexpr (std::is_arithmetic_v<F>) {
            field = ReadNumber<F>(value);
        } else {
            field = value.get<F>();
        }
    }
    static nlohmann::json Write(const F& field) { return nlohmann::json(field); }
};

// An asset field is written as the item's name; reading one that names nothing, or an item of
// another kind, is an error (a scene must not draw a material as a mesh).
template <NamedAsset A> struct FieldCodec<std::shared_ptr<A>> {
    static void Read(std::shared_ptr<A>& field, const nlohmann::json& value, const FieldReadContext& context) {
        if (value.is_null()) {
            field = nullptr;
            return;
        }
        const std::string& name = value.get_ref<const std::string&>();
        AssetHandle handle = context.resolveAsset ? context.resolveAsset(name) : AssetHandle{};
        if (handle.asset == nullptr) {
            throw std::invalid_argument("no item named \"" + name + "\"");
        }
        if (handle.kind != AssetKind<A>::Name) {
            throw std::invalid_argument("item \"" + name + "\" is a " + std::string(handle.kind) + ", not a " +
                                        std::string(AssetKind<A>::Name));
        }
        field = std::static_pointer_cast<A>(handle.asset);
    }
    static nlohmann::json Write(const std::shared_ptr<A>& field) {
        return field ? nlohmann::json(AssetKind<A>::NameOf(*field)) : nlohmann::json(nullptr);
    }
};

template <typename T> struct FieldCodec<Ref<T>> {
    static void Read(Ref<T>& field, const nlohmann::json& value, const FieldReadContext& context) {
        if (value.is_null()) {
            field = nullptr;
            return;
        }
        Object* target = context.resolve ? context.resolve(value.get<int64_t>()) : nullptr;
        T* typed = dynamic_cast<T*>(target);
        if (target != nullptr && typed == nullptr) {
            throw std::invalid_argument("the object referred to has the wrong type");
        }
        field = typed;
    }
    static nlohmann::json Write(const Ref<T>& field) {
        return field ? nlohmann::json(field->GetInstanceID()) : nlohmann::json(nullptr);
    }
};

} // namespace detail

template <typename T, typename F>
ComponentRegistry::TypeInfo& ComponentRegistry::TypeInfo::Field(std::string fieldName, F T::*member) {
    fields.push_back(
        {std::move(fieldName),
         [member](Component& c, const nlohmann::json& value, const FieldReadContext& context) {
             detail::FieldCodec<F>::Read(static_cast<T&>(c).*member, value, context);
         },
         [member](const Component& c) { return detail::FieldCodec<F>::Write(static_cast<const T&>(c).*member); }});
    return *this;
}

} // namespace ob

// JSON forms of the maths types.
namespace glm {
inline void to_json(nlohmann::json& j, const vec2& v) { j = {v.x, v.y}; }
inline void from_json(const nlohmann::json& j, vec2& v) {
    v = {ob::detail::ReadNumber<float>(j.at(0)), ob::detail::ReadNumber<float>(j.at(1))};
}
inline void to_json(nlohmann::json& j, const vec3& v) { j = {v.x, v.y, v.z}; }
inline void from_json(const nlohmann::json& j, vec3& v) {
    v = {ob::detail::ReadNumber<float>(j.at(0)), ob::detail::ReadNumber<float>(j.at(1)),
         ob::detail::ReadNumber<float>(j.at(2))};
}
inline void to_json(nlohmann::json& j, const vec4& v) { j = {v.x, v.y, v.z, v.w}; }
inline void from_json(const nlohmann::json& j, vec4& v) {
    v = {ob::detail::ReadNumber<float>(j.at(0)), ob::detail::ReadNumber<float>(j.at(1)),
         ob::detail::ReadNumber<float>(j.at(2)), ob::detail::ReadNumber<float>(j.at(3))};
}
inline void to_json(nlohmann::json& j, const quat& q) { j = {q.x, q.y, q.z, q.w}; }
inline void from_json(const nlohmann::json& j, quat& q) {
    q = quat(ob::detail::ReadNumber<float>(j.at(3)), ob::detail::ReadNumber<float>(j.at(0)),
             ob::detail::ReadNumber<float>(j.at(1)), ob::detail::ReadNumber<float>(j.at(2)));
}
} // namespace glm

namespace ob {
inline void to_json(nlohmann::json& j, const Color& c) { j = {c.r, c.g, c.b, c.a}; }
inline void from_json(const nlohmann::json& j, Color& c) {
    c = {ob::detail::ReadNumber<float>(j.at(0)), ob::detail::ReadNumber<float>(j.at(1)),
         ob::detail::ReadNumber<float>(j.at(2)), j.size() > 3 ? ob::detail::ReadNumber<float>(j.at(3)) : 1.0f};
}
} // namespace ob
