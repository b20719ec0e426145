/*
 * Chooses where the power supply state comes from, turns it into descriptions and announces
 * changes, low power mode and waking. With a bus, UPower is asked first, and the sysfs folder
 * takes over only once UPower has settled without a state; without a bus the folder serves from
 * the start. Changes from either source are posted to the loop and meet in supplyChanged(), which
 * picks the source anew each time. The active power profile is followed separately and affects
 * only the low power flag and readiness.
 */
#include "platform/desktop/power/DesktopPower.h"

#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/bus/BusPresence.h"
#include "platform/desktop/power/SysPowerSupply.h"
#include "platform/desktop/power/UPowerSupply.h"

namespace platform {

namespace {

constexpr const char* kPowerSaver = "power-saver";

}  // namespace

// power-profiles-daemon's active profile. Newer daemons own both names on
// one connection; the newer name is asked first, the older one serves the
// daemons that have only it.
struct DesktopPower::Profiles {
    // What is known of one service name. ownerKnown says that the bus has told whether anyone owns
    // it, answered that its profile needs no more waiting for; a name without an owner counts as
    // both.
    struct Name {
        const char* service;
        const char* path;
        const char* interface;
        std::string owner;
        bool ownerKnown = false;
        bool answered = false;
        uint64_t generation = 0;
        std::optional<std::string> active;
        rt::Subscription watch;
        rt::Subscription changes;
    };

    Profiles(rt::MainLoop& loop, dbus::Bus& bus, std::function<void()> changed)
        : bus_(bus), changed_(std::move(changed)), presence_(loop, bus, [this] {
              // No bus to reach: no daemon, no profile.
              if (!presence_.known() || presence_.up()) return;
              // Names that already have an owner are left alone, as their own replies settle them.
              for (auto& name : names_)
                  if (name.owner.empty()) name.ownerKnown = name.answered = true;
              changed_();
          }) {
        for (auto& name : names_) {
            dbus::SignalMatch match;
            match.sender = name.service;
            match.path = name.path;
            match.interface = "org.freedesktop.DBus.Properties";
            match.member = "PropertiesChanged";
            match.arg0 = name.interface;
            name.changes =
                bus_.subscribe(match, lifetime_.guard([this, &name](const dbus::Signal& s) {
                    // Without an owner there is nobody whose profile this could be.
                    if (name.owner.empty()) return;
                    auto profile = s.args[1].member("ActiveProfile").text();
                    // The signal also reports other properties; without ActiveProfile in it, the
                    // stored profile still holds.
                    if (!profile) return;
                    name.active = profile;
                    name.answered = true;
                    changed_();
                }));
            name.watch = bus_.watchName(
                name.service, lifetime_.guard([this, &name](const std::string& owner) {
                    if (owner.empty()) {
                        // Makes a reply still under way from the former owner count as outdated.
                        ++name.generation;
                        name.owner.clear();
                        name.active.reset();
                        // Before the bus is reached, no owner says nothing yet.
                        if (bus_.connected().value() || presence_.known())
                            name.ownerKnown = name.answered = true;
                        return changed_();
                    }
                    // The same owner reported again needs no second read once its profile is
                    // known.
                    if (owner == name.owner && name.answered) return changed_();
                    name.ownerKnown = true;
                    name.owner = owner;
                    name.active.reset();
                    name.answered = false;
                    // Each read remembers the number it started with. If the owner changes while
                    // read 1 is under way, the next read gets 2, and the late reply carrying 1 is
                    // ignored.
                    const uint64_t generation = ++name.generation;
                    bus_.get(name.service, name.path, name.interface, "ActiveProfile",
                             lifetime_.guard([this, &name, generation](dbus::Reply reply) {
                                 if (generation != name.generation) return;
                                 if (reply.ok()) name.active = reply.args[0].text();
                                 // Set on failure too, so that a daemon that cannot answer does
                                 // not keep settled() false; its profile then stays empty and does
                                 // not count as low power.
                                 name.answered = true;
                                 changed_();
                             }));
                    // Reported before the reply as well: this name has no answer now, so
                    // lowPower() may meanwhile rest on the other one.
                    changed_();
                }));
        }
    }

    // Both names must be settled, since either may turn out to be the one that decides.
    bool settled() const {
        for (const auto& name : names_)
            if (!name.ownerKnown || !name.answered) return false;
        return true;
    }

