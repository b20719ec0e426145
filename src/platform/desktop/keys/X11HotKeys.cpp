/*
 * Grabs key combinations on the root window and hands their presses to a handler. registerHotKey()
 * turns a virtual key code into an X key code through xKeyCode() and files it with its X modifiers
 * in grabs_; read() compares incoming key presses with those entries and posts the handler call to
 * the main loop. Synthetic keystrokes go out over the same connection through XTest. Methods that
 * talk to the server finish with readQueuedLater(), because events may have landed in Xlib's queue
 * without waking the descriptor's watch.
 */
#include "platform/desktop/keys/X11HotKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace platform {

namespace {

// Virtual key code -> evdev code of the same position (0: no key there).
constexpr unsigned short kEvdev[128] = {
    30, 31, 32, 33, 35, 34, 44, 45, 46, 47,  // a s d f h g z x c v
    86, 48, 16, 17, 18, 19, 21, 20, 2,  3,   // iso, b q w e r y t 1 2
    4,  5,  7,  6,  13, 10, 8,  12, 9,  11,  // 3 4 6 5 = 9 7 - 8 0
    27, 24, 22, 26, 23, 25, 28, 38, 36, 40,  // ] o u [ i p return l j '
    37, 39, 43, 51, 53, 49, 50, 52, 15, 57,  // k ; \ , / n m . tab space
    41, 14, 0,  1,                           // ` delete, -, escape
};

// The X error a failed grab raises is caught here, only around our own
// synchronous grabs (Xlib's handler is process-wide).
int grabError = 0;
// Xlib's default handler ends the process on an error, so a refused grab has to be recorded here
// instead. The return value is ignored by Xlib.
int catchError(Display*, XErrorEvent* e) {
    grabError = e->error_code;
    return 0;
}

// X matches a grab's modifiers exactly, so a combination needs one grab for each state of Caps
// Lock (LockMask) and Num Lock (Mod2Mask). Grabbing and ungrabbing must both walk this whole list,
// or some variants stay held.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

unsigned xModifiers(uint32_t m) {
    unsigned x = 0;
    if (m & HotKeyModifier::command) x |= Mod4Mask;
    if (m & HotKeyModifier::shift) x |= ShiftMask;
    if (m & HotKeyModifier::option) x |= Mod1Mask;
    if (m & HotKeyModifier::control) x |= ControlMask;
    return x;
}

// Gives the character a keysym stands for, or 0 when it has none here. Keysyms below 0x100 equal
// their Latin-1 code, so 0x61 is 'a'; those of the form 0x01000000 plus a code point carry
// Unicode, so 0x010020AC is U+20AC.
char32_t charOfKeysym(KeySym sym) {
    if (sym == NoSymbol) return 0;
    if (sym < 0x100) return static_cast<char32_t>(sym);
    if ((sym & 0xFF000000) == 0x01000000) return static_cast<char32_t>(sym & 0x00FFFFFF);
    return 0;
}

// Folds ASCII letters only; other characters have to match exactly in keyCodeFor().
char32_t lower(char32_t c) {
    return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
}

}  // namespace

struct X11HotKeys::X {
    Display* display = nullptr;
    bool xtest = false;
    rt::FdWatch watch;
    ~X() {
        // The watch goes first: it must not outlive the descriptor that XCloseDisplay closes. The
        // display is null when open() could not connect.
        watch.cancel();
        if (display) XCloseDisplay(display);
    }
};

std::unique_ptr<X11HotKeys> X11HotKeys::open(rt::MainLoop& loop, const char* displayName) {
    auto x = std::make_unique<X>();
    x->display = XOpenDisplay(displayName);
    if (!x->display) return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    // A server without XTest still gives working hot keys; only sendKeystroke() then answers
    // false.
    x->xtest = XTestQueryExtension(x->display, &event, &error, &major, &minor);
    auto keys = std::unique_ptr<X11HotKeys>(new X11HotKeys(loop, std::move(x)));
    return keys;
}

X11HotKeys::X11HotKeys(rt::MainLoop& loop, std::unique_ptr<X> x) : loop_(loop), x_(std::move(x)) {
    x_->watch = loop_.watch(ConnectionNumber(x_->display), [this] { read(); });
}

X11HotKeys::~X11HotKeys() {
    for (auto& [id, grab] : grabs_) {
        for (unsigned lock : kLockVariants)
            XUngrabKey(x_->display, static_cast<int>(grab.keycode), grab.modifiers | lock,
                       DefaultRootWindow(x_->display));
    }
    XFlush(x_->display);
}

std::optional<unsigned> X11HotKeys::xKeyCode(uint32_t keyCode) {
    // The bound check keeps the index inside the table. Key code 0 maps to 30, which gives the X
    // key code 30 + 8 = 38.
    if (keyCode >= 128 || kEvdev[keyCode] == 0) return std::nullopt;
    return kEvdev[keyCode] + 8u;
}

