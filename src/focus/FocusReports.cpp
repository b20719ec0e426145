/*
 * Writes text reports about the active Focus, the Focus menu and the notification panel, and runs
 * the shortcut installer until it reports a result or time runs out. The menu and panel reports
 * find a menu-bar item, press it through the accessibility interface, let the main loop run while
 * windows appear, and list what they see. The panel reports compare the windows from before and
 * after the press to tell which are new. Pressing the item again closes what it opened, so a path
 * that has pressed must also reach the closing press.
 */
#include "focus/FocusReports.h"

#include <algorithm>

#include "notifications/NotificationCenterReports.h"
#include "notifications/NotificationReply.h"
#include "rt/Files.h"

namespace focus {

namespace {

namespace report = notifications::NotificationCenterReport;
namespace reply = notifications::NotificationReply;
using platform::AXElement;

// Put first in the panel reports because macOS withholds other processes' elements without the
// accessibility permission; "false" explains why the rest is short.
std::string trustLine(const platform::Accessibility& accessibility) {
    return std::string("güvenilir: ") + (accessibility.isProcessTrusted() ? "true" : "false");
}

// The first item whose identifier contains "clock" wins. With none, the panel reports return
// before pressing anything.
std::optional<AXElement> clockItem(const FocusControlCenter& center,
                                   const std::vector<AXElement>& items) {
    for (const auto& item : items)
        if (center.identifier(item).find("clock") != std::string::npos) return item;
    return std::nullopt;
}

// A missing application and a failed query both give an empty list, so callers can compare lists
// without checking for errors.
std::vector<AXElement> windowsOf(const platform::Accessibility& accessibility,
                                 std::optional<AXElement> app) {
    if (!app) return {};
    return accessibility.elements(*app, "AXWindows").value_or(std::vector<AXElement>{});
}

bool contains(const std::vector<AXElement>& list, AXElement element) {
    return std::find(list.begin(), list.end(), element) != list.end();
}

}  // namespace

// Reads the files on the calling thread and blocks meanwhile. The default language argument is
// taken from the application, so this has to be called on the main thread.
std::string activeFocusReport(const std::filesystem::path& folder) {
    const auto read = FocusMonitor::readActiveMode(folder);
    if (!read.ok) return "odak okunamadı: " + read.error;
    if (!read.mode) return "odak: kapalı";
    return "odak: " + read.mode->name + " (" + read.mode->id + ", " + read.mode->symbol + ")";
}

std::string focusMenuReport(FocusControlCenter& center, platform::Accessibility& accessibility,
                            const Pump& pump) {
    std::vector<std::string> lines{std::string("güvenilir: ") +
                                   (accessibility.isProcessTrusted() ? "true" : "false")};
    const auto hosts = center.hosts();
    const auto items = center.menuExtras(hosts);
    for (const auto& item : items) lines.push_back("menü öğesi: " + center.describe(item));
    std::optional<platform::AXElement> focusItem;
    // The marker is the outer loop, so an item matching "focus" beats one matching "controlcenter"
    // even when it comes later in the menu bar. The inner break leaves only the items, hence the
    // second test below.
    for (const char* marker : {"focus", "controlcenter"}) {
        for (const auto& item : items)
            if (center.identifier(item).find(marker) != std::string::npos) {
                focusItem = item;
                break;
            }
        if (focusItem) break;
    }
    if (!focusItem) {
        lines.push_back("menü öğesi bulunamadı");
    } else {
        accessibility.performAction(*focusItem, "AXPress");
        pump(rt::seconds(0.8));
        // No window list is taken before the press here, so windows that were already open are
        // listed as well.
        for (const auto& window : center.children(hosts, "AXWindows"))
            center.tree(window, 0, lines);
        pump(rt::seconds(FocusControlCenter::pauseSeconds));
        // The press is a toggle. If the windows have gone by themselves, a second press would open
        // the menu again.
        if (!center.children(hosts, "AXWindows").empty())
            accessibility.performAction(*focusItem, "AXPress");
    }
    std::string text;
    // The line break goes before each line but the first, so the text does not end with one.
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

std::vector<std::string> notificationPanelReport(FocusControlCenter& center,
                                                 platform::Accessibility& accessibility,
                                                 const platform::Workspace& workspace,
                                                 const Pump& pump) {
    std::vector<std::string> lines{trustLine(accessibility)};
    const auto items = center.menuExtras(center.hosts());
    const auto clock = clockItem(center, items);
    if (!clock) {
        std::string list;
        // Lists the identifiers that were searched, so the report shows why none matched; two
        // items come out as "a", "b".
        for (const auto& item : items)
            list += (list.empty() ? "\"" : ", \"") + center.identifier(item) + "\"";
        lines.push_back("saat öğesi bulunamadı: [" + list + "]");
        return lines;
    }
    lines.push_back("saat: " + center.identifier(*clock));
    const auto app = report::application(accessibility, workspace);
    // Has to be taken before the press, or the panel's window would count as an old one and be
    // left out.
    const auto before = windowsOf(accessibility, app);
    accessibility.performAction(*clock, "AXPress");
    pump(rt::seconds(1.5));
    // Without the application no windows can be listed, but the clock has been pressed, so the
    // function still goes on to the closing press.
    if (app) {
        const auto after = windowsOf(accessibility, app);
        lines.push_back("pencere önce: " + std::to_string(before.size()) +
                        ", sonra: " + std::to_string(after.size()));
        for (const auto& window : after) {
            if (contains(before, window)) continue;
            if (auto size = report::size(accessibility, window))
                lines.push_back(report::sizeLine(*size));
            report::tree(accessibility, workspace, window, 0, lines);
        }
    }
    accessibility.performAction(*clock, "AXPress");
    return lines;
}

std::vector<std::string> notificationStacksReport(FocusControlCenter& center,
                                                  platform::Accessibility& accessibility,
                                                  const platform::Workspace& workspace,
                                                  const Pump& pump) {
    std::vector<std::string> lines{trustLine(accessibility)};
    const auto clock = clockItem(center, center.menuExtras(center.hosts()));
    const auto app = report::application(accessibility, workspace);
    // Both are checked before the first press, so this early return leaves nothing open.
    if (!clock || !app) return lines;

    const auto before = windowsOf(accessibility, app);
    accessibility.performAction(*clock, "AXPress");
    pump(rt::seconds(1.5));
    const auto after = windowsOf(accessibility, app);
    // The panel is the first window that was not there before the press.
    const auto panel =
        std::find_if(after.begin(), after.end(), [&](AXElement w) { return !contains(before, w); });
    if (panel == after.end()) {
        lines.push_back("panel açılmadı");
        // Pressed again even though no new window was seen, to undo the first press.
        accessibility.performAction(*clock, "AXPress");
        return lines;
    }

    std::vector<AXElement> groups;
    // The groups are gathered first and acted on after the walk, because opening one can change
    // the tree being walked.
    reply::walk(accessibility, *panel, 0, [&](AXElement element) {
        if (accessibility.string(element, "AXSubrole") == "AXNotificationCenterAlertStack")
            groups.push_back(element);
        return true;
    });
    lines.push_back("grup: " + std::to_string(groups.size()));
    if (!groups.empty()) {
        // Action names are localised, so the Turkish and the English word are both tried. The
        // normalised name serves only for the comparison; the action is performed under its
        // original name. The first match on the first group ends the loop.
        for (const auto& action : reply::actions(accessibility, groups.front())) {
            const auto name = reply::normalizedAction(action);
            if (name.find("ayrıntı") == std::string::npos &&
                name.find("detail") == std::string::npos)
                continue;
            const auto result = accessibility.performAction(groups.front(), action);
            lines.push_back("— ilk grup açılıyor: " + std::to_string(platform::code(result)));
            pump(rt::seconds(1.0));
            break;
        }
    }

    // Listed a third time because opening a group may add or close windows. The three counts show
    // at which step that happened, and windows that are neither old nor the panel get their own
    // trees below.
    const auto now = windowsOf(accessibility, app);
    lines.push_back("pencere: önce " + std::to_string(before.size()) + ", açılınca " +
                    std::to_string(after.size()) + ", şimdi " + std::to_string(now.size()));
    report::tree(accessibility, workspace, *panel, 0, lines);
    for (const auto& window : now) {
        if (contains(before, window) || window == *panel) continue;
        lines.push_back("— başka pencere");
        report::tree(accessibility, workspace, window, 0, lines);
    }
    accessibility.performAction(*clock, "AXPress");
    return lines;
}

void writeReport(const std::filesystem::path& path, const std::string& text) {
    (void)rt::writeFileAtomic(path, text);
}

// The printed line tells the outcome; the return value is 0 in each case.
int installShortcuts(FocusShortcutInstaller& installer,
                     const std::vector<FocusMonitor::Mode>& modes, rt::MainLoop& loop,
                     const Pump& pump, std::ostream& out) {
    installer.install(modes);
    const auto deadline = loop.now() + std::chrono::seconds(90);
    while (loop.now() < deadline) {
        pump(rt::seconds(0.5));
        // Read after the pump, since the installer's updates arrive while the loop runs.
        const auto state = *installer.state;
        // Three openings give 3 × 2.5 + 1 = 8.5 s of waiting. This may pass the deadline, which is
        // only tested between turns.
        if (state.kind == FocusShortcutInstaller::State::Kind::opened) {
            // Long enough for every opening, 2.5 s apart.
            pump(rt::seconds(state.count * FocusShortcutInstaller::openingInterval + 1));
            out << "açılan kestirme: " << state.count << "\n";
            break;
        }
        if (state.kind == FocusShortcutInstaller::State::Kind::failed) {
            out << "imzalanamadı\n";
            break;
        }
    }
    return 0;
}

}  // namespace focus
