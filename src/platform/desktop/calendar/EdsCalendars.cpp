#include "platform/desktop/calendar/EdsCalendars.h"

#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "rt/Text.h"

#if VELKA_HAVE_EDS
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>
#endif

namespace platform {

#if VELKA_HAVE_EDS

namespace {

constexpr time_t kBehindSeconds = 3 * 86400;
constexpr time_t kAheadSeconds = 33 * 86400;
constexpr guint kRenewSeconds = 6 * 3600;
// A backend that needs the network (an online account) gets this long to
// come up before its events are asked for.
constexpr guint32 kConnectSeconds = 30;
constexpr size_t kMaxCuts = 64;
constexpr size_t kColorBytes = 16;

std::string capped(const char* text, size_t bytes) {
    if (!text) return {};
    std::string_view view(text);
    if (view.size() > bytes) view = view.substr(0, bytes);
    return rt::toValidUtf8(view);
}

// The error's message (taken and freed).
std::string message(GError*& error) {
    std::string out = capped(error && error->message ? error->message : "unknown error", 200);
    g_clear_error(&error);
    return out;
}

std::string isoUtc(time_t t) {
    struct tm tm {};
    ::gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
    return buffer;
}

std::string keyOf(const char* uid, const char* rid) {
    return std::string(uid ? uid : "") + '\n' + (rid ? rid : "");
}

}  // namespace

struct EdsCalendars::Impl {
    // A view's events by uid and recurrence, and their bytes in all.
    struct Events {
        std::map<std::string, std::string> items;
        size_t bytes = 0;
    };
    // What `texts` reads, under `mutex`; written on the GLib thread only.
    struct Shown {
        std::string title;
        std::string color;
        Events events;
        std::map<std::string, std::string> zones;   // by TZID
        bool complete = false;
    };
    // A source as the GLib thread follows it.
    struct Source {
        Impl* impl = nullptr;
        std::string uid;
        ESource* source = nullptr;
        GCancellable* cancel = nullptr;
        ECalClient* client = nullptr;
        ECalClientView* view = nullptr;
        // The renewed view, filling until its first complete.
        ECalClientView* next = nullptr;
        Events filling;
        bool gone = false;
    };

    mutable std::mutex mutex;
    bool serving = false;
    std::map<std::string, Shown> shown;
    std::set<std::string> cuts;

    std::function<void()> notify;
    std::atomic<bool> pending{false};
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GCancellable* cancel = nullptr;
    std::atomic<bool> stopping{false};
    std::thread thread;
    // The GLib thread's own.
    ESourceRegistry* registry = nullptr;
    std::map<std::string, std::unique_ptr<Source>> sources;
    // Closed sources whose callbacks may still come.
    std::vector<std::unique_ptr<Source>> closed;

