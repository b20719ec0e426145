/*
 * Writes diagnostic text reports about Notification Center's windows as the accessibility
 * interface shows them. A dump waits for new windows and describes them once, a watch adds an
 * entry whenever the element counts of the new windows change, and a reply probe performs a
 * banner's reply action and records what follows. The steps schedule one another through later and
 * collect text in lines_, until finish writes the file and sets the flag that run waits for.
 * Titles, descriptions and values that are not a control's label are reduced to lengths, except
 * for names of running applications.
 */
#include "notifications/NotificationCenterReports.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <memory>

#include "notifications/NotificationReply.h"
#include "rt/Files.h"
#include "rt/LocaleFormat.h"
#include "rt/QtMainLoop.h"
#include "rt/Text.h"

namespace notifications {

using platform::AXElement;
using platform::AXError;
using namespace std::chrono_literals;

namespace NotificationCenterReport {

namespace {

constexpr const char* kCenterID = "com.apple.notificationcenterui";

// The texts of these roles are labels of controls and are written out; for other roles describe
// passes them through redacted.
bool labelRole(const std::string& role) {
    return role == "AXButton" || role == "AXMenuButton" || role == "AXCheckBox" ||
           role == "AXPopUpButton";
}

// Keeps empty parts and gives at least one part: "a, , b" gives "a", "" and "b". The separator
// must not be empty, or the search would never move on.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = text.find(separator, from)) != std::string::npos;) {
        parts.push_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    parts.push_back(text.substr(from));
    return parts;
}

}  // namespace

std::optional<AXElement> application(platform::Accessibility& ax,
                                     const platform::Workspace& workspace) {
    auto running = workspace.runningApplications(kCenterID);
    if (running.empty()) return std::nullopt;
    return ax.applicationElement(running.front().pid);
}

// Shows the shape of a text without its words: with Mail running, "Mail, Hello there" becomes
// "«Mail», <11>". Only a whole part equal to a running application's name is kept; the numbers
// count graphemes, not bytes.
std::string redacted(const platform::Workspace& workspace, const std::string& text) {
    std::vector<std::string> names;
    for (const auto& app : workspace.runningApplications())
        if (app.localizedName) names.push_back(*app.localizedName);
    std::string out;
    bool first = true;
    for (const auto& part : split(text, ", ")) {
        if (!first) out += ", ";
        first = false;
        if (std::find(names.begin(), names.end(), part) != names.end())
            out += "«" + part + "»";
        else
            out += "<" + std::to_string(rt::graphemeCount(part)) + ">";
    }
    return out;
}

// Gives one line such as AXButton | Title=Close | eylemler=["AXPress"]. An attribute that cannot
// be read is left out, except the role, which becomes "?" and, being no label role, has its texts
// redacted.
std::string describe(const platform::Accessibility& ax, const platform::Workspace& workspace,
                     AXElement element) {
    std::vector<std::string> parts;
    const std::string role = ax.string(element, "AXRole").value_or("?");
    parts.push_back(role);
    if (auto subrole = ax.string(element, "AXSubrole")) parts.push_back("alt=" + *subrole);
    if (auto identifier = ax.string(element, "AXIdentifier"); identifier && !identifier->empty())
        parts.push_back("kimlik=" + *identifier);
    for (const char* attribute : {"AXTitle", "AXDescription", "AXValue"}) {
        auto value = ax.string(element, attribute);
        if (!value || value->empty()) continue;
        parts.push_back(std::string(attribute + 2) + "=" +
                        (labelRole(role) ? *value : redacted(workspace, *value)));
    }
    if (role == "AXGroup") {
        auto children = NotificationReply::children(ax, element);
        if (!children.empty()) parts.push_back("çocuk=" + std::to_string(children.size()));
    }
    auto actions = NotificationReply::actions(ax, element);
    if (!actions.empty()) {
        std::string list = "eylemler=[";
        // Only the text before an action's first newline is shown, since a name of several lines
        // would break the one-line form.
        for (size_t i = 0; i < actions.size(); ++i)
            list += (i ? ", \"" : "\"") + actions[i].substr(0, actions[i].find('\n')) + "\"";
        parts.push_back(list + "]");
    }
    std::string line;
    for (size_t i = 0; i < parts.size(); ++i) line += (i ? " | " : "") + parts[i];
    return line;
}

// Writes a parent before its children, indented by two spaces per level. The root is level 0, so
// the limit admits 18 levels and bounds the recursion.
void tree(const platform::Accessibility& ax, const platform::Workspace& workspace,
          AXElement element, int depth, std::vector<std::string>& lines) {
    if (depth > 17) return;
    lines.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') +
                    describe(ax, workspace, element));
    for (AXElement child : NotificationReply::children(ax, element))
        tree(ax, workspace, child, depth + 1, lines);
}

