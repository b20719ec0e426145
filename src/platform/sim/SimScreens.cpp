/*
 * Holds the list of simulated displays and rebuilds them from a hardware model, a frame and a
 * scale. Edits are made on a copy of the list and handed to `change`, which compares, stores and
 * notifies, so one edit gives at most one notification. Display 1 is built by `mainDisplay` with
 * the model's notch, others from the control socket by `externalDisplay`. The control handler
 * checks a whole request first, then applies its removal, main display change and addition as one
 * edit.
 */
#include "platform/sim/SimScreens.h"

#include <algorithm>
#include <cstdio>

#include "platform/sim/SimSystemInfo.h"

namespace platform {

namespace {

// Limits of what the control socket may ask for: far beyond any real display,
// small enough that the geometry stays exact.
constexpr double maxSide = 16384;
constexpr double maxScale = 4;
constexpr double maxCoordinate = 1e5;

// The frame becomes an array in the order x, y, width, height; a screen without an id gets a null
// `display`.
nlohmann::json describe(const std::vector<Screen>& screens) {
    auto list = nlohmann::json::array();
    for (const auto& screen : screens) {
        nlohmann::json entry;
        entry["display"] = screen.displayID ? nlohmann::json(*screen.displayID) : nullptr;
        entry["frame"] = {screen.frame.x, screen.frame.y, screen.frame.width, screen.frame.height};
        entry["scale"] = screen.backingScaleFactor;
        entry["safeAreaTop"] = screen.safeAreaTopInset;
        entry["builtIn"] = screen.builtIn;
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

SimScreens::SimScreens(std::vector<Screen> screens) : screens_(std::move(screens)) {}

// Only the model's address is kept, so the model must outlive this object.
SimScreens::SimScreens(const SimHardwareModel& model) : model_(&model) {
    screens_.push_back(
        mainDisplay(model, rt::Rect::of({0, 0}, model.defaultScreenSize), model.defaultScale));
}

Screen SimScreens::mainDisplay(const SimHardwareModel& model, rt::Rect frame, double scale) {
    Screen screen;
    screen.displayID = 1;
    screen.frame = frame;
    screen.builtIn = model.builtInDisplay;
    screen.uuid = displayUUID(1);
    screen.backingScaleFactor = scale;
    double menuBar = defaultStatusBarThickness;
    // A display too narrow for the notch has nowhere to put it.
    if (model.hasNotch() && frame.width > model.notchWidth) {
        const double inset = model.safeAreaTopInset;
        // The two areas share what the notch leaves: a width of 1500 with a notch of 200 gives 650
        // on each side, the right one starting at x 850.
        const double side = (frame.width - model.notchWidth) / 2;
        // Y grows upward, so the strip beside the notch starts one inset below `maxY`: 950 for a
        // height of 982 and an inset of 32.
        const double top = frame.maxY() - inset;
        screen.safeAreaTopInset = inset;
        screen.auxiliaryTopLeftArea = rt::Rect{frame.x, top, side, inset};
        screen.auxiliaryTopRightArea = rt::Rect{frame.maxX() - side, top, side, inset};
        menuBar = inset;
    }
    // The menu bar is taken from the top, so the origin stays and only the height shrinks. It
    // stops at 0 for a display shorter than the bar.
    screen.visibleFrame = {frame.x, frame.y, frame.width, std::max(0.0, frame.height - menuBar)};
    return screen;
}

Screen SimScreens::externalDisplay(uint32_t displayID, rt::Rect frame, double scale) {
    Screen screen;
    screen.displayID = displayID;
    screen.frame = frame;
    screen.visibleFrame = {frame.x, frame.y, frame.width,
                           std::max(0.0, frame.height - defaultStatusBarThickness)};
    screen.uuid = displayUUID(displayID);
    screen.backingScaleFactor = scale;
    return screen;
}

std::string SimScreens::displayUUID(uint32_t displayID) {
    // The text takes 36 characters and the terminator: a fixed 24 and the id as 12 hex digits, so
    // display 2 ends in 000000000002.
    char text[40];
    std::snprintf(text, sizeof text, "0F5A3C1D-7E2B-4C61-9A0D-%012X", displayID);
    return text;
}

// The list is stored before the signal goes out, so that subscribers asking for `screens()` get
// the new one.
void SimScreens::change(std::vector<Screen> screens) {
    if (screens == screens_) return;
    screens_ = std::move(screens);
    changes_.send();
}

std::optional<size_t> SimScreens::indexOf(uint32_t displayID) const {
    for (size_t i = 0; i < screens_.size(); ++i)
        if (screens_[i].displayID == displayID) return i;
    return std::nullopt;
}

void SimScreens::setScreens(std::vector<Screen> screens) {
    change(std::move(screens));
}

void SimScreens::addScreen(Screen screen) {
    // The edit needs a copy: changed in place, the list would equal itself in `change` and nobody
    // would be told.
    auto screens = screens_;
    screens.push_back(std::move(screen));
    change(std::move(screens));
}

bool SimScreens::removeScreen(uint32_t displayID) {
    auto index = indexOf(displayID);
    if (!index) return false;
    auto screens = screens_;
    screens.erase(screens.begin() + static_cast<std::ptrdiff_t>(*index));
    change(std::move(screens));
    return true;
}

bool SimScreens::replaceScreen(uint32_t displayID, Screen screen) {
    auto index = indexOf(displayID);
    if (!index) return false;
    auto screens = screens_;
    // The new screen takes the old one's position, which counts because the first screen is the
    // default main one. Its id is not compared with `displayID`.
    screens[*index] = std::move(screen);
    change(std::move(screens));
    return true;
}

void SimScreens::setKeyScreen(std::optional<uint32_t> displayID) {
    // The id need not be attached: `mainScreen` falls back to the first screen for as long as no
    // display has it. Setting it sends no change.
    keyScreen_ = displayID;
}

void SimScreens::setModel(const SimHardwareModel& model) {
    model_ = &model;
    auto index = indexOf(1);
    if (!index) {
        setMainGeometry(rt::Rect::of({0, 0}, model.defaultScreenSize), model.defaultScale);
        return;
    }
    const Screen& main = screens_[*index];
    // `main` points into the current list; the new screen is fully built from it before `change`
    // replaces that list.
    replaceScreen(1, mainDisplay(model, main.frame, main.backingScaleFactor));
}

void SimScreens::setMainGeometry(rt::Rect frame, double scale) {
    auto screen = mainDisplay(*model_, frame, scale);
    // Passed as a copy, because the screen is still needed for the insert when display 1 is
    // missing.
    if (!replaceScreen(1, screen)) {
        auto screens = screens_;
        // Goes to the front, since `mainScreen` and `statusBarThickness` look at the first screen.
        screens.insert(screens.begin(), std::move(screen));
        change(std::move(screens));
    }
}

// One above the highest id in use, so gaps are not filled: ids 1, 2 and 5 give 6. Removing the
// highest display frees its id again.
uint32_t SimScreens::nextDisplayID() const {
    uint32_t next = 2;
    for (const auto& screen : screens_)
        if (screen.displayID && *screen.displayID >= next) next = *screen.displayID + 1;
    return next;
}

std::optional<Screen> SimScreens::mainScreen() const {
    if (keyScreen_)
        if (auto index = indexOf(*keyScreen_)) return screens_[*index];
    if (screens_.empty()) return std::nullopt;
    return screens_.front();
}

double SimScreens::statusBarThickness() const {
    // Follows the first screen even when the key screen is another.
    if (!screens_.empty() && screens_.front().safeAreaTopInset > 0)
        return screens_.front().safeAreaTopInset;
    return defaultStatusBarThickness;
}

std::vector<SimControlEvent> SimScreens::controlEvents(SimSystemInfo* system) {
    // The handler keeps both pointers, so this object and `system` must outlive the events. The
    // checks rely on `reject` not returning: the lines after them use the checked values directly.
    auto handler = [this, system](const nlohmann::json& request) -> nlohmann::json {
        using namespace simfield;
        // Read and check everything first; the arrangement changes at the end.
        const SimHardwareModel* model = model_;
        if (auto id = optionalString(request, "model")) {
            model = SimHardwareModel::find(*id);
            if (!model) reject("model", "a known model id");
        }
        const auto width = optionalPositive(request, "width", maxSide);
        const auto height = optionalPositive(request, "height", maxSide);
        const auto scale = optionalPositive(request, "scale", maxScale);
        std::optional<uint32_t> removed;
        if (auto id = optionalInteger(request, "remove", 1, UINT32_MAX)) {
            removed = static_cast<uint32_t>(*id);
            if (!indexOf(*removed)) reject("remove", "the id of an attached display");
        }
        std::optional<Screen> added;
        if (const Json* add = find(request, "add")) {
            if (!add->is_object()) reject("add", "an object with width and height");
            const auto addWidth = optionalPositive(*add, "width", maxSide);
            const auto addHeight = optionalPositive(*add, "height", maxSide);
            if (!addWidth || !addHeight) reject("add", "an object with width and height");
            const auto addScale = optionalPositive(*add, "scale", maxScale).value_or(1);
            // Without an `x` the new display stands against the rightmost edge: with displays
            // spanning 0 to 1440 and 1440 to 3360 it starts at 3360. If all lie left of the origin
            // it starts at 0.
            double right = 0;
            for (const auto& screen : screens_) right = std::max(right, screen.frame.maxX());
            const auto x = optionalCoordinate(*add, "x", maxCoordinate).value_or(right);
            const auto y = optionalCoordinate(*add, "y", maxCoordinate).value_or(0);
            // The id is picked while the removed display is still listed, so removing 2 and adding
            // one in the same request gives 3.
            added = externalDisplay(nextDisplayID(), {x, y, *addWidth, *addHeight}, addScale);
        }

        auto screens = screens_;
        if (removed)
            std::erase_if(screens,
                          [&](const Screen& screen) { return screen.displayID == removed; });
        const bool mainChanges = model != model_ || width || height || scale;
        if (mainChanges) {
            // Searched after the removal: a request that removes display 1 and also gives a size
            // gets a fresh main display, starting from the model's defaults.
            auto main = std::find_if(screens.begin(), screens.end(),
                                     [](const Screen& screen) { return screen.displayID == 1u; });
            rt::Rect frame = main != screens.end() ? main->frame
                                                   : rt::Rect::of({0, 0}, model->defaultScreenSize);
            double mainScale =
                main != screens.end() ? main->backingScaleFactor : model->defaultScale;
            if (width) frame.width = *width;
            if (height) frame.height = *height;
            if (scale) mainScale = *scale;
            auto screen = mainDisplay(*model, frame, mainScale);
            if (main != screens.end())
                *main = std::move(screen);
            else
                screens.insert(screens.begin(), std::move(screen));
        }
        if (added) screens.push_back(std::move(*added));

        // The model goes in first, so subscribers told by `change` already find the new one here
        // and in `system`.
        if (model != model_) {
            model_ = model;
            if (system) system->setHardwareModel(model->id);
        }
        change(std::move(screens));
        return {{"screens", describe(screens_)}};
    };
    return {{"screens",
             "add a display {\"add\":{\"width\",\"height\",\"scale\",\"x\",\"y\"}}, remove one "
             "{\"remove\":id}, resize the main display {\"width\",\"height\",\"scale\"} or change "
             "its model {\"model\":\"Mac14,13\"}",
             handler}};
}

}  // namespace platform