    Impl() {
        context = g_main_context_new();
        loop = g_main_loop_new(context, FALSE);
        cancel = g_cancellable_new();
    }
    ~Impl() {
        g_object_unref(cancel);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    void changed() {
        if (notify && !pending.exchange(true)) notify();
    }
    void cut(std::string line) {
        std::lock_guard lock(mutex);
        if (cuts.size() < kMaxCuts) cuts.insert(std::move(line));
    }

    void run() {
        g_main_context_push_thread_default(context);
        // The server's library speaks on the process's shared session
        // connection, which by default ends the whole process when the
        // bus goes away, and which its threads may hold after this one
        // ends: the application outlives a bus that ends. The connection is
        // held for the life of the process, so that no later one is made
        // with the default.
        GError* error = nullptr;
        GDBusConnection* bus = settingsKnown() ? g_bus_get_sync(G_BUS_TYPE_SESSION, cancel, &error) : nullptr;
        if (bus) {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            e_source_registry_new(cancel, &Impl::registryReady, this);
        } else {
            g_clear_error(&error);
        }
        g_main_loop_run(loop);
        g_cancellable_cancel(cancel);
        for (auto& [uid, source] : sources) close(*source);
        if (registry) {
            g_signal_handlers_disconnect_by_data(registry, this);
            g_clear_object(&registry);
        }
        // Cancelled work comes back (and lets go of what it holds) on the
        // next turns; what has not by then is dropped with the context.
        for (int i = 0; i < 100 && g_main_context_iteration(context, FALSE); ++i) {
        }
        closed.clear();
        g_main_context_pop_thread_default(context);
    }

    // The server's library reads its settings when it starts, and GLib ends
    // the process when their schema is not installed (or not found where
    // XDG_DATA_DIRS points): without it, there is no store.
    static bool settingsKnown() {
        GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
        if (!schemas) return false;
        bool known = true;
        for (const char* id : {"org.gnome.evolution-data-server", "org.gnome.evolution-data-server.calendar"}) {
            GSettingsSchema* schema = g_settings_schema_source_lookup(schemas, id, TRUE);
            if (!schema) known = false;
            else g_settings_schema_unref(schema);
        }
        return known;
    }

    static void registryReady(GObject*, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        GError* error = nullptr;
        ESourceRegistry* registry = e_source_registry_new_finish(result, &error);
        // No registry on the bus: no store, and nothing to tell.
        if (!registry) {
            g_clear_error(&error);
            return;
        }
        if (self->stopping) {
            g_object_unref(registry);
            return;
        }
        self->registry = registry;
        g_signal_connect(registry, "source-added", G_CALLBACK(&Impl::sourceOn), self);
        g_signal_connect(registry, "source-enabled", G_CALLBACK(&Impl::sourceOn), self);
        g_signal_connect(registry, "source-removed", G_CALLBACK(&Impl::sourceOff), self);
        g_signal_connect(registry, "source-disabled", G_CALLBACK(&Impl::sourceOff), self);
        g_signal_connect(registry, "source-changed", G_CALLBACK(&Impl::sourceChanged), self);
        GList* list = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
        for (GList* l = list; l; l = l->next) self->open(E_SOURCE(l->data));
        g_list_free_full(list, g_object_unref);
        {
            std::lock_guard lock(self->mutex);
            self->serving = true;
        }
        GSource* renew = g_timeout_source_new_seconds(kRenewSeconds);
        g_source_set_callback(renew, &Impl::renewAll, self, nullptr);
        g_source_attach(renew, self->context);
        g_source_unref(renew);
        self->changed();
    }

    static gboolean renewAll(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        for (auto& [uid, source] : self->sources)
            if (source->client && !source->next) self->startView(*source);
        return G_SOURCE_CONTINUE;
    }

    static bool isCalendar(ESourceRegistry* registry, ESource* source) {
        return e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR) &&
               e_source_registry_check_enabled(registry, source);
    }

    static void sourceOn(ESourceRegistry* registry, ESource* source, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (isCalendar(registry, source)) self->open(source);
    }
    static void sourceOff(ESourceRegistry*, ESource* source, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        auto found = self->sources.find(capped(e_source_get_uid(source), 1024));
        if (found == self->sources.end()) return;
        self->close(*found->second);
        self->closed.push_back(std::move(found->second));
        self->sources.erase(found);
        self->changed();
    }
    static void sourceChanged(ESourceRegistry*, ESource* source, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const std::string uid = capped(e_source_get_uid(source), 1024);
        if (!self->sources.count(uid)) return;
        {
            std::lock_guard lock(self->mutex);
            auto& shown = self->shown[uid];
            shown.title = titleOf(source);
            shown.color = colorOf(source);
        }
        self->changed();
    }

    static std::string titleOf(ESource* source) {
        gchar* name = e_source_dup_display_name(source);
        std::string title = capped(name, EdsCalendars::maxTitleBytes);
        g_free(name);
        return title;
    }
    static std::string colorOf(ESource* source) {
        if (!e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR)) return {};
        auto* selectable = E_SOURCE_SELECTABLE(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
        gchar* color = e_source_selectable_dup_color(selectable);
        std::string out = capped(color, kColorBytes);
        g_free(color);
        return out;
    }

