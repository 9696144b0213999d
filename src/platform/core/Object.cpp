/*
 * Gives each Object a slot in a process-wide table, so that a handle can hold an index and a
 * generation instead of a pointer. Constructing an Object takes a slot and destroying it frees the
 * slot under a new generation, which makes older handles resolve to null. During an instantiation
 * the current context, kept per thread, collects the handles being written; Remap then redirects
 * those whose target has a recorded copy.
 */
#include "platform/core/Object.h"

#include <cstdlib>
#include <new>

namespace ob {
namespace detail {

ObjectTable::Slot* ObjectTable::slots = nullptr;
uint32_t ObjectTable::count = 0;

namespace {
uint32_t capacity = 0;
uint32_t freeHead = 0; // slot index + 1 of the first free slot, 0 when none
size_t liveCount = 0;
} // namespace

uint32_t ObjectTable::Allocate(Object* object, uint32_t& generation) {
    uint32_t index;
    if (freeHead != 0) {
        index = freeHead - 1;
        freeHead = slots[index].nextFree;
    } else {
        if (count == capacity) {
            uint32_t newCapacity = capacity == 0 ? 1024 : capacity * 2;
            // Grown with realloc rather than a vector so that Resolve stays a plain inline read.
            void* grown = std::realloc(static_cast<void*>(slots), sizeof(Slot) * newCapacity);
            if (grown == nullptr) {
                throw std::bad_alloc();
            }
            slots = static_cast<Slot*>(grown);
            // realloc leaves the added tail raw, so each new slot is constructed here; growing
            // from 1024 to 2048 constructs indices 1024 to 2047.
            for (uint32_t i = capacity; i < newCapacity; ++i) {
                new (&slots[i]) Slot();
            }
            capacity = newCapacity;
        }
        // A high-water mark, not the number of live objects: it never falls, and Resolve uses it
        // as its bound.
        index = count++;
    }
    slots[index].object = object;
    slots[index].nextFree = 0;
    generation = slots[index].generation;
    ++liveCount;
    return index;
}

void ObjectTable::Release(uint32_t index) {
    Slot& slot = slots[index];
    slot.object = nullptr;
    // Generation 0 is the null handle's, so it is skipped on wrap-around.
    if (++slot.generation == 0) {
        slot.generation = 1;
    }
    // The free list is last in, first out: releasing slot 5 sets freeHead to 6, and the next
    // Allocate returns 5 again.
    slot.nextFree = freeHead;
    freeHead = index + 1;
    --liveCount;
}

size_t ObjectTable::LiveCount() { return liveCount; }

thread_local InstantiationContext* InstantiationContext::current = nullptr;

// Contexts nest like a stack, so they must be destroyed in the reverse order of their
// construction.
InstantiationContext::InstantiationContext() : previous(current) { current = this; }

InstantiationContext* InstantiationContext::Current() { return current; }

InstantiationContext::~InstantiationContext() { current = previous; }

void InstantiationContext::Remap() {
    // Handles written by Remap itself must not register again.
    InstantiationContext* self = current;
    current = nullptr;
    for (RefBase* ref : tracked) {
        Object* target = ref->Target();
        if (target == nullptr) {
            continue;
        }
        auto found = mapping.find(target);
        if (found != mapping.end()) {
            ref->Assign(found->second);
        }
    }
    tracked.clear();
    current = self;
}

RefBase::RefBase(const Object* object) {
    if (object != nullptr) {
        index = object->slotIndex;
        generation = object->slotGeneration;
    }
    TrackIfCopying();
}

void RefBase::Assign(const Object* object) {
    if (object != nullptr) {
        index = object->slotIndex;
        generation = object->slotGeneration;
    } else {
        index = 0;
        generation = 0;
    }
    TrackIfCopying();
}

} // namespace detail

namespace {
uint64_t nextInstanceId = 1;
}

Object::Object() { Register(); }

Object::Object(std::string objectName) : name(std::move(objectName)) { Register(); }

Object::Object(const Object& other) : name(other.name) { Register(); }

// Runs after the destructors of derived classes, so handles still resolve to the object while
// those run.
Object::~Object() { detail::ObjectTable::Release(slotIndex); }

void Object::Register() {
    instanceId = nextInstanceId++;
    slotIndex = detail::ObjectTable::Allocate(this, slotGeneration);
}

} // namespace ob
