/*
 * Sends Ctrl+V to the compositor as key events. `start` prefers a virtual keyboard, which needs a
 * keymap uploaded before its first key, and binds KWin's fake input only when no keyboard came
 * about. `path` tells from the objects that exist which way is open, and `postPasteKeystroke`
 * sends the key sequence that way. The ready and lost signals of the connection run `start` and
 * `stop`, so the objects are made anew on each connection.
 */
#include "platform/desktop/clipboard/WaylandPasteKeys.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstring>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

#include "fake-input-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace platform {

namespace {

// Evdev codes, which fake input takes as they are.
constexpr uint32_t kEvdevLeftControl = 29;
constexpr uint32_t kEvdevV = 47;
// xkbcommon's key codes are evdev's plus 8.
constexpr uint32_t kXkbOffset = 8;
constexpr uint32_t kPressed = 1;
constexpr uint32_t kReleased = 0;

uint32_t milliseconds() {
    using namespace std::chrono;
    // Only the low 32 bits are kept, so the value wraps after about 49.7 days. The steady clock
    // does not jump when the system time is set.
    return uint32_t(duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count());
}

struct Keymap {
    std::string text;
    uint32_t controlKey = 0, vKey = 0, controlMask = 0;
};

// Compiles a US layout and looks up the keys in it, so the codes sent fit the keymap uploaded with
// them. Gives nothing unless the text, both keys and the control mask were all found.
std::optional<Keymap> usKeymap() {
    // Keeps the environment's default layout settings from changing the names given below.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context) return std::nullopt;
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    std::optional<Keymap> made;
    if (keymap) {
        Keymap k;
        const xkb_mod_index_t control = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
        // The mask has one bit per modifier index: control at index 2 gives 4.
        if (control != XKB_MOD_INVALID && control < 32) k.controlMask = 1u << control;
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms);
            if (count < 1 || code < kXkbOffset) continue;
            // The first key whose unshifted symbol in the first layout is `v` wins; xkb code 55 is
            // stored as 47.
            if (syms[0] == XKB_KEY_v && !k.vKey) k.vKey = code - kXkbOffset;
            if (syms[0] == XKB_KEY_Control_L && !k.controlKey) k.controlKey = code - kXkbOffset;
        }
        if (char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1)) {
            k.text = text;
            std::free(text);
        }
        if (!k.text.empty() && k.vKey && k.controlKey && k.controlMask) made = std::move(k);
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return made;
}

}  // namespace

WaylandPasteKeys::WaylandPasteKeys(WaylandConnection& connection, std::unique_ptr<HotKeys> keys)
    : connection_(connection), keys_(std::move(keys)) {
    subscriptions_ += connection_.ready().sink(lifetime_.guard([this](const rt::Unit&) { start(); }));
    subscriptions_ += connection_.lost().sink(lifetime_.guard([this](const rt::Unit&) { stop(); }));
    if (connection_.isReady()) start();
}

WaylandPasteKeys::~WaylandPasteKeys() {
    stop();
    if (!connection_.isLost()) connection_.flushSoon();
}

// The keyboard goes before the manager that made it. The manager and the fake input are released
// on the client's side only, without a request to the compositor.
void WaylandPasteKeys::stop() {
    if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
    if (manager_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager_));
    if (fakeInput_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(fakeInput_));
    keyboard_ = nullptr;
    manager_ = nullptr;
    fakeInput_ = nullptr;
}

void WaylandPasteKeys::start() {
    if (manager_ || fakeInput_) return;
    wl_seat* seat = connection_.seat();
    manager_ = connection_.bind<zwp_virtual_keyboard_manager_v1>(&zwp_virtual_keyboard_manager_v1_interface, 1, 1);
    if (manager_ && seat) {
        keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat);
        // The protocol takes no key from a keyboard without a keymap, so one whose upload failed
        // is dropped and fake input gets its turn.
        if (!uploadKeymap()) {
            zwp_virtual_keyboard_v1_destroy(keyboard_);
            keyboard_ = nullptr;
        }
    }
    if (!keyboard_) {
        fakeInput_ = connection_.bind<org_kde_kwin_fake_input>(&org_kde_kwin_fake_input_interface, 4, 4);
        if (fakeInput_)
            org_kde_kwin_fake_input_authenticate(fakeInput_, "VelkaNotch",
                                                 "Pastes what is chosen in the clipboard history");
    }
    connection_.flushSoon();
}

bool WaylandPasteKeys::uploadKeymap() {
    const auto keymap = usKeymap();
    if (!keymap) return false;
    // The compositor maps the keymap from a file of its own: the text with
    // its terminating NUL.
    const int fd = ::memfd_create("velkanotch-keymap", MFD_CLOEXEC);
    if (fd < 0) return false;
    const size_t size = keymap->text.size() + 1;
    size_t written = 0;
    // One `write` may take only part of the text, so it goes on from where the last one stopped;
    // the keymap is announced only once the file is whole.
    while (written < size) {
        const ssize_t n = ::write(fd, keymap->text.c_str() + written, size - written);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        written += size_t(n);
    }
    // The request carries a duplicate of the descriptor, so ours can be closed right after it.
    zwp_virtual_keyboard_v1_keymap(keyboard_, XKB_KEYMAP_FORMAT_TEXT_V1, fd, uint32_t(size));
    ::close(fd);
    // Kept only after a successful upload, for `postPasteKeystroke`.
    controlKey_ = keymap->controlKey;
    vKey_ = keymap->vKey;
    controlMask_ = keymap->controlMask;
    return true;
}

WaylandPasteKeys::Path WaylandPasteKeys::path() const {
    // Asked first, so a lost connection offers no path even while the objects are still set.
    if (connection_.isLost()) return Path::none;
    if (keyboard_) return Path::virtualKeyboard;
    if (fakeInput_) return Path::fakeInput;
    return Path::none;
}

bool WaylandPasteKeys::canPostPasteKeystroke() const {
    return path() != Path::none;
}

// The argument is not used: the keystroke goes to the compositor, which delivers it to the window
// with the focus. True means the events were queued for sending, not that anything was pasted.
bool WaylandPasteKeys::postPasteKeystroke(uint32_t) {
    switch (path()) {
    case Path::none:
        return false;
    case Path::virtualKeyboard: {
        const uint32_t t = milliseconds();
        zwp_virtual_keyboard_v1_key(keyboard_, t, controlKey_, kPressed);
        // A virtual keyboard states its modifiers itself: the mask must be set before V goes down,
        // or the program would see a plain `v`.
        zwp_virtual_keyboard_v1_modifiers(keyboard_, controlMask_, 0, 0, 0);
        zwp_virtual_keyboard_v1_key(keyboard_, t, vKey_, kPressed);
        zwp_virtual_keyboard_v1_key(keyboard_, t, vKey_, kReleased);
        zwp_virtual_keyboard_v1_key(keyboard_, t, controlKey_, kReleased);
        // Clears the mask again, so control does not stay held for later keys.
        zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
        break;
    }
    case Path::fakeInput:
        // No modifier state is sent this way; control is held down around V by the order of the
        // key events alone.
        org_kde_kwin_fake_input_keyboard_key(fakeInput_, kEvdevLeftControl, kPressed);
        org_kde_kwin_fake_input_keyboard_key(fakeInput_, kEvdevV, kPressed);
        org_kde_kwin_fake_input_keyboard_key(fakeInput_, kEvdevV, kReleased);
        org_kde_kwin_fake_input_keyboard_key(fakeInput_, kEvdevLeftControl, kReleased);
        break;
    }
    connection_.flushSoon();
    return true;
}

}  // namespace platform
