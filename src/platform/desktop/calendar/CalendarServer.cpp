/*
 * Decides on the main loop whether the calendar server is worth following, then opens its module
 * on a worker queue and hands its store to readers. look() asks the bus once the bus state is
 * known and ends in follow() or settle(); the name watch can also call follow() later, even after
 * settling. follow() posts its outcome back to the main loop, where the store is made and
 * published through an atomic pointer that texts() reads.
 */
#include "platform/desktop/calendar/CalendarServer.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "platform/MediaModule.h"
#include "rt/SerialQueue.h"

namespace platform {

namespace {

// Atomic because openModule() reads it on a worker queue while the main loop reads it in follow().
std::atomic<CalendarServer::Start> startSlot{nullptr};

#if VELKA_HAVE_EDS
constexpr bool kBuilt = true;
#else
constexpr bool kBuilt = false;
#endif

// Whether the user has sources of the server's: a look at a few names.
bool hasSources(const std::filesystem::path& configHome) {
    std::error_code ec;
    size_t looked = 0;
    // A folder that cannot be read sets ec and counts as having no sources; so does one whose
    // first 1000 entries hold no match.
    for (std::filesystem::directory_iterator it(configHome / "evolution" / "sources", ec), end;
         !ec && it != end && looked < 1000; it.increment(ec), ++looked)
        if (it->path().extension() == ".source") return true;
    return false;
}

// The module opened, once a process; empty, or why it could not be.
const std::string& openModule() {
    static std::once_flag once;
    static std::string failure;
    // The outcome is kept for the process: after a failed open, later calls return the same text
    // without trying again.
    std::call_once(once, [] {
        if (!startSlot.load()) failure = mediamodule::openFrom(mediamodule::ownFolder(), CalendarServer::kModuleFileName);
        if (failure.empty() && !startSlot.load()) failure = "the module provides no calendar store";
    });
    return failure;
}

}  // namespace

void CalendarServer::provide(Start start) { startSlot.store(start); }

CalendarServer::CalendarServer(rt::MainLoop& loop, dbus::Bus& session, std::filesystem::path configHome,
                               std::function<void(std::string line)> log)
    : loop_(loop),
      session_(session),
      configHome_(std::move(configHome)),
      log_(std::move(log)),
      presence_(loop, session, [this] { look(); }) {
    // A server that starts later (a desktop's calendar service after the
    // application) is followed then.
    owner_ = session_.watchName(kSourcesName, lifetime_.guard([this](const std::string& owner) {
        if (!owner.empty() && kBuilt) follow(false);
    }));
    loop_.post(lifetime_.guard([this] { look(); }));
}

CalendarServer::~CalendarServer() = default;

void CalendarServer::look() {
    if (!kBuilt) {
        // Built without the server's libraries: there is no module to open.
        settle();
        return;
    }
    // asked_ is never cleared, so the bus is queried once at most; while the bus is down it stays
    // unset, and a later look() can still ask.
    if (asked_ || following_ || opening_ || !presence_.known()) return;
    if (!presence_.up()) {
        // No bus: no server, until one comes up.
        settle();
        return;
    }
    asked_ = true;
    dbus::Call call{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "NameHasOwner", dbus::Value::tuple({dbus::Value::of(kSourcesName)})};
    session_.call(call, lifetime_.guard([this](dbus::Reply reply) {
        if (reply.ok() && reply.args[0].boolean().value_or(false)) {
            follow(false);
            return;
        }
        dbus::Call list{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "ListActivatableNames", {}};
        session_.call(list, lifetime_.guard([this](dbus::Reply reply) {
            const auto names = reply.ok() ? reply.args[0].texts() : std::vector<std::string>{};
            // The name has no owner but the bus could start it, so follow() first checks for
            // source files.
            if (std::find(names.begin(), names.end(), kSourcesName) != names.end())
                follow(true);
            else
                settle();
        }));
    }));
}

void CalendarServer::follow(bool onlyWithSources) {
    // Both the name watch and the bus replies can arrive here; the flags let one opening run at a
    // time.
    if (following_ || opening_) return;
    opening_ = true;
    struct Opened {
        bool wanted = true;
        std::string failure;
    };
    auto done = lifetime_.guard([this](Opened& opened) {
        opening_ = false;
        Start start = startSlot.load();
        // Clearing opening_ without setting following_ lets a later owner of the name try again.
        if (!opened.wanted || !start) {
            if (!opened.failure.empty() && log_)
                log_("calendars: the calendar server's module could not be opened: " + opened.failure);
            settle();
            return;
        }
        following_ = true;
        auto store = start(loop_);
        if (store)
            storeChanges_ = store->changed().sink(lifetime_.guard([this](const rt::Unit&) { changed_.send(); }));
        store_ = std::move(store);
        shared_.store(store_.get());
        settled_ = true;
        // Sent directly, since settle() stays silent if an earlier look had already settled on no
        // server.
        changed_.send();
    });
    rt::globalQueue(rt::QoS::utility)
        .async([configHome = configHome_, onlyWithSources, poster = loop_.poster(), done = std::move(done)]() mutable {
            Opened opened;
            opened.wanted = !onlyWithSources || hasSources(configHome);
            if (opened.wanted) opened.failure = openModule();
            poster->post([done = std::move(done), opened = std::move(opened)]() mutable { done(opened); });
        });
}

void CalendarServer::settle() {
    // Only the first call announces the change; repeated ones do nothing.
    if (!settled_.exchange(true)) changed_.send();
}

CalendarTexts::Texts CalendarServer::texts() const {
    if (const CalendarTexts* store = shared_.load()) return store->texts();
    Texts out;
    out.pending = !settled_.load();
    return out;
}

}  // namespace platform
