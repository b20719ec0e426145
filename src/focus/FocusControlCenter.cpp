/*
 * Switches a Focus mode by pressing elements of the menu bar, as a chain of callbacks on the main
 * loop. perform() collects the hosts, openFocusList() presses the item that leads to the list,
 * waitFor() repeats search() until the mode's checkbox shows up, and closeIfOpen() dismisses the
 * menu before the outcome is reported. The host list and the opening item travel through the whole
 * chain, because pressing that same item again is what closes the menu. Delayed steps are guarded
 * by `lifetime_`, so destroying the object drops the rest of the chain, including the final
 * callback.
 */
#include "focus/FocusControlCenter.h"

#include <charconv>

#include "rt/Text.h"

namespace focus {

namespace {

constexpr const char* kHosts[] = {"com.apple.MenuBarAgent", "com.apple.controlcenter"};

// Elements are printed as a placeholder or a count, such as "<3 elements>", and are not followed,
// so describing one element stays a single short text.
std::string printed(const platform::AXValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    if (const auto* b = std::get_if<bool>(&value)) return *b ? "1" : "0";
    if (const auto* d = std::get_if<double>(&value)) {
        char buffer[64];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *d);
        return ec == std::errc() ? std::string(buffer, end) : std::string();
    }
    if (const auto* p = std::get_if<rt::Point>(&value))
        return "(" + std::to_string(p->x) + ", " + std::to_string(p->y) + ")";
    if (const auto* s = std::get_if<rt::Size>(&value))
        return "(" + std::to_string(s->width) + ", " + std::to_string(s->height) + ")";
    if (std::holds_alternative<platform::AXElement>(value)) return "<AXUIElement>";
    if (const auto* list = std::get_if<std::vector<platform::AXElement>>(&value))
        return "<" + std::to_string(list->size()) + " elements>";
    return {};
}

// A checkbox value may arrive as a bool or as a number, where anything but zero counts as on.
// Other kinds, text included, count as off.
bool truthy(const platform::AXValue& value) {
    if (const auto* b = std::get_if<bool>(&value)) return *b;
    if (const auto* d = std::get_if<double>(&value)) return *d != 0;
    return false;
}

}  // namespace

FocusControlCenter::FocusControlCenter(rt::MainLoop& loop, platform::Accessibility& accessibility,
                                       platform::Workspace& workspace)
    : loop_(loop), ax_(accessibility), workspace_(workspace) {}

// The returned closure holds a bare `this`, so the object must outlive whatever stores the road.
FocusToggler::ControlCenterRoad FocusControlCenter::road() {
    return [this](const std::vector<std::string>& names, std::function<void(Outcome)> done) {
        perform(names, std::move(done));
    };
}

std::vector<FocusControlCenter::Element> FocusControlCenter::hosts() const {
    std::vector<Element> found;
    for (const char* bundle : kHosts) {
        const auto running = workspace_.runningApplications(bundle);
        // Only the first running instance of each bundle is used; a bundle that is not running
        // adds nothing, so the result may be empty.
        if (!running.empty()) found.push_back(ax_.applicationElement(running.front().pid));
    }
    return found;
}

std::vector<FocusControlCenter::Element> FocusControlCenter::children(
    const std::vector<Element>& elements, std::string_view attribute) const {
    std::vector<Element> all;
    // An element whose attribute cannot be read is passed over, and the others still contribute.
    for (const auto& e : elements)
        if (auto list = ax_.elements(e, attribute))
            all.insert(all.end(), list->begin(), list->end());
    return all;
}

std::vector<FocusControlCenter::Element> FocusControlCenter::menuExtras(
    const std::vector<Element>& hosts) const {
    std::vector<Element> level;
    for (const auto& host : hosts)
        if (auto bar = ax_.element(host, "AXExtrasMenuBar")) level.push_back(*bar);
    std::vector<Element> items;
    // Goes down one level per round, for all bars together, so shallower items come first
    // whichever host they belong to. The bars themselves are not tested, and the children of a
    // matching item are searched too.
    for (int depth = 0; depth < 6; ++depth) {
        level = children(level, "AXChildren");
        for (const auto& e : level)
            if (string(e, "AXRole") == "AXMenuBarItem") items.push_back(e);
    }
    return items;
}