bool X11HotKeys::registerHotKey(uint32_t id, uint32_t keyCode, uint32_t modifiers) {
    // An id holds one combination at a time, so the old grab goes first. When the new one then
    // fails, the id is left with none.
    unregisterHotKey(id);
    auto keycode = xKeyCode(keyCode);
    if (!keycode) return false;
    Display* d = x_->display;
    Window root = DefaultRootWindow(d);
    const unsigned mods = xModifiers(modifiers);
    // Errors of earlier requests are flushed out to the handler in place before ours is installed,
    // so they are not mistaken for a failed grab.
    XSync(d, False);
    grabError = 0;
    auto previous = XSetErrorHandler(catchError);
    for (unsigned lock : kLockVariants)
        XGrabKey(d, static_cast<int>(*keycode), mods | lock, root, False, GrabModeAsync,
                 GrabModeAsync);
    // XGrabKey only queues a request. This round trip brings back the errors, so grabError is
    // final once it returns.
    XSync(d, False);
    const bool failed = grabError != 0;
    if (failed) {
        // Some of the four variants may have succeeded, so all are released. The sync below keeps
        // any error of this step away from the previous handler, which is restored afterwards.
        for (unsigned lock : kLockVariants)
            XUngrabKey(d, static_cast<int>(*keycode), mods | lock, root);
        XSync(d, False);
    }
    XSetErrorHandler(previous);
    readQueuedLater();
    if (failed) return false;
    grabs_[id] = {*keycode, mods};
    return true;
}

void X11HotKeys::unregisterHotKey(uint32_t id) {
    auto it = grabs_.find(id);
    if (it == grabs_.end()) return;
    for (unsigned lock : kLockVariants)
        XUngrabKey(x_->display, static_cast<int>(it->second.keycode), it->second.modifiers | lock,
                   DefaultRootWindow(x_->display));
    // Done by the server when this returns: another client (or application)
    // may take the combination at once.
    XSync(x_->display, False);
    grabs_.erase(it);
    readQueuedLater();
}

void X11HotKeys::readQueuedLater() {
    // QueuedAlready looks at Xlib's queue without touching the connection. Reading is posted
    // rather than done here, so no caller finds its grabs being walked in the middle of its own
    // work.
    if (XEventsQueued(x_->display, QueuedAlready) > 0)
        loop_.post(lifetime_.guard([this] { read(); }));
}

std::optional<uint32_t> X11HotKeys::keyCodeFor(char32_t character) {
    Display* d = x_->display;
    XkbStateRec state{};
    if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return std::nullopt;
    const char32_t target = lower(character);
    for (uint32_t code = 0; code < 128; ++code) {
        auto keycode = xKeyCode(code);
        if (!keycode) continue;
        // Level 0 is the symbol typed without Shift. When several positions type the same
        // character, the lowest virtual key code wins.
        KeySym sym = XkbKeycodeToKeysym(d, static_cast<KeyCode>(*keycode), state.group, 0);
        char32_t c = charOfKeysym(sym);
        if (c != 0 && lower(c) == target) {
            readQueuedLater();
            return code;
        }
    }
    readQueuedLater();
    return std::nullopt;
}

bool X11HotKeys::sendKeystroke(uint32_t keyCode, uint32_t modifiers) {
    auto keycode = xKeyCode(keyCode);
    if (!x_->xtest || !keycode) return false;
    Display* d = x_->display;
    std::vector<KeyCode> held;
    auto hold = [&](KeySym sym) {
        // A modifier the keyboard has no key for yields 0 and is left out; the keystroke is still
        // sent without it.
        if (KeyCode k = XKeysymToKeycode(d, sym)) held.push_back(k);
    };
    if (modifiers & HotKeyModifier::command) hold(XK_Super_L);
    if (modifiers & HotKeyModifier::shift) hold(XK_Shift_L);
    if (modifiers & HotKeyModifier::option) hold(XK_Alt_L);
    if (modifiers & HotKeyModifier::control) hold(XK_Control_L);
    for (KeyCode k : held) XTestFakeKeyEvent(d, k, True, CurrentTime);
    XTestFakeKeyEvent(d, *keycode, True, CurrentTime);
    XTestFakeKeyEvent(d, *keycode, False, CurrentTime);
    // Modifiers are released in reverse order and after the key itself, so the key's press and
    // release both happen while they are down.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        XTestFakeKeyEvent(d, *it, False, CurrentTime);
    XFlush(d);
    readQueuedLater();
    return true;
}

bool X11HotKeys::postPasteKeystroke(uint32_t keyCode) {
    return sendKeystroke(keyCode, HotKeyModifier::control);
}

void X11HotKeys::read() {
    Display* d = x_->display;
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != KeyPress) continue;
        // The lock bits and mouse button bits are dropped, leaving what xModifiers() can produce.
        // Control with Num Lock on arrives as 0x04 | 0x10 = 0x14 and is compared as 0x04.
        const unsigned mods =
            e.xkey.state & ~(LockMask | Mod2Mask) & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
        for (const auto& [id, grab] : grabs_) {
            if (grab.keycode == e.xkey.keycode && grab.modifiers == mods) {
                // The handler runs from the loop and not from here, since it may register or
                // unregister keys and so change grabs_ during this walk. The press time travels
                // with the call, so pressTime() belongs to the press being handled even when
                // several are queued.
                loop_.post(lifetime_.guard([this, id = id, time = uint32_t(e.xkey.time)] {
                    pressTime_ = time;
                    if (handler_) handler_(id);
                }));
                break;
            }
        }
    }
}

}  // namespace platform
