/*
 * Captures a rectangle of an X11 screen as a stream of frames, either read straight from the root
 * window or composed from the pixmaps of the top-level windows, so that some windows can be left
 * out. `open` checks the server, turns the request into X pixels and gives its connection to a
 * stream. The stream's `start` sets up shared memory and composing and delivers a first frame,
 * then a thread grabs the rest at the asked rate. X events keep a list of top-level windows
 * current, and each composed frame draws from that list, bottom to top, before the server copies
 * the pixels into shared memory.
 */
#include "platform/desktop/capture/X11ScreenCapture.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

// Steady rather than wall-clock time, so differences between frame times stay right when the
// system clock is set.
int64_t screenClockMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Owns a reply that xcb allocated with malloc, hence `free` and not `delete`. It may hold null,
// which is how xcb reports a failed request, so callers test it before using `->`. Copying is
// barred because two owners would free the same block.
template <typename T>
struct Reply {
    T* p = nullptr;
    explicit Reply(T* r) : p(r) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Waits for the server's verdict on a checked request, which can cost a round trip. Callers with
// many requests send them all first and only then ask here.
bool succeeded(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    std::free(error);
    return error == nullptr;
}

// The returned data is cached and owned by xcb, so it must not be freed or wrapped in `Reply`.
bool hasExtension(xcb_connection_t* c, xcb_extension_t* id) {
    const xcb_query_extension_reply_t* e = xcb_get_extension_data(c, id);
    return e && e->present;
}

// Composite 0.2 names window pixmaps; Render composes them.
bool canCompose(xcb_connection_t* c) {
    if (!hasExtension(c, &xcb_composite_id) || !hasExtension(c, &xcb_render_id)) return false;
    // The version exchange also tells the server which protocol this client speaks, so it has to
    // come before other Composite requests on the same connection.
    Reply<xcb_composite_query_version_reply_t> v(
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    if (!v || (v->major_version == 0 && v->minor_version < 2)) return false;
    Reply<xcb_render_query_version_reply_t> r(
        xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));
    return bool(r);
}

// Screens have no index of their own in the setup data, so the list is walked and counted. A
// number past the last screen gives null.
xcb_screen_t* screenOf(xcb_connection_t* c, int number) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem; ++i, xcb_screen_next(&it))
        if (i == number) return it.data;
    return nullptr;
}

// The picture formats of the server: per visual, and the 32-bit one with
// alpha that frames are composed in.
struct Formats {
    // Windows are looked up by visual, since the visual says how their pixels are laid out. A bare
    // pixmap has no visual, only a depth, and goes through `byDepth`.
    std::unordered_map<xcb_visualid_t, xcb_render_pictformat_t> byVisual;
    std::unordered_map<uint8_t, xcb_render_pictformat_t> byDepth;  // direct, for pixmaps
    xcb_render_pictformat_t argb32 = 0;

    bool load(xcb_connection_t* c) {
        Reply<xcb_render_query_pict_formats_reply_t> r(
            xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
        if (!r) return false;
        std::unordered_map<xcb_render_pictformat_t, xcb_render_pictforminfo_t> info;
        for (auto it = xcb_render_query_pict_formats_formats_iterator(r.p); it.rem;
             xcb_render_pictforminfo_next(&it)) {
            const xcb_render_pictforminfo_t& f = *it.data;
            info[f.id] = f;
            if (f.type != XCB_RENDER_PICT_TYPE_DIRECT) continue;
            const auto& d = f.direct;
            // Accepts only the layout 0xAARRGGBB, which is B, G, R, A in memory on a little-endian
            // server. `drawCursor` relies on that byte order.
            if (f.depth == 32 && d.alpha_mask == 0xff && d.alpha_shift == 24 && d.red_shift == 16 &&
                d.green_shift == 8 && d.blue_shift == 0 && d.red_mask == 0xff)
                argb32 = f.id;
            if (f.depth == 24 && d.alpha_mask == 0 && d.red_shift == 16 && d.red_mask == 0xff)
                byDepth.emplace(24, f.id);
        }
        // Added after the loop so that depth 32 means the very format frames are composed in.
        if (argb32) byDepth[32] = argb32;
        for (auto s = xcb_render_query_pict_formats_screens_iterator(r.p); s.rem;
             xcb_render_pictscreen_next(&s))
            for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem;
                 xcb_render_pictdepth_next(&d))
                for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem;
                     xcb_render_pictvisual_next(&v))
                    byVisual[v.data->visual] = v.data->format;
        // Without that format there is no target picture to compose into, so `setUpComposing`
        // gives up.
        return argb32 != 0;
    }
};

