#pragma once
// The System Management Controller's kernel user client, as its driver
// offers it: a service found by class name, a connection opened to it, and
// one structure method that takes an 80-byte parameter record and returns
// one. The record's layout belongs to the driver; callers fill it.
//
// Guarantees:
// - `open` returns 0 when no service of that class exists or the connection
//   cannot be opened; a later call may succeed.
// - `callStructMethod` returns 0 on success (the output record then holds the
//   driver's answer, its own result byte included), else a kernel error code
//   and the output is unspecified.
// - Callers serialise their own calls.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

class Smc {
public:
    virtual ~Smc() = default;

    // A connection of user-client `type` to the first service of `className`.
    virtual std::uint32_t open(std::string_view className, std::uint32_t type) = 0;
    virtual int callStructMethod(std::uint32_t connection, std::uint32_t selector, const void* input,
                                 std::size_t inputSize, void* output, std::size_t* outputSize) = 0;
};

}  // namespace platform
