/*
 * Answers the SMC driver's open and struct-method calls from an in-memory table, reading and
 * writing the fields of a fixed 80-byte record by offset. A caller first gets a connection from
 * open, then passes it to callStructMethod, which looks up the packed key and fills the output
 * record. Tests change the table and the failure flags through the setters. One mutex guards all
 * this state, so setters and driver calls may come from different threads.
 */
#include "platform/sim/SimSmc.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr std::size_t kRecordSize = 80;
constexpr std::size_t kKey = 0, kDataSize = 28, kDataType = 32, kResult = 40, kCommand = 42, kBytes = 48;
constexpr std::uint8_t kReadKeyInfo = 9, kReadBytes = 5;
constexpr std::uint32_t kSelector = 2;

// Packs the first four characters big-endian, padding with spaces, so that "sp78" gives 0x73703738
// and a three-letter key ends in 0x20.
std::uint32_t pack(const std::string& four) {
    std::uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(i < four.size() ? four[i] : ' ');
    return v;
}

template <class T>
T load(const unsigned char* record, std::size_t offset) {
    T v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

template <class T>
void store(unsigned char* record, std::size_t offset, T v) {
    std::memcpy(record + offset, &v, sizeof v);
}

}  // namespace

void SimSmc::set(const std::string& key, Entry entry) {
    std::lock_guard lock(mutex_);
    table_[pack(key)] = std::move(entry);
}

void SimSmc::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    table_.erase(pack(key));
}

void SimSmc::setServicePresent(bool present) {
    std::lock_guard lock(mutex_);
    present_ = present;
}

void SimSmc::setOpenRefused(bool refused) {
    std::lock_guard lock(mutex_);
    refuseOpen_ = refused;
}

void SimSmc::setCallsFail(bool fail) {
    std::lock_guard lock(mutex_);
    callsFail_ = fail;
}

int SimSmc::openCount() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

int SimSmc::callCount() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::uint32_t SimSmc::open(std::string_view className, std::uint32_t type) {
    std::lock_guard lock(mutex_);
    // Refused opens count too, and leave an earlier connection valid; a successful one replaces
    // it, so older handles then fail.
    ++opens_;
    if (!present_ || className != "AppleSMC" || type != 0 || refuseOpen_) return 0;
    connection_ = nextConnection_++;
    return connection_;
}

int SimSmc::callStructMethod(std::uint32_t connection, std::uint32_t selector, const void* input,
                             std::size_t inputSize, void* output, std::size_t* outputSize) {
    std::lock_guard lock(mutex_);
    ++calls_;
    // A bad call fails as a whole and leaves the output untouched; an unknown key further down
    // returns 0 and reports through the result byte.
    if (callsFail_ || connection == 0 || connection != connection_ || selector != kSelector || !input || !output ||
        !outputSize || inputSize != kRecordSize || *outputSize < kRecordSize) {
        return kernelError;
    }
    const auto* in = static_cast<const unsigned char*>(input);
    auto* out = static_cast<unsigned char*>(output);
    std::memset(out, 0, kRecordSize);
    *outputSize = kRecordSize;
    const auto key = load<std::uint32_t>(in, kKey);
    store(out, kKey, key);

    auto it = table_.find(key);
    const std::uint8_t command = in[kCommand];
    if (it == table_.end() || (command != kReadKeyInfo && command != kReadBytes)) {
        out[kResult] = keyNotFound;
        return 0;
    }
    const Entry& e = it->second;
    if (command == kReadKeyInfo) {
        store(out, kDataSize, static_cast<std::uint32_t>(e.bytes.size()));
        store(out, kDataType, pack(e.type));
    } else {
        const auto wanted = load<std::uint32_t>(in, kDataSize);
        // Asking for 40 bytes of a 64-byte value copies 32, which fills the record exactly from 48
        // to 80.
        const std::size_t n = std::min<std::size_t>({wanted, e.bytes.size(), 32});
        std::memcpy(out + kBytes, e.bytes.data(), n);
    }
    out[kResult] = 0;
    return 0;
}

}  // namespace platform
