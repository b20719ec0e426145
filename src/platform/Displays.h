#pragma once
// The active displays and the optional brightness functions of the built-in
// display. The brightness functions live in a private system library that
// is opened by name at run time; each function may be missing on its own
// (an empty std::function), and all are missing without the library.
//
// Guarantees:
// - `activeDisplays` answers none when the system reports an error.
// - The change callback may run on any thread; it receives the
//   notification's user-info dictionary (none when it carries none), whose
//   entry "value" usually holds the new level as a number or a text.
// - Statuses: 0 is success.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

using DisplayID = uint32_t;

struct BrightnessFunctions {
    using ChangeCallback = std::function<void(const std::optional<nlohmann::json>& userInfo)>;

    std::function<int32_t(DisplayID, float* level)> get;
    std::function<int32_t(DisplayID, float level)> set;
    std::function<bool(DisplayID)> canChange;
    std::function<int32_t(DisplayID, ChangeCallback)> registerForChanges;
};

class Displays {
public:
    virtual ~Displays() = default;
    virtual std::optional<std::vector<DisplayID>> activeDisplays() = 0;
    virtual bool isBuiltin(DisplayID display) = 0;
    // The library is opened once; later calls give the same functions.
    virtual const BrightnessFunctions& brightnessFunctions() = 0;
};

}  // namespace platform
