/*
 * Backs the quick switches for dark mode, night light, desktop icons, locking and Bluetooth with
 * the running desktop's own tools and D-Bus services. The constructor picks the command lines for
 * the desktop and starts a first read of each. Later calls answer from the values cached by those
 * reads and by the D-Bus watches, without waiting for a process. A write runs the tool and then
 * reads the setting back, so the cache follows what the desktop reports and not what was asked.
 * Each new answer is announced through changes_.
 */
#include "platform/desktop/session/DesktopSystemControls.h"

#include <algorithm>

#include "platform/desktop/network/BluezBluetooth.h"
#include "rt/Text.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The settings portal reports the colour scheme independently of the desktop, so it also serves
// desktops that have no dark mode tool here.
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kGnomeScreenSaver = "org.gnome.ScreenSaver";
constexpr const char* kFreedesktopScreenSaver = "org.freedesktop.ScreenSaver";
constexpr const char* kSwitchesLogin = "org.freedesktop.login1";
// A setting is one short line; a tool that prints more is not read further.
constexpr size_t kMaxSwitchToolOutput = 4096;
// Applies to each run of a tool, counted from its launch.
constexpr auto kSwitchToolTimeout = std::chrono::seconds(10);

// Strips the white space around a tool's answer, above all the newline at its end. "true\n"
// becomes "true", and text of nothing but white space becomes empty.
std::string toolText(std::string_view text) {
    size_t start = 0, end = text.size();
    while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(start, end - start));
}

}  // namespace

// One switch kept by a command-line tool: how to read it, how to write it, and the last answer.
// run() starts the program by the first element of each command, so that element must be a path
// that exists.
struct DesktopSystemControls::ToolSetting {
    std::vector<std::string> readCommand;
    std::function<std::optional<bool>(std::string_view)> parse;
    std::function<std::vector<std::string>(bool)> writeCommand;
    // Run once a write succeeded (a desktop that must be told to look again).
    std::function<void()> afterWrite;
    // The setting exists: a read answered.
    bool offered = false;
    // Empty until a read has succeeded, and emptied again by one that fails or cannot be parsed;
    // offered is set in the same step, so the two agree.
    std::optional<bool> value;
    // Reads that started before the latest write are not applied.
    uint64_t writes = 0;
};

// Takes the first known name in a colon-separated list, whatever its case. "Budgie:GNOME" passes
// over "budgie" and gives gnome; an empty list or one with no known name gives other, which has no
// tools.
DesktopSystemControls::Desktop DesktopSystemControls::desktopFrom(const std::string& currentDesktop) {
    size_t start = 0;
    while (start <= currentDesktop.size()) {
        size_t end = currentDesktop.find(':', start);
        if (end == std::string::npos) end = currentDesktop.size();
        const std::string name = rt::lowercased(currentDesktop.substr(start, end - start));
        if (name == "gnome" || name == "gnome-classic" || name == "gnome-flashback" || name == "unity")
            return Desktop::gnome;
        if (name == "kde") return Desktop::kde;
        if (name == "x-cinnamon" || name == "cinnamon") return Desktop::cinnamon;
        if (name == "mate") return Desktop::mate;
        if (name == "xfce") return Desktop::xfce;
        start = end + 1;
    }
    return Desktop::other;
}

