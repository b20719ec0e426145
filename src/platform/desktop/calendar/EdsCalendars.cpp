#include "platform/desktop/calendar/EdsCalendars.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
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

// The windows around now that a sweep asks for, nearest first: a ring is
// what the window holds beyond the one before it. The server answers a
// near window at once where the whole range of a busy calendar takes it
// tens of seconds, and once a source's cap is full, the rings beyond hold
// nothing nearer than what is kept (the inner ones are as wide behind as
// ahead). The last is a little wider than the range the calendar expands.
struct Window {
    time_t behind;
    time_t ahead;
};
constexpr Window kRings[] = {
    {12 * 3600, 12 * 3600}, {86400, 86400}, {2 * 86400, 2 * 86400}, {3 * 86400, 3 * 86400}, {3 * 86400, 33 * 86400}};
constexpr size_t kRingCount = std::size(kRings);
constexpr guint kRenewSeconds = 6 * 3600;
// A backend that needs the network (an online account) gets this long to
// come up before its events are asked for.
constexpr guint32 kConnectSeconds = 30;
// How long the registry may take to answer before Evolution's own files
// are read without it (a server that answers later still takes them over).
constexpr guint kDecideSeconds = 5;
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

std::string occursWithin(time_t now, Window window) {
    return "(occur-in-time-range? (make-time \"" + isoUtc(now - window.behind) + "\") (make-time \"" +
           isoUtc(now + window.ahead) + "\"))";
}

// The server's query for ring `ring` of a sweep made at `now`.
std::string ringQuery(time_t now, size_t ring) {
    if (ring == 0) return occursWithin(now, kRings[0]);
    return "(and " + occursWithin(now, kRings[ring]) + " (not " + occursWithin(now, kRings[ring - 1]) + "))";
}

// How far from now anything of ring `ring` lies at least.
time_t ringNearest(size_t ring) {
    return ring == 0 ? 0 : std::min(kRings[ring - 1].behind, kRings[ring - 1].ahead);
}

// A moment of the event: in its zone where the text or the zone database
// names it, else (floating, all-day, a zone unknown) read as UTC, hours
// off at most: enough to rank by.
std::optional<time_t> momentOf(ICalTime* time) {
    if (!time) return std::nullopt;
    std::optional<time_t> out;
    if (!i_cal_time_is_null_time(time) && i_cal_time_is_valid_time(time))
        out = i_cal_time_as_timet_with_zone(time, i_cal_time_get_timezone(time));
    g_object_unref(time);
    return out;
}

// How far `component` lies from `now`: none while it is on, else to its
// start or from its end. A recurring event is as near as its ring allows
// (the server found an occurrence there; the rule is not stepped here).
time_t distanceOf(ICalComponent* component, time_t now, size_t ring) {
    const time_t nearest = ringNearest(ring);
    if (e_cal_util_component_has_recurrences(component)) return nearest;
    const auto start = momentOf(i_cal_component_get_dtstart(component));
    if (!start) return nearest;
    const time_t end = std::max(*start, momentOf(i_cal_component_get_dtend(component)).value_or(*start));
    if (*start > now) return *start - now;
    if (end <= now && *start != now) return now - end;
    return 0;
}

}  // namespace

struct EdsCalendars::Impl {
    struct Item {
        std::string text;
        time_t distance = 0;
        // The ring whose view gave it: only that view's removal removes it
        // (an event moved to another ring is added there first or after).
        size_t ring = 0;
    };
    // A sweep's events by uid and recurrence, their bytes in all, and
    // their keys from the nearest to now.
    struct Events {
        std::map<std::string, Item> items;
        std::set<std::pair<time_t, std::string>> byDistance;
        size_t bytes = 0;
        // Something was left out for the source's caps: the rings beyond
        // hold nothing nearer.
        bool full = false;

        void erase(std::map<std::string, Item>::iterator found) {
            byDistance.erase({found->second.distance, found->first});
            bytes -= found->second.text.size();
            items.erase(found);
        }
        void put(const std::string& key, Item item) {
            if (auto found = items.find(key); found != items.end()) erase(found);
            bytes += item.text.size();
            byDistance.insert({item.distance, key});
            items.emplace(key, std::move(item));
        }
        // Drops the farthest until the caps hold; whether any went.
        bool trim() {
            bool cut = false;
            while (!items.empty() &&
                   (items.size() > EdsCalendars::maxComponents || bytes > EdsCalendars::maxSourceBytes)) {
                erase(items.find(std::prev(byDistance.end())->second));
                cut = true;
            }
            full = full || cut;
            return cut;
        }
    };
    // What `texts` reads, under `mutex`; written on the GLib thread only.
    struct Shown {
        std::string title;
        std::string color;
        Events events;
        std::map<std::string, std::string> zones;   // by TZID
        bool complete = false;
        // The events of rings from this one on are still coming (a first
        // sweep's): not handed over yet, so that each answer is a whole
        // window around now.
        size_t rings = 0;
    };
    struct View {
        ECalClientView* view = nullptr;
        // Its first answer is whole: later changes are told at once.
        bool complete = false;
    };
    // A source as the GLib thread follows it.
    struct Source {
        Impl* impl = nullptr;
        std::string uid;
        ESource* source = nullptr;
        GCancellable* cancel = nullptr;
        ECalClient* client = nullptr;
        // The shown events' views, by ring.
        std::vector<View> views;
        // A renewal's views and events, filling until its sweep ends.
        std::vector<View> next;
        Events filling;
        bool sweeping = false;
        // Whether the sweep fills `next` (the source shows already) or the
        // shown views themselves (its first sweep, shown ring by ring).
        bool renewing = false;
        time_t sweepNow = 0;
        bool gone = false;

