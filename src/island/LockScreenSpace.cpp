/*
 * Keeps chosen windows visible over the lock screen by placing them in one window-server space.
 * `lift` gets the space from `lockSpace`, which creates it or returns the stored id, and `lower`
 * takes the window out by that same id. Both consult `lifted_`, so repeated calls for one window
 * have no further effect.
 */
#include "island/LockScreenSpace.h"

#include "app/Log.h"

namespace island {

namespace {

// Above the lock screen's shield.
constexpr int32_t lockScreenSpaceLevel = 400;
// Adds the windows to the space and takes them out of every other space.
constexpr int32_t addMode = 7;

}  // namespace

LockScreenSpace::LockScreenSpace(platform::WindowServer& windowServer) {
    auto functions = windowServer.lockScreenSpaceFunctions();
    if (!functions.opened) return;
    if (!functions.connection || !functions.create || !functions.setLevel || !functions.show ||
        !functions.add || !functions.remove) {
        app::Log::write("kilit ekranı: SkyLight işlevleri bulunamadı");
        return;
    }
    // Set only here, so an engaged `api_` means all six functions can be called without further
    // checks.
    api_ = std::move(functions);
}

std::optional<int32_t> LockScreenSpace::lockSpace() {
    if (space_) return space_;
    if (!api_) return std::nullopt;
    const int32_t connection = api_->connection();
    const int32_t id = api_->create(connection, 1, 0);
    // Nothing is remembered, so the next lift tries again.
    if (id == 0) return std::nullopt;
    api_->setLevel(connection, id, lockScreenSpaceLevel);
    api_->show(connection, {id});
    space_ = id;
    return space_;
}

void LockScreenSpace::lift(int64_t windowNumber) {
    if (!api_ || lifted_.contains(windowNumber)) return;
    const auto space = lockSpace();
    if (!space) return;
    api_->add(api_->connection(), *space, {windowNumber}, addMode);
    lifted_.insert(windowNumber);
}

void LockScreenSpace::lower(int64_t windowNumber, const std::function<void()>& orderFront) {
    if (!api_ || !space_) return;
    // Erasing doubles as the membership test: for a number not in the set, neither the server nor
    // `orderFront` is called.
    if (lifted_.erase(windowNumber) == 0) return;
    api_->remove(api_->connection(), {windowNumber}, {*space_});
    if (orderFront) orderFront();
}

}  // namespace island
