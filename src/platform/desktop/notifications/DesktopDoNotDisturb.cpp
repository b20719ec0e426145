/*
 * Reads, follows and switches the desktop's Do Not Disturb state over one of four channels: the
 * gsettings tool, KDE's notification server, xfconf on the session bus, or a small JSON file.
 * start() picks a channel from the desktop's name; the channel has to give a usable first answer,
 * or the file takes its place. Tool runs and file work happen on worker_, which posts its results
 * back to the main loop, where place_ and enabled_ are changed. Values from every channel reach
 * enabled_ through take(). Until a channel is settled place_ stays none, and set() answers false.
 */
#include "platform/desktop/notifications/DesktopDoNotDisturb.h"

#include <cstdlib>

#include "rt/Files.h"
#include "rt/Json.h"
#include "rt/Text.h"

namespace platform {

namespace {

using dbus::Value;

constexpr const char* kSchema = "org.gnome.desktop.notifications";
constexpr const char* kKey = "show-banners";
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kXfconf = "org.xfce.Xfconf";
constexpr const char* kXfconfPath = "/org/xfce/Xfconf";
constexpr const char* kXfceChannel = "xfce4-notifyd";
constexpr const char* kXfceProperty = "/do-not-disturb";
// Upper bound passed to the read of the own file, which holds one small JSON object.
constexpr size_t kMaxOwnBytes = 4096;
// Counted over the object's whole life, since monitorRestarts_ is not set back after a monitor has
// run well.
constexpr int kMostMonitorRestarts = 5;

}  // namespace

// An unset variable becomes an empty string, which matches no desktop in choose() and so leads to
// the application's own switch.
std::string DesktopDoNotDisturb::currentDesktop() {
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    return value ? value : "";
}

// The loop and the bus are kept by reference and must outlive this object. The queue exists from
// here on, but gets its first job from start() or set().
DesktopDoNotDisturb::DesktopDoNotDisturb(rt::MainLoop& loop, dbus::Bus& session, Options options)
    : loop_(loop),
      bus_(session),
      options_(std::move(options)),
      worker_(std::make_unique<rt::SerialQueue>("do not disturb")) {}

// The retry is cancelled before the monitor goes, so a waiting restart cannot launch another
// child. Results still on their way from the worker are dropped by the lifetime guard around their
// callbacks.
DesktopDoNotDisturb::~DesktopDoNotDisturb() {
    retry_.cancel();
    monitor_.reset();
}

std::string DesktopDoNotDisturb::place() const {
    switch (place_) {
        case Place::gnome: return "gnome";
        case Place::kde: return "kde";
        case Place::xfce: return "xfce";
        case Place::own: return "own";
        case Place::none: break;
    }
    return "none";
}

// The setting says whether banners show, the switch says whether they are held back, so the value
// is inverted: "true" gives false. Other output, such as an empty string, gives none, which is
// different from off.
std::optional<bool> DesktopDoNotDisturb::fromShowBanners(std::string_view output) {
    const std::string value = rt::trimmed(output);
    if (value == "true") return false;
    if (value == "false") return true;
    return std::nullopt;
}

// Accepts an object whose "doNotDisturb" is a real boolean. A number or the string "true" gives
// none, as does JSON nested deeper than the limit of 4.
std::optional<bool> DesktopDoNotDisturb::readOwn(std::string_view data) {
    auto json = rt::parseJson(data, 4);
    if (!json || !json->is_object()) return std::nullopt;
    auto it = json->find("doNotDisturb");
    if (it == json->end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

// A second call does nothing, so the place is chosen once and the signals are not subscribed to
// twice.
void DesktopDoNotDisturb::start() {
    if (started_) return;
    started_ = true;
    choose();
}

// An equal value is not assigned again. A switch made by set() often comes back as a monitor line
// or a bus signal, and that echo ends here.
void DesktopDoNotDisturb::take(std::optional<bool> value) {
    if (value != enabled_.value()) enabled_ = value;
}

void DesktopDoNotDisturb::choose() {
    std::string desktop = rt::lowercased(options_.desktop);
    // Compares whole entries of the colon-separated list. For "ubuntu:gnome" the first round takes
    // 0 to 6, "ubuntu", and the second 7 to 12, "gnome", which matches. Without a match start
    // becomes 13, past the size of 12, and the loop ends. The std::min turns a missing colon into
    // the end of the text.
    auto names = [&](std::string_view name) {
        size_t start = 0;
        while (start <= desktop.size()) {
            const size_t end = std::min(desktop.find(':', start), desktop.size());
            if (std::string_view(desktop).substr(start, end - start) == name) return true;
            start = end + 1;
        }
        return false;
    };
    // The tests run in this order, so a list naming both gnome and kde goes to GNOME. Entries are
    // compared whole: "gnome-classic" on its own does not count as "gnome".
    if (names("gnome") || names("unity") || names("gnome-flashback")) {
        startGnome();
    } else if (names("kde")) {
        startKde();
    } else if (names("xfce")) {
        startXfce();
    } else {
        useOwn();
    }
}

// The last resort of the other three channels as well as the choice for unknown desktops. An empty
// path, an unreadable file or content that readOwn() rejects ends as false, so enabled_ becomes a
// definite off instead of staying unknown.
void DesktopDoNotDisturb::useOwn() {
    place_ = Place::own;
    // The job gets copies of the path and the poster and does not touch this object; take() runs
    // later, on the main loop.
    worker_->async([file = options_.ownFile, poster = loop_.poster(),
                    done = lifetime_.guard([this](std::optional<bool> value) { take(value.value_or(false)); })] {
        std::optional<bool> value;
        if (!file.empty())
            if (auto data = rt::readPlacedFile(file, kMaxOwnBytes)) value = readOwn(*data);
        poster->post([done, value]() mutable { done(value); });
    });
}

// --- GNOME

void DesktopDoNotDisturb::startGnome() {
    rt::Command get{options_.gsettings.string(), {"get", kSchema, kKey}};
    worker_->async([get, timeout = options_.timeout, poster = loop_.poster(),
                    done = lifetime_.guard([this](std::optional<bool> value) {
                        // No value means that the tool did not start, failed, or printed something
                        // other than true or false. The desktop's key is then unusable and the own
                        // file serves instead.
                        if (!value) {
                            useOwn();
                            return;
                        }
                        place_ = Place::gnome;
                        take(value);
                        monitorGnome();
                    })] {
        // Waits for the child, up to the time limit, which is why it runs on the worker and not on
        // the main loop.
        const auto result = rt::run(get, {.timeout = timeout});
        std::optional<bool> value;
        if (result.launched && result.status.success()) value = fromShowBanners(result.out);
        poster->post([done, value]() mutable { done(value); });
    });
}

// Runs after the first successful read and again from the retry timer, so it has to reset what an
// earlier child left behind.
void DesktopDoNotDisturb::monitorGnome() {
    rt::Command watch{options_.gsettings.string(), {"monitor", kSchema, kKey}};
    watch.stderrMode = rt::Stdio::null;
    // Half a line from a child that has ended must not be joined to the first line of the next
    // one.
    monitorBuffer_.clear();
    monitor_ = rt::Process::launch(
        loop_, watch,
        {.onStdout = lifetime_.guard([this](std::string_view chunk) {
             monitorBuffer_ += chunk;
             // Keeps the newest 4096 bytes, so output without line breaks cannot grow the buffer:
             // 4000 bytes held and 200 new ones make 4200, and the first 104 are dropped.
             if (monitorBuffer_.size() > 4096) monitorBuffer_.erase(0, monitorBuffer_.size() - 4096);
             // A chunk may hold several lines or part of one. Complete lines are taken out here,
             // and the rest waits for the next chunk.
             for (size_t end; (end = monitorBuffer_.find('\n')) != std::string::npos;) {
                 const std::string line = monitorBuffer_.substr(0, end);
                 monitorBuffer_.erase(0, end + 1);
                 gnomeLine(line);
             }
         }),
         .onStderr = {},
         .onExit = lifetime_.guard([this](rt::ExitStatus) {
             // The monitor's end would leave the switch unfollowed: started
             // again a few times, more slowly each time.
             if (++monitorRestarts_ > kMostMonitorRestarts) return;
             // The delay in seconds equals the restart count: the first five exits wait 1, 2, 3, 4
             // and 5 seconds, and the sixth returns above without a timer.
             retry_ = loop_.after(std::chrono::seconds(monitorRestarts_),
                                  lifetime_.guard([this] { monitorGnome(); }));
         })});
}

void DesktopDoNotDisturb::gnomeLine(std::string_view line) {
    // "show-banners: false"
    const size_t colon = line.find(':');
    // For the line above the colon is at 12: the part before it equals the key, and " false" is
    // trimmed by fromShowBanners() and turns the switch on. Lines for other keys or with other
    // values leave the state as it was.
    if (colon == std::string_view::npos || rt::trimmed(line.substr(0, colon)) != kKey) return;
    if (auto value = fromShowBanners(line.substr(colon + 1))) take(value);
}

// --- KDE

void DesktopDoNotDisturb::startKde() {
    bus_.call({kNotifications, kNotificationsPath, kNotifications, "GetServerInformation", {}, options_.timeout},
              lifetime_.guard([this](dbus::Reply reply) {
                  // The desktop's name alone is not enough, as another program may be serving
                  // notifications in a KDE session. The second of the four strings is the vendor.
                  const bool plasma = reply.ok() && reply.args.is("(ssss)") &&
                                      rt::lowercased(reply.args[1].text().value_or("")) == "kde";
                  if (!plasma) {
                      useOwn();
                      return;
                  }
                  place_ = Place::kde;
                  // Subscribed before the property is read, so a change made while that read is
                  // under way is still heard.
                  signal_ = bus_.subscribe({.sender = kNotifications,
                                            .path = kNotificationsPath,
                                            .interface = "org.freedesktop.DBus.Properties",
                                            .member = "PropertiesChanged",
                                            .arg0 = kNotifications},
                                           lifetime_.guard([this](const dbus::Signal& s) {
                                               // The second argument holds the changed properties
                                               // by name. When "Inhibited" is not among them there
                                               // is no boolean, and the state stays.
                                               if (auto v = s.args[1].member("Inhibited").boolean()) take(*v);
                                           }));
                  bus_.get(kNotifications, kNotificationsPath, kNotifications, "Inhibited",
                           lifetime_.guard([this](dbus::Reply r) {
                               // KDE is already the chosen place here, so a failed read counts as
                               // off and does not fall back to the file.
                               take(r.ok() ? r.args[0].boolean().value_or(false) : false);
                           }));
              }));
}

// --- Xfce

void DesktopDoNotDisturb::startXfce() {
    dbus::Call call{kXfconf, kXfconfPath, kXfconf, "GetProperty",
                    Value::tuple({Value::of(kXfceChannel), Value::of(kXfceProperty)}), options_.timeout};
    call.autoStart = true;
    bus_.call(std::move(call), lifetime_.guard([this](dbus::Reply reply) {
        std::optional<bool> value;
        if (reply.ok()) {
            // The reply carries the property inside a variant, which has to be opened before the
            // boolean can be read.
            value = reply.args[0].unboxed().boolean();
        } else if (reply.error->name.find("PropertyNotFound") != std::string::npos) {
            // Never switched: the daemon's default, off.
            value = false;
        }
        // Reached on other errors, such as no xfconf on the bus, and when the property holds
        // something that is not a boolean.
        if (!value) {
            useOwn();
            return;
        }
        place_ = Place::xfce;
        take(value);
        signal_ = bus_.subscribe({.sender = kXfconf,
                                  .path = kXfconfPath,
                                  .interface = kXfconf,
                                  .member = "PropertyChanged",
                                  .arg0 = kXfceChannel},
                                 lifetime_.guard([this](const dbus::Signal& s) {
                                     // The subscription narrows by channel alone, so changes to
                                     // the daemon's other properties arrive too and are passed
                                     // over here.
                                     if (!s.args.is("(ssv)") || s.args[1].text() != kXfceProperty) return;
                                     if (auto v = s.args[2].unboxed().boolean()) take(*v);
                                 }));
    }));
}

// --- Switching

void DesktopDoNotDisturb::set(bool on, std::function<void(bool ok)> done) {
    // Posts the answer to the loop so that done does not run inside set(), even where the outcome
    // is known at once.
    auto answer = [this, done](bool ok) {
        loop_.post(lifetime_.guard([done, ok] {
            if (done) done(ok);
        }));
    };
    switch (place_) {
        case Place::none: answer(false); return;
        case Place::gnome: {
            // Inverted like the reading: switching Do Not Disturb on writes "false" to
            // show-banners.
            rt::Command write{options_.gsettings.string(), {"set", kSchema, kKey, on ? "false" : "true"}};
            worker_->async([write, timeout = options_.timeout, poster = loop_.poster(),
                            finish = lifetime_.guard([this, on, done](bool ok) {
                                // The state follows after the tool has succeeded; a failed write
                                // leaves enabled_ at the old value.
                                if (ok) take(on);
                                if (done) done(ok);
                            })] {
                const auto result = rt::run(write, {.timeout = timeout});
                const bool ok = result.launched && result.status.success();
                poster->post([finish, ok]() mutable { finish(ok); });
            });
            return;
        }
        case Place::kde: {
            if (on) {
                bus_.call({kNotifications, kNotificationsPath, kNotifications, "Inhibit",
                           Value::tuple({Value::of("velkanotch"), Value::of("Do Not Disturb"), Value::properties({})}),
                           options_.timeout},
                          lifetime_.guard([this, done](dbus::Reply reply) {
                              // The cookie identifies this application's inhibition and is needed
                              // to lift it. A reply without one counts as failure, and enabled_ is
                              // left alone.
                              const auto cookie = reply.ok() ? reply.args[0].integer() : std::nullopt;
                              if (cookie) {
                                  kdeCookie_ = static_cast<uint32_t>(*cookie);
                                  take(true);
                              }
                              if (done) done(cookie.has_value());
                          }));
            } else if (kdeCookie_) {
                const uint32_t cookie = *kdeCookie_;
                bus_.call({kNotifications, kNotificationsPath, kNotifications, "UnInhibit",
                           Value::tuple({Value::of(cookie)}), options_.timeout},
                          lifetime_.guard([this, done](dbus::Reply reply) {
                              if (reply.ok()) {
                                  // Forgotten once the server has confirmed. After a failed call
                                  // the cookie stays, so that switching off can be tried again.
                                  kdeCookie_.reset();
                                  // Others may still hold theirs: the property says.
                                  bus_.get(kNotifications, kNotificationsPath, kNotifications, "Inhibited",
                                           lifetime_.guard([this](dbus::Reply r) {
                                               if (r.ok()) take(r.args[0].boolean().value_or(false));
                                           }));
                              }
                              if (done) done(reply.ok());
                          }));
            } else {
                // Without a cookie there is no inhibition of our own to lift, so switching off is
                // refused and the state is not changed.
                answer(false);
            }
            return;
        }
        case Place::xfce: {
            // The new value travels in a variant, the same wrapping that the first read and the
            // change signal unpack.
            bus_.call({kXfconf, kXfconfPath, kXfconf, "SetProperty",
                       Value::tuple({Value::of(kXfceChannel), Value::of(kXfceProperty), Value::variant(Value::of(on))}),
                       options_.timeout},
                      lifetime_.guard([this, on, done](dbus::Reply reply) {
                          if (reply.ok()) take(on);
                          if (done) done(reply.ok());
                      }));
            return;
        }
        case Place::own: {
            // The state changes before the file is written. done then tells whether the write
            // succeeded, and a failure does not turn the state back.
            take(on);
            // Without a path the switch lives in memory alone and reports success.
            if (options_.ownFile.empty()) {
                answer(true);
                return;
            }
            // Gives {"doNotDisturb":true} or the same with false, the form readOwn() accepts at
            // the next start.
            nlohmann::json json{{"doNotDisturb", on}};
            worker_->async([file = options_.ownFile, data = json.dump(), poster = loop_.poster(),
                            finish = lifetime_.guard([done](bool ok) {
                                if (done) done(ok);
                            })] {
                bool ok = rt::createDirectories(file.parent_path(), 0700).ok();
                // Skipped when the folder could not be made. The modes give access to the user
                // alone: 0700 for the folder, 0600 for the file.
                ok = ok && rt::writeFileAtomic(file, data, 0600).ok();
                poster->post([finish, ok]() mutable { finish(ok); });
            });
            return;
        }
    }
}

}  // namespace platform
