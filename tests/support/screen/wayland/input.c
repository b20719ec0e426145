// velka_wl_input WIDTH HEIGHT: a person's pointer and keyboard on a wlroots
// compositor (a virtual pointer and a virtual keyboard with the standard "us"
// keymap, so evdev codes are real key positions and X grabs match them) or
// on KWin (its fake input), driven by lines on stdin:
//   abs X Y | press B | release B (272 left) | scroll DX DY (wheel steps)
//   | key CODE... (a chord: pressed in order, released backwards)
// Each line is answered "ok" once the compositor has it (a round trip), or
// "error ..." when it is not understood.
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>
#include "fake-input-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

// Turns text commands on stdin into input events on a Wayland compositor, one command at a time.
// The registry callback fills these globals, and main picks a backend from them: the fake input if
// it was offered, otherwise a virtual pointer and keyboard, which need both managers and a seat.
// The rest of the code tells the backends apart by whether fake is set. The order matters: globals
// first, then devices and keymap, then "ready", and only then commands.
static struct zwlr_virtual_pointer_manager_v1* pointers;
static struct zwp_virtual_keyboard_manager_v1* keyboards;
static struct org_kde_kwin_fake_input* fake;
static struct wl_seat* seat;

static void global(void* d, struct wl_registry* r, uint32_t name, const char* iface, uint32_t v) {
    (void)d;
    // A global the compositor does not announce leaves its pointer NULL, which main later tests.
    if (!strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name))
        pointers = wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (!strcmp(iface, zwp_virtual_keyboard_manager_v1_interface.name))
        keyboards = wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
    else if (!strcmp(iface, org_kde_kwin_fake_input_interface.name))
        fake = wl_registry_bind(r, name, &org_kde_kwin_fake_input_interface, v < 4 ? v : 4);
    else if (!strcmp(iface, wl_seat_interface.name) && !seat)
        seat = wl_registry_bind(r, name, &wl_seat_interface, 1);
}
// Removals are ignored, but the entry must exist because libwayland aborts on an event whose
// listener is NULL.
static void global_remove(void* d, struct wl_registry* r, uint32_t n) {
    (void)d, (void)r, (void)n;
}
static const struct wl_registry_listener listener = {global, global_remove};

// Event time in milliseconds: 5 s and 250000000 ns give 5250. The 32-bit value wraps after about
// 49.7 days.
static uint32_t now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

static struct wl_display* display;
// Stays NULL with the fake input, which is how main knows that no frame is due.
static struct zwlr_virtual_pointer_v1* pointer;
static struct zwp_virtual_keyboard_v1* keyboard;
static struct xkb_state* state;

static void key(int code, int down) {
    if (fake) {
        org_kde_kwin_fake_input_keyboard_key(fake, (uint32_t)code, (uint32_t)down);
    } else {
        // The virtual keyboard takes raw evdev codes, but xkb counts keycodes from 8 higher: evdev
        // 30 is xkb 38.
        zwp_virtual_keyboard_v1_key(keyboard, now(), (uint32_t)code, (uint32_t)down);
        xkb_state_update_key(state, (xkb_keycode_t)code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        // This protocol leaves modifiers to the client, so they are sent after the state has taken
        // in the key; otherwise a held Ctrl or Shift would not apply to the next one.
        zwp_virtual_keyboard_v1_modifiers(keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED), 0);
    }
    wl_display_roundtrip(display);
    usleep(30000);
}

// Sets both state and keyboard, which key() uses without checking. Returns -1 if the keymap cannot
// be built or written whole.
static int keymap(void) {
    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    struct xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    struct xkb_keymap* map = context ? xkb_keymap_new_from_names(context, &names, 0) : NULL;
    if (!map) return -1;
    state = xkb_state_new(map);
    char* text = xkb_keymap_get_as_string(map, XKB_KEYMAP_FORMAT_TEXT_V1);
    // The size counts the terminating NUL, since the keymap is passed on as a string in shared
    // memory.
    size_t size = strlen(text) + 1;
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != (ssize_t)size) return -1;
    keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboards, seat);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)size);
    free(text);
    return 0;
}

