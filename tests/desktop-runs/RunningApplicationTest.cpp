// The real executable on the offscreen platform (or a private X server),
// driven through its simulation control socket as a person with scripts/sim
// would.
#include <gtest/gtest.h>

// Qt before the X headers, whose macros clash with its names.
#include <QImage>

#include "support/Snapshots.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "desktop-runs/RunningApp.h"
#include "rt/Files.h"
#include "rt/Process.h"
#include "support/screen/PrivateXServer.h"
#include "support/TestEnv.h"
#include "watchers/NetworkUsageLedger.h"

namespace {

using namespace runningapp;
using Clock = std::chrono::steady_clock;

TEST(RunningApplication, AVolumeKeyThroughTheSocketReachesTheIsland) {
    testsupport::TempHome home;
    const fs::path socket = home.path() / "control" / "sim.sock";
    RunningApplication app(home.path(), socket);

    std::optional<nlohmann::json> state = firstIslandState(socket);
    ASSERT_TRUE(state) << "no control socket";
    EXPECT_EQ((*state)["ok"], true);
    EXPECT_EQ((*state)["presentation"], "hidden");
    EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    const auto bad = ask(socket, {{"event", "volumeKey"}, {"direction", "sideways"}});
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ((*bad)["ok"], false);

    const auto pressed = ask(socket, {{"event", "volumeKey"}, {"direction", "up"}});
    ASSERT_TRUE(pressed.has_value());
    EXPECT_EQ((*pressed)["ok"], true);
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
        state = ask(socket, {{"event", "island"}});
        return state && (*state)["alert"] == "volume";
    })) << (state ? state->dump() : "no reply");
    EXPECT_EQ((*state)["presentation"], "expanded");

    // The alert leaves after the island duration (3 s by default).
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
        state = ask(socket, {{"event", "island"}});
        return state && (*state)["alert"].is_null();
    }));
    EXPECT_TRUE(app.alive());
}


TEST(RunningApplication, OnAnXDisplayThePlayingIslandGlowsOnScreen) {
    // The glow is drawn through a compositor (without one the panel is
    // shaped to the island, the glow left out).
    if (!onPath("picom")) GTEST_SKIP() << "no picom";
    testsupport::PrivateXServer x(1512, 982);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    // A black desktop under everything (the compositor paints a bare root
    // grey).
    Display* desktop = openDisplay(x.display());
    ASSERT_TRUE(desktop);
    const Window black = XCreateSimpleWindow(desktop, DefaultRootWindow(desktop), 0, 0, 1512, 982, 0, 0, 0);
    XMapWindow(desktop, black);
    XSync(desktop, False);
    Program picom({"picom", "--backend", "xrender", "--config", "/dev/null"},
                  {"DISPLAY=" + x.display()});
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] {
        return XGetSelectionOwner(desktop, XInternAtom(desktop, "_NET_WM_CM_S0", False)) != 0;
    }));
    testsupport::TempHome home;
    const fs::path socket = home.path() / "control" / "sim.sock";
    RunningApplication app(home.path(), socket, x.display());
    std::optional<nlohmann::json> state = firstIslandState(socket);
    ASSERT_TRUE(state) << "no control socket";

    // Before anything plays the screen is dark below the notch.
    const int centre = 1512 / 2;
    EXPECT_EQ(screenPixel(x.display(), centre, 40), 0u);
    const auto played = ask(socket, {{"event", "player"},
                                     {"state", "playing"},
                                     {"title", "Long Song"},
                                     {"artist", "Artist"},
                                     {"duration", 300},
                                     {"position", 10}});
    ASSERT_TRUE(played.has_value());
    EXPECT_EQ((*played)["ok"], true);
    // The music glow (white without artwork, faint while nothing is heard)
    // shows just below the island.
    uint32_t below = 0;
    EXPECT_TRUE(within(std::chrono::seconds(15), [&] {
        below = screenPixel(x.display(), centre, 40);
        return below != 0xdeadbeef && (below & 0xff) > 16;
    })) << std::hex << below;
    state = ask(socket, {{"event", "island"}});
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ((*state)["primary"], "now-playing");
    EXPECT_TRUE(app.alive());
    XCloseDisplay(desktop);
}