// One top-level window as the frames need it.
struct TopWindow {
    xcb_window_t id = 0;
    int x = 0, y = 0, width = 0, height = 0, border = 0;
    bool mapped = false;
    // Until `learnAll` has filled in the geometry and visual, `compose` leaves the window out.
    bool known = false;      // class and visual read
    bool inputOnly = false;
    xcb_visualid_t visual = 0;
    // Server objects held by this entry, 0 while there are none. The struct copies freely, so
    // after a copy only one of the two may keep the ids, or they would be freed twice.
    xcb_pixmap_t pixmap = 0;
    xcb_render_picture_t picture = 0;
    bool unnamable = false;  // naming failed: not redirected (an overlay)
};

// Owns the connection, the shared segment and all server objects made for composing. `mutex_`
// guards the thread handle and the stop flag, while `excludedMutex_` guards only the list handed
// over by callers. The window list and the rest of the composing state have no lock, because
// `start` touches them before the thread exists and the thread alone does so afterwards.
class X11ScreenStream : public ScreenCaptureStream {
public:
    X11ScreenStream(xcb_connection_t* c, xcb_screen_t* screen, bool compose, int x, int y, int w,
                    int h, int fps, bool cursor, std::vector<int64_t> excluded,
                    Capture::FrameSink sink)
        : c_(c), screen_(screen), root_(screen->root), compose_(compose), x_(x), y_(y), w_(w),
          h_(h), fps_(fps), cursor_(cursor), pendingExcluded_(std::move(excluded)),
          sink_(std::move(sink)) {}
    ~X11ScreenStream() override {
        // The thread must be gone before its memory and server objects are, and the connection
        // goes last because `release` still sends requests on it.
        stop();
        release();
        xcb_disconnect(c_);
    }

    bool start() override {
        std::lock_guard lock(mutex_);
        if (thread_.joinable()) return true;
        if (!attach()) return false;
        // The cursor extension stands apart from Composite: the pointer is
        // drawn on frames read from the root as well.
        if (cursor_ && hasExtension(c_, &xcb_xfixes_id)) {
            // The version has to be agreed before the server answers other XFixes requests from
            // this client. Without the extension the stream still runs, just with no pointer
            // drawn.
            Reply<xcb_xfixes_query_version_reply_t> v(xcb_xfixes_query_version_reply(
                c_, xcb_xfixes_query_version(c_, 4, 0), nullptr));
            xfixes_ = v && v->major_version >= 1;
        }
        if (compose_ && !setUpComposing()) {
            release();
            return false;
        }
        // The first image shows whether the rectangle can be read at all.
        if (!grab()) {
            release();
            return false;
        }
        // Cleared before the thread exists, since `run` looks at the flag first thing and would
        // end at once.
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
        return true;
    }
    void stop() override {
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            // The handle is moved out under the lock but joined outside it. `run` has to take
            // `mutex_` again to see the flag, so joining with the lock held would never finish. A
            // second call finds an empty handle and returns.
            thread = std::move(thread_);
        }
        wake_.notify_all();
        if (thread.joinable()) thread.join();
    }

    void setExcludedWindows(std::vector<int64_t> windows) override {
        std::lock_guard lock(excludedMutex_);
        // Only stores the list; the next `compose` takes it over. If two lists arrive between
        // frames, the later one wins. A stream that reads the root never looks at it.
        pendingExcluded_ = std::move(windows);
    }

    // One composed (or read) frame handed to the sink; for benchmarks.
    bool grabOnce() { return grab(); }

