/*
 * Follows the active keyboard layout group of an X server over a connection of its own and
 * describes it with an id, a name and a language. The constructor connects, sends the first
 * requests and waits a bounded time; later answers come through the main loop's watch on the
 * socket. Requests go out without blocking for their replies: each is queued, read() takes replies
 * from the queue's front, and answered() stores them and may queue further requests. Once nothing
 * is outstanding, tell() compares a fresh snapshot with the last one reported and announces a
 * difference. A lost connection ends in the same path, with no source to report.
 */
#include "platform/desktop/x11/XkbInputSources.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
// The XKB protocol header names two fields "explicit", a C++ keyword.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
// The macro must cover this include alone: a C++ header read under it would lose its real
// `explicit` keywords.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>

namespace platform {

namespace {

// XKB has at most four groups; a server that claims more is not believed.
constexpr size_t kMaxGroups = 4;
// A group's name is a short phrase ("English (US)").
constexpr size_t kMaxGroupName = 128;
// The rules property is five short fields.
constexpr uint32_t kMaxRulesWords = 1024;

// Empty parts are kept, because callers match parts by position: "us,,de" gives "us", "" and "de",
// and an empty text gives one empty part.
std::vector<std::string> splitRules(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

struct LayoutLanguage {
    std::string_view layout;
    std::string_view language;
};

// Layouts whose code is not the language's: the rest are named after a
// language already ("de", "fr", "tr") or after a country whose code is
// the best label there is.
constexpr LayoutLanguage kLayoutLanguages[] = {
    {"us", "en"}, {"gb", "en"}, {"au", "en"}, {"ie", "en"},   {"nz", "en"}, {"za", "en"},
    {"jp", "ja"}, {"se", "sv"}, {"dk", "da"}, {"ee", "et"},   {"gr", "el"}, {"ua", "uk"},
    {"by", "be"}, {"cz", "cs"}, {"kr", "ko"}, {"cn", "zh"},   {"tw", "zh"}, {"ir", "fa"},
    {"il", "he"}, {"rs", "sr"}, {"si", "sl"}, {"br", "pt"},   {"latam", "es"}, {"at", "de"},
    {"ch", "de"}, {"ge", "ka"}, {"am", "hy"}, {"vn", "vi"},   {"in", "hi"}, {"pk", "ur"},
    {"kz", "kk"}, {"al", "sq"}, {"ara", "ar"}, {"epo", "eo"}, {"no", "nb"},
};

}  // namespace

// Takes the third field as the layouts and the fourth as their variants, paired by position.
// Fields "evdev", "pc105", "us,de", ",nodeadkeys" give "us" and "de(nodeadkeys)": the empty first
// variant keeps the second one aligned with "de".
std::vector<std::string> XkbInputSources::layoutsFrom(std::string_view rulesProperty) {
    const auto fields = splitRules(rulesProperty, '\0');
    // An empty layout field has to be caught here, since splitting it would yield one layout with
    // an empty name.
    if (fields.size() < 3 || fields[2].empty()) return {};
    auto layouts = splitRules(fields[2], ',');
    const auto variants =
        fields.size() > 3 ? splitRules(fields[3], ',') : std::vector<std::string>{};
    if (layouts.size() > kMaxGroups) layouts.resize(kMaxGroups);
    for (size_t i = 0; i < layouts.size(); ++i) {
        if (layouts[i].size() > kMaxGroupName) layouts[i].resize(kMaxGroupName);
        // A missing, empty or overlong variant leaves the bare layout; a variant is never cut, as
        // a shortened one would name something else.
        if (i < variants.size() && !variants[i].empty() && variants[i].size() <= kMaxGroupName)
            layouts[i] += "(" + variants[i] + ")";
    }
    return layouts;
}

// The variant in parentheses is dropped before the look-up: "us(intl)" becomes "us" and gives
// "en". A code not in the table is returned as it is, so "fr(oss)" gives "fr".
std::string XkbInputSources::languageOf(std::string_view layout) {
    const std::string_view code = layout.substr(0, layout.find('('));
    for (const auto& known : kLayoutLanguages)
        if (known.layout == code) return std::string(known.language);
    return std::string(code);
}

struct XkbInputSources::X {
    enum class Kind { queryExtension, useExtension, state, names, atomName, rulesAtom, rules };
    // A request whose reply is awaited. `index` is the group an atom name belongs to; `generation`
    // tells which round of names the request was made in.
    struct Pending {
        unsigned sequence;
        Kind kind;
        size_t index = 0;
        uint64_t generation = 0;
    };