TEST(RunningApplication, TheChargerThroughTheSocketReachesTheIsland) {
    testsupport::TempHome home;
    const fs::path socket = home.path() / "control" / "sim.sock";
    RunningApplication app(home.path(), socket);

    std::optional<nlohmann::json> state = firstIslandState(socket);
    ASSERT_TRUE(state) << "no control socket";

    const auto bad = ask(socket, {{"event", "batteryLevel"}, {"percent", 150}});
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ((*bad)["ok"], false);

    for (const auto& [plugged, alert] :
         {std::pair{true, "battery-connected"}, std::pair{false, "battery-disconnected"}}) {
        const auto reply = ask(socket, {{"event", "charger"}, {"plugged", plugged}});
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ((*reply)["ok"], true);
        EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
            state = ask(socket, {{"event", "island"}});
            return state && (*state)["alert"] == alert;
        })) << (state ? state->dump() : "no reply");
    }
    EXPECT_TRUE(app.alive());
}

TEST(RunningApplication, TheTeleprompterRunsAndGoesBackThroughTheSocket) {
    testsupport::TempHome home;
    const fs::path socket = home.path() / "control" / "sim.sock";
    RunningApplication app(home.path(), socket);
    ASSERT_TRUE(firstIslandState(socket)) << "no control socket";

    struct Row {
        const char* name;
        nlohmann::json request;
        bool ok;
        bool running;
    };
    const Row rows[] = {
        {"blank script", {{"event", "prompter"}, {"text", " \n "}, {"run", true}}, false, false},
        {"not a flag", {{"event", "prompter"}, {"run", "yes"}}, false, false},
        {"starts", {{"event", "prompter"}, {"text", "Merhaba dünya."}, {"run", true}}, true, true},
        {"again", {{"event", "prompter"}, {"run", true}}, true, true},
        {"back", {{"event", "prompter"}, {"run", false}}, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto reply = ask(socket, row.request);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ((*reply)["ok"], row.ok) << reply->dump();
        if (row.ok) {
            EXPECT_EQ((*reply)["running"], row.running);
        }
    }
    // Back on the page it ran from, the script kept.
    const auto state = ask(socket, {{"event", "island"}});
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ((*state)["hubPage"], "prompter");
    EXPECT_TRUE(app.alive());
}

// The script read aloud into the simulated microphone, through the socket
// alone, moves the running teleprompter's voice following forward.
TEST(RunningApplication, TheScriptReadIntoTheSimulatedMicrophoneMovesTheTeleprompter) {
    const fs::path espeak = "/usr/bin/espeak-ng";
    if (!fs::exists(espeak)) GTEST_SKIP() << "espeak-ng is not installed";
    if (!fs::is_directory("/usr/share/pocketsphinx/model/en-us")) GTEST_SKIP() << "no PocketSphinx model";
    testsupport::TempHome home;
    const fs::path settings = home.path() / ".config" / "velkanotch";
    fs::create_directories(settings);
    ASSERT_TRUE(rt::writeFileAtomic(settings / "app.velkanotch.velkanotch.json",
                                    R"({"prompterFollowVoice": true})"));
    const std::string script =
        "Good morning and welcome to the show.\n"
        "Today we talk about the weather in the mountains.\n"
        "Thank you for watching and see you next week.";
    const fs::path wav = home.path() / "read.wav";
    const auto made = rt::run({.executable = espeak.string(),
                               .arguments = {"-v", "en-us", "-s", "150", "-w", wav.string(),
                                             "Good morning and welcome to the show. Today we talk "
                                             "about the weather in the mountains."}},
                              {.timeout = 60s});
    ASSERT_TRUE(made.status.success()) << made.err;

    const fs::path socket = home.path() / "control" / "sim.sock";
    RunningApplication app(home.path(), socket);
    ASSERT_TRUE(firstIslandState(socket)) << "no control socket";
    const auto started = ask(socket, {{"event", "prompter"}, {"text", script}, {"run", true}});
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ((*started)["running"], true) << started->dump();
    EXPECT_TRUE((*started)["word"].is_null()) << started->dump();

    // The first start gets the recogniser ready, which a sound may pass
    // unheard: it is read again until the teleprompter follows.
    int word = -1;
    within(180s, [&] {
        const auto played = ask(socket, {{"event", "microphoneSound"}, {"file", wav.string()}});
        if (!played || !(*played)["seconds"].is_number()) return false;
        return within(std::chrono::seconds(int((*played)["seconds"].get<double>()) + 3), [&] {
            const auto now = ask(socket, {{"event", "prompter"}});
            if (now && (*now)["word"].is_number_integer()) word = (*now)["word"].get<int>();
            return word >= 8;
        });
    });
    // "Today we talk about the weather": the second line.
    EXPECT_GE(word, 8);
    EXPECT_TRUE(app.alive());
}

TEST(RunningApplication, ABluetoothDeviceThroughTheSocketReachesTheIsland) {
    testsupport::TempHome home;
    const fs::path socket = home.path() / "control" / "sim.sock";
    RunningApplication app(home.path(), socket);

    std::optional<nlohmann::json> state = firstIslandState(socket);
    ASSERT_TRUE(state) << "no control socket";

    for (const nlohmann::json& bad : {nlohmann::json{{"event", "bluetoothConnect"}, {"device", "toaster"}},
                                      nlohmann::json{{"event", "bluetoothConnect"}, {"device", "mouse"}, {"main", 101}},
                                      nlohmann::json{{"event", "bluetoothDisconnect"}, {"name", "Nobody"}}}) {
        const auto reply = ask(socket, bad);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ((*reply)["ok"], false) << bad.dump();
    }

    for (const auto& [request, alert] :
         {std::pair{nlohmann::json{{"event", "bluetoothConnect"}, {"device", "airpods-pro"}},
                    "bluetooth-5C-52-30-A1-B2-C3-true"},
          std::pair{nlohmann::json{{"event", "bluetoothDisconnect"}, {"name", "AirPods Pro"}},
                    "bluetooth-5C-52-30-A1-B2-C3-false"}}) {
        const auto reply = ask(socket, request);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ((*reply)["ok"], true) << request.dump();
        EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
            state = ask(socket, {{"event", "island"}});
            return state && (*state)["alert"] == alert;
        })) << (state ? state->dump() : "no reply");
    }
    EXPECT_TRUE(app.alive());
}