private:
    bool attach() {
        if (shmaddr_) return true;
        // Four bytes for each pixel with no row padding, so 1920 x 1080 takes 8,294,400 bytes.
        // `grab` copies out exactly this much.
        const size_t bytes = size_t(w_) * size_t(h_) * 4;
        shmid_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shmid_ < 0) return false;
        void* addr = shmat(shmid_, nullptr, 0);
        // Marked for removal at once: it goes when both sides have let go.
        shmctl(shmid_, IPC_RMID, nullptr);
        if (addr == reinterpret_cast<void*>(-1)) return false;
        shmaddr_ = static_cast<uint8_t*>(addr);
        seg_ = xcb_generate_id(c_);
        // The last argument, 0, asks for a writable attachment, as the server writes the image
        // into the segment. The check confirms that it could attach, which fails for example when
        // the server runs on another machine.
        if (!succeeded(c_, xcb_shm_attach_checked(c_, seg_, uint32_t(shmid_), 0))) {
            // With the removal mark set, letting go of this last attachment also destroys the
            // segment.
            shmdt(shmaddr_);
            shmaddr_ = nullptr;
            return false;
        }
        return true;
    }
    void release() {
        // Runs after a failed `start` as well as from the destructor. `composing_` and `shmaddr_`
        // say what there is to undo and are cleared here, so a second call does nothing.
        if (composing_) {
            for (auto& w : windows_) forget(w);
            windows_.clear();
            if (background_) xcb_render_free_picture(c_, background_);
            if (backgroundPixmap_) xcb_free_pixmap(c_, backgroundPixmap_);
            if (backgroundWindow_) xcb_destroy_window(c_, backgroundWindow_);
            xcb_render_free_picture(c_, target_);
            xcb_free_pixmap(c_, targetPixmap_);
            xcb_composite_unredirect_subwindows(c_, root_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            background_ = 0;
            backgroundPixmap_ = backgroundWindow_ = 0;
            composing_ = false;
        }
        if (!shmaddr_) return;
        xcb_shm_detach(c_, seg_);
        // xcb only queues requests; the flush sends the detach and the frees before it to the
        // server.
        xcb_flush(c_);
        shmdt(shmaddr_);
        shmaddr_ = nullptr;
    }

    // --- composing -------------------------------------------------------

    bool setUpComposing() {
        if (!formats_.load(c_)) return false;
        // Events first, then the tree: a change in between is seen twice,
        // which the handlers take calmly, rather than not at all.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        // Automatic redirection: the server still puts every window on
        // screen itself, and a compositing manager's own (manual)
        // redirection goes on as before.
        if (!succeeded(c_, xcb_composite_redirect_subwindows_checked(
                               c_, root_, XCB_COMPOSITE_REDIRECT_AUTOMATIC)))
            return false;
        // Set as soon as redirection is in force, so that a failure further down lets `release`
        // undo it.
        composing_ = true;
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
        if (!tree) return false;
        // The server lists children from bottom to top, which is the order `windows_` keeps and
        // `compose` draws in.
        const xcb_window_t* children = xcb_query_tree_children(tree.p);
        for (int i = 0; i < xcb_query_tree_children_length(tree.p); ++i) {
            TopWindow w;
            w.id = children[i];
            windows_.push_back(w);
        }
        // Only here is the mapped state asked for. A window that turns up later starts as unmapped
        // and is shown from its map event on.
        learnAll(/*mapState=*/true);
        targetPixmap_ = xcb_generate_id(c_);
        // Depth 32, because a picture's format must match the depth of its pixmap and frames are
        // composed in the format with alpha.
        xcb_create_pixmap(c_, 32, targetPixmap_, root_, uint16_t(w_), uint16_t(h_));
        target_ = xcb_generate_id(c_);
        xcb_render_create_picture(c_, target_, targetPixmap_, formats_.argb32, 0, nullptr);
        atomRootPixmap_ = intern("_XROOTPMAP_ID");
        atomSetRootPixmap_ = intern("ESETROOT_PMAP_ID");
        loadBackground();
        excludedStale_ = true;
        return true;
    }

    xcb_atom_t intern(const char* name) {
        // The 0 asks the server to create the atom if it does not exist. A wallpaper set later
        // under this name is then still recognised. On failure the result is 0, which
        // `loadBackground` skips.
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : 0;
    }

    // Reads class, visual, geometry (and, at the start, whether mapped) of
    // the windows not yet known, all requests sent before the first answer.
    void learnAll(bool mapState) {
        // Waiting for each window in turn would cost a round trip per request. With 50 unknown
        // windows, 100 requests go out together and the answers come back in one stream.
        std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> asked;
        std::vector<size_t> which;
        for (size_t i = 0; i < windows_.size(); ++i) {
            if (windows_[i].known) continue;
            asked.emplace_back(xcb_get_window_attributes(c_, windows_[i].id),
                               xcb_get_geometry(c_, windows_[i].id));
            which.push_back(i);
        }
        // Windows that vanished before they answered are erased after the loop, because erasing
        // inside it would shift the positions stored in `which`.
        std::vector<xcb_window_t> gone;
        for (size_t k = 0; k < asked.size(); ++k) {
            TopWindow& w = windows_[which[k]];
            Reply<xcb_get_window_attributes_reply_t> a(
                xcb_get_window_attributes_reply(c_, asked[k].first, nullptr));
            Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, asked[k].second, nullptr));
            if (!a || !g) {
                gone.push_back(w.id);
                continue;
            }
            w.known = true;
            w.inputOnly = a->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
            w.visual = a->visual;
            if (mapState) w.mapped = a->map_state != XCB_MAP_STATE_UNMAPPED;
            w.x = g->x;
            w.y = g->y;
            w.width = g->width;
            w.height = g->height;
            w.border = g->border_width;
        }
        for (xcb_window_t id : gone) erase(id);
    }

    // The pointer is good only until `windows_` next grows, shrinks or is reordered.
    TopWindow* find(xcb_window_t id) {
        for (auto& w : windows_)
            if (w.id == id) return &w;
        return nullptr;
    }
    // Drops the server objects but keeps the entry's place and geometry. Clearing `unnamable` too
    // gives the window another try at naming when it is next drawn.
    void forget(TopWindow& w) {
        if (w.picture) xcb_render_free_picture(c_, w.picture);
        if (w.pixmap) xcb_free_pixmap(c_, w.pixmap);
        w.picture = 0;
        w.pixmap = 0;
        w.unnamable = false;
    }
    void erase(xcb_window_t id) {
        auto it = std::find_if(windows_.begin(), windows_.end(),
                               [id](const TopWindow& w) { return w.id == id; });
        if (it == windows_.end()) return;
        forget(*it);
        windows_.erase(it);
    }
    // Moves a window to just above `sibling` (none: to the bottom).
    void restack(xcb_window_t id, xcb_window_t sibling) {
        auto it = std::find_if(windows_.begin(), windows_.end(),
                               [id](const TopWindow& w) { return w.id == id; });
        if (it == windows_.end()) return;
        // The copy carries the pixmap and picture ids along, so the old entry is removed without
        // `forget`, which would free them.
        TopWindow w = *it;
        windows_.erase(it);
        auto at = windows_.begin();
        if (sibling) {
            auto s = std::find_if(windows_.begin(), windows_.end(),
                                  [sibling](const TopWindow& t) { return t.id == sibling; });
            // From A, B, C, moving A above C gives B, C, A. A sibling that is not in the list puts
            // the window on top.
            at = s == windows_.end() ? windows_.end() : s + 1;
        }
        windows_.insert(at, w);
    }

    // Applies one event to the window list. The mask strips the top bit, which marks events sent
    // by another client. `drainEvents` frees the event afterwards, so nothing here may keep a
    // pointer into it.
    void handle(xcb_generic_event_t* e) {
        switch (e->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                auto* ev = reinterpret_cast<xcb_create_notify_event_t*>(e);
                // The window may already be listed from the tree read at setup; a second entry
                // would draw it twice.
                if (ev->parent != root_ || find(ev->window)) return;
                TopWindow w;
                w.id = ev->window;
                windows_.push_back(w);  // a new window is created on top
                return;
            }
            case XCB_DESTROY_NOTIFY:
                erase(reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window);
                excludedStale_ = true;
                return;
            case XCB_MAP_NOTIFY: {
                auto* ev = reinterpret_cast<xcb_map_notify_event_t*>(e);
                if (TopWindow* w = find(ev->window)) {
                    // A window gets a new pixmap each time it is mapped, so one named earlier
                    // would show old contents.
                    forget(*w);
                    w->mapped = true;
                }
                // The window just mapped may be the frame that holds an excluded client, so the
                // frames are looked up again.
                excludedStale_ = true;
                return;
            }
            case XCB_UNMAP_NOTIFY: {
                auto* ev = reinterpret_cast<xcb_unmap_notify_event_t*>(e);
                if (TopWindow* w = find(ev->window)) {
                    forget(*w);
                    w->mapped = false;
                }
                return;
            }
            case XCB_CONFIGURE_NOTIFY: {
                auto* ev = reinterpret_cast<xcb_configure_notify_event_t*>(e);
                TopWindow* w = find(ev->window);
                if (!w) return;
                // A new size gets a new pixmap.
                if (w->width != ev->width || w->height != ev->height ||
                    w->border != ev->border_width)
                    forget(*w);
                // A move alone keeps the pixmap; only the place where it is drawn changes.
                w->x = ev->x;
                w->y = ev->y;
                w->width = ev->width;
                w->height = ev->height;
                w->border = ev->border_width;
                // `above_sibling` names the window directly beneath this one, and is 0 for the
                // lowest.
                restack(ev->window, ev->above_sibling);
                return;
            }
            case XCB_GRAVITY_NOTIFY: {
                auto* ev = reinterpret_cast<xcb_gravity_notify_event_t*>(e);
                if (TopWindow* w = find(ev->window)) {
                    w->x = ev->x;
                    w->y = ev->y;
                }
                return;
            }
            case XCB_CIRCULATE_NOTIFY: {
                auto* ev = reinterpret_cast<xcb_circulate_notify_event_t*>(e);
                if (!find(ev->window)) return;
                if (ev->place == XCB_PLACE_ON_BOTTOM) {
                    restack(ev->window, 0);
                } else {
                    // Copied before `erase`, which frees the server objects. The copy's ids are
                    // therefore cleared, and `nameWindows` makes new ones for the next frame.
                    TopWindow w = *find(ev->window);
                    erase(ev->window);
                    w.picture = w.pixmap = 0;
                    windows_.push_back(w);
                }
                return;
            }
            case XCB_REPARENT_NOTIFY: {
                auto* ev = reinterpret_cast<xcb_reparent_notify_event_t*>(e);
                // A window manager that puts a client into a frame, or takes it out, changes which
                // top-level window stands for an excluded id.
                excludedStale_ = true;
                if (ev->parent == root_) {
                    if (find(ev->window)) return;
                    TopWindow w;
                    w.id = ev->window;
                    windows_.push_back(w);  // on top of its new siblings
                    learnPending_ = true;
                } else {
                    // No longer a child of the root, so it is now drawn as part of whichever
                    // top-level window holds it.
                    erase(ev->window);
                }
                return;
            }
            case XCB_PROPERTY_NOTIFY: {
                auto* ev = reinterpret_cast<xcb_property_notify_event_t*>(e);
                if (ev->window == root_ &&
                    (ev->atom == atomRootPixmap_ || ev->atom == atomSetRootPixmap_))
                    backgroundStale_ = true;
                return;
            }
            default:
                return;  // errors of requests whose answer nobody waits for
        }
    }

    void drainEvents() {
        // Polling does not block, so a frame with no news goes straight on to drawing.
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            handle(e);
            std::free(e);
        }
        bool unknown = learnPending_;
        for (const auto& w : windows_) unknown = unknown || !w.known;
        if (unknown) learnAll(false);
        learnPending_ = false;
    }

    // The top-level windows that hold the excluded ones: a window manager's
    // frame rather than the client window itself.
    void resolveExcluded() {
        excludedTop_.clear();
        for (int64_t id : excludedIds_) {
            // X ids have 32 bits. Casting a larger number would cut it down to the id of some
            // other window.
            if (id <= 0 || id > int64_t(UINT32_MAX)) continue;
            xcb_window_t w = xcb_window_t(id);
            // Climbs until the parent is the root. For a client inside a frame, the first step
            // finds the frame as parent, the second finds the root as the frame's parent, and the
            // frame is inserted. The limit of 16 bounds the round trips per window.
            for (int depth = 0; depth < 16; ++depth) {
                Reply<xcb_query_tree_reply_t> t(
                    xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
                if (!t) break;  // not (or no longer) a window
                if (t->parent == root_) {
                    excludedTop_.insert(w);
                    break;
                }
                if (t->parent == XCB_NONE) break;
                w = t->parent;
            }
        }
        excludedStale_ = false;
    }

    void loadBackground() {
        backgroundStale_ = false;
        // Only the picture is freed. A wallpaper pixmap belongs to whoever set it, and the
        // stream's own background window and pixmap are kept for reuse.
        if (background_) xcb_render_free_picture(c_, background_);
        background_ = 0;
        // A desktop's wallpaper setter names its picture on the root.
        for (xcb_atom_t atom : {atomRootPixmap_, atomSetRootPixmap_}) {
            if (!atom) continue;
            Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, root_, atom, XCB_ATOM_PIXMAP, 0, 1), nullptr));
            // A property of another type comes back with no value, so the length check turns it
            // away along with a missing one.
            if (!p || p->format != 32 || xcb_get_property_value_length(p.p) != 4) continue;
            const xcb_pixmap_t pixmap = *static_cast<xcb_pixmap_t*>(xcb_get_property_value(p.p));
            // The named pixmap may be gone by now, in which case this fails and the next atom is
            // tried. The depth it reports picks the picture format.
            Reply<xcb_get_geometry_reply_t> g(
                xcb_get_geometry_reply(c_, xcb_get_geometry(c_, pixmap), nullptr));
            if (!g) continue;
            auto format = formats_.byDepth.find(g->depth);
            if (format == formats_.byDepth.end()) continue;
            const xcb_render_picture_t picture = xcb_generate_id(c_);
            // Repeating lets a small tile fill the whole screen.
            const uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
            if (!succeeded(c_, xcb_render_create_picture_checked(c_, picture, pixmap, format->second,
                                                                  XCB_RENDER_CP_REPEAT, &repeat)))
                continue;
            background_ = picture;
            return;
        }
        // Otherwise the root's own background (a colour, or a pattern) as
        // the server paints it into a window of ours that borrows it, kept
        // off screen below the display.
        if (!backgroundWindow_) {
            const uint16_t rootW = screen_->width_in_pixels, rootH = screen_->height_in_pixels;
            backgroundWindow_ = xcb_generate_id(c_);
            // Values go in the order of their mask bits: background pixmap, then
            // override-redirect, which keeps window managers from framing or moving this window.
            const uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
            xcb_create_window(c_, XCB_COPY_FROM_PARENT, backgroundWindow_, root_, 0,
                              int16_t(std::min<int>(rootH, INT16_MAX)), rootW, rootH, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                              XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
            // Composite can name a window's pixmap only while the window is mapped, so this comes
            // before the naming below.
            xcb_map_window(c_, backgroundWindow_);
            backgroundPixmap_ = xcb_generate_id(c_);
            if (!succeeded(c_, xcb_composite_name_window_pixmap_checked(c_, backgroundWindow_,
                                                                         backgroundPixmap_))) {
                backgroundPixmap_ = 0;
                return;
            }
        }
        if (!backgroundPixmap_) return;
        auto format = formats_.byVisual.find(screen_->root_visual);
        if (format == formats_.byVisual.end()) return;
        background_ = xcb_generate_id(c_);
        xcb_render_create_picture(c_, background_, backgroundPixmap_, format->second, 0, nullptr);
    }

    // Names the pixmaps of the windows that need one, all checks sent
    // before the first answer.
    void nameWindows(const std::vector<TopWindow*>& shown) {
        std::vector<std::pair<TopWindow*, xcb_void_cookie_t>> asked;
        for (TopWindow* w : shown) {
            // A picture stays in use from frame to frame, and a failed naming is not repeated,
            // until `forget` clears them after a map or resize.
            if (w->picture || w->unnamable) continue;
            w->pixmap = xcb_generate_id(c_);
            asked.emplace_back(w, xcb_composite_name_window_pixmap_checked(c_, w->id, w->pixmap));
        }
        for (auto& [w, cookie] : asked) {
            if (!succeeded(c_, cookie)) {
                w->pixmap = 0;
                w->unnamable = true;
                continue;
            }
            auto format = formats_.byVisual.find(w->visual);
            if (format == formats_.byVisual.end()) {
                // The pixmap was named but cannot be drawn without a format. Its id stays in the
                // entry for `forget` to free.
                w->unnamable = true;
                continue;
            }
            w->picture = xcb_generate_id(c_);
            xcb_render_create_picture(c_, w->picture, w->pixmap, format->second, 0, nullptr);
        }
    }

    void compose() {
        // Events come first, since they can mark the exclusions and background as stale and decide
        // which windows are drawn.
        drainEvents();
        {
            // A lock apart from `mutex_`, because the first frame is composed inside `start`,
            // which already holds that one.
            std::lock_guard lock(excludedMutex_);
            if (pendingExcluded_) {
                excludedIds_ = std::move(*pendingExcluded_);
                pendingExcluded_.reset();
                excludedStale_ = true;
            }
        }
        if (excludedStale_) resolveExcluded();
        if (backgroundStale_) loadBackground();
        if (background_) {
            // The background covers the whole screen, so it is read from the capture's corner and
            // written to the target's corner at 0, 0.
            xcb_render_composite(c_, XCB_RENDER_PICT_OP_SRC, background_, XCB_NONE, target_,
                                 int16_t(x_), int16_t(y_), 0, 0, 0, 0, uint16_t(w_), uint16_t(h_));
        } else {
            // Opaque black covers the previous frame, so windows that moved or closed leave no
            // trace.
            const xcb_rectangle_t all{0, 0, uint16_t(w_), uint16_t(h_)};
            xcb_render_fill_rectangles(c_, XCB_RENDER_PICT_OP_SRC, target_,
                                       xcb_render_color_t{0, 0, 0, 0xffff}, 1, &all);
        }
        std::vector<TopWindow*> shown;
        for (auto& w : windows_) {
            // The stream's own background window shows up in the list through its create event and
            // has to be skipped here.
            if (!w.mapped || !w.known || w.inputOnly || w.id == backgroundWindow_ ||
                excludedTop_.contains(w.id))
                continue;
            // A named pixmap includes the border on both sides: a window 100 wide with a border of
            // 2 takes 104.
            const int outerW = w.width + 2 * w.border, outerH = w.height + 2 * w.border;
            if (w.x >= x_ + w_ || w.y >= y_ + h_ || w.x + outerW <= x_ || w.y + outerH <= y_)
                continue;
            // These pointers reach into `windows_`, so nothing may be added, erased or moved there
            // until the drawing below is done.
            shown.push_back(&w);
        }
        nameWindows(shown);
        for (TopWindow* w : shown) {
            if (!w->picture) continue;
            // Over: a window with an alpha channel blends with what is
            // below; one without covers it.
            xcb_render_composite(c_, XCB_RENDER_PICT_OP_OVER, w->picture, XCB_NONE, target_, 0, 0,
                                 0, 0, int16_t(w->x - x_), int16_t(w->y - y_),
                                 uint16_t(w->width + 2 * w->border),
                                 uint16_t(w->height + 2 * w->border));
        }
    }

    // The pointer's image over an opaque frame (pixels B, G, R, A in
    // memory, as the server gives them).
    void drawCursor(std::vector<uint8_t>& px) {
        Reply<xcb_xfixes_get_cursor_image_reply_t> r(
            xcb_xfixes_get_cursor_image_reply(c_, xcb_xfixes_get_cursor_image(c_), nullptr));
        if (!r || r->width == 0 || r->height == 0 || r->width > 256 || r->height > 256) return;
        // The length counts pixels, so this keeps the loops within the data that really arrived.
        if (xcb_xfixes_get_cursor_image_cursor_image_length(r.p) < int(r->width) * r->height)
            return;
        // ARGB, premultiplied: over is the source plus what its alpha lets
        // through.
        const uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(r.p);
        // The hotspot, not the image corner, sits at the pointer position. With the pointer at 5,
        // the hotspot at 10 and the capture starting at 0, `left` is -5, and the loop begins at
        // column 5 of the image.
        const int left = r->x - r->xhot - x_, top = r->y - r->yhot - y_;
        for (int cy = std::max(0, -top); cy < r->height && top + cy < h_; ++cy) {
            for (int cx = std::max(0, -left); cx < r->width && left + cx < w_; ++cx) {
                const uint32_t source = image[size_t(cy) * r->width + cx];
                const uint32_t alpha = source >> 24;
                if (alpha == 0) continue;
                uint8_t* d = px.data() + (size_t(top + cy) * w_ + size_t(left + cx)) * 4;
                for (int channel = 0; channel < 3; ++channel) {
                    const uint32_t s = (source >> (8 * channel)) & 0xff;
                    // With alpha 128, a source value of 64 over 200 gives 64 + 200 * 127 / 255 =
                    // 64 + 99 = 163. The cap holds sums that would overflow a byte, and the
                    // frame's own alpha byte is left alone.
                    d[channel] = uint8_t(std::min<uint32_t>(255, s + d[channel] * (255 - alpha) / 255));
                }
            }
        }
    }

    // --- frames ------------------------------------------------------------

    bool grab() {
        if (composing_) compose();
        xcb_generic_error_t* error = nullptr;
        const xcb_drawable_t source = composing_ ? targetPixmap_ : root_;
        const int16_t sx = composing_ ? 0 : int16_t(x_), sy = composing_ ? 0 : int16_t(y_);
        // The server handles one connection's requests in order, so the drawing queued by
        // `compose` is finished before the image is taken. Once the reply is here, the pixels are
        // in the segment.
        auto* reply = xcb_shm_get_image_reply(
            c_,
            xcb_shm_get_image(c_, source, sx, sy, uint16_t(w_), uint16_t(h_), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0),
            &error);
        if (!reply) {
            std::free(error);
            return false;
        }
        std::free(reply);
        VideoFrame frame;
        frame.width = w_;
        frame.height = h_;
        frame.stride = w_ * 4;
        frame.timeMicros = screenClockMicros();
        // A copy, because the next grab overwrites the segment while a receiver may still hold
        // this frame.
        auto px = std::make_shared<std::vector<uint8_t>>(shmaddr_, shmaddr_ + size_t(w_) * h_ * 4);
        // The root's padding byte is the X server's to fill; a composed
        // frame is opaque already (its background is).
        if (!composing_)
            for (size_t i = 3; i < px->size(); i += 4) (*px)[i] = 0xff;
        if (xfixes_) drawCursor(*px);
        frame.pixels = std::move(px);
        sink_(frame);
        return true;
    }
    void run() {
        // The first frame was already delivered by `start`, so the loop begins by waiting one
        // interval.
        auto next = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            // At 30 frames a second this adds 33,333 microseconds. `open` keeps the rate between 1
            // and 60, so there is no division by zero.
            next += std::chrono::microseconds(1'000'000 / fps_);
            wake_.wait_until(lock, next, [this] { return stopping_; });
            if (stopping_) break;
            // Unlocked while grabbing, so that `stop` can set the flag without waiting for the
            // frame.
            lock.unlock();
            const bool ok = grab();
            lock.lock();
            // A frame that takes longer than its interval is not made up for.
            if (std::chrono::steady_clock::now() > next) next = std::chrono::steady_clock::now();
            // One failed frame is skipped and the next is tried; only a broken connection ends the
            // thread.
            if (!ok && xcb_connection_has_error(c_)) break;
        }
    }

    xcb_connection_t* c_;
    xcb_screen_t* screen_;
    xcb_window_t root_;
    bool compose_;
    int x_, y_, w_, h_, fps_;
    bool cursor_;
    // The list last handed in, until the capture thread takes it.
    std::mutex excludedMutex_;
    // Empty optional means nothing new, while an empty list is a real request to exclude no
    // window.
    std::optional<std::vector<int64_t>> pendingExcluded_;
    Capture::FrameSink sink_;
    int shmid_ = -1;
    uint8_t* shmaddr_ = nullptr;
    xcb_shm_seg_t seg_ = 0;

    // Capture thread only (and `start` before it runs).
    bool composing_ = false;
    bool xfixes_ = false;
    Formats formats_;
    std::vector<TopWindow> windows_;  // bottom to top
    std::vector<int64_t> excludedIds_;
    std::set<xcb_window_t> excludedTop_;
    bool excludedStale_ = true;
    bool learnPending_ = false;
    bool backgroundStale_ = false;
    xcb_atom_t atomRootPixmap_ = 0, atomSetRootPixmap_ = 0;
    xcb_pixmap_t targetPixmap_ = 0;
    xcb_render_picture_t target_ = 0;
    xcb_render_picture_t background_ = 0;
    xcb_window_t backgroundWindow_ = 0;
    xcb_pixmap_t backgroundPixmap_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

