#pragma once
// A simulated SMC driver: a table of keys, each with a four-character data
// type and its value bytes, answered through the real parameter-record
// layout (key at 0, key-info size at 28 and type at 32, result at 40,
// command at 42, value bytes at 48).
//
// Commands: 9 reads a key's info, 5 reads its value (as many bytes as the
// record's key-info size asks, up to 32). An unknown key or command answers
// with a non-zero result byte. Failures can be injected: no service, a
// refused open, a failing call.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Smc.h"

namespace platform {

class SimSmc : public Smc {
public:
    static constexpr std::uint8_t keyNotFound = 132;
    static constexpr int kernelError = 0x2c2;  // "not supported", as the kernel reports

    struct Entry {
        std::string type;  // four characters, e.g. "sp78"
        std::vector<std::uint8_t> bytes;
    };

    void set(const std::string& key, Entry entry);
    void remove(const std::string& key);

    // Failure injection.
    void setServicePresent(bool present);
    void setOpenRefused(bool refused);
    void setCallsFail(bool fail);

    // How often the driver was reached.
    int openCount() const;
    int callCount() const;

    std::uint32_t open(std::string_view className, std::uint32_t type) override;
    int callStructMethod(std::uint32_t connection, std::uint32_t selector, const void* input,
                         std::size_t inputSize, void* output, std::size_t* outputSize) override;

private:
    mutable std::mutex mutex_;
    std::map<std::uint32_t, Entry> table_;
    bool present_ = true;
    bool refuseOpen_ = false;
    bool callsFail_ = false;
    int opens_ = 0;
    int calls_ = 0;
    std::uint32_t nextConnection_ = 0x1003;
    std::uint32_t connection_ = 0;
};

}  // namespace platform