    X(rt::MainLoop& loop, rt::Subject<rt::Unit>& changes) : loop(loop), changes(changes) {}
    // The watch goes first: disconnecting closes the descriptor the main loop is still watching.
    ~X() {
        watch.cancel();
        if (c) xcb_disconnect(c);
    }

    rt::MainLoop& loop;
    rt::Subject<rt::Unit>& changes;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    rt::FdWatch watch;
    std::deque<Pending> pending;
    // Set on a failed connection or a missing extension and not cleared again; from then on
    // snapshot() has no source to give.
    bool broken = false;
    bool xkb = false;
    // All XKB events share this one event code; their own type field tells them apart.
    uint8_t firstEvent = 0;
    xcb_atom_t rulesAtom = XCB_ATOM_NONE;
    // Raised with each request for names, so that replies belonging to an earlier round can be
    // recognised and dropped.
    uint64_t namesGeneration = 0;

    // What the server said.
    std::optional<uint8_t> group;
    bool namesAnswered = false;
    bool rulesAnswered = false;
    std::vector<std::string> groupNames;
    std::vector<std::string> layouts;

    // What `current` answered last, and whether it was read while nothing
    // was known yet.
    std::optional<InputSourceProperties> reported;
    bool readEarly = false;
    bool reportedOnce = false;

    // The first answers are all in, or none will come. A failed request counts as an answer too,
    // so one refusal does not hold this back for good.
    bool ready() const { return broken || (xkb && group && namesAnswered && rulesAnswered); }
    // Ready, and no answer outstanding.
    bool settled() const { return broken || (ready() && pending.empty()); }

    // Must be called in the order the requests are made: read() looks only at the front of the
    // queue, so an entry out of place would hold up those behind it.
    void send(unsigned sequence, Kind kind, size_t index = 0) {
        pending.push_back({sequence, kind, index, namesGeneration});
    }

    void requestNames() {
        // Raised before send(), which stamps the new request with the current number.
        ++namesGeneration;
        send(xcb_xkb_get_names(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_NAME_DETAIL_GROUP_NAMES).sequence,
             Kind::names);
    }

    void requestRules() {
        if (rulesAtom == XCB_ATOM_NONE) return;
        // The length is counted in four-byte words, so at most 4096 bytes are fetched.
        send(xcb_get_property(c, 0, root, rulesAtom, XCB_ATOM_STRING, 0, kMaxRulesWords).sequence,
             Kind::rules);
    }

    void requestEverything() {
        send(xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD).sequence, Kind::state);
        requestNames();
        requestRules();
    }

    void start() {
        const xcb_query_extension_cookie_t query = xcb_query_extension(c, 9, "XKEYBOARD");
        // The library's own look-up of the extension (which the XKB requests
        // need) goes out first: its answer is in by the time ours is.
        xcb_prefetch_extension_data(c, &xcb_xkb_id);
        send(query.sequence, Kind::queryExtension);
        // The zero asks the server to create the atom when it does not exist yet, so a property
        // set later can still be recognised by it.
        send(xcb_intern_atom(c, 0, 16, "_XKB_RULES_NAMES").sequence, Kind::rulesAtom);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }

