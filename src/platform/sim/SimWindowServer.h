#pragma once
// The window server of a simulated Mac: each display's current space, the
// on-screen window list, the session's lock flag, and the lock-screen space
// functions with a table of the spaces they made.
//
// - Spaces: with the screens given at construction, `managedDisplaySpaces()`
//   answers one entry per attached screen (its UUID, the type set with
//   `setCurrentSpaceType`, else 0, a desktop space), read when asked; without
//   screens, one entry per UUID set. `overrideManagedDisplaySpaces` replaces
//   the whole answer (missing, or entries of any shape) until cleared.
// - Windows: listed front to back; `addWindow` puts a window in front.
// - The lock-screen space functions are all present and working unless a
//   test takes the library or one function away. They keep a table of
//   spaces (id, absolute level, shown) and of the windows in each, and ignore
//   calls with a connection other than their own or an unknown space (the
//   call answers an error then). A window is above the lock screen while it
//   is in a shown space whose level is above `lockScreenLevel`.
// - Main thread only. The functions handed out stay usable after the window
//   server is gone (they keep its space table alive).
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Screens.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/sim/SimControlEvents.h"

namespace platform {

class SimWorkspace;

class SimDistributedNotifications;

class SimWindowServer : public WindowServer {
public:
    // The type of a fullscreen space.
    static constexpr int64_t fullscreenSpaceType = 4;
    // The shield the lock screen puts over every normal window.
    static constexpr int32_t lockScreenLevel = 300;
    static constexpr int32_t connectionID = 0x5A11;
    // Results of the space functions: success, and the error for a call with
    // an unknown connection or space.
    static constexpr int32_t success = 0;
    static constexpr int32_t failure = 1000;

    enum class SpaceFunction { connection, create, setLevel, show, add, remove };

    struct Space {
        int32_t id = 0;
        int32_t level = 0;
        bool shown = false;
        std::set<int64_t> windows;
        bool operator==(const Space&) const = default;
    };

    explicit SimWindowServer(const Screens* screens = nullptr);

    // --- Spaces
    void setCurrentSpaceType(const std::string& displayUUID, int64_t type);
    void overrideManagedDisplaySpaces(std::optional<std::vector<DisplaySpaces>> answer);
    void clearManagedDisplaySpacesOverride();

    // --- Windows
    // Puts the window in front of the others; a number of 0 gets a fresh one.
    // Returns its number.
    int64_t addWindow(WindowInfo window);
    // A normal window (layer 0) of `pid` with these bounds.
    int64_t addWindow(int32_t pid, rt::Rect bounds, int64_t layer = 0);
    bool removeWindow(int64_t number);
    // False makes the window list missing, as when the call fails.
    void setWindowListAvailable(bool available);

    // --- Session
    void setSessionScreenIsLocked(std::optional<bool> locked);

    // --- Lock-screen space functions
    void setSpaceLibraryOpenable(bool openable);
    void dropSpaceFunction(SpaceFunction function);
    // While true, creating a space answers 0 and makes nothing.
    void setSpaceCreationFails(bool fails);
    const std::vector<Space>& spaces() const { return state_->spaces; }
    std::optional<int32_t> spaceOf(int64_t window) const;
    bool isAboveLockScreen(int64_t window) const;
    int spaceCreationAttempts() const { return state_->createCalls; }
    // The modes `add` was called with, in order.
    const std::vector<int32_t>& addModes() const { return state_->addModes; }
    int libraryOpens() const { return libraryOpens_; }

    std::optional<std::vector<DisplaySpaces>> managedDisplaySpaces() const override;
    std::optional<std::vector<WindowInfo>> onScreenWindows() const override;
    std::optional<bool> sessionScreenIsLocked() const override { return locked_; }
    LockScreenSpaceFunctions lockScreenSpaceFunctions() override;

    // "fullscreen" (a covering window of an application, or a fullscreen
    // space, on one display, and its end; a space that comes or goes is
    // announced as the active space changing), "lock" and "unlock" (the
    // session flag and the distributed notification).
    std::vector<SimControlEvent> controlEvents(const Screens& screens, SimWorkspace& workspace,
                                               SimDistributedNotifications& notifications);
    void addControlEvents(SimControl& control, const Screens& screens, SimWorkspace& workspace,
                          SimDistributedNotifications& notifications) {
        platform::addControlEvents(control, controlEvents(screens, workspace, notifications));
    }

private:
    struct SpaceState {
        std::vector<Space> spaces;
        bool createFails = false;
        int createCalls = 0;
        std::vector<int32_t> addModes;
        int32_t nextSpace = 0x101;
        Space* find(int32_t id);
    };

    const Screens* screens_;
    std::map<std::string, int64_t> spaceTypes_;
    std::optional<std::optional<std::vector<DisplaySpaces>>> spacesOverride_;
    std::vector<WindowInfo> windows_;
    bool windowListAvailable_ = true;
    int64_t nextWindow_ = 100;
    std::optional<bool> locked_;
    bool libraryOpenable_ = true;
    std::set<SpaceFunction> dropped_;
    int libraryOpens_ = 0;
    std::shared_ptr<SpaceState> state_ = std::make_shared<SpaceState>();
    // Windows the "fullscreen" event put up, by display id.
    std::map<uint32_t, int64_t> controlWindows_;
};

}  // namespace platform
