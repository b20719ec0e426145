#pragma once
// One notification as island activities: the alert (application icon, a dot,
// and expanded the sender, time or reply button, title, message and
// thumbnail) and the reply form that replaces it while the user answers.
//
// `ReplyModel` is the state of one reply form: the island controller fills
// in its actions and moves its state; the form only shows the state and
// calls the actions. Views follow the model live. Main thread only; the
// workspace, the loop and the model must outlive the activities.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "island/IslandActivity.h"
#include "notifications/NotificationMonitor.h"
#include "platform/NotificationServer.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "ui/drawing/Image.h"

namespace notifications {

class ReplyModel {
public:
    enum class State { typing, sending, sent, failed };

    rt::Published<std::string> text{std::string()};
    rt::Published<State> state{State::typing};
    std::function<void(const std::string&)> send = [](const std::string&) {};
    std::function<void()> cancel = [] {};
    std::function<void()> openApp = [] {};
    // The field's placeholder and the send button's text, when the sender
    // chose them; none: the form's own.
    std::optional<std::string> placeholder;
    std::optional<std::string> submitText;

    // The form's submit (Enter and the send button): blanks and tabs at the
    // ends do not count, but the text is sent as typed.
    void submit();
};

// An attachment image, read off the main thread; `image` is published on the
// main loop once it has loaded, and stays empty when the file is not a
// regular file, is larger than `maxBytes` or does not decode.
class Thumbnail {
public:
    static constexpr uintmax_t maxBytes = 20u << 20;
    // The side an image is decoded at, at most: the island shows 46 points.
    static constexpr int maxSide = 256;
    static std::shared_ptr<Thumbnail> load(rt::MainLoop& loop, std::filesystem::path path);
    // Pixels the desktop's notification service already scaled.
    static std::shared_ptr<Thumbnail> of(const platform::NotificationImage& pixels);
    rt::Published<std::optional<ui::Image>> image{std::nullopt};
    // True once the read has ended, whatever it gave.
    rt::Published<bool> done{false};
};

struct NotificationIsland {
    NotificationIsland() = delete;

    struct AppInfo {
        std::string bundleID;
        std::optional<std::filesystem::path> url;
        std::string name;
        std::optional<platform::Icon> icon;

        // Where the workspace has no application by that identifier, a
        // sender of the desktop's notification service is named as the
        // service found it.
        static AppInfo make(const platform::Workspace& workspace, const std::string& bundleID);
        // The first answer for each identifier (exact case), kept for the
        // life of the process.
        static AppInfo cached(const platform::Workspace& workspace, const std::string& bundleID);

    };

    // What the builders need beyond the item.
    struct Context {
        rt::MainLoop& loop;
        platform::Workspace& workspace;
    };

    static island::IslandActivity activity(const Context& context,
                                           const NotificationMonitor::Item& item, bool showContent,
                                           std::function<void()> onReply);
    static island::IslandActivity replyActivity(const Context& context,
                                                const NotificationMonitor::Item& item,
                                                std::shared_ptr<ReplyModel> reply);

    static double expandedHeight(const NotificationMonitor::Item& item, bool showContent);
    // Subtitle and body, the non-empty ones, joined by " — ".
    static std::string messageText(const NotificationMonitor::Item& item);
    // An application icon, or a bell without one.
    static ui::View appIcon(const std::optional<platform::Icon>& icon, double size);
};

}  // namespace notifications
