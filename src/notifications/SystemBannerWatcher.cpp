/*
 * Finds the notification process's banner windows through the accessibility interface, turns new
 * banners into `Banner` values and can push their windows out of view. A slow timer keeps an
 * observer attached to the current process; a fast one runs for a while after a window is created.
 * On each fast tick `scan` tells list windows from banner windows, hides what was asked for, and
 * then publishes the identifiers it has not handled. `parse` splits the description text into
 * sender, title and message, trying running applications before installed ones.
 */
#include "notifications/SystemBannerWatcher.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "app/Log.h"
#include "notifications/NotificationReply.h"
#include "platform/PropertyList.h"
#include "rt/Files.h"
#include "rt/Text.h"

namespace notifications {

using platform::AXElement;
using platform::AXError;
namespace fs = std::filesystem;

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string beforeComma(const std::string& text) {
    // Without a ", " `find` gives `npos`, and the whole text comes back.
    return text.substr(0, text.find(", "));
}

}  // namespace

SystemBannerWatcher::SystemBannerWatcher(rt::MainLoop& loop, platform::Accessibility& ax,
                                         platform::Workspace& workspace, fs::path home, LogSink log,
                                         InstalledLookup installed)
    : loop_(loop),
      ax_(ax),
      workspace_(workspace),
      log_(log ? std::move(log) : [](const std::string& line) { app::Log::write(line); }),
      installed_(installed ? std::move(installed)
                           : [folders = std::vector<fs::path>{
                                  "/Applications", "/System/Applications",
                                  home / "Applications"}](const std::string& name) {
                                 return installedApplication(name, folders);
                             }) {}

// The observer's callbacks hold the watcher only weakly, so dropping the
// observer here is all that keeps them from reaching a released watcher.
SystemBannerWatcher::~SystemBannerWatcher() {
    detach();
}

void SystemBannerWatcher::start() {
    if (attachTimer_.isValid()) return;
    // The timer first fires after a full interval, so the first attempt is made here.
    attach();
    attachTimer_ =
        loop_.every(attachInterval, lifetime_.guard([this] { attach(); }), std::chrono::seconds(1));
}

void SystemBannerWatcher::stop() {
    attachTimer_.invalidate();
    scanTimer_.invalidate();
    detach();
}

void SystemBannerWatcher::attach() {
    if (!ax_.isProcessTrusted()) return;
    auto running = workspace_.runningApplications(notificationCenterID);
    if (running.empty()) return;
    int pid = running.front().pid;
    // The same process with a live observer needs nothing. A different pid means the process was
    // restarted, so the old observer is dropped before a new one is made.
    if (pid == observedPID_ && observer_) return;
    detach();
    std::unique_ptr<platform::AXObserver> observer;
    // After `detach` the pid is 0, so a failure here is simply retried at the next tick of
    // `attachTimer_`.
    if (ax_.createObserver(pid, observer) != AXError::success || !observer) return;
    observer->addNotification(
        ax_.applicationElement(pid), "AXWindowCreated",
        lifetime_.guard([this](AXElement, const std::string&) { windowCreated(); }));
    observer_ = std::move(observer);
    observedPID_ = pid;
}

void SystemBannerWatcher::detach() {
    observer_.reset();
    observedPID_ = 0;
}

void SystemBannerWatcher::windowCreated() {
    scanUntil_ = loop_.now() + scanPeriod;
    scan();
    // The timer starts even if the scan above found nothing and stopped it, which gives a window
    // not yet listed one more tick to show up. A running timer is kept; only its deadline has
    // moved.
    if (!scanTimer_.isValid())
        scanTimer_ = loop_.every(scanInterval, lifetime_.guard([this] { scan(); }));
}

