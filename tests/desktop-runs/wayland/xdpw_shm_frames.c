// Preloaded into the wlroots screen-cast portal backend in tests only. On a
// compositor without DMA-BUF (a headless one drawing with pixman, as on a
// machine without a GPU) the backend's Start waits for screencopy's
// linux_dmabuf event, which never comes, although shared-memory buffers are
// all it could use there. This hands each screencopy frame's wl_shm
// `buffer` event to the backend's linux_dmabuf handler first, with the same
// size and that format's DRM fourcc, so that Start goes on; the frames are
// still copied into shared memory and leave through PipeWire as before.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>
#include <wayland-client-core.h>

// zwlr_screencopy_frame_v1's events, in the protocol's order.
struct frame_listener {
    void (*buffer)(void*, void*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*flags)(void*, void*, uint32_t);
    void (*ready)(void*, void*, uint32_t, uint32_t, uint32_t);
    void (*failed)(void*, void*);
    void (*damage)(void*, void*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*linux_dmabuf)(void*, void*, uint32_t, uint32_t, uint32_t);
    void (*buffer_done)(void*, void*);
};
static const struct frame_listener* backend;
static struct frame_listener wrapped;

static void on_buffer(void* data, void* frame, uint32_t format, uint32_t w, uint32_t h, uint32_t stride) {
    // wl_shm's formats are DRM fourccs except ARGB8888 (0) and XRGB8888 (1).
    const uint32_t fourcc = format == 0 ? 0x34325241u : format == 1 ? 0x34325258u : format;
    if (backend->linux_dmabuf) backend->linux_dmabuf(data, frame, fourcc, w, h);
    backend->buffer(data, frame, format, w, h, stride);
}

int wl_proxy_add_listener(struct wl_proxy* proxy, void (**implementation)(void), void* data) {
    static int (*real)(struct wl_proxy*, void (**)(void), void*);
    if (!real) real = (int (*)(struct wl_proxy*, void (**)(void), void*))dlsym(RTLD_NEXT, "wl_proxy_add_listener");
    if (!strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1")) {
        backend = (const struct frame_listener*)implementation;
        wrapped = *backend;
        wrapped.buffer = on_buffer;
        implementation = (void (**)(void))&wrapped;
    }
    return real(proxy, implementation, data);
}
