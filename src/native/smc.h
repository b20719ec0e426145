#pragma once
// Single numeric values (temperatures, currents, counters) read from the
// System Management Controller through its user client.
//
// Guarantees:
// - The connection is opened by the first successful `smc_open` and kept
//   for the life of the process; a failed open is tried again next time.
// - `smc_read_double` stores through `out` only on success; every failure
//   (bad key, no connection, a refused call, an unknown type) is a false
//   result and nothing else.
// - Callers use these from one thread at a time.
#include <cstddef>
#include <cstdint>

namespace platform {
class Smc;
}

extern "C" {

// The parameter record the user client takes and returns: 80 bytes, laid
// out by the driver. Only the key, the key info, the result, the command
// and the value bytes are used; everything else stays zero.
typedef struct {
    uint8_t major;
    uint8_t minor;
    uint8_t build;
    uint8_t reserved;
    uint16_t release;
} smc_version;

typedef struct {
    uint16_t version;
    uint16_t length;
    uint32_t cpuLimit;
    uint32_t gpuLimit;
    uint32_t memoryLimit;
} smc_power_limits;

typedef struct {
    uint32_t dataSize;
    uint32_t dataType;
    uint8_t dataAttributes;
} smc_key_info;

typedef struct {
    uint32_t key;  // four characters, the first in the most significant byte
    smc_version version;
    smc_power_limits powerLimits;
    smc_key_info keyInfo;
    uint8_t result;  // 0 means success
    uint8_t status;
    uint8_t command;  // 9 reads a key's info, 5 its value
    uint32_t data32;
    uint8_t bytes[32];
} smc_params;

bool smc_open(void);
bool smc_read_double(const char* key, double* out);

}

static_assert(sizeof(smc_params) == 80);
static_assert(offsetof(smc_params, version) == 4);
static_assert(offsetof(smc_params, powerLimits) == 12);
static_assert(offsetof(smc_params, keyInfo) == 28);
static_assert(offsetof(smc_params, keyInfo) + offsetof(smc_key_info, dataType) == 32);
static_assert(offsetof(smc_params, result) == 40);
static_assert(offsetof(smc_params, command) == 42);
static_assert(offsetof(smc_params, data32) == 44);
static_assert(offsetof(smc_params, bytes) == 48);

namespace native {

// The user client the helpers talk to; the composition root attaches the
// platform's. Without one, `smc_open` fails. Attaching another one drops
// the open connection.
void attachSmc(platform::Smc* smc);

// Decodes value bytes of the five known types ("flt ", "sp78", "ui16",
// "si16", "fpe2"); false for any other type or a size that does not match.
bool decodeSmcValue(uint32_t dataType, uint32_t dataSize, const uint8_t* bytes, double* out);

// Four characters packed with the first in the most significant byte.
constexpr uint32_t smcKey(const char* four) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(four[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(four[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(four[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(four[3]));
}

}  // namespace native