X11ScreenCapture::X11ScreenCapture(std::string displayName, Method method)
    : displayName_(std::move(displayName)), method_(method) {}

// Probes the server once over a short connection of its own and remembers the answer, including a
// no from a server that could not be reached. `open` replaces it with what it finds.
bool X11ScreenCapture::excludesWindows() const {
    if (method_ == Method::rootRead) return false;
    if (!composes_) {
        xcb_connection_t* c = xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(),
                                          nullptr);
        composes_ = c && !xcb_connection_has_error(c) && canCompose(c);
        // xcb hands back a connection object even when connecting failed, and that object has to
        // be released too.
        if (c) xcb_disconnect(c);
    }
    return *composes_;
}

std::unique_ptr<ScreenCaptureStream> X11ScreenCapture::open(const Request& request,
                                                            Capture::FrameSink sink,
                                                            std::string* error) {
    auto fail = [error](const char* text) -> std::unique_ptr<ScreenCaptureStream> {
        if (error) *error = text;
        return nullptr;
    };
    int screenNumber = 0;
    // Until the stream takes it over at the end, the connection belongs to this function, so each
    // early return has to disconnect it.
    xcb_connection_t* c =
        xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return fail("no X display");
    }
    if (!hasExtension(c, &xcb_shm_id)) {
        xcb_disconnect(c);
        return fail("the X server has no shared-memory extension");
    }
    xcb_screen_t* screen = screenOf(c, screenNumber);
    // At depth 24 the image comes with four bytes per pixel, which the size of the segment and the
    // frame's stride count on.
    if (!screen || screen->root_depth != 24) {
        xcb_disconnect(c);
        return fail("the X screen is not a 24-bit one");
    }
    const bool compose = method_ == Method::automatic && canCompose(c);
    if (method_ == Method::automatic) composes_ = compose;
    // Screen points have their origin at the bottom left, y up; X pixels at
    // the top left, y down, and the screen's scale apart.
    const double scale = request.scale > 0 ? request.scale : 1;
    const int rootW = screen->width_in_pixels, rootH = screen->height_in_pixels;
    const int x = std::clamp(int(std::lround(request.frame.x * scale)), 0, rootW);
    // The frame's upper edge is `y + height` measured from the bottom. On a root 1080 high at
    // scale 2, a frame with y 50 and height 100 ends at 300 pixels, so its top row is 1080 - 300 =
    // 780.
    const int top = rootH - int(std::lround((request.frame.y + request.frame.height) * scale));
    const int y = std::clamp(top, 0, rootH);
    // Cut to what is left of the screen, then rounded down to an even number: 1365 becomes 1364. A
    // width of 1 becomes 0 and is refused below.
    const int w = std::min(int(std::lround(request.frame.width * scale)), rootW - x) & ~1;
    const int h = std::min(int(std::lround(request.frame.height * scale)), rootH - y) & ~1;
    if (w <= 0 || h <= 0) {
        xcb_disconnect(c);
        return fail("the display lies outside the X screen");
    }
    // From here the stream owns the connection and closes it in its destructor. Nothing is
    // captured until `start` is called.
    return std::make_unique<X11ScreenStream>(c, screen, compose, x, y, w, h,
                                             std::clamp(request.maxFrameRate, 1, 60),
                                             request.showsCursor, request.excludedWindows,
                                             std::move(sink));
}

}  // namespace platform
