// The search key with a native window focused on the Wayland desktops: on
// KWin the application registers it with the desktop's shortcut service, on
// sway the compositor runs the bound `velkanotch --search`. Both open the
// running copy's search panel; the same key again closes it.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

// Qt's headers before Xlib's macros.
#include "support/screen/WaylandDesktop.h"
#include "desktop-runs/RunningApp.h"

namespace {

using namespace runningapp;
using testsupport::Compositor;
using testsupport::WaylandDesktop;
namespace evdev = testsupport::evdev;

// The control socket serves its own user only: asked as the desktop's.
std::optional<nlohmann::json> askAs(uid_t uid, const fs::path& socket, const nlohmann::json& request) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(2);
        const auto reply = ask(socket, request);
        const std::string text = reply ? reply->dump() : "";
        (void)!::write(out[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    if (text.empty()) return std::nullopt;
    return nlohmann::json::parse(text, nullptr, false);
}

std::string hubOf(const std::optional<nlohmann::json>& state) {
    if (!state || !state->contains("hub")) return "(no answer)";
    return (*state)["hub"].is_string() ? (*state)["hub"].get<std::string>() : "none";
}

class WaylandHotKeysTest : public testing::TestWithParam<Compositor> {};

TEST_P(WaylandHotKeysTest, TheSearchKeyOverANativeWindowOpensAndClosesTheSearch) {
    WaylandDesktop desktop(GetParam());
    if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
    if (GetParam() == Compositor::Sway) {
        // What the README tells sway's users to add, through its socket.
        ASSERT_TRUE(desktop.run({"swaymsg", "bindsym Ctrl+Mod1+space exec '" + executable().string() + "' --search"}))
            << desktop.logTail();
    }
    // Past the first launch: no permission guide over the island.
    const fs::path settings = desktop.home() / ".config" / "velkanotch";
    fs::create_directories(settings);
    std::ofstream(settings / "app.velkanotch.velkanotch.json") << R"({"fullDiskAccessHelperShown": true})";
    ::chown(settings.parent_path().c_str(), desktop.uid(), desktop.uid());
    ::chown(settings.c_str(), desktop.uid(), desktop.uid());
    ::chown((settings / "app.velkanotch.velkanotch.json").c_str(), desktop.uid(), desktop.uid());

    const fs::path socket = desktop.base() / "control" / "sim.sock";
    const auto inside = desktop.environment();
    std::vector<std::pair<std::string, std::string>> env(inside.begin(), inside.end());
    env.emplace_back("VELKA_PLATFORM", "desktop");
    RunningApplication app(desktop.home(), socket, desktop.display(), env, {}, desktop.launcher());
    std::optional<nlohmann::json> state;
    ASSERT_TRUE(within(std::chrono::seconds(60), [&] {
        state = askAs(desktop.uid(), socket, {{"event", "island"}});
        return state.has_value();
    })) << desktop.logTail();

    auto probe = desktop.openProbe();
    ASSERT_TRUE(probe && probe->waitMapped()) << desktop.logTail();
    ASSERT_TRUE(desktop.click(700, 700)) << desktop.problem();
    ASSERT_TRUE(probe->waitFor([](const auto& e) { return e.kind == "focus" && e.on; })) << desktop.logTail();

    for (const char* expected : {"search", "none"}) {
        SCOPED_TRACE(expected);
        // The service's registration is made after the start: pressed until
        // it answers (each press toggles, so only while nothing opened yet).
        std::string hub;
        EXPECT_TRUE(within(std::chrono::seconds(30), [&] {
            if (!desktop.key({evdev::LeftCtrl, evdev::LeftAlt, evdev::Space})) return false;
            return within(std::chrono::seconds(3), [&] {
                hub = hubOf(askAs(desktop.uid(), socket, {{"event", "island"}}));
                return hub == expected;
            });
        })) << hub << "\n" << desktop.logTail();
    }
    EXPECT_TRUE(app.alive());
    // The keys reached the application, not the window below.
    for (const auto& k : probe->keys()) EXPECT_NE(k.key, "space");
}

INSTANTIATE_TEST_SUITE_P(Desktops, WaylandHotKeysTest, testing::Values(Compositor::KWin, Compositor::Sway),
                         [](const auto& info) { return testsupport::compositorName(info.param); });

}  // namespace
