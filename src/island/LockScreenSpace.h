#pragma once
// A window-server space above the lock screen, for keeping the island's panel
// visible while the screen is locked. One per window server: the island
// controller owns it.
//
// - The six private space functions are taken all or none at construction.
//   When the library cannot be opened the feature is absent silently; when it
//   opens but a function is missing, one log line says so and the feature is
//   absent. Absent, `lift` and `lower` do nothing.
// - The space is made on the first `lift` that needs it (absolute level 400,
//   shown) and kept for the object's life; a failed creation is tried again on
//   the next `lift`.
// - A window is in the space exactly while `lifted()` holds its number;
//   `lower` of a window that was never lifted does nothing at all.
// - Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>

#include "platform/WindowServer.h"

namespace island {

class LockScreenSpace {
public:
    explicit LockScreenSpace(platform::WindowServer& windowServer);
    LockScreenSpace(const LockScreenSpace&) = delete;
    LockScreenSpace& operator=(const LockScreenSpace&) = delete;

    // Moves the window into the space above the lock screen.
    void lift(int64_t windowNumber);
    // Moves the window out of the space, then orders it front (through
    // `orderFront`, regardless of the application's activation).
    void lower(int64_t windowNumber, const std::function<void()>& orderFront);

    bool isAvailable() const { return api_.has_value(); }
    std::optional<int32_t> space() const { return space_; }
    const std::set<int64_t>& lifted() const { return lifted_; }

private:
    std::optional<int32_t> lockSpace();

    std::optional<platform::LockScreenSpaceFunctions> api_;
    std::optional<int32_t> space_;
    std::set<int64_t> lifted_;
};

}  // namespace island
