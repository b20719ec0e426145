/*
 * Plays the notification process as a set of elements in a simulated accessibility tree, where the
 * tree itself holds nearly all the state. Showing banners adds one window to the tree and attaches
 * handlers to its banners. Performing the reply action grows a text field and a button inside the
 * banner, and pressing that button copies the field's text into the answers and removes the
 * window. Whether a reply is open is read back from the tree, which the timed closing relies on.
 * Nothing can be shown unless the process is running.
 */
#include "platform/sim/SimNotificationCenter.h"

#include <algorithm>

namespace platform {

namespace {

// The returned string is both the name a banner reports and the key its handler is registered
// under, so both uses must go through the constants below to match.
std::string customAction(const std::string& label) {
    return "Name:" + label + "\nTarget:0x0\nSelector:(null)";
}

const std::string replyAction = customAction("Reply");
const std::string closeAction = customAction("Close");
const std::string hideAction = customAction("Hide Details");

// Empty parts are left out together with their separator: "Mail", "" and "Hi" give "Mail, Hi".
std::string joined(const SimNotificationCenter::BannerSpec& spec) {
    std::string text;
    for (const std::string* part : {&spec.appName, &spec.title, &spec.body}) {
        if (part->empty()) continue;
        if (!text.empty()) text += ", ";
        text += *part;
    }
    return text;
}

// The actions of a banner with no open reply: its state when first shown and again after the reply
// is closed. The hide action is missing here because it is listed only while a reply field is
// open.
std::vector<std::string> bannerActions(bool replyable) {
    std::vector<std::string> actions{"AXPress", closeAction};
    if (replyable) actions.push_back(replyAction);
    return actions;
}

}  // namespace

SimNotificationCenter::SimNotificationCenter(SimAccessibility& ax, SimWorkspace& workspace,
                                             rt::MainLoop* loop)
    : ax_(ax), workspace_(workspace), loop_(loop) {
    launch();
}

// A process id of 0 marks the process as not running, so a second call does nothing. The id is
// cleared last because both removals need it.
void SimNotificationCenter::quit() {
    if (!pid_) return;
    ax_.removeProcess(pid_);
    workspace_.quit(pid_);
    pid_ = 0;
}

// Quitting first keeps at most one process alive, so this also serves as a restart. Answers,
// faults and the identifier counter carry over.
void SimNotificationCenter::launch() {
    quit();
    pid_ = workspace_.launch(
        {0, bundleIdentifier, "Notification Center", std::nullopt, ActivationPolicy::prohibited});
    ax_.addProcess(pid_);
}

// Gives an empty list while the process is not running. The single-banner form takes the front of
// this list, so its callers must make sure the process runs.
std::vector<SimNotificationCenter::Banner> SimNotificationCenter::show(
    const std::vector<BannerSpec>& banners) {
    std::vector<Banner> shown;
    if (!pid_) return shown;
    SimAccessibility::Spec group{"AXGroup"};
    std::vector<std::string> identifiers;
    for (const auto& spec : banners) {
        // The counter advances only for generated identifiers: the first is "banner-1", and a
        // banner that brings its own leaves the number for the next one.
        std::string identifier = spec.identifier.empty()
                                     ? "banner-" + std::to_string(nextIdentifier_++)
                                     : spec.identifier;
        identifiers.push_back(identifier);
        group.children.push_back(
            {"AXGroup",
             {{"AXSubrole", std::string("AXNotificationCenterBanner")},
              {"AXIdentifier", identifier},
              {"AXDescription", joined(spec)}},
             bannerActions(spec.replyable),
             {},
             {{"AXImage", {{"AXDescription", spec.appName}}},
              {"AXStaticText", {{"AXIdentifier", std::string("title")}, {"AXValue", spec.title}}},
              {"AXStaticText", {{"AXIdentifier", std::string("body")}, {"AXValue", spec.body}}}}});
    }
    // The window grows by 84 points for each banner, so two banners make it 168 high.
    SimAccessibility::Spec window{"AXWindow",
                                  {{"AXSubrole", std::string("AXSystemDialog")},
                                   {"AXPosition", rt::Point{1132, 38}},
                                   {"AXSize", rt::Size{344, 84.0 * double(banners.size())}}},
                                  {},
                                  {"AXPosition"},
                                  {group}};
    AXElement windowElement = ax_.addWindow(pid_, window);
    // Steps down from the window through its one group to the banners. Their order must match the
    // order of the specs, because identifiers are paired with elements by index below.
    auto bannerElements = ax_.childrenOf(ax_.childrenOf(windowElement).front());
    for (size_t i = 0; i < bannerElements.size(); ++i) {
        AXElement element = bannerElements[i];
        std::string identifier = identifiers[i];
        ax_.onAction(element, replyAction, [this, element, identifier, windowElement] {
            // The reply fault is read when the action is performed, so a change of faults also
            // reaches banners already on screen.
            if (faults_.reply != AXError::success) return faults_.reply;
            if (!faults_.noField) openReply(element, identifier, windowElement);
            return AXError::success;
        });
        // Closing takes the whole window, including the other banners shown with this one.
        ax_.onAction(element, closeAction, [this, windowElement] {
            ax_.remove(windowElement);
            return AXError::success;
        });
        ax_.onAction(element, hideAction, [this, element] {
            closeReply(element);
            return AXError::success;
        });
        shown.push_back({windowElement, element, identifier});
    }
    closeWhenShown(windowElement);
    return shown;
}

// Each check sets at most one new timer. With a reply opened at 3 s and hidden at 7 s, the check
// at 5 s finds the field and waits again, and the one at 10 s removes the window.
void SimNotificationCenter::closeWhenShown(AXElement window) {
    if (!loop_) return;
    loop_->after(displayTime, lifetime_.guard([this, window] {
        // The window may already be gone by now, through its close action, a sent answer or a
        // dismissal.
        if (!ax_.exists(window)) return;
        for (AXElement group : ax_.childrenOf(window))
            for (AXElement banner : ax_.childrenOf(group))
                if (replyField(Banner{window, banner, {}})) return closeWhenShown(window);
        ax_.remove(window);
    }));
}

void SimNotificationCenter::openReply(AXElement banner, const std::string& identifier,
                                      AXElement window) {
    // Repeating the reply action leaves the open field and its text alone instead of adding a
    // second one.
    if (replyField(Banner{window, banner, identifier})) return;
    AXElement field =
        ax_.add(banner, {"AXTextField",
                         {{"AXValue", std::string()}, {"AXPlaceholderValue", std::string("Reply")}},
                         {},
                         {"AXValue", "AXFocused"}});
    // Focus and write faults are attached to the field as it is created, so later fault changes do
    // not reach a reply that is already open.
    if (faults_.focus != AXError::success) ax_.failWrite(field, "AXFocused", faults_.focus);
    if (faults_.write != AXError::success) ax_.failWrite(field, "AXValue", faults_.write);
    if (faults_.writeIgnored)
        ax_.onWrite(field, "AXValue", [](const AXValue&) { return AXError::success; });
    if (!faults_.noSendButton) {
        AXElement button =
            ax_.add(banner, {"AXButton", {{"AXDescription", std::string("Send")}}, {"AXPress"}});
        // Copied now so that the button keeps the result in force when the reply was opened.
        AXError sendResult = faults_.send;
        ax_.onAction(button, "AXPress", [this, field, identifier, window, sendResult] {
            if (sendResult != AXError::success) return sendResult;
            // The text must be read before the window is removed, since the field goes with it. A
            // missing or non-text value is recorded as an empty answer.
            auto text = ax_.stored(field, "AXValue");
            auto* value = text ? std::get_if<std::string>(&*text) : nullptr;
            answers_.push_back({identifier, value ? *value : std::string()});
            ax_.remove(window);
            return AXError::success;
        });
    }
    // Replaces the whole list: while the reply is open, the hide action stands in place of the
    // reply action.
    std::vector<std::string> actions{"AXPress", closeAction, hideAction};
    ax_.setActions(banner, std::move(actions));
}

// Picks the children to remove by role, so the image and the static texts stay. Typed text is
// discarded with the field, and the reply action is offered again.
void SimNotificationCenter::closeReply(AXElement banner) {
    for (AXElement child : ax_.childrenOf(banner)) {
        auto role = ax_.stored(child, "AXRole");
        auto* text = role ? std::get_if<std::string>(&*role) : nullptr;
        if (text && (*text == "AXTextField" || *text == "AXButton")) ax_.remove(child);
    }
    ax_.setActions(banner, bannerActions(true));
}

void SimNotificationCenter::dismiss(const Banner& banner) {
    ax_.remove(banner.window);
}

// Looks only at the banner's element, which is why the timed check can pass an empty identifier.
std::optional<AXElement> SimNotificationCenter::replyField(const Banner& banner) const {
    for (AXElement child : ax_.childrenOf(banner.element)) {
        auto role = ax_.stored(child, "AXRole");
        if (role && std::get_if<std::string>(&*role) &&
            std::get<std::string>(*role) == "AXTextField")
            return child;
    }
    return std::nullopt;
}

// The handlers hold a pointer to this object, so it must outlive the events.
std::vector<SimControlEvent> SimNotificationCenter::controlEvents() {
    auto show = [this](const nlohmann::json& request) -> nlohmann::json {
        BannerSpec spec;
        auto app = simfield::optionalString(request, "app");
        if (!app || app->empty()) simfield::reject("app", "an application name");
        spec.appName = *app;
        spec.title = simfield::optionalString(request, "title").value_or("");
        spec.body = simfield::optionalString(request, "body").value_or("");
        spec.replyable = simfield::optionalBool(request, "reply").value_or(true);
        // Checked first because showing a single banner needs a running process to have a result
        // to return.
        if (!running()) throw SimControl::BadRequest("the notification process does not run");
        return {{"identifier", this->show(spec).identifier}};
    };
    auto answers = [this](const nlohmann::json&) -> nlohmann::json {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& answer : answers_)
            list.push_back({{"identifier", answer.identifier}, {"text", answer.text}});
        return list;
    };
    auto faults = [this](const nlohmann::json& request) -> nlohmann::json {
        // Starts from defaults, so each request replaces all earlier faults: {"write":true}
        // followed by {"send":true} leaves only sending to fail, and {} clears everything.
        Faults next;
        auto fail = [&](const char* name) {
            return simfield::optionalBool(request, name).value_or(false) ? AXError::cannotComplete
                                                                         : AXError::success;
        };
        next.reply = fail("reply");
        next.write = fail("write");
        next.send = fail("send");
        faults_ = next;
        return nullptr;
    };
    return {
        {"banner",
         "{\"app\":\"...\",\"title\":\"...\",\"body\":\"...\",\"reply\":true}: shows a system "
         "notification banner",
         show},
        {"banner.answers", "{}: the replies sent through banners", answers},
        {"banner.faults",
         "{\"reply\":false,\"write\":false,\"send\":false}: makes the next reply steps fail",
         faults},
    };
}

}  // namespace platform