int main(int argc, char** argv) {
    // The extents that "abs" coordinates are measured against on the virtual pointer. Both
    // arguments are needed; with fewer, both defaults apply.
    const unsigned width = argc > 2 ? (unsigned)atoi(argv[1]) : 1920, height = argc > 2 ? (unsigned)atoi(argv[2]) : 1080;
    display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, NULL);
    // Globals arrive as events, so this round trip must finish before the choice below.
    wl_display_roundtrip(display);
    if (fake) {
        org_kde_kwin_fake_input_authenticate(fake, "VelkaNotch tests", "a person's input in a test");
    } else if (pointers && keyboards && seat) {
        pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointers, seat);
        if (keymap() != 0) {
            fprintf(stderr, "no keymap\n");
            return 1;
        }
    } else {
        fprintf(stderr, "the compositor offers neither virtual input nor fake input\n");
        return 1;
    }
    // A setup request the compositor rejects as a protocol error shows up here, before "ready" is
    // printed.
    if (wl_display_roundtrip(display) < 0) return 1;
    printf("ready\n");
    fflush(stdout);
    char line[512];
    while (fgets(line, sizeof line, stdin)) {
        int a = 0, b = 0;
        if (sscanf(line, "abs %d %d", &a, &b) == 2) {
            if (fake)
                org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_int(a), wl_fixed_from_int(b));
            else
                zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), (uint32_t)a, (uint32_t)b, width, height);
        } else if (sscanf(line, "press %d", &a) == 1 || sscanf(line, "release %d", &b) == 1) {
            // For "release 272" the first sscanf fails and leaves a at 0, so the button is in b.
            const int down = !strncmp(line, "press", 5);
            const int button = down ? a : b;
            if (fake) org_kde_kwin_fake_input_button(fake, (uint32_t)button, (uint32_t)down);
            else zwlr_virtual_pointer_v1_button(pointer, now(), (uint32_t)button, (uint32_t)down);
        } else if (sscanf(line, "scroll %d %d", &a, &b) == 2) {
            // One wheel step is 15 units on both, as a mouse wheel sends it.
            for (int axis = 0; axis < 2; ++axis) {
                // Axis 0 is vertical and takes DY: "scroll 0 -2" sends -30 units with -2 steps
                // there and nothing horizontally.
                const int steps = axis == 0 ? b : a;
                if (!steps) continue;
                const uint32_t which = axis == 0 ? WL_POINTER_AXIS_VERTICAL_SCROLL : WL_POINTER_AXIS_HORIZONTAL_SCROLL;
                if (fake) {
                    org_kde_kwin_fake_input_axis(fake, which, wl_fixed_from_int(15 * steps));
                } else {
                    zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
                    zwlr_virtual_pointer_v1_axis_discrete(pointer, now(), which, wl_fixed_from_int(15 * steps), steps);
                }
            }
        } else if (!strncmp(line, "key ", 4)) {
            int codes[16], n = 0;
            char *p = line + 4, *end = NULL;
            // Stops at the first text that is not a number, the newline included, or after 16
            // codes; further codes are dropped.
            while (n < 16 && (a = (int)strtol(p, &end, 10), end != p)) {
                codes[n++] = a;
                p = end;
            }
            for (int i = 0; i < n; i++) key(codes[i], 1);
            for (int i = n - 1; i >= 0; i--) key(codes[i], 0);
        } else {
            printf("error unknown command\n");
            fflush(stdout);
            continue;
        }
        // The virtual pointer's events form a group that a frame completes.
        if (pointer) zwlr_virtual_pointer_v1_frame(pointer);
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "the display went away\n");
            return 1;
        }
        printf("ok\n");
        fflush(stdout);
    }
    // Reached at the end of stdin; exiting closes the connection, and the virtual devices go with
    // it.
    return 0;
}
