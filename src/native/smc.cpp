/*
 * Reads one numeric value by its four-character key from the System Management Controller. A read
 * opens the connection on demand, asks first for the key's size and type, then for its bytes, and
 * decodes those into a double. The attached client and the connection handle are shared by all
 * calls; a handle of 0 means not open, and a client must be attached before a read can succeed.
 */
#include "native/smc.h"

#include <atomic>
#include <cstring>

#include "platform/Smc.h"

namespace native {

namespace {

constexpr uint32_t kSelector = 2;
constexpr uint8_t kReadKeyInfo = 9;
constexpr uint8_t kReadBytes = 5;

std::atomic<platform::Smc*> client{nullptr};
std::atomic<uint32_t> connection{0};

// Both the call's status and the result byte in the answer must be 0.
bool call(platform::Smc& smc, const smc_params& in, smc_params& out) {
    std::memset(&out, 0, sizeof out);
    size_t outSize = sizeof out;
    const int status = smc.callStructMethod(connection.load(), kSelector, &in, sizeof in, &out, &outSize);
    return status == 0 && out.result == 0;
}

uint16_t bigEndian16(const uint8_t* b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }

}  // namespace

void attachSmc(platform::Smc* smc) {
    client.store(smc);
    connection.store(0);
}

bool decodeSmcValue(uint32_t type, uint32_t size, const uint8_t* bytes, double* out) {
    // Copied in the machine's byte order, whereas the two-byte types below are big-endian: sp78
    // bytes 2A 80 make 10880 / 256 = 42.5, and fpe2 bytes 1F 40 make 8000 / 4 = 2000.
    if (type == smcKey("flt ") && size == 4) {
        float f;
        std::memcpy(&f, bytes, sizeof f);
        *out = f;
        return true;
    }
    if (size != 2) return false;
    const uint16_t raw = bigEndian16(bytes);
    if (type == smcKey("sp78")) {
        *out = static_cast<int16_t>(raw) / 256.0;
    } else if (type == smcKey("ui16")) {
        *out = raw;
    } else if (type == smcKey("si16")) {
        *out = static_cast<int16_t>(raw);
    } else if (type == smcKey("fpe2")) {
        *out = raw / 4.0;
    } else {
        return false;
    }
    return true;
}

}  // namespace native

extern "C" bool smc_open(void) {
    if (native::connection.load() != 0) return true;
    platform::Smc* smc = native::client.load();
    if (!smc) return false;
    const uint32_t handle = smc->open("AppleSMC", 0);
    native::connection.store(handle);
    return handle != 0;
}

extern "C" bool smc_read_double(const char* key, double* out) {
    if (!key || std::strlen(key) != 4 || !out || !smc_open()) return false;
    platform::Smc& smc = *native::client.load();

    smc_params in{};
    smc_params answer{};
    in.key = native::smcKey(key);
    in.command = native::kReadKeyInfo;
    if (!native::call(smc, in, answer)) return false;

    // Saved before the second call, which clears the answer; the size goes back in with the
    // request for the bytes.
    const uint32_t size = answer.keyInfo.dataSize;
    const uint32_t type = answer.keyInfo.dataType;
    in.keyInfo.dataSize = size;
    in.command = native::kReadBytes;
    if (!native::call(smc, in, answer)) return false;

    double value = 0;
    if (size > sizeof answer.bytes || !native::decodeSmcValue(type, size, answer.bytes, &value)) return false;
    *out = value;
    return true;
}
