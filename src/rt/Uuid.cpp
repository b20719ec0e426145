/*
 * Builds a random UUID from two 64-bit draws of a per-thread engine, so concurrent callers share
 * no state and need no lock.
 */
#include "rt/Uuid.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace rt {

std::string newUUID() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    uint64_t hi = generator(), lo = generator();
    // Version 4, variant 1.
    hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;
    // Forces the top two bits to binary 10, so the fourth group starts with 8, 9, A or B.
    lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                  static_cast<unsigned>(lo >> 48),
                  static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
    return text;
}

}  // namespace rt
