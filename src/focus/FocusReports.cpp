#include "focus/FocusReports.h"

#include "rt/Files.h"

namespace focus {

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
        for (const auto& window : center.children(hosts, "AXWindows"))
            center.tree(window, 0, lines);
        pump(rt::seconds(FocusControlCenter::pauseSeconds));
        if (!center.children(hosts, "AXWindows").empty())
            accessibility.performAction(*focusItem, "AXPress");
    }
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

void writeReport(const std::filesystem::path& path, const std::string& text) {
    (void)rt::writeFileAtomic(path, text);
}

int installShortcuts(FocusShortcutInstaller& installer,
                     const std::vector<FocusMonitor::Mode>& modes, rt::MainLoop& loop,
                     const Pump& pump, std::ostream& out) {
    installer.install(modes);
    const auto deadline = loop.now() + std::chrono::seconds(90);
    while (loop.now() < deadline) {
        pump(rt::seconds(0.5));
        const auto state = *installer.state;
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
