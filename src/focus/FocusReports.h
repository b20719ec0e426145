#pragma once
// The Focus command-line modes: "--focus" (the active Focus), "--focus-ax"
// (the Focus menu of the menu bar, as the accessibility interface shows it)
// and "--install-shortcuts" (make the missing Focus shortcuts and wait for
// the result); and the notification panel reports "--notif-nc-dump" (the
// windows the menu-bar clock opens) and "--notif-nc-probe" (the panel after
// opening its first notification group), which share the menu-bar helpers.
//
// The waits are turns of the main loop, not sleeps: `Pump` runs the loop for
// that long, so the accessibility observers and the installer's main-thread
// updates arrive meanwhile.
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "focus/FocusControlCenter.h"
#include "focus/FocusShortcutInstaller.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"

namespace focus {

using Pump = std::function<void(rt::Duration)>;

// "odak: kapalı", "odak: İş (com.apple.focus.work, briefcase.fill)" or
// "odak okunamadı: " and the reason.
std::string activeFocusReport(const std::filesystem::path& folder);

// The Focus menu report's lines: the trust line, the menu-bar items, and
// the hosts' windows after pressing the Focus (or Control Center) item.
std::string focusMenuReport(FocusControlCenter& center, platform::Accessibility& accessibility,
                            const Pump& pump);
// The notification panel reports' lines. Their trees are redacted as the
// notification process's other reports are; the caller writes them with
// `notifications::NotificationCenterReport::write` (owner-only).
std::vector<std::string> notificationPanelReport(FocusControlCenter& center,
                                                 platform::Accessibility& accessibility,
                                                 const platform::Workspace& workspace,
                                                 const Pump& pump);
std::vector<std::string> notificationStacksReport(FocusControlCenter& center,
                                                  platform::Accessibility& accessibility,
                                                  const platform::Workspace& workspace,
                                                  const Pump& pump);
// Writes `text` atomically; a failed write is ignored.
void writeReport(const std::filesystem::path& path, const std::string& text);

// Installs and waits up to 90 s (in 0.5 s slices); prints "açılan kestirme: "
// and the count, or "imzalanamadı", or nothing when the time runs out.
int installShortcuts(FocusShortcutInstaller& installer,
                     const std::vector<FocusMonitor::Mode>& modes, rt::MainLoop& loop,
                     const Pump& pump, std::ostream& out);

}  // namespace focus
