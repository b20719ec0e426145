/*
 * Turns a chosen or cleared key into GNOME settings; GNOME itself runs the command on a press, so
 * no press comes back through this class. bind and unbind both end in write, which builds the
 * path, name, command and binding on the calling thread and queues them as one job. The job calls
 * store on the worker, which edits the entry and the list, and then posts `written` to the main
 * loop. The queue keeps a quick set and clear of the same key in the order they were made.
 */
#include "platform/desktop/keys/GnomeCustomKeys.h"

#include <gio/gio.h>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

const char* optionOf(HotKeyPurpose purpose) {
    return purpose == HotKeyPurpose::clipboardPicker ? "--clipboard" : "--search";
}

const char* nameOf(HotKeyPurpose purpose) {
    return purpose == HotKeyPurpose::clipboardPicker ? "VelkaNotch clipboard picker" : "VelkaNotch search";
}

// g_settings_new ends the process when its schema is not installed, so store asks here first. TRUE
// also searches the parent sources, and the reference a successful lookup returns is given back.
bool schemaInstalled(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema) return false;
    g_settings_schema_unref(schema);
    return true;
}

std::vector<std::string> strings(GSettings* settings, const char* key) {
    std::vector<std::string> list;
    gchar** values = g_settings_get_strv(settings, key);
    for (gchar** v = values; v && *v; ++v) list.emplace_back(*v);
    g_strfreev(values);
    return list;
}

// The array borrows the strings' memory from `list` and must end in a null pointer, which is how
// GSettings finds its length.
void setStrings(GSettings* settings, const char* key, const std::vector<std::string>& list) {
    std::vector<const gchar*> values;
    for (const auto& s : list) values.push_back(s.c_str());
    values.push_back(nullptr);
    g_settings_set_strv(settings, key, values.data());
}

// GSettings writes through dconf over GIO's shared session connection,
// whose loss ends the process by default: a session bus that restarts must
// not take the application with it.
void keepOnBusLoss() {
    static const bool done = [] {
        if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(c, FALSE);
            g_object_unref(c);
        }
        return true;
    }();
    (void)done;
}

// One purpose's entry, as the settings should hold it: set, or gone.
void store(const std::string& path, std::optional<std::string> binding, const std::string& name,
           const std::string& command) {
    if (!schemaInstalled(GnomeCustomKeys::kSchema) || !schemaInstalled(GnomeCustomKeys::kEntrySchema)) return;
    keepOnBusLoss();
    GSettings* list = g_settings_new(GnomeCustomKeys::kSchema);
    // The entry schema has no fixed path, so each entry is opened by its own.
    GSettings* entry = g_settings_new_with_path(GnomeCustomKeys::kEntrySchema, path.c_str());
    auto paths = strings(list, "custom-keybindings");
    const bool listed = std::find(paths.begin(), paths.end(), path) != paths.end();
    if (binding) {
        // The entry is complete before the list names it.
        g_settings_set_string(entry, "name", name.c_str());
        g_settings_set_string(entry, "command", command.c_str());
        g_settings_set_string(entry, "binding", binding->c_str());
        if (!listed) {
            paths.push_back(path);
            setStrings(list, "custom-keybindings", paths);
        }
    } else {
        // The reverse of the order above: the list drops the path before the entry is emptied, so
        // it does not name a blank shortcut.
        if (listed) {
            paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
            setStrings(list, "custom-keybindings", paths);
        }
        for (const char* key : {"name", "command", "binding"}) g_settings_reset(entry, key);
    }
    g_settings_sync();
    g_object_unref(entry);
    g_object_unref(list);
}

}  // namespace

GnomeCustomKeys::GnomeCustomKeys(rt::MainLoop& loop, Options options)
    : loop_(loop), options_(std::move(options)), queue_(std::make_unique<rt::SerialQueue>("gnome-keys")) {}

// The queue finishes what it was given before it goes.
GnomeCustomKeys::~GnomeCustomKeys() = default;

// An action named x gives `kFolder` followed by velkanotch-x/. The closing slash is required of a
// GSettings path.
std::string GnomeCustomKeys::entryPath(HotKeyPurpose purpose) {
    return std::string(kFolder) + "velkanotch-" + chords::actionName(purpose).value_or("other") + "/";
}

// With /opt/my app/run and the search purpose this gives '/opt/my app/run' --search.
std::string GnomeCustomKeys::command(const std::filesystem::path& executable, HotKeyPurpose purpose) {
    gchar* quoted = g_shell_quote(executable.c_str());
    std::string text = std::string(quoted) + " " + optionOf(purpose);
    g_free(quoted);
    return text;
}

void GnomeCustomKeys::bind(HotKeyPurpose purpose, uint32_t modifiers) {
    if (chords::actionName(purpose)) write(purpose, modifiers);
}

void GnomeCustomKeys::unbind(HotKeyPurpose purpose) {
    if (chords::actionName(purpose)) write(purpose, std::nullopt);
}

void GnomeCustomKeys::write(HotKeyPurpose purpose, std::optional<uint32_t> modifiers) {
    std::optional<std::string> binding;
    if (modifiers) binding = chords::gnomeAccelerator(purpose, *modifiers);
    // The job runs on another thread, so it holds copies and the loop's address and does not read
    // this object's members.
    queue_->async([path = entryPath(purpose), binding, name = std::string(nameOf(purpose)),
                   command = command(options_.executable, purpose), loop = &loop_,
                   done = lifetime_.guard([this] {
                       if (written) written();
                   })] {
        store(path, binding, name, command);
        loop->post(done);
    });
}

}  // namespace platform
