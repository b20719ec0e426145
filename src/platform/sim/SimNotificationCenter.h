#pragma once
// The system's notification process on a simulated Mac, as the
// accessibility interface shows it: a running application (in the
// workspace and in the element tree) whose banners appear as windows.
//
// A banner window (role "AXWindow", subrole "AXSystemDialog", position
// settable) holds a group that holds the banners (role "AXGroup", subrole
// "AXNotificationCenterBanner", an "AXIdentifier", an "AXDescription" of the
// application's name, the title and the body joined by ", ", static texts
// identified "title" and "body", and the actions "AXPress", a close action
// and, when it can be answered, a reply action, each reported as
// "Name:<label>\nTarget:0x0\nSelector:(null)").
//
// Replying: the reply action adds a text field (value and focus settable)
// and a "Send" button to the banner and a "Hide Details" action that takes
// them away again. Pressing "Send" records the field's text as the answer
// and closes the banner window. Each step can be told to fail (`Faults`).
//
// Given a loop, a banner window closes by itself after the system's display
// time, as the system's banners do, unless the user is answering in it (its
// reply field is open): then it stays until the answer is sent or the field
// closed, and is looked at again after each further display time. Without a
// loop banners stay until they are dismissed. Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/SimAccessibility.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "platform/sim/SimControlEvents.h"
#include "platform/sim/SimWorkspace.h"

namespace platform {

class SimNotificationCenter {
public:
    static constexpr const char* bundleIdentifier = "com.apple.notificationcenterui";

    struct BannerSpec {
        std::string appName;
        std::string title;
        std::string body;
        bool replyable = true;
        // Empty: a fresh identifier.
        std::string identifier = {};
    };
    // What the next banners' reply steps answer. A step that fails changes
    // nothing.
    struct Faults {
        AXError reply = AXError::success;
        // The reply action answers success but no field appears.
        bool noField = false;
        AXError focus = AXError::success;
        AXError write = AXError::success;
        // The write answers success but the field keeps its old text.
        bool writeIgnored = false;
        AXError send = AXError::success;
        bool noSendButton = false;
    };
    struct Banner {
        AXElement window;
        AXElement element;
        std::string identifier;
    };
    struct Answer {
        std::string identifier;
        std::string text;
        bool operator==(const Answer&) const = default;
    };

    // How long a banner stays on screen.
    static constexpr rt::Duration displayTime = std::chrono::seconds(5);

    // Starts the process (in the workspace and the element tree).
    SimNotificationCenter(SimAccessibility& ax, SimWorkspace& workspace,
                          rt::MainLoop* loop = nullptr);

    int pid() const { return pid_; }
    bool running() const { return pid_ != 0; }
    void quit();
    // Starts it again under a new process id.
    void launch();

    void setFaults(Faults faults) { faults_ = faults; }
    // One window holding these banners, announced as created.
    std::vector<Banner> show(const std::vector<BannerSpec>& banners);
    Banner show(const BannerSpec& banner) { return show(std::vector<BannerSpec>{banner}).front(); }
    // The banner window closes (as when it times out).
    void dismiss(const Banner& banner);
    // The banner's reply field while it is open.
    std::optional<AXElement> replyField(const Banner& banner) const;
    const std::vector<Answer>& answers() const { return answers_; }

    // "banner": shows a banner ({"app","title","body","reply"}), answering
    // its identifier; "banner.answers": the replies sent through banners;
    // "banner.faults": how the next reply steps fail.
    std::vector<SimControlEvent> controlEvents();

private:
    void openReply(AXElement banner, const std::string& identifier, AXElement window);
    void closeReply(AXElement banner);
    void closeWhenShown(AXElement window);

    SimAccessibility& ax_;
    SimWorkspace& workspace_;
    rt::MainLoop* loop_;
    int pid_ = 0;
    int nextIdentifier_ = 1;
    Faults faults_;
    std::vector<Answer> answers_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
