#pragma once
// The accessibility reports over the system notification process, as the
// command-line modes "--notif-ax" (the first new window and its tree),
// "--notif-ax-watch" (the banner windows over a period) and
// "--notif-reply-probe" (what one banner's reply action does) write them.
//
// Reports keep other applications' texts out: a description's texts are
// reduced to their lengths, except application names and button labels.
// They still describe other people's messages, so the file is readable by
// its owner only (mode 0600).
//
// Each report runs on a main loop, polling instead of sleeping, and writes
// its file atomically. Main-thread objects.
#include <optional>
#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"

namespace notifications {

namespace NotificationCenterReport {

std::optional<platform::AXElement> application(platform::Accessibility& ax,
                                               const platform::Workspace& workspace);
std::string describe(const platform::Accessibility& ax, const platform::Workspace& workspace,
                     platform::AXElement element);
std::string redacted(const platform::Workspace& workspace, const std::string& text);
void tree(const platform::Accessibility& ax, const platform::Workspace& workspace,
          platform::AXElement element, int depth, std::vector<std::string>& lines);
std::optional<rt::Size> size(const platform::Accessibility& ax, platform::AXElement element);
// "boyut: 344x84", both truncated to whole numbers; "boyut: ?" when either
// is not a finite number (or beyond any screen).
std::string sizeLine(rt::Size size);
// Lines joined by a line feed, no final one, owner-only; failures ignored.
void write(const std::string& path, const std::vector<std::string>& lines);

}  // namespace NotificationCenterReport

class NotificationCenterReports {
public:
    enum class Kind { dump, watch, replyProbe };

    NotificationCenterReports(Kind kind, rt::MainLoop& loop, platform::Accessibility& ax,
                              const platform::Workspace& workspace, std::string path,
                              double seconds);
    NotificationCenterReports(const NotificationCenterReports&) = delete;
    NotificationCenterReports& operator=(const NotificationCenterReports&) = delete;

    void start();
    bool finished() const { return finished_; }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    void finish(bool write);
    std::vector<platform::AXElement> windows() const;
    std::vector<platform::AXElement> newWindows() const;
    void dumpPoll();
    void dumpDescribe(std::vector<platform::AXElement> windows);
    void watchPoll();
    void probePoll();
    void probeAfter(platform::AXElement banner);
    void later(rt::Duration delay, std::function<void()> step);

    Kind kind_;
    rt::MainLoop& loop_;
    platform::Accessibility& ax_;
    const platform::Workspace& workspace_;
    std::string path_;
    double seconds_;
    rt::MonoTime deadline_{};
    platform::AXElement app_;
    std::vector<platform::AXElement> initial_;
    std::optional<std::vector<int>> last_;
    std::vector<std::string> lines_;
    bool finished_ = false;
    rt::WorkItem pending_;
};

// Entry functions of the three modes; each runs its report to the end on a
// loop of its own and returns the exit status (0). `seconds` absent means
// the mode's default.
int runNotifAx(platform::Accessibility& ax, const platform::Workspace& workspace,
               const std::string& path, std::optional<double> seconds);
int runNotifAxWatch(platform::Accessibility& ax, const platform::Workspace& workspace,
                    const std::string& path, std::optional<double> seconds);
int runNotifReplyProbe(platform::Accessibility& ax, const platform::Workspace& workspace,
                       const std::string& path, std::optional<double> seconds);

}  // namespace notifications