    // `reply` is null when the request failed. The caller frees it afterwards, so whatever is kept
    // must be copied out.
    void answered(const Pending& p, void* reply) {
        switch (p.kind) {
            case Kind::queryExtension: {
                auto* r = static_cast<xcb_query_extension_reply_t*>(reply);
                if (!r || !r->present) {
                    broken = true;
                    return;
                }
                const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, &xcb_xkb_id);
                if (!data || !data->present) {
                    broken = true;
                    return;
                }
                firstEvent = data->first_event;
                // The server expects this request before any other XKB request from a client, so
                // the rest waits for its reply.
                send(xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION).sequence,
                     Kind::useExtension);
                return;
            }
            case Kind::useExtension: {
                auto* r = static_cast<xcb_xkb_use_extension_reply_t*>(reply);
                if (!r || !r->supported) {
                    broken = true;
                    return;
                }
                xkb = true;
                // State events are narrowed to group changes; otherwise every press of a modifier
                // key would wake the process.
                xcb_xkb_select_events_details_t details{};
                details.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
                details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
                const uint16_t whole =
                    XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_NAMES_NOTIFY;
                xcb_xkb_select_events_aux(c, XCB_XKB_ID_USE_CORE_KBD,
                                          whole | XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, whole, 0, 0,
                                          &details);
                // Read only after the events are selected: a change made after these reads then
                // still arrives as an event.
                requestEverything();
                return;
            }
            // A failed read counts as the first group, which keeps ready() reachable. The number
            // is limited to 0 through 3.
            case Kind::state: {
                if (auto* r = static_cast<xcb_xkb_get_state_reply_t*>(reply))
                    group = uint8_t(std::min<unsigned>(r->group, kMaxGroups - 1));
                else
                    group = 0;
                return;
            }
            case Kind::names: {
                // A newer request is already queued, and its reply will fill the names.
                if (p.generation != namesGeneration) return;
                auto* r = static_cast<xcb_xkb_get_names_reply_t*>(reply);
                std::vector<xcb_atom_t> atoms;
                if (r && (r->which & XCB_XKB_NAME_DETAIL_GROUP_NAMES)) {
                    xcb_xkb_get_names_value_list_t list{};
                    xcb_xkb_get_names_value_list_unpack(xcb_xkb_get_names_value_list(r), r->nTypes,
                                                        r->indicators, r->virtualMods,
                                                        r->groupNames, r->nKeys, r->nKeyAliases,
                                                        r->nRadioGroups, r->which, &list);
                    // The reply carries one atom for each bit set in the mask: 0x3 means two
                    // names.
                    const int count = __builtin_popcount(r->groupNames & 0xF);
                    if (list.groups)
                        for (int i = 0; i < count; ++i) atoms.push_back(list.groups[i]);
                }
                // Sized at once with empty names, so each later reply can be stored by index and a
                // group without a name stays empty.
                groupNames.assign(atoms.size(), std::string());
                for (size_t i = 0; i < atoms.size(); ++i)
                    if (atoms[i] != XCB_ATOM_NONE)
                        send(xcb_get_atom_name(c, atoms[i]).sequence, Kind::atomName, i);
                // The names themselves may still be on their way; settled() waits for them through
                // the queue.
                namesAnswered = true;
                return;
            }
            case Kind::atomName: {
                if (p.generation != namesGeneration || p.index >= groupNames.size()) return;
                if (auto* r = static_cast<xcb_get_atom_name_reply_t*>(reply)) {
                    // The name in the reply has no terminating zero, so its length is passed
                    // along.
                    std::string name(xcb_get_atom_name_name(r),
                                     size_t(std::max(0, xcb_get_atom_name_name_length(r))));
                    if (name.size() > kMaxGroupName) name.resize(kMaxGroupName);
                    groupNames[p.index] = std::move(name);
                }
                return;
            }
            case Kind::rulesAtom: {
                if (auto* r = static_cast<xcb_intern_atom_reply_t*>(reply)) rulesAtom = r->atom;
                // This reply is queued ahead of the one that enables XKB, so the rules are
                // normally requested by requestEverything(). Without an atom there is nothing to
                // wait for, and the rules count as answered.
                if (rulesAtom == XCB_ATOM_NONE)
                    rulesAnswered = true;
                else if (xkb)
                    requestRules();
                return;
            }
            case Kind::rules: {
                // Cleared first, so a property that is gone or has another type leaves no stale
                // layouts.
                layouts.clear();
                if (auto* r = static_cast<xcb_get_property_reply_t*>(reply);
                    r && r->type == XCB_ATOM_STRING && r->format == 8) {
                    const int length = xcb_get_property_value_length(r);
                    if (length > 0)
                        layouts = layoutsFrom(std::string_view(
                            static_cast<const char*>(xcb_get_property_value(r)), size_t(length)));
                }
                rulesAnswered = true;
                return;
            }
        }
    }

    void event(xcb_generic_event_t* e) {
        // The top bit only marks an event sent by another client.
        const uint8_t type = e->response_type & 0x7f;
        if (xkb && type == firstEvent) {
            auto* any = reinterpret_cast<xcb_xkb_state_notify_event_t*>(e);
            switch (any->xkbType) {
                case XCB_XKB_STATE_NOTIFY:
                    if (any->changed & XCB_XKB_STATE_PART_GROUP_STATE)
                        group = uint8_t(std::min<unsigned>(any->group, kMaxGroups - 1));
                    break;
                case XCB_XKB_NAMES_NOTIFY:
                case XCB_XKB_NEW_KEYBOARD_NOTIFY:
                    // A new keyboard or new names can go with another group and layout list, so
                    // all of it is read again.
                    requestEverything();
                    break;
                default:
                    break;
            }
            return;
        }
        if (type == XCB_PROPERTY_NOTIFY) {
            auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
            if (p->window == root && p->atom == rulesAtom && rulesAtom != XCB_ATOM_NONE && xkb)
                requestRules();
        }
    }

    // Everything the server has sent so far; true when anything arrived.
    bool read() {
        bool progressed = false;
        // Data xcb has already taken off the socket no longer makes the descriptor readable, so
        // rounds go on until one finds neither event nor reply.
        for (;;) {
            bool any = false;
            while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
                any = true;
                event(e);
                std::free(e);
            }
            while (!pending.empty()) {
                void* reply = nullptr;
                xcb_generic_error_t* error = nullptr;
                // Zero means the front reply is not in yet. A failed request does count as
                // answered, with a null reply.
                if (!xcb_poll_for_reply(c, pending.front().sequence, &reply, &error)) break;
                const Pending p = pending.front();
                pending.pop_front();
                any = true;
                answered(p, reply);
                std::free(reply);
                std::free(error);
            }
            if (xcb_connection_has_error(c)) {
                broken = true;
                // No reply can come any more.
                pending.clear();
            }
            // Sends what the handlers have just requested; left in xcb's buffer, it would never be
            // answered while the loop waits.
            xcb_flush(c);
            if (!any || broken) break;
            progressed = true;
        }
        return progressed;
    }

    // The id prefers the layout and the shown name prefers the group's name, each falling back on
    // the other. Group 1 with layout "de(nodeadkeys)" and name "German" gives id
    // "xkb:de(nodeadkeys)", name "German" and language "de".
    std::optional<InputSourceProperties> snapshot() const {
        if (broken || !xkb || !group) return std::nullopt;
        const size_t g = *group;
        const std::string layout = g < layouts.size() ? layouts[g] : std::string();
        const std::string name = g < groupNames.size() ? groupNames[g] : std::string();
        if (layout.empty() && name.empty()) return std::nullopt;
        InputSourceProperties p;
        // Counted from one when the layout is unknown: group 0 becomes "xkb:group1".
        p.id = "xkb:" + (layout.empty() ? "group" + std::to_string(g + 1) : layout);
        p.localizedName = name.empty() ? layout : name;
        if (!layout.empty()) p.languages = nlohmann::json::array({languageOf(layout)});
        return p;
    }

    static bool same(const std::optional<InputSourceProperties>& a,
                     const std::optional<InputSourceProperties>& b) {
        if (a.has_value() != b.has_value()) return false;
        if (!a) return true;
        return a->id == b->id && a->localizedName == b->localizedName && a->languages == b->languages;
    }

    void readable() {
        read();
        // A dead connection's descriptor could stay readable and call back endlessly. tell() still
        // runs, so losing a known source is reported as a change.
        if (broken) watch.cancel();
        tell();
    }

    // Reports a change of what `current` answers.
    void tell() {
        // A new layout list comes as several answers (the rules, then each
        // name): only their whole is told, not each step on the way.
        if (!settled()) return;
        auto now = snapshot();
        const bool first = !reportedOnce;
        reportedOnce = true;
        // Nobody has read a value yet, so the first one is only recorded. After an early read
        // answered with nothing, it goes through the comparison below and is announced.
        if (first && !readEarly) {
            reported = std::move(now);
            return;
        }
        if (same(now, reported)) return;
        // Stored before sending, so a listener that calls current() gets the new value.
        reported = std::move(now);
        changes.send();
    }
};