std::optional<rt::Size> size(const platform::Accessibility& ax, AXElement element) {
    return ax.size(element, "AXSize");
}

std::string sizeLine(rt::Size size) {
    // A size that is not a finite number, or too large for a whole number,
    // is reported as unknown rather than as a cast of it.
    const auto fits = [](double v) { return std::isfinite(v) && std::abs(v) < 1e15; };
    if (!fits(size.width) || !fits(size.height)) return "boyut: ?";
    return "boyut: " + std::to_string(static_cast<long long>(size.width)) + "x" +
           std::to_string(static_cast<long long>(size.height));
}

// Replaces the whole file, readable and writable by its owner alone. A failed write is ignored,
// and the run ends as usual.
void write(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    (void)rt::writeFileAtomic(path, text, 0600);
}

}  // namespace NotificationCenterReport

namespace {

// Matches any part of the subrole, so banners count as well as other elements whose subrole
// contains the word.
int countCenterElements(const platform::Accessibility& ax, AXElement window) {
    int count = 0;
    NotificationReply::walk(ax, window, 0, [&](AXElement element) {
        auto subrole = ax.string(element, "AXSubrole");
        if (subrole && subrole->find("NotificationCenter") != std::string::npos) ++count;
        return true;
    });
    return count;
}

// Compares normalized names but returns the element's own spelling, which is what performAction
// has to be given. The order of the element's actions decides, not that of the names.
std::optional<std::string> firstAction(const platform::Accessibility& ax, AXElement element,
                                       std::initializer_list<std::string_view> names) {
    for (const auto& action : NotificationReply::actions(ax, element)) {
        auto normalized = NotificationReply::normalizedAction(action);
        if (std::find(names.begin(), names.end(), normalized) != names.end()) return action;
    }
    return std::nullopt;
}

}  // namespace

NotificationCenterReports::NotificationCenterReports(Kind kind, rt::MainLoop& loop,
                                                     platform::Accessibility& ax,
                                                     const platform::Workspace& workspace,
                                                     std::string path, double seconds)
    : kind_(kind),
      loop_(loop),
      ax_(ax),
      workspace_(workspace),
      path_(std::move(path)),
      seconds_(seconds) {}

void NotificationCenterReports::later(rt::Duration delay, std::function<void()> step) {
    pending_ = loop_.after(delay, std::move(step));
}

void NotificationCenterReports::finish(bool write) {
    if (write) NotificationCenterReport::write(path_, lines_);
    finished_ = true;
}

// A list that cannot be read counts as no windows, so the polling goes on.
std::vector<AXElement> NotificationCenterReports::windows() const {
    return ax_.elements(app_, "AXWindows").value_or(std::vector<AXElement>{});
}

// Compares with the windows that start saw. initial_ is not extended later, so a new window stays
// new in every poll for as long as it is open.
std::vector<AXElement> NotificationCenterReports::newWindows() const {
    std::vector<AXElement> fresh;
    for (AXElement window : windows())
        if (std::find(initial_.begin(), initial_.end(), window) == initial_.end())
            fresh.push_back(window);
    return fresh;
}