        std::vector<View>& sweepViews() { return renewing ? next : views; }
    };

    mutable std::mutex mutex;
    bool serving = false;
    // Until the registry answers, fails or takes too long.
    bool deciding = true;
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
    void decided() {
        {
            std::lock_guard lock(mutex);
            if (!std::exchange(deciding, false)) return;
        }
        changed();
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
            GSource* decide = g_timeout_source_new_seconds(kDecideSeconds);
            g_source_set_callback(decide, &Impl::decideNow, this, nullptr);
            g_source_attach(decide, context);
            g_source_unref(decide);
        } else {
            g_clear_error(&error);
            decided();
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

    static gboolean decideNow(gpointer data) {
        static_cast<Impl*>(data)->decided();
        return G_SOURCE_REMOVE;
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
            self->decided();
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
        // The library makes a registry without anyone on the bus to serve
        // it, with no source at all; the server always has its built-in
        // ones. Until one comes, Evolution's own files are no server's.
        GList* all = e_source_registry_list_sources(registry, nullptr);
        const bool served = all != nullptr;
        g_list_free_full(all, g_object_unref);
        {
            std::lock_guard lock(self->mutex);
            self->serving = served;
            self->deciding = false;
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
            if (source->client && !source->sweeping) self->startSweep(*source);
        return G_SOURCE_CONTINUE;
    }

    static bool isCalendar(ESourceRegistry* registry, ESource* source) {
        return e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR) &&
               e_source_registry_check_enabled(registry, source);
    }

    static void sourceOn(ESourceRegistry* registry, ESource* source, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        bool first;
        {
            std::lock_guard lock(self->mutex);
            first = !std::exchange(self->serving, true);
        }
        if (isCalendar(registry, source)) self->open(source);
        if (first) self->changed();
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

    static void dropView(View& view, Source* source) {
        if (!view.view) return;
        g_signal_handlers_disconnect_by_data(view.view, source);
        // Stopping asks the server and waits for its answer: not while the
        // application ends (it waits for this thread), when the server
        // sees the connection go anyway.
        if (!source->impl->stopping) e_cal_client_view_stop(view.view, nullptr);
        g_clear_object(&view.view);
    }
    static void dropViews(std::vector<View>& views, Source* source) {
        for (auto& view : views) dropView(view, source);
        views.clear();
    }

    void close(Source& source) {
        source.gone = true;
        g_cancellable_cancel(source.cancel);
        dropViews(source.views, &source);
        dropViews(source.next, &source);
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
        source->impl->startSweep(*source);
    }

    // Asks for the rings one after the other, from now.
    void startSweep(Source& source) {
        source.sweeping = true;
        source.sweepNow = ::time(nullptr);
        {
            std::lock_guard lock(mutex);
            source.renewing = shown[source.uid].complete;
        }
        source.filling = {};
        askRing(source);
    }

    void askRing(Source& source) {
        const std::string query = ringQuery(source.sweepNow, source.sweepViews().size());
        e_cal_client_get_view(source.client, query.c_str(), source.cancel, &Impl::viewReady, &source);
    }

    // A sweep ends when its last ring, or one that filled the caps, is
    // whole, or when a ring fails. A renewal then takes the shown events'
    // place (unless it failed: the last sweep's stay); a first sweep shows
    // what it found.
    void endSweep(Source& source, bool failed) {
        source.sweeping = false;
        if (!source.renewing) {
            std::lock_guard lock(mutex);
            shown[source.uid].complete = true;
            shown[source.uid].rings = kRingCount;
        } else if (failed) {
            dropViews(source.next, &source);
            source.filling = {};
            return;
        } else {
            {
                std::lock_guard lock(mutex);
                shown[source.uid].events = std::move(source.filling);
                shown[source.uid].rings = kRingCount;
            }
            dropViews(source.views, &source);
            source.views = std::exchange(source.next, {});
        }
        source.filling = {};
        changed();
    }

    static void viewReady(GObject* object, GAsyncResult* result, gpointer data) {
        auto* source = static_cast<Source*>(data);
        GError* error = nullptr;
        ECalClientView* view = nullptr;
        if (!e_cal_client_get_view_finish(E_CAL_CLIENT(object), result, &view, &error)) {
            if (!source->gone) {
                source->impl->cut(source->uid + ": no view of its events: " + message(error));
                source->impl->endSweep(*source, true);
            }
            g_clear_error(&error);
            return;
        }
        if (source->gone || source->impl->stopping) {
            g_clear_object(&view);
            return;
        }
        auto& views = source->sweepViews();
        views.push_back({view, false});
        g_signal_connect(view, "objects-added", G_CALLBACK(&Impl::objectsAdded), source);
        g_signal_connect(view, "objects-modified", G_CALLBACK(&Impl::objectsAdded), source);
        g_signal_connect(view, "objects-removed", G_CALLBACK(&Impl::objectsRemoved), source);
        g_signal_connect(view, "complete", G_CALLBACK(&Impl::complete), source);
        e_cal_client_view_start(view, &error);
        if (error) {
            source->impl->cut(source->uid + ": its view did not start: " + message(error));
            dropView(views.back(), source);
            views.pop_back();
            source->impl->endSweep(*source, true);
        }
    }

    // Where `view`'s events go (the shown ones, under the lock, or those of
    // a renewal), its ring and whether its first answer is whole; none for
    // a view this source has let go of.
    struct Target {
        Events* events = nullptr;
        size_t ring = 0;
        View* view = nullptr;
        bool shown = false;
    };
    Target targetOf(Source& source, ECalClientView* view) {
        for (size_t i = 0; i < source.next.size(); ++i)
            if (source.next[i].view == view) return {&source.filling, i, &source.next[i], false};
        for (size_t i = 0; i < source.views.size(); ++i)
            if (source.views[i].view == view) return {&shown[source.uid].events, i, &source.views[i], true};
        return {};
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
            const Target target = self.targetOf(*source, view);
            if (!target.events) return;
            Events& events = *target.events;
            auto found = events.items.find(key);
            const size_t replaced = found == events.items.end() ? 0 : found->second.text.size();
            if (self.heldBytes() - replaced + text.size() > EdsCalendars::maxTotalBytes) {
                if (self.cuts.size() < kMaxCuts)
                    self.cuts.insert("Evolution Data Server: events over " +
                                     std::to_string(EdsCalendars::maxTotalBytes) +
                                     " bytes in all calendars left out");
                events.full = true;
                continue;
            }
            const time_t distance = distanceOf(component, source->sweepNow, target.ring);
            events.put(key, Item{std::move(text), distance, target.ring});
            if (events.trim() && self.cuts.size() < kMaxCuts)
                self.cuts.insert(source->uid + ": events over " + std::to_string(EdsCalendars::maxComponents) +
                                 " or " + std::to_string(EdsCalendars::maxSourceBytes) +
                                 " bytes left out, the nearest now kept");
            any = any || (target.shown && target.view->complete);
        }
        if (any) self.changed();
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
            const Target target = self.targetOf(*source, view);
            if (!target.events) return;
            for (const GSList* l = ids; l; l = l->next) {
                const auto* id = static_cast<const ECalComponentId*>(l->data);
                if (!id) continue;
                auto found = target.events->items.find(
                    keyOf(e_cal_component_id_get_uid(id), e_cal_component_id_get_rid(id)));
                if (found == target.events->items.end() || found->second.ring != target.ring) continue;
                target.events->erase(found);
                any = any || (target.shown && target.view->complete);
            }
        }
        if (any) self.changed();
    }