// Accepts true, false and numbers of one to three digits, where any number but zero is true.
// Xfce's icon style needs this: "2\n" reads as true and "0\n" as false. Empty text, a sign or a
// longer number gives no value, and the setting is then not offered.
std::optional<bool> DesktopSystemControls::parseBoolean(std::string_view text) {
    const std::string t = rt::lowercased(toolText(text));
    if (t == "true") return true;
    if (t == "false") return false;
    if (!t.empty() && t.size() <= 3 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return t != "0" && t != "00" && t != "000";
    return std::nullopt;
}

// gsettings prints strings inside single quotes, so the quotes are part of the comparison. Both
// 'default' and 'prefer-light' count as not dark; prefersDarkAppearance allows for that loss.
std::optional<bool> DesktopSystemControls::parseColorScheme(std::string_view text) {
    const std::string t = toolText(text);
    if (t == "'prefer-dark'") return true;
    if (t == "'default'" || t == "'prefer-light'") return false;
    return std::nullopt;
}

// The order matters: the command lines are set up first, then the first reads start, then the
// watches on D-Bus names begin. No switch is offered until its first answer has arrived.
DesktopSystemControls::DesktopSystemControls(rt::MainLoop& loop, dbus::Buses& buses, BluezBluetooth* bluetooth,
                                             Options options)
    : loop_(loop),
      buses_(buses),
      bluetooth_(bluetooth),
      options_(std::move(options)),
      desktop_(desktopFrom(options_.currentDesktop)) {
    const std::string tools = options_.toolFolder.string();
    auto tool = [&](const char* name) { return (options_.toolFolder / name).string(); };
    // Builds a setting from one gsettings key. valueOf gives the text to write, which is not
    // always what parse accepts back: the scheme is written as prefer-dark but read with quotes
    // around it.
    auto gsettings = [&](std::string schema, std::string key,
                         std::function<std::optional<bool>(std::string_view)> parse,
                         std::function<std::string(bool)> valueOf) {
        auto s = std::make_unique<ToolSetting>();
        const std::string exe = tool("gsettings");
        s->readCommand = {exe, "get", schema, key};
        s->parse = std::move(parse);
        s->writeCommand = [exe, schema, key, valueOf](bool on) {
            return std::vector<std::string>{exe, "set", schema, key, valueOf(on)};
        };
        return s;
    };
    auto plainBoolean = [](bool on) { return std::string(on ? "true" : "false"); };
    // KDE's configuration tools carry the Plasma version in their name.
    auto kdeTool = [&](const char* base) {
        // Version 6 is tried first. If neither file exists the name ending in 5 is returned
        // anyway; run() then finds no such file and reports failure, which leaves the setting
        // unoffered.
        for (const char* version : {"6", "5"}) {
            const fs::path p = options_.toolFolder / (std::string(base) + version);
            if (fs::exists(p)) return p.string();
        }
        return (options_.toolFolder / (std::string(base) + "5")).string();
    };

    // Settings not filled in here stay null, which the methods below treat as a switch the desktop
    // does not have. GNOME and KDE get dark mode and night light; Cinnamon, MATE and Xfce get the
    // desktop icons.
    switch (desktop_) {
        case Desktop::gnome:
            dark_ = gsettings("org.gnome.desktop.interface", "color-scheme", parseColorScheme,
                              [](bool on) { return std::string(on ? "prefer-dark" : "default"); });
            nightLight_ = gsettings("org.gnome.settings-daemon.plugins.color", "night-light-enabled", parseBoolean,
                                    plainBoolean);
            break;
        case Desktop::kde: {
            dark_ = std::make_unique<ToolSetting>();
            dark_->readCommand = {kdeTool("kreadconfig"), "--file", "kdeglobals", "--group", "General", "--key",
                                  "ColorScheme", "--default", "BreezeLight"};
            // KDE stores the name of a colour scheme and no light or dark flag, so the name is
            // searched for "Dark", with case. "BreezeDark" is dark and "BreezeLight" is not; a
            // scheme without that word in its name counts as light.
            dark_->parse = [](std::string_view out) -> std::optional<bool> {
                const std::string scheme = toolText(out);
                if (scheme.empty()) return std::nullopt;
                return scheme.find("Dark") != std::string::npos;
            };
            const std::string apply = tool("plasma-apply-colorscheme");
            // Applies a whole scheme, so switching replaces a scheme of the user's choice with one
            // of the two Breeze schemes.
            dark_->writeCommand = [apply](bool on) {
                return std::vector<std::string>{apply, on ? "BreezeDark" : "BreezeLight"};
            };
            nightLight_ = std::make_unique<ToolSetting>();
            nightLight_->readCommand = {kdeTool("kreadconfig"), "--file", "kwinrc", "--group", "NightColor",
                                        "--key", "Active", "--default", "false"};
            nightLight_->parse = parseBoolean;
            const std::string writeConfig = kdeTool("kwriteconfig");
            nightLight_->writeCommand = [writeConfig](bool on) {
                return std::vector<std::string>{writeConfig, "--file", "kwinrc", "--group", "NightColor", "--key",
                                                "Active", "--type", "bool", on ? "true" : "false"};
            };
            // Writing the file alone does not reach the running KWin, so it is asked to load its
            // configuration again. The reply is not needed.
            nightLight_->afterWrite = [this] {
                buses_.session.call({.destination = "org.kde.KWin", .path = "/KWin", .interface = "org.kde.KWin",
                                     .method = "reconfigure"},
                                    [](dbus::Reply) {});
            };
            break;
        }
        case Desktop::cinnamon:
            icons_ = gsettings("org.nemo.desktop", "show-desktop-icons", parseBoolean, plainBoolean);
            break;
        case Desktop::mate:
            icons_ = gsettings("org.mate.background", "show-desktop-icons", parseBoolean, plainBoolean);
            break;
        case Desktop::xfce: {
            icons_ = std::make_unique<ToolSetting>();
            const std::string exe = tool("xfconf-query");
            icons_->readCommand = {exe, "-c", "xfce4-desktop", "-p", "/desktop-icons/style"};
            icons_->parse = parseBoolean;
            // 2: the file icons; 0: none.
            icons_->writeCommand = [exe](bool on) {
                return std::vector<std::string>{exe, "-c", "xfce4-desktop", "-p", "/desktop-icons/style", "-s",
                                                on ? "2" : "0"};
            };
            break;
        }
        case Desktop::other:
            break;
    }
    (void)tools;
    // The results arrive later through the loop, as run() does not call back before it returns.
    for (ToolSetting* s : {dark_.get(), nightLight_.get(), icons_.get()})
        if (s) read(*s);

    // Without an owner of the portal's name the cached scheme has no source any more, so it is
    // dropped and the tool's value takes over. When an owner appears the scheme is read afresh.
    subscriptions_.push_back(buses_.session.watchName(kPortal, lifetime_.guard([this](const std::string& owner) {
        if (owner.empty()) {
            portalDark_.reset();
            portalScheme_.reset();
            changed();
            return;
        }
        readPortal();
    })));
    subscriptions_.push_back(buses_.session.subscribe(
        {.sender = kPortal, .interface = kPortalSettings, .member = "SettingChanged"},
        lifetime_.guard([this](const dbus::Signal& s) {
            // The signal is sent for each setting of the portal; other namespaces and keys are
            // passed over.
            if (s.args[0].text() != kAppearance || s.args[1].text() != "color-scheme") return;
            dbus::Value v = s.args[2];
            // The value may be wrapped in variants, and the bound of three keeps the unwrapping
            // finite.
            for (int i = 0; i < 3 && v.is("v"); ++i) v = v.unboxed();
            if (auto scheme = v.integer()) {
                portalDark_ = *scheme == 1;
                portalScheme_ = scheme;
            }
            changed();
        })));
    // Makes a watcher that stores the name's current owner in one of the three strings. An empty
    // string means that nobody owns the name; offer and lockScreenImmediately both rely on that.
    auto owner = [this](std::string* into) {
        return lifetime_.guard([this, into](const std::string& o) {
            *into = o;
            changed();
        });
    };
    subscriptions_.push_back(buses_.session.watchName(kGnomeScreenSaver, owner(&gnomeScreenSaver_)));
    subscriptions_.push_back(buses_.session.watchName(kFreedesktopScreenSaver, owner(&freedesktopScreenSaver_)));
    subscriptions_.push_back(buses_.system.watchName(kSwitchesLogin, owner(&logind_)));
    if (bluetooth_)
        subscriptions_.push_back(
            bluetooth_->changes().sink(lifetime_.guard([this](const rt::Unit&) { changes_.send(); })));
}

// The subscriptions go first, so no bus signal comes in while the tools still running are being
// dropped.
DesktopSystemControls::~DesktopSystemControls() {
    subscriptions_.clear();
    running_.clear();
}

// The answer replaces both cached values, and an error clears them, so a portal without this
// setting leaves the choice to the desktop's tool.
void DesktopSystemControls::readPortal() {
    buses_.session.call({.destination = kPortal,
                         .path = kPortalPath,
                         .interface = kPortalSettings,
                         .method = "Read",
                         .args = dbus::Value::tuple({dbus::Value::of(kAppearance), dbus::Value::of("color-scheme")})},
                        lifetime_.guard([this](dbus::Reply r) {
                            if (!r.ok()) {
                                portalDark_.reset();
                                portalScheme_.reset();
                            } else {
                                // Read answers the value inside one variant
                                // more than it says.
                                dbus::Value v = r.args[0];
                                // A value inside two variants takes two rounds; a plain integer
                                // takes none.
                                for (int i = 0; i < 3 && v.is("v"); ++i) v = v.unboxed();
                                const auto scheme = v.integer();
                                // Only 1 is dark here. The number itself is kept too, because 0
                                // and 2 both give false but prefersDarkAppearance tells them
                                // apart.
                                portalDark_ = scheme ? std::optional<bool>(*scheme == 1) : std::nullopt;
                                portalScheme_ = scheme;
                            }
                            changed();
                        }));
}

// Runs a tool without blocking and hands its success and output to done. A missing program or a
// failed launch is answered with false and empty text.
void DesktopSystemControls::run(std::vector<std::string> command,
                                std::function<void(bool ok, std::string out)> done) {
    if (command.empty() || !fs::exists(command.front())) {
        // Posted instead of called, so that the caller, which may be the constructor, has finished
        // before done runs.
        loop_.post(lifetime_.guard([done] { done(false, {}); }));
        return;
    }
    rt::Command c;
    c.executable = command.front();
    c.arguments.assign(command.begin() + 1, command.end());
    c.stderrMode = rt::Stdio::null;
    auto out = std::make_shared<std::string>();
    // The exit handler must know which entry of running_ is its own, but it is made before the
    // process exists. This shared slot is filled after the launch.
    auto self = std::make_shared<rt::Process*>(nullptr);
    auto timeout = std::make_shared<rt::WorkItem>();
    rt::Process::Handlers handlers;
    handlers.onStdout = [out](std::string_view chunk) {
        // Keeps the first 4096 bytes and drops the rest: with 4000 held, a chunk of 200 adds 96.
        // The size check also keeps the subtraction from wrapping around.
        if (out->size() < kMaxSwitchToolOutput) out->append(chunk.substr(0, kMaxSwitchToolOutput - out->size()));
    };
    handlers.onExit = lifetime_.guard([this, out, self, timeout, done](rt::ExitStatus status) {
        // Otherwise the timer would stay pending for a tool that has already ended.
        timeout->cancel();
        std::string text = std::move(*out);
        for (auto it = running_.begin(); it != running_.end(); ++it)
            if (it->get() == *self) {
                running_.erase(it);
                break;
            }
        done(status.success(), std::move(text));
    });
    std::string error;
    auto process = rt::Process::launch(loop_, c, std::move(handlers), &error);
    if (!process) {
        loop_.post(lifetime_.guard([done] { done(false, {}); }));
        return;
    }
    *self = process.get();
    rt::Process* raw = process.get();
    running_.insert(std::move(process));
    // A tool that hangs is ended; its exit then answers as a failure.
    *timeout = loop_.after(kSwitchToolTimeout, lifetime_.guard([this, raw] {
        // The process may have left the set by then, so the pointer is only compared until an
        // entry still in the set matches it.
        for (const auto& p : running_)
            if (p.get() == raw) p->kill();
    }));
}

// The reference held by the callback stays good because the three settings are created in the
// constructor and not replaced afterwards.
void DesktopSystemControls::read(ToolSetting& setting) {
    const uint64_t writes = setting.writes;
    run(setting.readCommand, [this, &setting, writes](bool ok, std::string out) {
        // A write has begun since this read started, so its answer may be the old value. With
        // writes at 0 when the read began and 1 now, it is dropped; the read that follows the
        // write brings the new one.
        if (writes != setting.writes) return;
        const auto value = ok ? setting.parse(out) : std::nullopt;
        setting.offered = value.has_value();
        setting.value = value;
        changed();
    });
}

// Does nothing for a setting that has not been read successfully. The cached value is left alone
// until the tool has ended and the setting has been read again.
void DesktopSystemControls::write(ToolSetting& setting, bool on) {
    if (!setting.offered || !setting.writeCommand) return;
    // Counted before the tool starts, so reads already under way are discarded from this moment
    // on.
    ++setting.writes;
    run(setting.writeCommand(on), [this, &setting](bool ok, std::string) {
        if (ok && setting.afterWrite) setting.afterWrite();
        // What the desktop holds now, whether the tool worked or not.
        read(setting);
        // The portal's scheme goes before the tool's value in darkAppearance, so it has to be
        // refreshed as well.
        if (&setting == dark_.get()) readPortal();
    });
}

void DesktopSystemControls::changed() {
    changes_.send();
}

// True means that the request was passed on. Its outcome is not reported to the caller; listeners
// are told to look again once the answer is in.
bool DesktopSystemControls::setBluetoothPower(bool on) {
    if (!bluetooth_ || !bluetooth_->hasAdapter()) return false;
    bluetooth_->setPowered(on, lifetime_.guard([this](std::optional<std::string>) { changes_.send(); }));
    return true;
}

void DesktopSystemControls::connectBluetoothLater(const std::string& address, bool connect,
                                                  std::function<void(int32_t)> done) {
    if (!bluetooth_) {
        // Without Bluetooth the caller still gets its answer, and gets it after this method has
        // returned.
        loop_.post([done] { done(kIOReturnError); });
        return;
    }
    bluetooth_->connect(address, connect, std::move(done));
}

// No value means that the switch is not available, which differs from false, when it is there but
// off.
std::optional<bool> DesktopSystemControls::nightShiftEnabled() {
    if (!nightLight_ || !nightLight_->offered) return std::nullopt;
    return nightLight_->value;
}

// True means that a write was started; whether it worked shows only in the value read back.
bool DesktopSystemControls::setNightShift(bool on) {
    if (!nightLight_ || !nightLight_->offered) return false;
    write(*nightLight_, on);
    return true;
}

// The portal's answer wins whenever there is one, even when it is false. With neither source known
// the appearance counts as light.
bool DesktopSystemControls::darkAppearance() {
    if (portalDark_) return *portalDark_;
    return dark_ && dark_->value.value_or(false);
}

// Unlike darkAppearance, this can say that there is no preference. A portal value of 0 decides
// nothing here and the tool's value is asked, whereas darkAppearance already takes it as light.
std::optional<bool> DesktopSystemControls::prefersDarkAppearance() {
    if (portalScheme_ == 1) return true;
    if (portalScheme_ == 2) return false;
    if (!dark_ || !dark_->value) return std::nullopt;
    // A KDE scheme is always one or the other, so false is a real choice of light. On GNOME false
    // may stand for 'default' as well, so it is given as no preference.
    if (desktop_ == Desktop::kde) return *dark_->value;
    return *dark_->value ? std::optional<bool>(true) : std::nullopt;
}

void DesktopSystemControls::setDarkAppearance(bool dark) {
    if (dark_) write(*dark_, dark);
}

// The value says whether icons are shown, the opposite sense of setDesktopIconsHidden.
std::optional<bool> DesktopSystemControls::createDesktopPreference() {
    if (!icons_ || !icons_->offered) return std::nullopt;
    return icons_->value;
}

void DesktopSystemControls::setDesktopIconsHidden(bool hidden) {
    // The setting stores whether icons are shown, so the flag is turned round: hiding them on Xfce
    // writes style 0.
    if (icons_) write(*icons_, !hidden);
}

// Asks the first service present, in the order GNOME, freedesktop, logind. True means that a
// request was sent; replies are ignored, so a refusal does not lead to the next service.
bool DesktopSystemControls::lockScreenImmediately() {
    auto ignore = [](dbus::Reply) {};
    if (!gnomeScreenSaver_.empty()) {
        buses_.session.call({.destination = kGnomeScreenSaver, .path = "/org/gnome/ScreenSaver",
                             .interface = kGnomeScreenSaver, .method = "Lock"},
                            ignore);
        return true;
    }
    if (!freedesktopScreenSaver_.empty()) {
        buses_.session.call({.destination = kFreedesktopScreenSaver, .path = "/org/freedesktop/ScreenSaver",
                             .interface = kFreedesktopScreenSaver, .method = "Lock"},
                            ignore);
        return true;
    }
    if (!logind_.empty()) {
        // The path ending in auto lets logind find the caller's session, so no session id has to
        // be looked up.
        buses_.system.call({.destination = kSwitchesLogin, .path = "/org/freedesktop/login1/session/auto",
                            .interface = "org.freedesktop.login1.Session", .method = "Lock"},
                           ignore);
        return true;
    }
    return false;
}

// A tool setting is offered once a read has succeeded, so the answer can change while the program
// runs; changes_ is sent after each read that is applied.
SwitchOffer DesktopSystemControls::offer(QuickSwitch which) {
    auto offered = [](const std::unique_ptr<ToolSetting>& s) {
        return s && s->offered ? SwitchOffer::desktop : SwitchOffer::none;
    };
    switch (which) {
        case QuickSwitch::darkMode:
            return offered(dark_);
        case QuickSwitch::nightShift:
            return offered(nightLight_);
        case QuickSwitch::desktopIcons:
            return offered(icons_);
        case QuickSwitch::lock:
            // Has to name the same three services that lockScreenImmediately tries, or the switch
            // would be offered when nothing can lock.
            return gnomeScreenSaver_.empty() && freedesktopScreenSaver_.empty() && logind_.empty()
                       ? SwitchOffer::none
                       : SwitchOffer::desktop;
    }
    return SwitchOffer::none;
}

}  // namespace platform
