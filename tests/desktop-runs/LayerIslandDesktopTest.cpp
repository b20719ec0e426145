// The island on the Wayland desktops whose compositor offers layer-shell
// (sway, KWin): drawn at the top centre above a maximised native window,
// letting presses beside it through to that window, taking presses on
// itself, and taking the keyboard only while its search panel is open and
// giving it back as its panels close.
#include <gtest/gtest.h>

#include "support/screen/WaylandDesktop.h"

#include "desktop-runs/RunningApp.h"
#include "rt/Files.h"

namespace {

using runningapp::ask;
using runningapp::within;
using testsupport::Compositor;
using testsupport::WaylandDesktop;
using testsupport::isProbeOrange;
namespace evdev = testsupport::evdev;

bool isIslandBlack(QRgb c) {
    return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40;
}

class LayerIsland : public ::testing::TestWithParam<Compositor> {};

TEST_P(LayerIsland, LetsPressesBesideItThroughAndTakesItsOwnAndTheSearchTyping) {
    WaylandDesktop desktop(GetParam());
    if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
    auto probe = desktop.openProbe();
    ASSERT_TRUE(probe);
    ASSERT_TRUE(probe->waitMapped()) << desktop.logTail();
    // The native window has the keyboard, as the person's window would.
    ASSERT_TRUE(desktop.click(300, 700)) << desktop.problem();
    ASSERT_TRUE(probe->waitFor([](const auto& e) { return e.kind == "press"; })) << desktop.logTail();

    const auto socket = desktop.base() / "control" / "sim.sock";
    std::vector<std::pair<std::string, std::string>> env = {{"VELKA_PLATFORM", "desktop"}};
    for (const auto& variable : desktop.environment()) env.push_back(variable);
    runningapp::RunningApplication app(desktop.home(), socket, desktop.display(), env, {}, desktop.launcher());
    ASSERT_TRUE(runningapp::firstIslandState(socket, desktop.uid())) << desktop.logTail();
    const auto state = [&] { return ask(socket, {{"event", "island"}}, desktop.uid()); };
    const auto hubIs = [&](const char* id) {
        return within(std::chrono::seconds(20), [&] {
            const auto s = state();
            if (!s || !s->contains("hub")) return false;
            return id ? (*s)["hub"] == id : (*s)["hub"].is_null();
        });
    };

    // Nothing plays: the hub gives the island something to draw and press.
    ASSERT_TRUE(ask(socket, {{"event", "hubPage"}, {"page", "home"}}, desktop.uid()));
    std::optional<nlohmann::json> shown;
    ASSERT_TRUE(within(std::chrono::seconds(30), [&] {
        shown = state();
        return shown && (*shown)["onScreen"] == true && !(*shown)["hub"].is_null();
    })) << (shown ? shown->dump() : "no answer") << desktop.logTail();
    QImage screen;
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] {
        screen = desktop.screenshot();
        return !screen.isNull() && isIslandBlack(screen.pixel(960, 40));
    })) << desktop.problem() << " " << std::hex << (screen.isNull() ? 0u : screen.pixel(960, 40));
    EXPECT_TRUE(isProbeOrange(screen.pixel(960, 600))) << std::hex << screen.pixel(960, 600);

    // Inside the panel's rectangle (the island's largest size and more)
    // but beside what it draws: the window below takes the presses.
    // x, y (bottom-left origin, y up), width, height.
    const auto& f = (*shown)["frame"];
    const int left = int(f[0].get<double>()), width = int(f[2].get<double>());
    const int height = int(f[3].get<double>());
    const int top = WaylandDesktop::Height - int(f[1].get<double>()) - height;
    // (A compositor's title bar may cover the window's top: only points
    // where the window shows count.)
    std::vector<QPoint> beside;
    for (const int y : {top + 40, top + height / 2, top + height - 12})
        for (const int x : {left + 12, left + width - 12})
            if (beside.size() < 3 && isProbeOrange(screen.pixel(x, y))) beside.emplace_back(x, y);
    ASSERT_EQ(beside.size(), 3u) << "the panel " << f.dump() << " leaves too little of the window to press";
    const size_t pressesBefore = probe->presses().size();
    for (const QPoint& p : beside) ASSERT_TRUE(desktop.click(p.x(), p.y())) << desktop.problem();
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return probe->presses().size() == pressesBefore + 3; }))
        << probe->presses().size() - pressesBefore << " of 3" << desktop.logTail();
    auto presses = probe->presses();
    presses.erase(presses.begin(), presses.begin() + long(std::min(pressesBefore, presses.size())));
    for (size_t i = 0; i < presses.size() && i < beside.size(); ++i) {
        EXPECT_NEAR(presses[i].rootX, beside[i].x(), 2);
        EXPECT_NEAR(presses[i].rootY, beside[i].y(), 2);
    }

    // A right press on the island reaches the island: it toggles the hub.
    ASSERT_TRUE(desktop.click(960, 20, evdev::RightButton)) << desktop.problem();
    EXPECT_TRUE(hubIs(nullptr)) << state().value_or(nlohmann::json()).dump();
    EXPECT_EQ(probe->presses().size(), pressesBefore + 3);

    // The search panel takes the letters and Escape; the window below hears
    // none of them.
    const size_t keysBefore = probe->keys().size();
    ASSERT_TRUE(desktop.run({runningapp::executable().string(), "--search"})) << desktop.logTail();
    ASSERT_TRUE(hubIs("search")) << state().value_or(nlohmann::json()).dump();
    ASSERT_TRUE(desktop.type("hi")) << desktop.problem();
    ASSERT_TRUE(desktop.key({evdev::Escape})) << desktop.problem();
    EXPECT_TRUE(hubIs(nullptr)) << state().value_or(nlohmann::json()).dump();
    EXPECT_EQ(probe->keys().size(), keysBefore);
}