    void open(ESource* esource) {
        const char* rawUid = e_source_get_uid(esource);
        if (!rawUid || !*rawUid) return;
        const std::string uid = capped(rawUid, 1024);
        if (sources.count(uid)) return;
        if (sources.size() >= EdsCalendars::maxSources) {
            cut("Evolution Data Server: calendars over " + std::to_string(EdsCalendars::maxSources) +
                " left out");
            return;
        }
        auto source = std::make_unique<Source>();
        source->impl = this;
        source->uid = uid;
        source->source = E_SOURCE(g_object_ref(esource));
        source->cancel = g_cancellable_new();
        {
            std::lock_guard lock(mutex);
            auto& shown = this->shown[uid];
            shown.title = titleOf(esource);
            shown.color = colorOf(esource);
        }
        e_cal_client_connect(esource, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, kConnectSeconds, source->cancel,
                             &Impl::connected, source.get());
        sources[uid] = std::move(source);
    }

    static void dropView(ECalClientView*& view, Source* source) {
        if (!view) return;
        g_signal_handlers_disconnect_by_data(view, source);
        // Stopping asks the server and waits for its answer: not while the
        // application ends (it waits for this thread), when the server
        // sees the connection go anyway.
        if (!source->impl->stopping) e_cal_client_view_stop(view, nullptr);
        g_clear_object(&view);
    }

    void close(Source& source) {
        source.gone = true;
        g_cancellable_cancel(source.cancel);
        dropView(source.view, &source);
        dropView(source.next, &source);
        g_clear_object(&source.client);
        g_clear_object(&source.source);
        g_clear_object(&source.cancel);
        std::lock_guard lock(mutex);
        shown.erase(source.uid);
    }

    static void connected(GObject*, GAsyncResult* result, gpointer data) {
        auto* source = static_cast<Source*>(data);
        GError* error = nullptr;
        EClient* client = e_cal_client_connect_finish(result, &error);
        if (!client) {
            if (!source->gone)
                source->impl->cut(source->uid + ": could not be opened: " + message(error));
            g_clear_error(&error);
            return;
        }
        if (source->gone || source->impl->stopping) {
            g_object_unref(client);
            return;
        }
        source->client = E_CAL_CLIENT(client);
        source->impl->startView(*source);
    }

    void startView(Source& source) {
        const time_t now = ::time(nullptr);
        const std::string query = "(occur-in-time-range? (make-time \"" + isoUtc(now - kBehindSeconds) +
                                  "\") (make-time \"" + isoUtc(now + kAheadSeconds) + "\"))";
        e_cal_client_get_view(source.client, query.c_str(), source.cancel, &Impl::viewReady, &source);
    }

    static void viewReady(GObject* object, GAsyncResult* result, gpointer data) {
        auto* source = static_cast<Source*>(data);
        GError* error = nullptr;
        ECalClientView* view = nullptr;
        if (!e_cal_client_get_view_finish(E_CAL_CLIENT(object), result, &view, &error)) {
            if (!source->gone) source->impl->cut(source->uid + ": no view of its events: " + message(error));
            g_clear_error(&error);
            return;
        }
        if (source->gone || source->impl->stopping) {
            g_clear_object(&view);
            return;
        }
        dropView(source->next, source);
        source->next = view;
        source->filling = {};
        g_signal_connect(view, "objects-added", G_CALLBACK(&Impl::objectsAdded), source);
        g_signal_connect(view, "objects-modified", G_CALLBACK(&Impl::objectsAdded), source);
        g_signal_connect(view, "objects-removed", G_CALLBACK(&Impl::objectsRemoved), source);
        g_signal_connect(view, "complete", G_CALLBACK(&Impl::complete), source);
        e_cal_client_view_start(view, &error);
        if (error) {
            source->impl->cut(source->uid + ": its view did not start: " + message(error));
            dropView(source->next, source);
        }
    }

    // Where `view`'s events go: the shown ones (under the lock) or those
    // of a view still filling; none for a view this source has let go of.
    Events* eventsOf(Source& source, ECalClientView* view) {
        if (view == source.next) return &source.filling;
        if (view == source.view) return &shown[source.uid].events;
        return nullptr;
    }