void SystemBannerWatcher::scan() {
    std::vector<AXElement> windows;
    // After `detach` the pid is 0, so no windows are found and the scan timer ends itself below.
    if (observedPID_ != 0)
        for (AXElement window : ax_.elements(ax_.applicationElement(observedPID_), "AXWindows")
                                    .value_or(std::vector<AXElement>{}))
            if (ax_.string(window, "AXSubrole") == "AXSystemDialog") windows.push_back(window);
    // Cleared only when no window is left. If the period runs out with banners still showing, the
    // set stays, so the scan started by the next window does not publish them again.
    if (windows.empty()) onScreen_.clear();
    if (windows.empty() || loop_.now() > scanUntil_) {
        scanTimer_.invalidate();
        return;
    }
    std::set<std::string> present;  // the identifiers of the banners on screen now
    std::vector<std::pair<AXElement, std::string>> shown;
    for (AXElement window : windows) {
        bool hasButton = false;
        std::vector<AXElement> banners;
        NotificationReply::walk(ax_, window, 0, [&](AXElement element) {
            if (ax_.string(element, "AXRole") == "AXButton") hasButton = true;
            if (ax_.string(element, "AXSubrole") == "AXNotificationCenterBanner") {
                banners.push_back(element);
                return false;
            }
            return true;
        });
        // A window with buttons of its own is the notification list, not a
        // banner: one left off screen by an earlier hiding comes back.
        if (hasButton) {
            // The threshold lies between the -20000 that `moveOffScreen` sets and ordinary
            // positions: a window at -20000 returns to the origin, while one at -1920 on a display
            // to the left stays put.
            if (auto at = ax_.point(window, "AXPosition"); at && at->x < -10000)
                ax_.setAttributeValue(window, "AXPosition", rt::Point{0, 0});
            continue;
        }
        if (banners.empty() || banners.size() > 3) continue;

        if (hides) {
            moveOffScreen(window);
        } else if (!hiddenApps.empty()) {
            for (AXElement element : banners) {
                // Only the sender matters here, so the key and actions are left empty.
                auto banner = parse(element, "", {});
                if (!banner) continue;
                // Without a bundle identifier the application name is compared, so `hiddenApps`
                // may hold either, in lower case.
                std::string sender = rt::lowercased(banner->bundleID.value_or(banner->appName));
                if (hiddenApps.count(sender)) {
                    // The window is what moves, so one matching sender also hides any other
                    // banners in it.
                    moveOffScreen(window);
                    break;
                }
            }
        }

        for (AXElement element : banners) {
            auto key = ax_.string(element, "AXIdentifier");
            // Without an identifier a banner cannot be told from one already seen, so it is not
            // published, though it may have been hidden above.
            if (!key) continue;
            present.insert(*key);
            shown.emplace_back(element, std::move(*key));
        }
    }
    // A banner still on screen since the last scan is never published again,
    // even once the fifty remembered identifiers have moved past it: with
    // more banners showing than that, each scan would otherwise publish the
    // forgotten ones again.
    for (auto& [element, key] : shown) {
        if (onScreen_.count(key) ||
            std::find(handled_.begin(), handled_.end(), key) != handled_.end())
            continue;
        // Recorded before parsing, so a banner that `parse` refuses is not tried again at the next
        // scan.
        handled_.push_back(key);
        if (handled_.size() > handledLimit)
            handled_.erase(handled_.begin(), handled_.begin() + static_cast<std::ptrdiff_t>(
                                                                   handled_.size() - handledLimit));
        if (auto banner = parse(element, key, NotificationReply::actions(ax_, element)))
            appeared.send(*banner);
    }
    // Replaced only after the loop, which needs the set from the previous scan.
    onScreen_ = std::move(present);
}

void SystemBannerWatcher::moveOffScreen(AXElement window) {
    bool settable = false;
    // Starts as a failure so that a position that cannot be set is logged in the same way as a
    // failed move. `movedLogged_` keeps this to one line per watcher, since `scan` would repeat it
    // every 40 ms.
    AXError error = AXError::attributeUnsupported;
    if (ax_.isAttributeSettable(window, "AXPosition", settable) == AXError::success && settable)
        error = ax_.setAttributeValue(window, "AXPosition", rt::Point{-20000, -20000});
    if (error != AXError::success && !movedLogged_) {
        movedLogged_ = true;
        log_("kutu penceresi taşınamadı (" + std::to_string(platform::code(error)) +
             "); kutu gizlenemiyor");
    }
}