TEST(RunningApplication, ACopyAndTheClipboardKeyThroughTheSocketOpenThePicker) {
    testsupport::TempHome home;
    const fs::path socket = home.path() / "control" / "sim.sock";
    RunningApplication app(home.path(), socket);

    std::optional<nlohmann::json> state;
    ASSERT_TRUE(within(std::chrono::seconds(30), [&] {
        state = ask(socket, {{"event", "island"}});
        return state.has_value();
    })) << "no control socket";

    const auto copied = ask(socket, {{"event", "copy"}, {"text", "from another application"}});
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ((*copied)["ok"], true);
    EXPECT_EQ((*ask(socket, {{"event", "hotKey"}, {"keyCode", 200}}))["ok"], false);

    // Shift-Command-V, the default clipboard shortcut.
    const auto pressed =
        ask(socket, {{"event", "hotKey"}, {"keyCode", 9}, {"modifiers", {"shift", "command"}}});
    ASSERT_TRUE(pressed.has_value());
    EXPECT_EQ((*pressed)["ok"], true);
    EXPECT_EQ((*pressed)["delivered"], true);
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
        state = ask(socket, {{"event", "island"}});
        return state && (*state)["hub"] == "clipboard-picker";
    })) << (state ? state->dump() : "no reply");
    EXPECT_TRUE(app.alive());
}