// The panels that take the keyboard give it back to the window that had it
// as they close, and the picker's paste reaches that window: the keys a
// person types next go there without a click.
TEST_P(LayerIsland, GivesTheKeyboardBackAsItsPanelsCloseAndThePickerPastesIntoTheWindow) {
    WaylandDesktop desktop(GetParam());
    if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
    auto probe = desktop.openProbe();
    ASSERT_TRUE(probe && probe->waitMapped()) << desktop.logTail();
    ASSERT_TRUE(desktop.click(300, 700)) << desktop.problem();
    ASSERT_TRUE(probe->waitFor([](const auto& e) { return e.kind == "focus" && e.on; })) << desktop.logTail();

    const auto socket = desktop.base() / "control" / "sim.sock";
    std::vector<std::pair<std::string, std::string>> env = {{"VELKA_PLATFORM", "desktop"}};
    for (const auto& variable : desktop.environment()) env.push_back(variable);
    runningapp::RunningApplication app(desktop.home(), socket, desktop.display(), env, {}, desktop.launcher());
    ASSERT_TRUE(runningapp::firstIslandState(socket, desktop.uid())) << desktop.logTail();
    const auto hubIs = [&](const char* id) {
        return within(std::chrono::seconds(20), [&] {
            const auto s = ask(socket, {{"event", "island"}}, desktop.uid());
            if (!s || !s->contains("hub")) return false;
            return id ? (*s)["hub"] == id : (*s)["hub"].is_null();
        });
    };
    const auto count = [&](const char* kind, bool focusIn = false) {
        size_t n = 0;
        for (const auto& e : probe->events())
            if (e.kind == kind && (!focusIn || e.on)) ++n;
        return n;
    };
    // Typed once the window has the keyboard again: every letter arrives.
    const auto typedReachesTheWindow = [&](const std::string& letters, size_t focusesBefore) {
        if (!within(std::chrono::seconds(20), [&] { return count("focus", true) > focusesBefore; })) return false;
        const size_t before = count("key");
        if (!desktop.type(letters)) return false;
        return within(std::chrono::seconds(10), [&] { return count("key") >= before + letters.size(); });
    };

    const std::string chosen = "chosen in the picker";
    const auto history = desktop.home() / ".local/share/Velka Notch/Clipboard/history.json";
    auto copier = desktop.start({"wl-copy", "--foreground", "-t", "text/plain", chosen});
    ASSERT_TRUE(copier) << desktop.logTail();
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] {
        return rt::readFile(history).value_or("").find(chosen) != std::string::npos;
    })) << desktop.logTail();

    // The search, closed with Escape.
    size_t focuses = count("focus", true);
    ASSERT_TRUE(desktop.run({runningapp::executable().string(), "--search"})) << desktop.logTail();
    ASSERT_TRUE(hubIs("search"));
    ASSERT_TRUE(desktop.key({evdev::Escape})) << desktop.problem();
    ASSERT_TRUE(hubIs(nullptr));
    EXPECT_TRUE(typedReachesTheWindow("ab", focuses)) << "after the search " << probe->logTail();

    // The picker, closed by choosing: the choice is pasted into the window.
    focuses = count("focus", true);
    const size_t pastes = count("paste");
    ASSERT_TRUE(desktop.run({runningapp::executable().string(), "--clipboard"})) << desktop.logTail();
    ASSERT_TRUE(hubIs("clipboard-picker"));
    ASSERT_TRUE(desktop.key({evdev::Enter})) << desktop.problem();
    ASSERT_TRUE(hubIs(nullptr));
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] {
        for (const auto& e : probe->events())
            if (e.kind == "paste" && e.text == chosen) return count("paste") > pastes;
        return false;
    })) << "no paste of the choice " << probe->logTail() << desktop.logTail();
    EXPECT_TRUE(typedReachesTheWindow("cd", focuses)) << "after the picker " << probe->logTail();
    EXPECT_TRUE(app.alive());
}

INSTANTIATE_TEST_SUITE_P(Compositors, LayerIsland, ::testing::Values(Compositor::Sway, Compositor::KWin),
                         [](const auto& info) { return testsupport::compositorName(info.param); });

}  // namespace
