/*
 * Registers a factory for the recordings index and shares one cached instance, loaded through the
 * resource system on demand.
 */
#include "replay/playback/Tavik_Records.h"

#include "platform/core/Resources.h"

#include <string>

namespace {
std::shared_ptr<Tavik_Records>& Cached() {
    static std::shared_ptr<Tavik_Records> cached;
    return cached;
}
} // namespace

std::shared_ptr<Tavik_Records> Tavik_Records::Instance() {
    if (Cached() == nullptr) {
        Cached() = ob::Resources::Load<Tavik_Records>(ResourcePath);
    }
    return Cached();
}

// Drops only the cache's reference: holders of the earlier pointer keep that object alive, and the
// next Instance() loads again.
void Tavik_Records::ResetInstance() { Cached().reset(); }

void RegisterTavikRecords() {
    ob::Resources::Register<Tavik_Records>(std::string(Tavik_Records::ResourcePath),
                                           [] { return std::make_shared<Tavik_Records>(); });
}