XkbInputSources::XkbInputSources(rt::MainLoop& loop, const std::string& display)
    : x_(std::make_unique<X>(loop, changes_)) {
    X& x = *x_;
    int screenNumber = 0;
    // With a null name xcb takes the display from the environment.
    x.c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    if (!x.c || xcb_connection_has_error(x.c)) {
        x.broken = true;
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(x.c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) {
        x.broken = true;
        return;
    }
    x.root = screens.data->root;
    x.start();

    // The first answers, waited for a little so that the first read has
    // them; a slow server fills them in later.
    const int fd = xcb_get_file_descriptor(x.c);
    // One deadline for all rounds, so many small answers cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + kFirstAnswers;
    while (!x.settled()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Also keeps a negative time from poll(), which would wait without limit. Less than a
        // millisecond rounds down to zero and ends the wait.
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) break;
        x.read();
    }
    if (x.broken) return;
    // The callback refers to the state held by `x_`, whose destructor cancels the watch.
    x.watch = loop.watch(fd, [&x] { x.readable(); });
    x.tell();
}

XkbInputSources::~XkbInputSources() = default;

// False until the server has accepted the use of XKB, and again once the connection is lost.
bool XkbInputSources::available() const {
    return !x_->broken && x_->xkb;
}

std::optional<InputSourceProperties> XkbInputSources::current() {
    // Covers a constructor that returned early on a failure: the state is settled then, and "none"
    // is recorded as the answer.
    if (!x_->reportedOnce) x_->tell();
    if (!x_->reportedOnce) {
        // Remembers that the caller got nothing, so that tell() announces the first real value.
        x_->readEarly = true;
        return std::nullopt;
    }
    return x_->reported;
}

}  // namespace platform
