#include "platform/core/Random.h"

// A fused multiply-add rounds once where a multiply and an add round twice, so letting the
// compiler fuse would make the sequences depend on the target's instruction set.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace ob {
namespace {

uint32_t RotateLeft(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

uint64_t SplitMix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

float LengthSquared(float x, float y, float z = 0.0f, float w = 0.0f) { return x * x + y * y + z * z + w * w; }

} // namespace

Random::Random(uint32_t seed) { InitState(seed); }

void Random::InitState(uint32_t seed) {
    uint64_t x = seed;
    uint64_t a = SplitMix64(x);
    uint64_t b = SplitMix64(x);
    state[0] = static_cast<uint32_t>(a);
    state[1] = static_cast<uint32_t>(a >> 32);
    state[2] = static_cast<uint32_t>(b);
    state[3] = static_cast<uint32_t>(b >> 32);
    // xoshiro never leaves the all-zero state; splitmix practically never yields it, but be sure.
    if ((state[0] | state[1] | state[2] | state[3]) == 0) {
        state[0] = 1;
    }
}

uint32_t Random::NextUInt() {
    const uint32_t result = RotateLeft(state[1] * 5, 7) * 9;
    const uint32_t t = state[1] << 9;
    state[2] ^= state[0];
    state[3] ^= state[1];
    state[1] ^= state[2];
    state[0] ^= state[3];
    state[2] ^= t;
    state[3] = RotateLeft(state[3], 11);
    return result;
}

float Random::Value() {
    // 24 bits are exact in a float, and dividing by 2^24 - 1 (not 2^24) makes 1 reachable.
    return static_cast<float>(NextUInt() >> 8) / 16777215.0f;
}

float Random::Range(float min, float max) {
    float t = Value();
    // This form stays finite across the whole float range, where max - min would overflow.
    float v = min * (1.0f - t) + max * t;
    return std::clamp(v, std::min(min, max), std::max(min, max));
}

int Random::Range(int min, int maxExclusive) {
    if (maxExclusive <= min) {
        return min;
    }
    const uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(maxExclusive) - min);
    // Lemire's multiply-and-reject: unbiased, and usually without a division.
    uint64_t product = static_cast<uint64_t>(NextUInt()) * span;
    uint32_t low = static_cast<uint32_t>(product);
    if (low < span) {
        const uint32_t threshold = (0u - span) % span;
        while (low < threshold) {
            product = static_cast<uint64_t>(NextUInt()) * span;
            low = static_cast<uint32_t>(product);
        }
    }
    return static_cast<int>(static_cast<int64_t>(min) + static_cast<int64_t>(product >> 32));
}

// The geometric samplers reject points outside the ball instead of using sin and cos, whose
// results differ in the last bit between maths libraries.
Vector3 Random::InsideUnitSphere() {
    for (;;) {
        float x = Range(-1.0f, 1.0f);
        float y = Range(-1.0f, 1.0f);
        float z = Range(-1.0f, 1.0f);
        if (LengthSquared(x, y, z) <= 1.0f) {
            return Vector3(x, y, z);
        }
    }
}

Vector3 Random::OnUnitSphere() {
    for (;;) {
        float x = Range(-1.0f, 1.0f);
        float y = Range(-1.0f, 1.0f);
        float z = Range(-1.0f, 1.0f);
        float lengthSquared = LengthSquared(x, y, z);
        // Points near the centre would lose precision when scaled up to the surface.
        if (lengthSquared <= 1.0f && lengthSquared > 1e-4f) {
            float length = std::sqrt(lengthSquared);
            return Vector3(x / length, y / length, z / length);
        }
    }
}

Vector2 Random::InsideUnitCircle() {
    for (;;) {
        float x = Range(-1.0f, 1.0f);
        float y = Range(-1.0f, 1.0f);
        if (LengthSquared(x, y) <= 1.0f) {
            return Vector2(x, y);
        }
    }
}

Quaternion Random::RotationUniform() {
    // A uniform direction in four dimensions is a uniform rotation.
    for (;;) {
        float x = Range(-1.0f, 1.0f);
        float y = Range(-1.0f, 1.0f);
        float z = Range(-1.0f, 1.0f);
        float w = Range(-1.0f, 1.0f);
        float lengthSquared = LengthSquared(x, y, z, w);
        if (lengthSquared <= 1.0f && lengthSquared > 1e-4f) {
            float length = std::sqrt(lengthSquared);
            return Quaternion(w / length, x / length, y / length, z / length);
        }
    }
}

Random& Random::Global() {
    static Random global(0);
    return global;
}

void Random::ResetGlobal(uint32_t seed) { Global().InitState(seed); }

} // namespace ob
