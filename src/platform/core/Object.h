#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace ob {

class Object;

namespace detail {

// Slots of every live object. A handle names a slot and the generation it saw; a slot's generation
// changes when its object dies, so a recycled slot never answers an old handle.
class ObjectTable {
public:
    static uint32_t Allocate(Object* object, uint32_t& generation);
    static void Release(uint32_t index);
    static Object* Resolve(uint32_t index, uint32_t generation) {
        if (index >= count) {
            return nullptr;
        }
        const Slot& slot = slots[index];
        return slot.generation == generation ? slot.object : nullptr;
    }
    static size_t LiveCount();

private:
    struct Slot {
        Object* object = nullptr;
        uint32_t generation = 1;
        uint32_t nextFree = 0;
    };
    static Slot* slots;
    static uint32_t count;
};

class RefBase;

// While an instantiation copies a hierarchy, every handle copied into the copy registers here, so
// that handles into the original hierarchy can be pointed at the copy afterwards.
class InstantiationContext {
public:
    InstantiationContext();
    ~InstantiationContext();
    InstantiationContext(const InstantiationContext&) = delete;
    InstantiationContext& operator=(const InstantiationContext&) = delete;

    // Out of line: the thread-local is reached only from the file that defines it, so its access
    // never goes through a model the linker relaxes (which the undefined-behaviour checker misreads as
    // a null).
    static InstantiationContext* Current();
    void Track(RefBase* ref) { tracked.insert(ref); }
    void Untrack(RefBase* ref) { tracked.erase(ref); }
    void Map(const Object* original, Object* copy) { mapping[original] = copy; }
    // Points every tracked handle whose target was copied at the copy.
    void Remap();

private:
    static thread_local InstantiationContext* current;
    InstantiationContext* previous = nullptr;
    std::unordered_set<RefBase*> tracked;
    std::unordered_map<const Object*, Object*> mapping;
};

class RefBase {
public:
    uint32_t SlotIndex() const { return index; }
    uint32_t SlotGeneration() const { return generation; }

protected:
    RefBase() = default;
    explicit RefBase(const Object* object);
    RefBase(const RefBase& other) : index(other.index), generation(other.generation) { TrackIfCopying(); }
    RefBase& operator=(const RefBase& other) {
        index = other.index;
        generation = other.generation;
        TrackIfCopying();
        return *this;
    }
    ~RefBase() {
        if (InstantiationContext* context = InstantiationContext::Current()) {
            context->Untrack(this);
        }
    }
    Object* Target() const { return generation != 0 ? ObjectTable::Resolve(index, generation) : nullptr; }
    void Assign(const Object* object);

private:
    friend class InstantiationContext;
    void TrackIfCopying() {
        if (InstantiationContext* context = InstantiationContext::Current()) {
            context->Track(this);
        }
    }
    uint32_t index = 0;
    uint32_t generation = 0;
};

} // namespace detail

// Base of everything that lives in a scene or in the resources: game objects and components.
// Each has a name and a process-unique instance id; copying one gives a new identity.
class Object {
public:
    Object();
    explicit Object(std::string name);
    Object(const Object& other);
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    virtual const std::string& GetName() const { return name; }
    virtual void SetName(std::string newName) { name = std::move(newName); }
    // Unique for the whole process, never reused.
    uint64_t GetInstanceID() const { return instanceId; }
    // True once Destroy was asked for (the object itself lives until the end of the frame).
    bool IsDestroyRequested() const { return destroyRequested; }

private:
    friend class detail::RefBase;
    friend class Engine;
    friend class GameObject;
    void Register();

    std::string name;
    uint64_t instanceId = 0;
    uint32_t slotIndex = 0;
    uint32_t slotGeneration = 0;

protected:
    bool destroyRequested = false;
};

// A weak, generation-checked handle to an object. It reads as null once its target has been
// destroyed (also a target destroyed at the end of a frame), never dangles, and is hashable.
// Handles inside a hierarchy that is instantiated are pointed at the copy automatically.
template <typename T> class Ref : public detail::RefBase {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : RefBase(object) {}
    template <typename U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : RefBase(other) {}

    Ref& operator=(T* object) {
        Assign(object);
        return *this;
    }
    Ref& operator=(std::nullptr_t) {
        Assign(nullptr);
        return *this;
    }

    T* Get() const { return static_cast<T*>(Target()); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }

    // Handles compare by identity of the slot they name.
    template <typename U> bool operator==(const Ref<U>& other) const {
        return SlotIndex() == other.SlotIndex() && SlotGeneration() == other.SlotGeneration();
    }
    bool operator==(std::nullptr_t) const { return Get() == nullptr; }
    bool operator==(const T* object) const { return Get() == object && (object != nullptr || Get() == nullptr); }
};

// Checked conversion between handle types; null when the target is not a U.
template <typename U, typename T> Ref<U> RefCast(const Ref<T>& ref) { return Ref<U>(dynamic_cast<U*>(ref.Get())); }

} // namespace ob

template <typename T> struct std::hash<ob::Ref<T>> {
    size_t operator()(const ob::Ref<T>& ref) const noexcept {
        return std::hash<uint64_t>()((uint64_t(ref.SlotGeneration()) << 32) | ref.SlotIndex());
    }
};
