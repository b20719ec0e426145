/*
 * Reads monitors, font resolution, current desktop and work areas from the X server without
 * blocking and turns them into the list of screens. Construction asks for two atoms, then for
 * RandR and its version; only after that does refresh() send anything. A refresh collects its
 * answers in one shared Reading, and the monitor answer leads to finish(), which stores monitors_,
 * scale_ and screens_ and sends a change if the screens differ. Server events do no more than ask
 * for another refresh. The static functions near the end are pure arithmetic on their arguments.
 */
#include "platform/desktop/x11/X11Screens.h"

#include <xcb/randr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/desktop/x11/X11Resources.h"
#include "rt/Text.h"

namespace platform {

namespace {

// Far beyond any real arrangement; what a hostile or broken server could
// send beyond it is not a desktop.
constexpr size_t kMaxMonitors = 64;
// When new names would take atomNames_ past this many entries, it is emptied before they are
// added.
constexpr size_t kMaxAtomNames = 256;
// The resource text is read up to this many 32-bit units (64 KiB).
constexpr uint32_t kResourceUnits = 16384;
// A work area takes four values, so the request asks for 4 * 64 = 256 of them. A current desktop
// numbered 64 or higher gets no work area.
constexpr uint32_t kMaxDesktops = 64;

// The name is copied into a string because getenv needs a terminating zero, which a string_view
// does not promise. A variable set to nothing comes back as an empty string, an unset one as none.
std::optional<std::string> processEnvironment(std::string_view name) {
    if (const char* v = std::getenv(std::string(name).c_str())) return std::string(v);
    return std::nullopt;
}

// Accepts a text only if all of it, apart from blanks around it, is one finite number: " 1.5 "
// gives 1.5, while "1.5x" and an empty text give none. from_chars ignores the locale, so the
// decimal sign is a point on every desktop.
std::optional<double> decimalNumber(std::string_view text) {
    text = std::string_view(text).substr(0, 64);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character that does not fit, so the end has to be
    // compared too. It also reads "inf" and "nan" as numbers, which isfinite turns away.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Only `text` is folded to capitals, and only its ASCII letters, so `prefix` must be given in
// capitals: "eDP-1" matches "EDP", but nothing with letters would match "edp".
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
        if (a != prefix[i]) return false;
    }
    return true;
}

bool builtInPanel(std::string_view name) {
    return startsWithNoCase(name, "EDP") || startsWithNoCase(name, "LVDS") ||
           startsWithNoCase(name, "DSI");
}

// A rectangle of pixels on `monitor` in the toolkit's coordinates: the
// monitor's corner stays, distances from it shrink by the scale.
rt::Rect onMonitor(const PixelRect& r, const PixelRect& monitor, double scale) {
    // With a monitor at x 1920 and scale 2, a rectangle at x 2020 and 200 wide lands at 1920 + 100
    // / 2 = 1970 and is 100 wide.
    return {monitor.x + (r.x - monitor.x) / scale, monitor.y + (r.y - monitor.y) / scale,
            r.width / scale, r.height / scale};
}

// The edges are added in 64 bits because x + width can pass the int32 range. Rectangles that only
// touch share nothing: one ending at 1920 and one starting there give right == left and so none.
std::optional<PixelRect> intersection(const PixelRect& a, const PixelRect& b) {
    const int64_t left = std::max<int64_t>(a.x, b.x);
    const int64_t top = std::max<int64_t>(a.y, b.y);
    const int64_t right = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t bottom = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    if (right <= left || bottom <= top) return std::nullopt;
    return PixelRect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
}

// The caller gives the starting value, which lets monitorUUID() feed one hash into the next. Bytes
// are taken as unsigned so that those above 127 are not sign-extended, and the product wraps
// modulo 2^64 by design of the hash.
uint64_t fnv1a(std::string_view text, uint64_t hash) {
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace

// The answers of one refresh, kept alive by the reply callbacks that share it and used up by
// finish(). Nothing in it reaches the members before that, so callers keep seeing the last
// complete arrangement.
struct X11Screens::Reading {
    std::string resources;
    // Groups of four, one group per desktop: x, y, width, height.
    std::vector<uint32_t> workAreas;
    // Unset if the property is absent; finish() then takes desktop 0.
    std::optional<uint32_t> desktop;
    std::vector<Monitor> monitors;
    // Entry i names monitors[i]. It stays empty when the root window stands in for the monitors,
    // as that path skips readMonitors().
    std::vector<xcb_atom_t> nameAtoms;
    // Set when the monitors or the root's size could not be read. finish() then leaves the earlier
    // screens in place.
    bool failed = false;
};

// Callbacks that use `this` go through lifetime_.guard; the ones in refresh() that only fill the
// shared reading do not. Events may come in before start() has run, and refresh() ignores them
// until started_ is set.
X11Screens::X11Screens(X11Connection& x, EnvironmentLookup environment)
    : x_(x), environment_(environment ? std::move(environment) : EnvironmentLookup(processEnvironment)) {
    // Asked for before anything else, so the answer is in by the time the
    // first RandR request needs the extension's number (its lookup would
    // otherwise wait for the server).
    xcb_prefetch_extension_data(x_.get(), &xcb_randr_id);
    subscriptions_ += x_.events().sink(
        lifetime_.guard([this](const xcb_generic_event_t* const& event) { onEvent(event); }));
    // Structure notifications report the root window's own resizing, property changes report the
    // resources, the work area and the current desktop. onEvent() relies on both.
    x_.selectRootEvents(XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
    x_.atoms({"_NET_WORKAREA", "_NET_CURRENT_DESKTOP"},
             lifetime_.guard([this](const std::vector<xcb_atom_t>& atoms) { start(atoms); }));
}

// The atoms are taken in the order the constructor asked for them. Whether RandR exists and which
// version it has are asked one after the other, and started_ is set at the end of each path, so
// the first refresh already knows which monitor request to use.
void X11Screens::start(const std::vector<xcb_atom_t>& atoms) {
    workAreaAtom_ = atoms[0];
    currentDesktopAtom_ = atoms[1];
    static constexpr char kName[] = "RANDR";
    // The length leaves out the terminating zero: 6 - 1 = 5 characters.
    const auto cookie = xcb_query_extension(x_.get(), sizeof kName - 1, kName);
    x_.expect<xcb_query_extension_reply_t>(
        cookie.sequence, lifetime_.guard([this](const xcb_query_extension_reply_t* reply) {
            if (!reply || !reply->present) {
                // Without RandR monitorsSupported_ stays false, and refresh() reads the root
                // window's size instead.
                started_ = true;
                refresh();
                return;
            }
            randr_ = true;
            // The server assigns an extension's event numbers at run time, so onEvent() adds
            // RandR's own offsets to this base.
            randrFirstEvent_ = reply->first_event;
            const auto version = xcb_randr_query_version(x_.get(), 1, 5);
            x_.expect<xcb_randr_query_version_reply_t>(
                version.sequence,
                lifetime_.guard([this](const xcb_randr_query_version_reply_t* v) {
                    // Asking for monitors needs RandR 1.5: 1.4 gives false, 1.5 and 2.0 give true.
                    // With no answer it is false as well, and the root window serves as the one
                    // screen.
                    monitorsSupported_ =
                        v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 5));
                    // Selected whatever the version is, because with an older RandR these
                    // notifications still lead to a new reading of the root window's size.
                    xcb_randr_select_input(x_.get(), x_.root(),
                                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE |
                                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                                               XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
                    x_.flushSoon();
                    started_ = true;
                    refresh();
                }));
        }));
}

void X11Screens::onEvent(const xcb_generic_event_t* event) {
    // The top bit only marks events that another client sent, so it is removed before comparing.
    const uint8_t type = event->response_type & 0x7f;
    // Until RandR is known the base is 0, and plain types 0 and 1 would match; hence the test of
    // randr_. Output and CRTC changes both arrive as XCB_RANDR_NOTIFY, and which of them it was
    // does not matter for a full reading.
    if (randr_ && (type == randrFirstEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                   type == randrFirstEvent_ + XCB_RANDR_NOTIFY)) {
        refresh();
    } else if (type == XCB_CONFIGURE_NOTIFY) {
        // Monitors set by clients announce themselves only so.
        if (reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window == x_.root())
            refresh();
    } else if (type == XCB_PROPERTY_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (e->window == x_.root() &&
            (e->atom == XCB_ATOM_RESOURCE_MANAGER || e->atom == workAreaAtom_ ||
             e->atom == currentDesktopAtom_))
            refresh();
    }
}

// Sends the requests of one reading together. The monitor or geometry request has to stay last:
// the server answers in order, so when its reply leads to finish(), the resources, the desktop and
// the work areas are already in the reading.
void X11Screens::refresh() {
    if (!started_ || x_.isLost()) return;
    // One reading at a time; what changed meanwhile is read once more after it.
    if (busy_) {
        again_ = true;
        return;
    }
    // Only finish() clears this, so every path from here has to end there, a failed reply
    // included. Otherwise later refreshes would merely set again_ and nothing would be read any
    // more.
    busy_ = true;
    auto reading = std::make_shared<Reading>();
    auto* c = x_.get();
    const auto resources = xcb_get_property(c, 0, x_.root(), XCB_ATOM_RESOURCE_MANAGER,
                                            XCB_GET_PROPERTY_TYPE_ANY, 0, kResourceUnits);
    x_.expect<xcb_get_property_reply_t>(resources.sequence,
                                        [reading](const xcb_get_property_reply_t* reply) {
                                            reading->resources = propertyText(reply);
                                        });
    // An atom that could not be had is not asked for, and the reading keeps its empty value.
    if (currentDesktopAtom_ != XCB_ATOM_NONE) {
        const auto desktop = xcb_get_property(c, 0, x_.root(), currentDesktopAtom_,
                                              XCB_ATOM_CARDINAL, 0, 1);
        x_.expect<xcb_get_property_reply_t>(desktop.sequence,
                                            [reading](const xcb_get_property_reply_t* reply) {
                                                const auto items = propertyItems(reply);
                                                if (!items.empty()) reading->desktop = items[0];
                                            });
    }
    if (workAreaAtom_ != XCB_ATOM_NONE) {
        const auto area = xcb_get_property(c, 0, x_.root(), workAreaAtom_, XCB_ATOM_CARDINAL, 0,
                                           4 * kMaxDesktops);
        x_.expect<xcb_get_property_reply_t>(area.sequence,
                                            [reading](const xcb_get_property_reply_t* reply) {
                                                reading->workAreas = propertyItems(reply);
                                            });
    }
    if (monitorsSupported_) {
        // The 1 asks for active monitors only.
        const auto monitors = xcb_randr_get_monitors(c, x_.root(), 1);
        x_.expect<xcb_randr_get_monitors_reply_t>(
            monitors.sequence,
            lifetime_.guard([this, reading](const xcb_randr_get_monitors_reply_t* reply) {
                if (!reply) {
                    reading->failed = true;
                    finish(reading);
                    return;
                }
                auto it = xcb_randr_get_monitors_monitors_iterator(reply);
                // The cap counts monitors kept, so entries without a size, skipped below, do not
                // use it up.
                for (; it.rem && reading->monitors.size() < kMaxMonitors;
                     xcb_randr_monitor_info_next(&it)) {
                    const xcb_randr_monitor_info_t* info = it.data;
                    if (info->width == 0 || info->height == 0) continue;
                    Monitor monitor;
                    monitor.primary = info->primary != 0;
                    monitor.pixels = {info->x, info->y, info->width, info->height};
                    const int outputs = xcb_randr_monitor_info_outputs_length(info);
                    monitor.id = outputs > 0 ? xcb_randr_monitor_info_outputs(info)[0] : info->name;
                    reading->monitors.push_back(monitor);
                    // Added together with the monitor, so that both lists keep the same indexes
                    // even when an entry was skipped.
                    reading->nameAtoms.push_back(info->name);
                }
                readMonitors(reading);
            }));
    } else {
        const auto geometry = xcb_get_geometry(c, x_.root());
        x_.expect<xcb_get_geometry_reply_t>(
            geometry.sequence,
            lifetime_.guard([this, reading](const xcb_get_geometry_reply_t* reply) {
                // The whole root window counts as one primary monitor at 0,0. Its fixed name gives
                // it the same UUID on every run.
                if (reply)
                    reading->monitors.push_back(
                        {"screen", true, {0, 0, reply->width, reply->height}, x_.root()});
                else
                    reading->failed = true;
                finish(reading);
            }));
    }
}

// Fills in the monitors' names from atomNames_, asks the server for those it lacks, each once, and
// calls finish() when the last answer is in.
void X11Screens::readMonitors(const std::shared_ptr<Reading>& reading) {
    // The pointer leads into atomNames_ and holds only until that vector grows or is emptied, so
    // it is used at once and not kept.
    auto known = [this](xcb_atom_t atom) -> const std::string* {
        for (const auto& [a, name] : atomNames_)
            if (a == atom) return &name;
        return nullptr;
    };
    std::vector<xcb_atom_t> unknown;
    for (xcb_atom_t atom : reading->nameAtoms)
        if (!known(atom) && std::find(unknown.begin(), unknown.end(), atom) == unknown.end())
            unknown.push_back(atom);
    // Captured by value, because it may run from a later reply, after this function has returned.
    // A monitor whose atom has no known name gets the atom's number as text, such as "412".
    auto name = [this, reading, known] {
        for (size_t i = 0; i < reading->monitors.size(); ++i) {
            const std::string* n = known(reading->nameAtoms[i]);
            reading->monitors[i].name = n ? *n : std::to_string(reading->nameAtoms[i]);
        }
        finish(reading);
    };
    if (unknown.empty()) {
        name();
        return;
    }
    // An atom names the same thing for the server's whole life.
    if (atomNames_.size() + unknown.size() > kMaxAtomNames) atomNames_.clear();
    // Shared by all the replies and counted down by each: with three unknown names it goes 3, 2,
    // 1, 0, and the reply that reaches 0 completes the reading. A failed reply counts too, or the
    // reading would never finish.
    auto left = std::make_shared<size_t>(unknown.size());
    for (xcb_atom_t atom : unknown) {
        const auto cookie = xcb_get_atom_name(x_.get(), atom);
        x_.expect<xcb_get_atom_name_reply_t>(
            cookie.sequence,
            lifetime_.guard([this, atom, left, name](const xcb_get_atom_name_reply_t* reply) {
                if (reply) {
                    const int length = xcb_get_atom_name_name_length(reply);
                    const char* text =
                        xcb_get_atom_name_name(const_cast<xcb_get_atom_name_reply_t*>(reply));
                    // The server sends the name as bytes with a length and no terminating zero, so
                    // the string is built from both.
                    atomNames_.emplace_back(
                        atom, rt::toValidUtf8(std::string(text, size_t(std::max(length, 0)))));
                }
                if (--*left == 0) name();
            }));
    }
}

// Ends a reading: works out the screens, stores them, tells subscribers if they differ, and starts
// the next reading if one was asked for meanwhile.
void X11Screens::finish(const std::shared_ptr<Reading>& reading) {
    // Cleared before refresh() can be called below, which would otherwise only note the wish
    // again.
    busy_ = false;
    if (!reading->failed) {
        std::optional<PixelRect> workArea;
        const uint32_t desktop = reading->desktop.value_or(0);
        const auto& areas = reading->workAreas;
        // Desktop 2 starts at value 8 and needs 12 values in the list. If the list is too short
        // there is no work area, and the visible frames stay as large as the frames.
        if (desktop < kMaxDesktops && areas.size() >= size_t(desktop) * 4 + 4) {
            const size_t at = size_t(desktop) * 4;
            // Cardinals; a value past int32 is no area on any real screen.
            if (areas[at] <= INT32_MAX && areas[at + 1] <= INT32_MAX && areas[at + 2] <= INT32_MAX &&
                areas[at + 3] <= INT32_MAX && areas[at + 2] > 0 && areas[at + 3] > 0)
                workArea = PixelRect{int32_t(areas[at]), int32_t(areas[at + 1]),
                                     int32_t(areas[at + 2]), int32_t(areas[at + 3])};
        }
        const double scale = scaleFor(fontResolution(reading->resources), environment_);
        auto monitors = primaryFirst(std::move(reading->monitors));
        auto screens = arrange(monitors, scale, workArea);
        // Stored before the change is sent, so a subscriber that asks for monitors() or scale()
        // gets values that fit the new screens. They are stored even if the screens come out
        // equal.
        monitors_ = std::move(monitors);
        scale_ = scale;
        if (screens != screens_) {
            screens_ = std::move(screens);
            changes_.send();
        }
    }
    // However many events came during the reading, they lead to one more. The flag is cleared
    // first so that events during that next reading count afresh.
    if (again_) {
        again_ = false;
        refresh();
    }
}

// The centre is in server pixels and is therefore compared with the monitors, not the screens.
// Entry i of both lists is the same display, because arrange() keeps the order of primaryFirst().
// A centre on no monitor falls back to the primary screen.
std::optional<Screen> X11Screens::mainScreen() const {
    if (screens_.empty()) return std::nullopt;
    if (keyWindowCentre) {
        if (const auto centre = keyWindowCentre()) {
            for (size_t i = 0; i < monitors_.size() && i < screens_.size(); ++i)
                if (monitors_[i].pixels.contains(centre->first, centre->second)) return screens_[i];
        }
    }
    return screens_.front();
}

// Frames run y up, so the band is the difference of the top edges. For a primary screen 1080 high
// at scale 1 with a work area starting at y 30, it is 1080 - 1050 = 30; a strip of 10 gives 24.
double X11Screens::statusBarThickness() const {
    if (screens_.empty()) return defaultStatusBarThickness;
    const Screen& primary = screens_.front();
    const double band = primary.frame.maxY() - primary.visibleFrame.maxY();
    // A thin panel (a tray strip) is no menu bar: the island at rest keeps
    // the height its artwork and rings are drawn for.
    return std::max(band, defaultStatusBarThickness);
}

// The first monitor that holds the top-left corner decides for the whole rectangle, also when it
// reaches over onto the next one.
rt::Rect X11Screens::windowServerRect(const PixelRect& pixels) const {
    for (const auto& monitor : monitors_)
        if (monitor.pixels.contains(pixels.x, pixels.y))
            return onMonitor(pixels, monitor.pixels, scale_);
    // Off every monitor: scaled about the root's corner.
    return onMonitor(pixels, PixelRect{}, scale_);
}

std::vector<X11Screens::Monitor> X11Screens::primaryFirst(std::vector<Monitor> monitors) {
    auto primary = std::find_if(monitors.begin(), monitors.end(),
                                [](const Monitor& m) { return m.primary; });
    // Rotating just this stretch moves the primary to the front and shifts those before it by one:
    // A, B, C, D with C primary becomes C, A, B, D. Swapping would disturb the server's order.
    if (primary != monitors.end()) std::rotate(monitors.begin(), primary, primary + 1);
    // Afterwards exactly the first is flagged, even if none or several were. A second call
    // therefore changes nothing, which lets arrange() order its input again.
    for (size_t i = 0; i < monitors.size(); ++i) monitors[i].primary = i == 0;
    return monitors;
}

std::vector<Screen> X11Screens::arrange(const std::vector<Monitor>& given, double scale,
                                        const std::optional<PixelRect>& workArea) {
    // Written as a negation so that NaN is caught along with zero and negative scales.
    if (!(scale > 0)) scale = 1;
    const auto monitors = primaryFirst(given);
    std::vector<Screen> screens;
    if (monitors.empty()) return screens;
    const double primaryHeight = monitors.front().pixels.height / scale;
    // Turns y over about the primary's height. With a primary 1080 high at scale 1, a monitor of
    // the same size right below it has y 1080 and ends up at 1080 - 1080 - 1080 = -1080.
    auto flipped = [primaryHeight](const rt::Rect& r) {
        return rt::Rect{r.x, primaryHeight - r.y - r.height, r.width, r.height};
    };
    for (const auto& monitor : monitors) {
        Screen screen;
        screen.displayID = monitor.id;
        // Measured on itself, the monitor keeps its corner and only its size shrinks: 3840 x 2160
        // at scale 2 becomes 1920 x 1080.
        screen.frame = flipped(onMonitor(monitor.pixels, monitor.pixels, scale));
        screen.visibleFrame = screen.frame;
        // A monitor the work area does not reach keeps its whole frame as the visible one.
        if (workArea)
            if (auto visible = intersection(*workArea, monitor.pixels))
                screen.visibleFrame = flipped(onMonitor(*visible, monitor.pixels, scale));
        screen.builtIn = builtInPanel(monitor.name);
        screen.uuid = monitorUUID(monitor.name);
        screen.backingScaleFactor = scale;
        screens.push_back(std::move(screen));
    }
    return screens;
}

std::optional<double> X11Screens::fontResolution(std::string_view resources) {
    return xftResolution(resources);
}

// The font resolution gives the screen's part, which the policy may round; QT_SCALE_FACTOR
// multiplies it afterwards and is not rounded. A resolution of 192 and a factor of 1.5 give 2 *
// 1.5 = 3.
double X11Screens::scaleFor(std::optional<double> resolution, const EnvironmentLookup& environment) {
    auto variable = [&](std::string_view name) -> std::optional<std::string> {
        return environment ? environment(name) : std::nullopt;
    };
    double screen = resolution ? *resolution / 96 : 1;
    if (variable("QT_ENABLE_HIGHDPI_SCALING") == std::optional<std::string>("0")) screen = 1;
    // At 144 the screen's part is 1.5: Round and Ceil make it 2, Floor and RoundPreferFloor make
    // it 1, since the latter goes up only above one half. Other values of the variable leave it
    // unrounded.
    if (const auto policy = variable("QT_SCALE_FACTOR_ROUNDING_POLICY")) {
        if (*policy == "Round") screen = std::round(screen);
        else if (*policy == "Ceil") screen = std::ceil(screen);
        else if (*policy == "Floor") screen = std::floor(screen);
        else if (*policy == "RoundPreferFloor") screen = screen - std::floor(screen) > 0.5 ? std::ceil(screen) : std::floor(screen);
        // Applies whenever the variable is set. Floor would turn 72 / 96 = 0.75 into 0; without a
        // policy 0.75 stands.
        if (screen < 1) screen = 1;
    }
    double factor = 1;
    // A factor that is no number, not positive or above 16 is ignored and counts as 1.
    if (const auto text = variable("QT_SCALE_FACTOR"))
        if (const auto value = decimalNumber(*text); value && *value > 0 && *value <= 16) factor = *value;
    return screen * factor;
}

// Two 64-bit hashes give the 128 bits, printed as 8, 4, 4, 4 and 12 hex digits; with four hyphens
// and the closing zero that is 37 characters, within the buffer. The result depends on the name
// alone, so another constant or layout would give every monitor a new identifier.
std::string X11Screens::monitorUUID(std::string_view name) {
    const uint64_t high = fnv1a(name, 0xcbf29ce484222325ull);
    // Starts from the first hash mixed with a constant, so the second half is not a repetition of
    // the first.
    const uint64_t low = fnv1a(name, high ^ 0x9e3779b97f4a7c15ull);
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", unsigned(high >> 32),
                  unsigned((high >> 16) & 0xffff), unsigned(high & 0xffff), unsigned(low >> 48),
                  static_cast<unsigned long long>(low & 0xffffffffffffull));
    return text;
}

}  // namespace platform
