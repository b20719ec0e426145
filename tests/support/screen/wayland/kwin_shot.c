// velka_wl_kwin_shot OUT.ppm: the whole workspace through KWin's
// org.kde.KWin.ScreenShot2 CaptureWorkspace (the image comes over a pipe),
// written as a binary PPM. KWin answers only programs that a desktop file
// names by their executable's path: a program of its own (not an interpreter
// that other desktop files name too) keeps that match unambiguous.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static GAsyncResult* result;

static void done(GObject* source, GAsyncResult* r, gpointer data) {
    (void)source, (void)data;
    result = g_object_ref(r);
}

static guint32 number(GVariant* meta, const char* key) {
    GVariant* v = g_variant_lookup_value(meta, key, NULL);
    if (!v) return 0;
    guint32 n = g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(v)
              : g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)  ? (guint32)g_variant_get_int32(v)
                                                                : 0;
    g_variant_unref(v);
    return n;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: velka_wl_kwin_shot OUT.ppm\n");
        return 2;
    }
    GError* error = NULL;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
    if (!bus) {
        fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    int fds[2];
    if (pipe(fds)) return 1;
    GUnixFDList* list = g_unix_fd_list_new();
    const int index = g_unix_fd_list_append(list, fds[1], &error);
    close(fds[1]);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "include-cursor", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
    // Asynchronous: KWin writes the pipe while this reads it.
    g_dbus_connection_call_with_unix_fd_list(bus, "org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2",
                                             "org.kde.KWin.ScreenShot2", "CaptureWorkspace",
                                             g_variant_new("(a{sv}h)", &options, index), G_VARIANT_TYPE("(a{sv})"),
                                             G_DBUS_CALL_FLAGS_NONE, 20000, list, NULL, done, NULL);
    // Our copy of the write end must go, or the read below never ends.
    g_object_unref(list);
    while (!result) g_main_context_iteration(NULL, TRUE);
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(bus, NULL, result, &error);
    if (!reply) {
        fprintf(stderr, "CaptureWorkspace: %s\n", error->message);
        return 1;
    }
    GByteArray* data = g_byte_array_new();
    char buffer[1 << 16];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) g_byte_array_append(data, (guint8*)buffer, (guint)n);
    GVariant* meta = g_variant_get_child_value(reply, 0);
    const guint32 w = number(meta, "width"), h = number(meta, "height"), stride = number(meta, "stride");
    if (!w || !h || w > 16384 || h > 16384 || stride < w * 4 || data->len < (gsize)stride * h) {
        fprintf(stderr, "short image: %ux%u, %u bytes\n", w, h, data->len);
        return 1;
    }
    FILE* out = fopen(argv[1], "wb");
    if (!out) return 1;
    fprintf(out, "P6\n%u %u\n255\n", w, h);
    for (guint32 y = 0; y < h; y++) {
        const guint8* row = data->data + (gsize)y * stride;
        for (guint32 x = 0; x < w; x++) {
            // Premultiplied ARGB32 in memory order B, G, R, A.
            const guint8 rgb[3] = {row[4 * x + 2], row[4 * x + 1], row[4 * x]};
            fwrite(rgb, 1, 3, out);
        }
    }
    fclose(out);
    return 0;
}