std::optional<std::string> FocusControlCenter::string(Element element,
                                                      std::string_view attribute) const {
    return ax_.string(element, attribute);
}

std::string FocusControlCenter::identifier(Element element) const {
    // The comparisons elsewhere in this code use lowercase fragments and depend on this lowering.
    // An element without an identifier gives "", which matches none of them.
    return rt::lowercased(string(element, "AXIdentifier").value_or(""), "en");
}

std::string FocusControlCenter::describe(Element element) const {
    std::string text;
    for (const char* attribute :
         {"AXRole", "AXSubrole", "AXTitle", "AXDescription", "AXIdentifier", "AXValue"}) {
        platform::AXValue value;
        // An attribute that cannot be read is left out entirely, so the separator is only added
        // between parts that exist.
        if (ax_.copyAttributeValue(element, attribute, value) != platform::AXError::success)
            continue;
        if (!text.empty()) text += " | ";
        text += std::string(attribute).substr(2) + "=" + printed(value);
    }
    return text;
}

void FocusControlCenter::tree(Element element, int depth, std::vector<std::string>& lines) const {
    // The limit ends the recursion even if the elements were to refer back to each other. At depth
    // 3 a line starts with six blanks.
    if (depth > 15) return;
    lines.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + describe(element));
    for (const auto& child : ax_.elements(element, "AXChildren").value_or(std::vector<Element>{}))
        tree(child, depth + 1, lines);
}

bool FocusControlCenter::isModeCheckbox(Element element,
                                        const std::vector<std::string>& names) const {
    if (string(element, "AXRole") != "AXCheckBox") return false;
    // Comes before the labels are compared, because a control of Control Center could carry the
    // same title as a mode.
    if (identifier(element).starts_with("controlcenter-")) return false;
    std::vector<std::string> labels;
    // Either attribute may hold the mode's name, so a match on one of them is enough.
    for (const char* attribute : {"AXTitle", "AXDescription"})
        if (auto label = string(element, attribute)) labels.push_back(*label);
    for (const auto& name : names)
        for (const auto& label : labels)
            if (FocusShortcuts::sameName(label, name)) return true;
    return false;
}

std::optional<FocusControlCenter::Element> FocusControlCenter::search(
    const std::vector<Element>& hosts, const Predicate& matching) const {
    for (const auto& window : children(hosts, "AXWindows")) {
        // The window itself is the first of the 14 levels. Each window is searched to the end
        // before the next, so a deep match in the first window beats a shallow one in the second.
        std::vector<Element> level{window};
        for (int depth = 0; depth < 14 && !level.empty(); ++depth) {
            for (const auto& e : level)
                if (matching(e)) return e;
            level = children(level, "AXChildren");
        }
    }
    return std::nullopt;
}

void FocusControlCenter::waitFor(const std::vector<Element>& hosts, double timeout,
                                 Predicate matching,
                                 std::function<void(std::optional<Element>)> done) {
    // The deadline is fixed once as a point in time, so the polls that follow cannot extend it.
    poll(hosts, loop_.now() + rt::seconds(timeout), std::move(matching), std::move(done));
}

void FocusControlCenter::poll(std::vector<Element> hosts, rt::MonoTime deadline, Predicate matching,
                              std::function<void(std::optional<Element>)> done) {
    // Searches at once, so `done` may run before waitFor() returns. The deadline is only tested
    // after a pause: with 1.5 s and pauses of 0.1 s there are about 15 searches, at 0 to 1.4 s if
    // they take no time, and the wake-up at 1.5 s gives up without another.
    if (auto found = search(hosts, matching)) {
        done(found);
        return;
    }
    loop_.after(rt::seconds(pollSeconds),
                lifetime_.guard([this, hosts, deadline, matching, done]() mutable {
                    if (loop_.now() >= deadline) {
                        done(std::nullopt);
                        return;
                    }
                    // Each closure runs once, so its copies can be handed on to the next round;
                    // `mutable` is what permits moving out of them.
                    poll(std::move(hosts), deadline, std::move(matching), std::move(done));
                }));
}