TEST(RunningApplication, TermAndIntQuitNormallyAndTheStoresKeepWhatTheyHeld) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        testsupport::TempHome home;
        const fs::path socket = home.path() / "control" / "sim.sock";
        RunningApplication app(home.path(), socket);
        ASSERT_TRUE(firstIslandState(socket)) << "no control socket";

        // A network joined (its first reading is the baseline), bytes moved on
        // it and a copy made, all within the seconds before the signal: none
        // of it has been written by the stores' own rhythm yet.
        ASSERT_EQ((*ask(socket, {{"event", "network"}, {"wifi", "Ofis"}}))["ok"], true);
        ASSERT_TRUE(ask(socket, {{"event", "island"}}));  // the path change has been handled
        ASSERT_EQ((*ask(socket, {{"event", "network"}, {"received", 7000000}, {"sent", 3000}}))["ok"],
                  true);
        ASSERT_EQ((*ask(socket, {{"event", "copy"}, {"text", "kept at quit"}}))["ok"], true);

        const auto status = app.stop(signal, std::chrono::seconds(20));
        ASSERT_TRUE(status) << "still running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        EXPECT_FALSE(fs::exists(socket));

        const fs::path support = home.path() / ".local/share/Velka Notch";
        const auto ledger = watchers::NetworkUsageLedger::decode(
            rt::readFile(support / "NetworkUsage.json").value_or(""));
        ASSERT_TRUE(ledger.ledger) << "no ledger";
        uint64_t received = 0, sent = 0;
        for (const auto& [day, byNetwork] : ledger.ledger->days) {
            for (const auto& [network, usage] : byNetwork) {
                received += usage.received;
                sent += usage.sent;
            }
        }
        EXPECT_EQ(received, 7000000u);
        EXPECT_EQ(sent, 3000u);
        const std::string history = rt::readFile(support / "Clipboard" / "history.json").value_or("");
        EXPECT_NE(history.find("kept at quit"), std::string::npos) << history;
    }
}

// Another application's window (tests/desktop-runs/dragsource) that drags files
// with the desktop's drag-and-drop once pressed; its standard output says
// when it shows and how the drag ended.
class DragSource {
public:
    // `stalls`: as a hung file manager, it never hands the files over.
    DragSource(const std::string& display, int x, int y, const std::vector<fs::path>& files,
               bool stalls = false) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            endWithTest();
            ::dup2(out[1], STDOUT_FILENO);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            ::setenv("DISPLAY", display.c_str(), 1);
            std::vector<std::string> args{VELKA_DRAG_SOURCE};
            if (stalls) args.push_back("--stall");
            args.push_back(std::to_string(x));
            args.push_back(std::to_string(y));
            for (const auto& f : files) args.push_back(f.string());
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
    }
    ~DragSource() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    // The next line it prints, waiting up to `limit`; empty when none came.
    std::string line(std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (auto newline = buffer_.find('\n'); newline != std::string::npos) {
                std::string first = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return first;
            }
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char chunk[256];
                const ssize_t n = ::read(out_, chunk, sizeof chunk);
                if (n <= 0) return {};
                buffer_.append(chunk, size_t(n));
            }
        }
        return {};
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};


TEST(RunningApplication, FilesDraggedFromAnotherApplicationLandOnTheShelf) {
    testsupport::PrivateXServer x(1512, 982);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    testsupport::TempHome home;
    const fs::path socket = home.path() / "control" / "sim.sock";
    const std::vector<fs::path> files{home.path() / "Rapor.pdf", home.path() / "notlar.txt"};
    for (const auto& f : files) ASSERT_TRUE(rt::writeFileAtomic(f, "x"));
    RunningApplication app(home.path(), socket, x.display());
    ASSERT_TRUE(firstIslandState(socket)) << "no control socket";

    DragSource source(x.display(), 100, 600, files);
    ASSERT_EQ(source.line(std::chrono::seconds(20)), "ready");
    Pointer pointer(x.display());
    ASSERT_TRUE(pointer);

    // Pressed on the other window, carried to the notch (top centre, X's
    // coordinates: y down): the drop zone opens.
    pointer.moveTo(200, 675);
    pointer.button(true);
    pointer.glide(200, 675, 756, 20, 40);
    // The drag tells the window under it where it is only as it moves.
    std::optional<nlohmann::json> state;
    int wiggle = 0;
    ASSERT_TRUE(within(std::chrono::seconds(15), [&] {
        pointer.moveTo(756 + (++wiggle % 2) * 4, 20);
        state = ask(socket, {{"event", "island"}});
        return state && (*state)["hub"] == "shelf-drop";
    })) << (state ? state->dump() : "no reply");
    // A person hovers until the zone has opened under the pointer: on a
    // loaded machine its opening takes a while after the island has chosen it.
    for (int i = 0; i < 15; ++i) {
        pointer.moveTo(756 + (i % 2) * 4, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Down onto the drop zone below the notch, and let go there, while the
    // island is too busy to answer (held for a second, as a loaded machine
    // would): the drop waits for its answer to the place let go at.
    ASSERT_EQ(::kill(app.pid(), SIGSTOP), 0);
    pointer.glide(756, 20, 756, 80, 6);
    for (int i = 0; i < 10; ++i) pointer.moveTo(756 + (i % 2) * 4, 80);
    pointer.button(false);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(::kill(app.pid(), SIGCONT), 0);

    EXPECT_EQ(source.line(std::chrono::seconds(10)), "copied");
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
        state = ask(socket, {{"event", "island"}});
        return state && (*state)["hub"].is_string() && (*state)["hub"] != "shelf-drop" &&
               (*state)["hubPage"] == "shelf";
    })) << (state ? state->dump() : "no reply");

    // The shelf keeps both files, in the order dropped.
    std::string stored;
    for (const auto& entry : fs::directory_iterator(home.path() / ".config" / "velkanotch"))
        stored += rt::readFile(entry.path()).value_or("");
    const auto first = stored.find(files[0].string()), second = stored.find(files[1].string());
    EXPECT_NE(first, std::string::npos) << stored;
    EXPECT_NE(second, std::string::npos) << stored;
    EXPECT_LT(first, second);
    EXPECT_TRUE(app.alive());
}