    bool lowPower() const {
        // The first name that is owned and answered decides alone, in the order of names_. An
        // empty profile compares unequal to the power saver's name and gives false.
        for (const auto& name : names_)
            if (!name.owner.empty() && name.answered) return name.active == kPowerSaver;
        return false;
    }

private:
    dbus::Bus& bus_;
    std::function<void()> changed_;
    // Declared before presence_, whose callback goes through these entries. The callbacks keep
    // references to them, so they must stay in place.
    Name names_[2] = {
        {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
         "org.freedesktop.UPower.PowerProfiles"},
        {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles"}};
    BusPresence presence_;
    rt::Lifetime lifetime_;
};

DesktopPower::DesktopPower(rt::MainLoop& loop, dbus::Bus* system, Config config)
    : loop_(loop), bus_(system), config_(std::move(config)) {
    folder_ = std::make_unique<SysPowerSupply>(loop_, config_.powerSupply, config_.supplyInterval,
                                               config_.listenToKernel);
    // Published values deliver before they store: each change is looked at
    // once it is stored.
    auto later = [this] { loop_.post(lifetime_.guard([this] { supplyChanged(); })); };
    subscriptions_ += folder_->state().publisher().sink([later](const auto&) { later(); });
    subscriptions_ += folder_->settled().publisher().sink([later](const auto&) { later(); });
    if (bus_) {
        upower_ = std::make_unique<UPowerSupply>(loop_, *bus_);
        subscriptions_ += upower_->state().publisher().sink([later](const auto&) { later(); });
        subscriptions_ += upower_->settled().publisher().sink([later](const auto&) { later(); });
        profiles_ = std::make_unique<Profiles>(loop_, *bus_, lifetime_.guard([this] {
            const bool low = profiles_->lowPower();
            // Both names can report the same switch, and owner changes report too; only a real
            // change of the flag is sent on.
            if (low == lowPower_) return;
            lowPower_ = low;
            powerState_.send();
        }));
        dbus::SignalMatch sleep;
        sleep.sender = "org.freedesktop.login1";
        sleep.path = "/org/freedesktop/login1";
        sleep.interface = "org.freedesktop.login1.Manager";
        sleep.member = "PrepareForSleep";
        subscriptions_ += bus_->subscribe(sleep, lifetime_.guard([this](const dbus::Signal& s) {
            // True as the machine goes to sleep, false once it woke.
            if (s.args[0].boolean() != false) return;
            // Asked for before the wake is announced, as the supply may have changed during sleep.
            folder_->refresh();
            wake_.send();
        }));
    }
    // Makes the first choice directly. Without a bus this starts the folder; with one, nothing is
    // started until UPower settles.
    supplyChanged();
}

DesktopPower::~DesktopPower() = default;

void DesktopPower::supplyChanged() {
    // Three cases follow: UPower has settled with a state, it has settled without one or is not
    // used, or it has not settled yet. In the last, neither source is touched and the supply stays
    // empty.
    const bool upowerServes = upower_ && *upower_->settled() && upower_->state()->has_value();
    const bool upowerAway = !upower_ || (*upower_->settled() && !upower_->state()->has_value());
    std::optional<PowerSupplyState> supply;
    if (upowerServes) {
        // This runs on every change, so stop() and start() are called again and again in the same
        // state and must bear that.
        folder_->stop();
        usingUPower_ = true;
        supply = *upower_->state();
    } else if (upowerAway) {
        usingUPower_ = false;
        folder_->start();
        supply = *folder_->state();
    }
    std::optional<PowerDescriptions> next;
    if (supply) next = describePowerSupply(*supply);
    {
        // The lock guards only the battery name, which chargeLimitReport() copies under the same
        // lock. It is set before the comparison below, so it is up to date even when the
        // descriptions are unchanged.
        std::lock_guard lock(mutex_);
        limitBattery_ = supply && !supply->batteries.empty() ? supply->batteries.front().name : "";
    }
    // Equal descriptions, including none before and none now, send no signal.
    if (next == descriptions_) return;
    descriptions_ = std::move(next);
    sourcesChanged_.send();
}

std::optional<std::vector<PropertyList>> DesktopPower::powerSourceDescriptions() const {
    if (!descriptions_) return std::nullopt;
    return descriptions_->sources;
}

std::optional<PropertyList> DesktopPower::registryEntry(std::string_view className) const {
    if (className != "AppleSmartBattery" || !descriptions_) return std::nullopt;
    return descriptions_->registry;
}

std::optional<std::string> DesktopPower::chargeLimitReport() {
    std::string battery;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the threshold is read from its file without holding the lock.
        battery = limitBattery_;
    }
    if (battery.empty()) return std::nullopt;
    auto limit = SysPowerSupply::chargeEndThreshold(config_.powerSupply, battery);
    if (!limit) return std::nullopt;
    return chargeLimitReportFor(*limit);
}

bool DesktopPower::ready() const {
    const bool upowerServes = upower_ && *upower_->settled() && upower_->state()->has_value();
    // UPower may have settled without a state while the posted supplyChanged() has yet to run. The
    // folder is not started then, so this stays false until it has been started and has settled.
    const bool folderServes =
        (!upower_ || *upower_->settled()) && folder_->isStarted() && *folder_->settled();
    // Without a bus there are no profiles to wait for.
    const bool profilesKnown = !profiles_ || profiles_->settled();
    return (upowerServes || folderServes) && profilesKnown;
}

std::string DesktopPower::supplySource() const {
    // The flag below says something only while there are descriptions, as it keeps its old value
    // when neither source serves.
    if (!descriptions_) return "";
    return usingUPower_ ? "UPower" : config_.powerSupply.string();
}

}  // namespace platform