void NotificationCenterReports::start() {
    lines_.push_back(std::string("güvenilir: ") + (ax_.isProcessTrusted() ? "true" : "false"));
    auto app = NotificationCenterReport::application(ax_, workspace_);
    if (!app) {
        if (kind_ == Kind::dump) lines_.push_back("NotificationCenter süreci yok");
        // Without the application the outcome differs by kind: a dump says that the process is
        // missing, a reply probe holds only the trust line, and a watch writes no file.
        finish(kind_ != Kind::watch);
        return;
    }
    app_ = *app;
    // Negative seconds count as 0. A dump or a reply probe still gets one poll then, because both
    // look first and check the deadline afterwards.
    deadline_ = loop_.now() + std::chrono::duration_cast<rt::Duration>(
                                  std::chrono::duration<double>(std::max(seconds_, 0.0)));
    switch (kind_) {
        case Kind::dump:
            initial_ = windows();
            lines_.push_back("başta açık pencere: " + std::to_string(initial_.size()));
            later(100ms, [this] { dumpPoll(); });
            return;
        case Kind::watch:
            initial_ = windows();
            // The signature of no new windows, so the first poll adds an entry only if a window
            // has appeared by then.
            last_ = std::vector<int>{};
            if (loop_.now() >= deadline_) {
                lines_.push_back("bitti");
                finish(true);
                return;
            }
            later(250ms, [this] { watchPoll(); });
            return;
        case Kind::replyProbe:
            later(50ms, [this] { probePoll(); });
            return;
    }
}

void NotificationCenterReports::dumpPoll() {
    auto fresh = newWindows();
    if (fresh.empty() && loop_.now() < deadline_) {
        later(100ms, [this] { dumpPoll(); });
        return;
    }
    lines_.push_back("yeni pencere: " + std::to_string(fresh.size()));
    // Describes after 400 ms the windows found now; one that opens in between is not in the
    // report. When the deadline passed without a window, the list is empty and the report ends
    // with the count 0.
    later(400ms, [this, fresh] { dumpDescribe(fresh); });
}

void NotificationCenterReports::dumpDescribe(std::vector<AXElement> fresh) {
    for (AXElement window : fresh) {
        if (auto size = NotificationCenterReport::size(ax_, window))
            lines_.push_back(NotificationCenterReport::sizeLine(*size));
        NotificationCenterReport::tree(ax_, workspace_, window, 0, lines_);
    }
    finish(true);
}

void NotificationCenterReports::watchPoll() {
    if (loop_.now() >= deadline_) {
        lines_.push_back("bitti");
        finish(true);
        return;
    }
    auto fresh = newWindows();
    std::vector<int> signature;
    for (AXElement window : fresh) signature.push_back(countCenterElements(ax_, window));
    // The signature holds one count per new window, for example [2, 1]. Changed text with equal
    // counts makes no entry.
    if (!last_ || signature != *last_) {
        std::string list = "[";
        for (size_t i = 0; i < signature.size(); ++i)
            list += (i ? ", " : "") + std::to_string(signature[i]);
        lines_.push_back("— " + rt::formatISO8601UTC(loop_.wallNow()) + " yeni pencere: " +
                         std::to_string(fresh.size()) + ", bildirim öğeleri: " + list + "]");
        for (AXElement window : fresh)
            NotificationCenterReport::tree(ax_, workspace_, window, 0, lines_);
        // Writing at every change keeps the report so far on disk even if the process ends before
        // the deadline.
        NotificationCenterReport::write(path_, lines_);
        last_ = signature;
    }
    later(250ms, [this] { watchPoll(); });
}