void FocusControlCenter::closeIfOpen(const std::vector<Element>& hosts, Element item,
                                     std::function<void()> then) {
    loop_.after(rt::seconds(pauseSeconds), lifetime_.guard([this, hosts, item, then] {
        // The press toggles the menu, so it is sent only while a window is still there; if the
        // menu had closed by itself, it would open it again. The pause beforehand gives it time to
        // do so.
        if (!children(hosts, "AXWindows").empty()) ax_.performAction(item, "AXPress");
        then();
    }));
}

void FocusControlCenter::openFocusList(const std::vector<Element>& hosts,
                                       std::function<void(std::optional<Element>)> done) {
    const auto items = menuExtras(hosts);
    // A separate Focus item is preferred because it opens the list directly, and `done` then runs
    // before this method returns. Only without one is Control Center opened and its Focus module
    // looked for.
    for (const auto& item : items)
        if (identifier(item).find("focus") != std::string::npos) {
            ax_.performAction(item, "AXPress");
            done(item);
            return;
        }
    for (const auto& item : items) {
        if (identifier(item).find("controlcenter") == std::string::npos) continue;
        ax_.performAction(item, "AXPress");
        waitFor(
            hosts, waitSeconds,
            [this](Element e) { return identifier(e).starts_with("controlcenter-focus-modes"); },
            [this, item, done](std::optional<Element> module) {
                if (!module) {
                    // The module did not appear in time: a second press closes the panel opened
                    // above, since the caller gets no item to close it with.
                    ax_.performAction(item, "AXPress");
                    done(std::nullopt);
                    return;
                }
                std::vector<std::string> actions;
                ax_.copyActionNames(*module, actions);
                // The first action whose name begins with "Name:" is taken, and the standard menu
                // action when none is listed. The result of performing it is not examined: if the
                // list does not open, the wait in perform() runs out.
                std::string open = "AXShowMenu";
                for (const auto& action : actions)
                    if (action.starts_with("Name:")) {
                        open = action;
                        break;
                    }
                ax_.performAction(*module, open);
                done(item);
            });
        return;
    }
    done(std::nullopt);
}

void FocusControlCenter::perform(const std::vector<std::string>& names,
                                 std::function<void(Outcome)> done) {
    const auto hostList = hosts();
    // Both conditions are settled before anything is pressed, so this way out leaves no menu to
    // close.
    if (!ax_.isProcessTrusted() || hostList.empty()) {
        done(Outcome::notFound);
        return;
    }
    openFocusList(hostList, lifetime_.guard([this, hostList, names,
                                             done](std::optional<Element> item) {
        if (!item) {
            done(Outcome::notFound);
            return;
        }
        waitFor(
            hostList, waitSeconds, [this, names](Element e) { return isModeCheckbox(e, names); },
            [this, hostList, item = *item, done](std::optional<Element> checkbox) {
                if (!checkbox) {
                    // The list may be open although the mode is not in it, so it is closed before
                    // the failure is reported.
                    closeIfOpen(hostList, item, [done] { done(Outcome::notFound); });
                    return;
                }
                platform::AXValue value;
                // Must be read before the press, which changes it. A value that cannot be read
                // counts as off.
                const bool wasOn = ax_.copyAttributeValue(*checkbox, "AXValue", value) ==
                                       platform::AXError::success &&
                                   truthy(value);
                const bool pressed =
                    ax_.performAction(*checkbox, "AXPress") == platform::AXError::success;
                // The outcome follows from the old state and is not read back. A value of 1 and a
                // successful press give `turnedOff`, 0 gives `turnedOn`, and a failed press gives
                // `notFound` whatever the value was.
                closeIfOpen(hostList, item, [done, pressed, wasOn] {
                    done(!pressed ? Outcome::notFound
                         : wasOn  ? Outcome::turnedOff
                                  : Outcome::turnedOn);
                });
            });
    }));
}

}  // namespace focus