    static void objectsAdded(ECalClientView* view, const GSList* objects, gpointer data) {
        auto* source = static_cast<Source*>(data);
        Impl& self = *source->impl;
        bool any = false;
        for (const GSList* l = objects; l; l = l->next) {
            auto* component = static_cast<ICalComponent*>(l->data);
            if (!component || i_cal_component_isa(component) != I_CAL_VEVENT_COMPONENT) continue;
            const char* uid = i_cal_component_get_uid(component);
            if (!uid || !*uid) continue;
            gchar* rid = e_cal_util_component_get_recurid_as_string(component);
            const std::string key = keyOf(uid, rid);
            g_free(rid);
            gchar* raw = i_cal_component_as_ical_string(component);
            std::string text = raw ? raw : "";
            g_free(raw);
            if (text.empty()) continue;
            if (text.size() > EdsCalendars::maxComponentBytes) {
                self.cut(source->uid + ": events over " + std::to_string(EdsCalendars::maxComponentBytes) +
                         " bytes left out");
                continue;
            }
            self.takeZones(*source, component);
            std::lock_guard lock(self.mutex);
            Events* events = self.eventsOf(*source, view);
            if (!events) return;
            auto found = events->items.find(key);
            const size_t replaced = found == events->items.end() ? 0 : found->second.size();
            if (self.heldBytes() - replaced + text.size() > EdsCalendars::maxTotalBytes) {
                if (self.cuts.size() < kMaxCuts)
                    self.cuts.insert("Evolution Data Server: events over " +
                                     std::to_string(EdsCalendars::maxTotalBytes) +
                                     " bytes in all calendars left out");
                continue;
            }
            if ((found == events->items.end() && events->items.size() >= EdsCalendars::maxComponents) ||
                events->bytes - replaced + text.size() > EdsCalendars::maxSourceBytes) {
                if (self.cuts.size() < kMaxCuts)
                    self.cuts.insert(source->uid + ": events over " + std::to_string(EdsCalendars::maxComponents) +
                                     " or " + std::to_string(EdsCalendars::maxSourceBytes) +
                                     " bytes left out");
                continue;
            }
            events->bytes = events->bytes - replaced + text.size();
            events->items[key] = std::move(text);
            any = true;
        }
        if (any && view == source->view) self.changed();
    }

    // The events' bytes held for every source, shown or filling. Under the lock.
    size_t heldBytes() const {
        size_t bytes = 0;
        for (const auto& [uid, shown] : this->shown) bytes += shown.events.bytes;
        for (const auto& [uid, source] : sources) bytes += source->filling.bytes;
        return bytes;
    }

    static void objectsRemoved(ECalClientView* view, const GSList* ids, gpointer data) {
        auto* source = static_cast<Source*>(data);
        Impl& self = *source->impl;
        bool any = false;
        {
            std::lock_guard lock(self.mutex);
            Events* events = self.eventsOf(*source, view);
            if (!events) return;
            for (const GSList* l = ids; l; l = l->next) {
                const auto* id = static_cast<const ECalComponentId*>(l->data);
                if (!id) continue;
                auto found =
                    events->items.find(keyOf(e_cal_component_id_get_uid(id), e_cal_component_id_get_rid(id)));
                if (found == events->items.end()) continue;
                events->bytes -= found->second.size();
                events->items.erase(found);
                any = true;
            }
        }
        if (any && view == source->view) self.changed();
    }

    static void complete(ECalClientView* view, const GError* error, gpointer data) {
        auto* source = static_cast<Source*>(data);
        Impl& self = *source->impl;
        if (view != source->next) return;
        if (error && error->message)
            self.cut(source->uid + ": its view ended early: " + capped(error->message, 200));
        // A renewal that failed keeps what the last view gave.
        if (error && source->view) {
            dropView(source->next, source);
            return;
        }
        {
            std::lock_guard lock(self.mutex);
            auto& shown = self.shown[source->uid];
            shown.events = std::move(source->filling);
            shown.complete = true;
        }
        source->filling = {};
        dropView(source->view, source);
        source->view = std::exchange(source->next, nullptr);
        self.changed();
    }