// Asks for the island's state every 50 ms on a thread of its own, as a
// script would while the person drags, and keeps the slowest answer (a
// question unanswered for 2 s counts as that slow) and the last state.
class IslandProbe {
public:
    explicit IslandProbe(fs::path socket) : socket_(std::move(socket)), thread_([this] { run(); }) {}
    ~IslandProbe() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::chrono::milliseconds slowest() const {
        std::lock_guard lock(mutex_);
        return slowest_;
    }
    int asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    nlohmann::json last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }
    // Whether any answer so far held the alert `id`.
    bool sawAlert(const std::string& id) const {
        std::lock_guard lock(mutex_);
        return alerts_.count(id) > 0;
    }

private:
    void run() {
        while (!stop_) {
            const auto start = Clock::now();
            const auto state = askWithin(std::chrono::seconds(2));
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            {
                std::lock_guard lock(mutex_);
                ++asked_;
                slowest_ = std::max(slowest_, state ? took : std::chrono::milliseconds(2000));
                if (state) {
                    last_ = *state;
                    if ((*state)["alert"].is_string()) alerts_.insert((*state)["alert"].get<std::string>());
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::optional<nlohmann::json> askWithin(std::chrono::seconds limit) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::nullopt;
        timeval tv{limit.count(), 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
        std::string reply;
        const std::string line = nlohmann::json{{"event", "island"}}.dump() + "\n";
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size())) {
            char buffer[4096];
            while (reply.find('\n') == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                reply.append(buffer, size_t(n));
            }
        }
        ::close(fd);
        if (reply.find('\n') == std::string::npos) return std::nullopt;
        auto state = nlohmann::json::parse(reply.substr(0, reply.find('\n')), nullptr, false);
        if (state.is_discarded()) return std::nullopt;
        return state;
    }

    fs::path socket_;
    mutable std::mutex mutex_;
    std::chrono::milliseconds slowest_{0};
    int asked_ = 0;
    nlohmann::json last_;
    std::set<std::string> alerts_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A file manager that hangs mid-drag: it offers files, tells the island
// where it is once a second, and never hands the files over. The island
// goes on answering throughout (its hover needs only what the drag offers,
// and the drop waits for the files without holding anything up), and the
// drop ends without them, the island saying so.
TEST(RunningApplication, AStalledDragSourceNeverHoldsTheIslandUp) {
    testsupport::PrivateXServer x(1512, 982);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    testsupport::TempHome home;
    const fs::path socket = home.path() / "control" / "sim.sock";
    const std::vector<fs::path> files{home.path() / "Rapor.pdf"};
    ASSERT_TRUE(rt::writeFileAtomic(files[0], "x"));
    RunningApplication app(home.path(), socket, x.display());
    ASSERT_TRUE(firstIslandState(socket)) << "no control socket";

    DragSource source(x.display(), 100, 600, files, true);
    ASSERT_EQ(source.line(std::chrono::seconds(20)), "ready");
    Pointer pointer(x.display());
    ASSERT_TRUE(pointer);
    IslandProbe probe(socket);

    pointer.moveTo(200, 675);
    pointer.button(true);
    pointer.glide(200, 675, 756, 20, 40);
    int wiggle = 0;
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] {
        pointer.moveTo(756 + (++wiggle % 2) * 4, 20);
        return probe.last()["hub"] == "shelf-drop";
    })) << probe.last().dump() << "; slowest answer " << probe.slowest().count() << " ms";
    // Held over the notch for several of the source's seconds.
    for (int i = 0; i < 40; ++i) {
        pointer.moveTo(756 + (i % 2) * 4, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Let go on the drop zone: the source is asked for the files and stays
    // silent.
    pointer.glide(756, 20, 756, 80, 6);
    for (int i = 0; i < 10; ++i) pointer.moveTo(756 + (i % 2) * 4, 80);
    pointer.button(false);

    EXPECT_EQ(source.line(std::chrono::seconds(15)), "ignored");
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return probe.sawAlert("shelf-unread"); }))
        << probe.last().dump();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    probe.stop();
    RecordProperty("slowestAnswerMs", int(probe.slowest().count()));
    EXPECT_GT(probe.asked(), 50);
    // Held up by the source, an answer would wait out its second at least;
    // a loaded machine (the sanitizers, a busy suite) is slower without ever
    // coming near that.
    EXPECT_LT(probe.slowest(), std::chrono::milliseconds(600));
    EXPECT_NE(probe.last()["hub"], "shelf-drop");

    // Nothing reached the shelf.
    std::string stored;
    for (const auto& entry : fs::directory_iterator(home.path() / ".config" / "velkanotch"))
        stored += rt::readFile(entry.path()).value_or("");
    EXPECT_EQ(stored.find(files[0].string()), std::string::npos) << stored;
    EXPECT_TRUE(app.alive());
}