    static void complete(ECalClientView* view, const GError* error, gpointer data) {
        auto* source = static_cast<Source*>(data);
        Impl& self = *source->impl;
        auto& views = source->sweepViews();
        if (!source->sweeping || views.empty() || views.back().view != view || views.back().complete) return;
        views.back().complete = true;
        if (error && error->message)
            self.cut(source->uid + ": its view ended early: " + capped(error->message, 200));
        if (error) {
            self.endSweep(*source, true);
            return;
        }
        bool full;
        {
            std::lock_guard lock(self.mutex);
            full = self.targetOf(*source, view).events->full;
            // A first sweep shows each ring as it is whole.
            if (!source->renewing) {
                self.shown[source->uid].complete = true;
                self.shown[source->uid].rings = views.size();
            }
        }
        if (full || views.size() == kRingCount) {
            self.endSweep(*source, false);
            return;
        }
        if (!source->renewing) self.changed();
        self.askRing(*source);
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
        out.pending = deciding && !serving;
        out.cuts.assign(cuts.begin(), cuts.end());
        constexpr std::string_view begin = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velka Notch//EN\r\n";
        constexpr std::string_view end = "END:VCALENDAR\r\n";
        for (const auto& [uid, shown] : this->shown) {
            if (!shown.complete) continue;
            Text text;
            text.identifier = "eds:" + uid;
            text.title = shown.title;
            text.color = shown.color;
            // Megabytes: made once at its size, not grown by doubling.
            size_t bytes = begin.size() + shown.events.bytes + end.size();
            for (const auto& [name, zone] : shown.zones) bytes += zone.size();
            text.text.reserve(bytes);
            text.text = begin;
            for (const auto& [name, zone] : shown.zones) text.text += zone;
            for (const auto& [key, event] : shown.events.items)
                if (event.ring < shown.rings) text.text += event.text;
            text.text += end;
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
