/*
 * Keeps the simulated displays' space types, a front-to-back window list, the lock flag and a
 * table of lock-screen spaces. Setters change what the queries answer, while
 * `lockScreenSpaceFunctions` hands out closures that work on the table through a shared pointer.
 * The control events combine these parts: they add or remove windows and space types, then tell
 * the workspace or the distributed notifications. State is changed before it is announced, so an
 * observer that asks back finds the new values.
 */
#include "platform/sim/SimWindowServer.h"
#include "platform/sim/SimWorkspace.h"

#include <algorithm>

#include "platform/sim/SimDistributedNotifications.h"

namespace platform {

// The pointer leads into the `spaces` vector, so it holds only until the next `create`, which may
// move the elements.
SimWindowServer::Space* SimWindowServer::SpaceState::find(int32_t id) {
    for (auto& space : spaces)
        if (space.id == id) return &space;
    return nullptr;
}

SimWindowServer::SimWindowServer(const Screens* screens) : screens_(screens) {}

// When screens were given, a type stored for a UUID that is not attached stays unreported until
// such a screen appears.
void SimWindowServer::setCurrentSpaceType(const std::string& displayUUID, int64_t type) {
    spaceTypes_[displayUUID] = type;
}

void SimWindowServer::overrideManagedDisplaySpaces(
    std::optional<std::vector<DisplaySpaces>> answer) {
    // The outer optional says whether an override is set, the inner one is the answer itself.
    // Passing nothing therefore makes the answer missing, and only the clear method below goes
    // back to the computed one.
    spacesOverride_ = std::move(answer);
}

void SimWindowServer::clearManagedDisplaySpacesOverride() {
    spacesOverride_.reset();
}

std::optional<std::vector<DisplaySpaces>> SimWindowServer::managedDisplaySpaces() const {
    if (spacesOverride_) return *spacesOverride_;
    std::vector<DisplaySpaces> answer;
    if (screens_) {
        for (const auto& screen : screens_->screens()) {
            // Space types are keyed by UUID, so a screen without one gets no entry.
            if (!screen.uuid) continue;
            auto type = spaceTypes_.find(*screen.uuid);
            answer.push_back({screen.uuid, type != spaceTypes_.end() ? type->second : 0});
        }
    } else {
        for (const auto& [uuid, type] : spaceTypes_) answer.push_back({uuid, type});
    }
    return answer;
}

int64_t SimWindowServer::addWindow(WindowInfo window) {
    if (window.number == 0) window.number = nextWindow_++;
    // Keeps the counter above the numbers seen so far. The first window with number 0 gets 100;
    // adding one numbered 250 moves the counter to 251, while one numbered 50 leaves it alone.
    nextWindow_ = std::max(nextWindow_, window.number + 1);
    // Read before the move below hands the window to the list.
    const int64_t number = window.number;
    windows_.insert(windows_.begin(), std::move(window));
    return number;
}

int64_t SimWindowServer::addWindow(int32_t pid, rt::Rect bounds, int64_t layer) {
    return addWindow(WindowInfo{0, pid, layer, bounds});
}

bool SimWindowServer::removeWindow(int64_t number) {
    // Takes out every window with this number, as numbers passed in by the caller are not checked
    // for duplicates.
    return std::erase_if(windows_, [&](const WindowInfo& w) { return w.number == number; }) > 0;
}

void SimWindowServer::setWindowListAvailable(bool available) {
    windowListAvailable_ = available;
}

std::optional<std::vector<WindowInfo>> SimWindowServer::onScreenWindows() const {
    // A missing list differs from an empty one, which means that no window is on screen. The
    // windows are kept and show up again once the list is available.
    if (!windowListAvailable_) return std::nullopt;
    return windows_;
}

void SimWindowServer::setSessionScreenIsLocked(std::optional<bool> locked) {
    locked_ = locked;
}

void SimWindowServer::setSpaceLibraryOpenable(bool openable) {
    libraryOpenable_ = openable;
}

// Acts on later calls of `lockScreenSpaceFunctions`; functions already handed out keep working.
void SimWindowServer::dropSpaceFunction(SpaceFunction function) {
    dropped_.insert(function);
}

void SimWindowServer::setSpaceCreationFails(bool fails) {
    // Lives in the shared table, so it also affects `create` functions handed out earlier.
    state_->createFails = fails;
}

std::optional<int32_t> SimWindowServer::spaceOf(int64_t window) const {
    // The first match is enough, because `add` takes a window out of the other spaces and leaves
    // it in one at most.
    for (const auto& space : state_->spaces)
        if (space.windows.contains(window)) return space.id;
    return std::nullopt;
}

bool SimWindowServer::isAboveLockScreen(int64_t window) const {
    return std::any_of(state_->spaces.begin(), state_->spaces.end(), [&](const Space& space) {
        // The comparison is strict: with the shield at 300, a shown space at level 300 doesn't
        // count and one at 301 does.
        return space.shown && space.level > lockScreenLevel && space.windows.contains(window);
    });
}

LockScreenSpaceFunctions SimWindowServer::lockScreenSpaceFunctions() {
    // Counts attempts, including those where the library can't be opened.
    ++libraryOpens_;
    LockScreenSpaceFunctions functions;
    if (!libraryOpenable_) return functions;
    functions.opened = true;
    auto has = [&](SpaceFunction function) { return !dropped_.contains(function); };
    // The closures hold this pointer and not `this`, which keeps the table alive after the window
    // server is gone. Using a member of the server inside them would break that.
    std::shared_ptr<SpaceState> state = state_;

    if (has(SpaceFunction::connection)) functions.connection = [] { return connectionID; };
    if (has(SpaceFunction::create))
        functions.create = [state](int32_t connection, int32_t, int32_t) -> int32_t {
            // Counted before the checks, so refused creations count as attempts too.
            ++state->createCalls;
            if (connection != connectionID || state->createFails) return 0;
            Space space;
            // Ids start at 0x101 and go up, which leaves 0 free to mean that nothing was created.
            space.id = state->nextSpace++;
            state->spaces.push_back(std::move(space));
            return state->spaces.back().id;
        };
    if (has(SpaceFunction::setLevel))
        functions.setLevel = [state](int32_t connection, int32_t id, int32_t level) {
            Space* space = state->find(id);
            if (connection != connectionID || !space) return failure;
            space->level = level;
            return success;
        };
    if (has(SpaceFunction::show))
        functions.show = [state](int32_t connection, const std::vector<int64_t>& ids) {
            if (connection != connectionID) return failure;
            // All ids are checked before any space is changed, so one unknown id fails the call
            // and shows none of them.
            for (int64_t id : ids)
                if (!state->find(static_cast<int32_t>(id))) return failure;
            for (int64_t id : ids) state->find(static_cast<int32_t>(id))->shown = true;
            return success;
        };
    if (has(SpaceFunction::add))
        functions.add = [state](int32_t connection, int32_t id, const std::vector<int64_t>& windows,
                                int32_t mode) {
            // Recorded ahead of the checks, so `addModes()` includes the modes of calls that
            // failed.
            state->addModes.push_back(mode);
            Space* target = state->find(id);
            if (connection != connectionID || !target) return failure;
            // The windows leave whatever spaces held them.
            for (auto& space : state->spaces)
                for (int64_t window : windows) space.windows.erase(window);
            target->windows.insert(windows.begin(), windows.end());
            return success;
        };
    if (has(SpaceFunction::remove))
        functions.remove = [state](int32_t connection, const std::vector<int64_t>& windows,
                                   const std::vector<int64_t>& ids) {
            if (connection != connectionID) return failure;
            // Unknown space ids are passed over and the call still succeeds, unlike in `show`.
            for (int64_t id : ids)
                if (Space* space = state->find(static_cast<int32_t>(id)))
                    for (int64_t window : windows) space->windows.erase(window);
            return success;
        };
    return functions;
}

std::vector<SimControlEvent> SimWindowServer::controlEvents(
    const Screens& screens, SimWorkspace& workspace,
    SimDistributedNotifications& notifications) {
    // Handles start and end for one display. The request is checked in full before anything
    // changes, which relies on `reject` not returning. The screens and the workspace are held by
    // reference and must outlive the event.
    auto fullscreen = [this, &screens,
                       &workspace](const nlohmann::json& request) -> nlohmann::json {
        using namespace simfield;
        const bool on = requiredBool(request, "on");
        const auto display =
            static_cast<uint32_t>(optionalInteger(request, "display", 1, UINT32_MAX).value_or(1));
        const bool asSpace = optionalBool(request, "space").value_or(false);
        auto pid = optionalInteger(request, "pid", 1, INT32_MAX);
        const auto all = screens.screens();
        auto screen = std::find_if(all.begin(), all.end(),
                                   [&](const Screen& s) { return s.displayID == display; });
        // The UUID is required because the space type is stored under it.
        if (screen == all.end() || !screen->uuid)
            reject("display", "the id of an attached display");
        // Only a covering window needs an owner; a fullscreen space and the end of either do
        // without a process id.
        if (on && !asSpace && !pid) {
            auto front = workspace.frontmostApplication();
            if (!front) reject("pid", "a process id (no application is frontmost)");
            pid = front->pid;
        }

        nlohmann::json reply = nlohmann::json::object();
        // Runs for each valid request, so a display has at most one window from this event: a
        // second "on" replaces the first window, and "off" needs no window id.
        if (auto old = controlWindows_.find(display); old != controlWindows_.end()) {
            removeWindow(old->second);
            controlWindows_.erase(old);
        }
        if (!on) {
            // `erase` tells whether a type was stored, so ending only a covering window announces
            // no space change.
            const bool wasSpace = spaceTypes_.erase(*screen->uuid) > 0;
            if (wasSpace) workspace.postActiveSpaceChange();
        } else if (asSpace) {
            setCurrentSpaceType(*screen->uuid, fullscreenSpaceType);
            workspace.postActiveSpaceChange();
        } else {
            // The height of the first screen in the list serves as the reference for converting
            // the frame, whichever display is covered.
            const int64_t window =
                addWindow(static_cast<int32_t>(*pid),
                          windowServerRect(screen->frame, all.front().frame.height));
            controlWindows_[display] = window;
            reply["window"] = window;
        }
        return reply;
    };
    auto lock = [this, &notifications](bool locked) {
        return [this, &notifications, locked](const nlohmann::json&) -> nlohmann::json {
            // The flag is set before the post, so a listener that reads it on the notification
            // sees the new state.
            setSessionScreenIsLocked(locked);
            notifications.post(locked ? "com.apple.screenIsLocked" : "com.apple.screenIsUnlocked");
            return nullptr;
        };
    };
    return {
        {"fullscreen",
         "{\"on\":true|false,\"display\":1,\"pid\":N,\"space\":false}: a window of the frontmost "
         "application (or of pid) covering the display, or with \"space\":true a fullscreen "
         "space; \"on\":false ends it",
         fullscreen},
        {"lock", "locks the screen: the session flag and the lock notification", lock(true)},
        {"unlock", "unlocks the screen: the session flag and the unlock notification", lock(false)},
    };
}

}  // namespace platform