// The whole screen in one GetImage of the root window (a 24-bit TrueColor
// server, 32 bits per pixel); a null image when it cannot be taken. One
// request on purpose: `xwd` reads every window of another visual apart (the
// panels are 32-bit), and fails when one of them changes in between.
QImage screenshot(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    QImage image;
    if (!xcb_connection_has_error(c)) {
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const int width = s->width_in_pixels, height = s->height_in_pixels;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 0, 0, uint16_t(width),
                          uint16_t(height), ~0u),
            nullptr);
        const size_t stride = size_t(width) * 4;
        if (reply && reply->depth == 24 &&
            size_t(xcb_get_image_data_length(reply)) >= stride * size_t(height)) {
            image = QImage(width, height, QImage::Format_RGB32);
            const uint8_t* data = xcb_get_image_data(reply);
            for (int y = 0; y < height; ++y) {
                auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
                std::memcpy(line, data + size_t(y) * stride, stride);
                for (int x = 0; x < width; ++x) line[x] |= 0xff000000u;
            }
        }
        free(reply);
    }
    xcb_disconnect(c);
    if (image.isNull()) ADD_FAILURE() << "no screenshot of " << display;
    return image;
}

// The top-level window with this title, if one is mapped.
Window windowTitled(Display* x, const std::string& title) {
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(x, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XTextProperty name{};
        if (XGetWMName(x, children[i], &name) && name.value) {
            if (title == reinterpret_cast<const char*>(name.value)) {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable)
                    found = children[i];
            }
            XFree(name.value);
        }
    }
    if (children) XFree(children);
    return found;
}