// Example: "Chat, Team, Lunch at noon" with Chat running gives the sender "Chat" and the rest
// "Team, Lunch at noon". Without a usable "title" child the title is "Team", and the message is
// "Lunch at noon".
std::optional<SystemBannerWatcher::Banner> SystemBannerWatcher::parse(
    AXElement element, std::string key, std::vector<std::string> actions) const {
    auto description = ax_.string(element, "AXDescription");
    if (!description) return std::nullopt;
    const std::string desc = NotificationReply::clean(*description);
    if (desc.empty()) return std::nullopt;

    std::map<std::string, std::string> values;
    for (AXElement child : NotificationReply::children(ax_, element)) {
        auto identifier = ax_.string(child, "AXIdentifier");
        auto value = ax_.string(child, "AXValue");
        if (identifier && value) values[*identifier] = NotificationReply::clean(*value);
    }

    std::optional<std::string> matchName;
    std::optional<std::string> matchBundle;
    size_t matchLength = 0;
    for (const auto& app : workspace_.runningApplications()) {
        if (!app.localizedName) continue;
        std::string name = NotificationReply::clean(*app.localizedName);
        // The separator is part of the match, so an application named "Note" does not claim
        // "Notes, Hello".
        if (desc != name && !startsWith(desc, name + ", ")) continue;
        size_t length = rt::graphemeCount(name);
        // The longest name wins, because a name may itself contain a comma: for "Chat, Work,
        // Hello", "Chat, Work" (10) beats "Chat" (4). On a tie the earlier application stays.
        if (matchName && length <= matchLength) continue;
        matchName = name;
        matchBundle = app.bundleIdentifier;
        matchLength = length;
    }
    const std::string first = beforeComma(desc);
    if (!matchName) {
        // Covers a sender that is not running. Only the text before the first comma is looked up.
        if (auto bundle = installed_(first)) {
            matchName = first;
            matchBundle = bundle;
        }
    }

    Banner banner;
    banner.key = std::move(key);
    banner.appName = matchName.value_or(first);
    banner.bundleID = matchName ? matchBundle : std::nullopt;
    // In each case `appName` is the beginning of `desc`, so its size is a valid offset.
    std::string rest = desc.substr(banner.appName.size());
    if (startsWith(rest, ", ")) rest.erase(0, 2);
    // The child's value is preferred because it keeps a title containing commas whole. It is
    // passed over when it is empty or only repeats the application name.
    auto title = values.find("title");
    banner.title =
        title != values.end() && !title->second.empty() && title->second != banner.appName
            ? title->second
            : beforeComma(rest);
    banner.message = rest;
    // If the description does not begin with the title, the message keeps the whole rest.
    if (!banner.title.empty() && startsWith(banner.message, banner.title)) {
        banner.message.erase(0, banner.title.size());
        if (startsWith(banner.message, ", ")) banner.message.erase(0, 2);
    }
    banner.actions = std::move(actions);
    banner.element = element;
    return banner;
}

std::optional<std::string> SystemBannerWatcher::installedApplication(
    const std::string& name, const std::vector<fs::path>& folders) {
    // The name comes from another application's banner text: it must stay
    // a single name inside the folders searched.
    if (name.empty() || name == "." || name.find('/') != std::string::npos ||
        name.find("..") != std::string::npos || name.find('\0') != std::string::npos)
        return std::nullopt;
    static constexpr uintmax_t maxInfoSize = 4 << 20;
    for (const auto& folder : folders) {
        auto read = rt::readPlacedFile(folder / (name + ".app") / "Contents" / "Info.plist",
                                       maxInfoSize);
        // An unreadable, empty or malformed file, or one without a text identifier, only moves the
        // search on to the next folder; the first usable one in folder order wins.
        if (!read || read->empty()) continue;
        const std::string& data = *read;
        auto root = platform::decodePropertyList(
            std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
        if (!root || !root->dictionary()) continue;
        auto it = root->dictionary()->find("CFBundleIdentifier");
        if (it == root->dictionary()->end() || !it->second.string()) continue;
        return *it->second.string();
    }
    return std::nullopt;
}

}  // namespace notifications