    struct Zones {
        std::vector<std::string> names;
    };
    static void eachZone(ICalParameter* parameter, gpointer data) {
        auto* zones = static_cast<Zones*>(data);
        if (zones->names.size() > EdsCalendars::maxZones) return;
        if (const char* tzid = i_cal_parameter_get_tzid(parameter); tzid && *tzid)
            zones->names.push_back(capped(tzid, 256));
    }

    // The definitions of the zones `component` names, as the client knows
    // them (its own or the built-in ones), kept once a source.
    void takeZones(Source& source, ICalComponent* component) {
        Zones zones;
        i_cal_component_foreach_tzid(component, &Impl::eachZone, &zones);
        for (const auto& name : zones.names) {
            {
                std::lock_guard lock(mutex);
                auto& known = shown[source.uid].zones;
                if (known.count(name)) continue;
                if (known.size() >= EdsCalendars::maxZones) {
                    if (cuts.size() < kMaxCuts)
                        cuts.insert(source.uid + ": time zones over " +
                                    std::to_string(EdsCalendars::maxZones) + " left out");
                    return;
                }
            }
            ICalTimezone* zone = e_timezone_cache_get_timezone(E_TIMEZONE_CACHE(source.client), name.c_str());
            if (!zone) continue;
            ICalComponent* definition = i_cal_timezone_get_component(zone);
            if (!definition) continue;
            gchar* raw = i_cal_component_as_ical_string(definition);
            std::string text = raw ? raw : "";
            g_free(raw);
            g_object_unref(definition);
            if (text.empty() || text.size() > EdsCalendars::maxZoneBytes) continue;
            std::lock_guard lock(mutex);
            shown[source.uid].zones[name] = std::move(text);
        }
    }

    Texts texts() const {
        Texts out;
        std::lock_guard lock(mutex);
        out.serving = serving;
        out.cuts.assign(cuts.begin(), cuts.end());
        for (const auto& [uid, shown] : this->shown) {
            if (!shown.complete) continue;
            Text text;
            text.identifier = "eds:" + uid;
            text.title = shown.title;
            text.color = shown.color;
            text.text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velka Notch//EN\r\n";
            for (const auto& [name, zone] : shown.zones) text.text += zone;
            for (const auto& [key, event] : shown.events.items) text.text += event;
            text.text += "END:VCALENDAR\r\n";
            out.calendars.push_back(std::move(text));
        }
        return out;
    }

    static gboolean quit(gpointer data) {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    }
};

bool EdsCalendars::built() { return true; }

std::unique_ptr<EdsCalendars> EdsCalendars::start(rt::MainLoop& loop) {
    return std::unique_ptr<EdsCalendars>(new EdsCalendars(loop));
}

EdsCalendars::EdsCalendars(rt::MainLoop& loop) : impl_(std::make_shared<Impl>()) {
    impl_->notify = [poster = loop.poster(), impl = std::weak_ptr<Impl>(impl_),
                     send = lifetime_.guard([this] { changed_.send(); })] {
        poster->post([impl, send]() mutable {
            if (auto held = impl.lock()) held->pending = false;
            send();
        });
    };
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

EdsCalendars::~EdsCalendars() {
    impl_->stopping = true;
    // Quit from inside the loop: a quit before it runs would be lost.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(quit, &Impl::quit, impl_->loop, nullptr);
    g_source_attach(quit, impl_->context);
    g_source_unref(quit);
    impl_->thread.join();
}

CalendarTexts::Texts EdsCalendars::texts() const { return impl_->texts(); }

#else

struct EdsCalendars::Impl {};

bool EdsCalendars::built() { return false; }

std::unique_ptr<EdsCalendars> EdsCalendars::start(rt::MainLoop&) { return nullptr; }

EdsCalendars::EdsCalendars(rt::MainLoop&) {}

EdsCalendars::~EdsCalendars() = default;

CalendarTexts::Texts EdsCalendars::texts() const { return {}; }

#endif

}  // namespace platform