// Looks for the first system dialog with a banner that offers a reply action, records its tree,
// performs the action and goes on in probeAfter a second later. The deadline is checked last, so a
// banner that is there at the final poll is still used.
void NotificationCenterReports::probePoll() {
    for (AXElement window : windows()) {
        if (ax_.string(window, "AXSubrole") != "AXSystemDialog") continue;
        std::optional<AXElement> banner;
        NotificationReply::walk(ax_, window, 0, [&](AXElement element) {
            if (banner) return false;
            if (ax_.string(element, "AXSubrole") == "AXNotificationCenterBanner") {
                auto actions = NotificationReply::actions(ax_, element);
                if (std::any_of(actions.begin(), actions.end(), [](const std::string& a) {
                        return NotificationReply::isReplyAction(a);
                    })) {
                    banner = element;
                    return false;
                }
            }
            return true;
        });
        if (!banner) continue;
        lines_.push_back("— önce");
        NotificationCenterReport::tree(ax_, workspace_, window, 0, lines_);
        std::string action;
        for (const auto& name : NotificationReply::actions(ax_, *banner))
            if (NotificationReply::isReplyAction(name)) {
                action = name;
                break;
            }
        AXError result = ax_.performAction(*banner, action);
        lines_.push_back("— Yanıtla sonucu: " + std::to_string(platform::code(result)));
        AXElement found = *banner;
        later(1s, [this, found] { probeAfter(found); });
        return;
    }
    if (loop_.now() >= deadline_) {
        lines_.push_back("Yanıtla eylemli kutu gelmedi");
        finish(true);
        return;
    }
    later(50ms, [this] { probePoll(); });
}

void NotificationCenterReports::probeAfter(AXElement banner) {
    for (AXElement window : windows()) {
        if (ax_.string(window, "AXSubrole") != "AXSystemDialog") continue;
        lines_.push_back("— sonra");
        NotificationCenterReport::tree(ax_, workspace_, window, 0, lines_);
    }
    // Shows where the focus is after the reply action: the element's role and the bundle id of its
    // process, with "?" for whichever cannot be found.
    if (auto focused = ax_.element(ax_.systemWideElement(), "AXFocusedUIElement")) {
        std::string owner = "?";
        int pid = 0;
        if (ax_.pid(*focused, pid) == AXError::success)
            if (auto app = workspace_.runningApplication(pid); app && app->bundleIdentifier)
                owner = *app->bundleIdentifier;
        lines_.push_back("odak: " + ax_.string(*focused, "AXRole").value_or("?") + " süreç " +
                         owner);
    }
    // Removes the banner the probe acted on, by whichever close or clear action it lists first;
    // without one it is left as it is.
    if (auto close = firstAction(ax_, banner, {"close", "kapat", "clear", "temizle"}))
        ax_.performAction(banner, *close);
    finish(true);
}

namespace {

int run(NotificationCenterReports::Kind kind, platform::Accessibility& ax,
        const platform::Workspace& workspace, const std::string& path, double seconds) {
    // A report process has no application object yet: a bare one serves the
    // loop's timers.
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        // Static because QCoreApplication keeps references to argc and argv for as long as it
        // lives.
        static int argc = 1;
        static char name[] = "velkanotch";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    rt::QtMainLoop loop;
    NotificationCenterReports report(kind, loop, ax, workspace, path, seconds);
    report.start();
    // The 24 hours bound a single wait only; the loop repeats until the report itself is finished.
    // The result is 0 even when no file was written.
    while (!report.finished())
        (void)loop.runUntil([&] { return report.finished(); }, std::chrono::hours(24));
    return 0;
}

}  // namespace

int runNotifAx(platform::Accessibility& ax, const platform::Workspace& workspace,
               const std::string& path, std::optional<double> seconds) {
    return run(NotificationCenterReports::Kind::dump, ax, workspace, path, seconds.value_or(60));
}

int runNotifAxWatch(platform::Accessibility& ax, const platform::Workspace& workspace,
                    const std::string& path, std::optional<double> seconds) {
    return run(NotificationCenterReports::Kind::watch, ax, workspace, path, seconds.value_or(120));
}

// Not a passive report: it performs the reply action on a live banner and then tries to close it.
// Without a given time it waits up to 300 seconds for such a banner.
int runNotifReplyProbe(platform::Accessibility& ax, const platform::Workspace& workspace,
                       const std::string& path, std::optional<double> seconds) {
    return run(NotificationCenterReports::Kind::replyProbe, ax, workspace, path,
               seconds.value_or(300));
}

}  // namespace notifications