// The settings window of the real executable on a screen of its own: opened
// as the relaunch after a language change opens it, titled, centred, drawn,
// and Tab moves the keyboard focus in it. The screenshot is kept with the
// settings snapshots.
TEST(RunningApplication, TheSettingsWindowOpensOnAnXDisplayAndTakesTab) {
    testsupport::PrivateXServer x(1512, 982);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    testsupport::TempHome home;
    const fs::path socket = home.path() / "control" / "sim.sock";
    RunningApplication app(home.path(), socket, x.display(), {}, "--show-settings");
    ASSERT_TRUE(firstIslandState(socket)) << "no control socket";

    Display* display = openDisplay(x.display());
    ASSERT_NE(display, nullptr);
    Window settings = 0;
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] {
        settings = windowTitled(display, "Velka Notch Settings");
        return settings != 0;
    })) << "no settings window";
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, settings, &attributes));
    EXPECT_EQ(attributes.width, 500);
    EXPECT_EQ(attributes.height, 720);
    // Centred in the screen (no window manager moves it here).
    int left = 0, top = 0;
    Window child = 0;
    XTranslateCoordinates(display, settings, DefaultRootWindow(display), 0, 0, &left, &top, &child);
    EXPECT_NEAR(left, (1512 - 500) / 2, 2);
    EXPECT_NEAR(top, (982 - 720) / 2, 2);

    // The form's grey background is drawn before anything is pressed.
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
        const uint32_t p = screenPixel(x.display(), left + 4, top + 360);
        return p != 0xdeadbeef && (p & 0xff) > 200;
    }));
    // Three Tabs: the focus ring moves onto the form's controls.
    XSetInputFocus(display, settings, RevertToParent, CurrentTime);
    const KeyCode tab = XKeysymToKeycode(display, XK_Tab);
    for (int i = 0; i < 3; ++i) {
        XTestFakeKeyEvent(display, tab, True, 0);
        XTestFakeKeyEvent(display, tab, False, 0);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    XCloseDisplay(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const QImage screen = screenshot(x.display());
    ASSERT_FALSE(screen.isNull());
    const QImage window = screen.copy(left, top, 500, 720);
    EXPECT_TRUE(testsupport::saveSnapshot(window, "settings", "running-settings.png"));
    // A blue ring (the accent colour, half covering) is somewhere in the
    // window now.
    int ring = 0;
    for (int yy = 0; yy < window.height(); ++yy)
        for (int xx = 0; xx < window.width(); ++xx) {
            const QColor c = window.pixelColor(xx, yy);
            if (c.blue() > 200 && c.red() < 170 && c.blue() - c.red() > 60 && c.green() > 150) ++ring;
        }
    EXPECT_GT(ring, 100);
    EXPECT_TRUE(app.alive());
}

// With a system bus that takes the connection and never answers, switching
// keep-awake on does not hold the island while the bus is asked: the switch
// answers at once, then stays off with the reason for the page and its log
// line; SIGTERM still ends the application.
TEST(RunningApplication, KeepAwakeOnASilentSystemBusFailsAndTheApplicationStaysStoppable) {
    testsupport::TempHome home;
    const fs::path bus = home.path() / "silent-bus";
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", bus.c_str());
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 16), 0);  // connections wait in its queue, unanswered
    fs::create_directories(home.path() / ".local" / "state");
    const fs::path socket = home.path() / "control" / "sim.sock";
    RunningApplication app(home.path(), socket, {},
                           {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + bus.string()}});
    ASSERT_TRUE(firstIslandState(socket)) << "no control socket";

    // The request is asked on a thread of its own: a frozen application
    // never answers it.
    auto reply = std::make_shared<std::optional<nlohmann::json>>();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto took = std::make_shared<std::atomic<int64_t>>(0);
    std::thread([socket, reply, answered, took] {
        const auto begun = Clock::now();
        *reply = ask(socket, {{"event", "quickSettings"}, {"awake", 30}});
        took->store(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count());
        answered->store(true);
    }).detach();
    const bool inTime = within(std::chrono::seconds(15), [&] { return answered->load(); });
    EXPECT_TRUE(inTime) << "the control socket did not answer";
    if (inTime) {
        ASSERT_TRUE(reply->has_value());
        // The bus is given 2 s; the island is not held for them.
        EXPECT_LT(took->load(), 1000) << "the main thread waited for the bus";
        EXPECT_EQ((**reply)["awake"], false) << reply->value().dump();
        std::optional<nlohmann::json> state;
        EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
            state = ask(socket, {{"event", "quickSettings"}});
            return state && (*state)["awakeUnavailable"].is_string();
        })) << (state ? state->dump() : "no reply");
        EXPECT_EQ((*state)["awake"], false);
        const fs::path log = home.path() / ".local" / "state" / "VelkaNotch.log";
        EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
            return rt::readFile(log).value_or("").find("uyanık tutma kullanılamıyor") != std::string::npos;
        }));
    }
    const auto status = app.stop(SIGTERM, std::chrono::seconds(20));
    if (!status) ::kill(app.pid(), SIGKILL);
    ASSERT_TRUE(status) << "SIGTERM did not end it";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    ::close(silent);
}

}  // namespace
