#pragma once
// System-wide keys on GNOME, which offers programs no key service: the keys
// are written as GNOME custom keyboard shortcuts (the settings daemon's
// `custom-keybindings` list), each running this executable with the
// command of its purpose (`--search`, `--clipboard`), which reaches the
// running copy through its command socket.
//
// - Each purpose has an entry of its own, at a path of ours under the list's
//   folder, with a name, the command and the binding; the list gains that
//   path while the key is chosen and loses it (and the entry its keys) when
//   it is cleared. The user's other shortcuts are left as they are.
// - The executable's path is quoted for the shell-like parsing GNOME gives a
//   command, so no path can add to or change what runs.
// - Written through GSettings on a worker of its own (the writes, and the
//   wait for them to be stored, never hold the main thread), in the order
//   they were asked for. `written` runs on the main thread after each.
// - Without the settings daemon's schemas nothing is written.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/desktop/keys/SessionKeys.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "rt/SerialQueue.h"

namespace platform {

class GnomeCustomKeys : public SessionKeys {
public:
    static constexpr const char* kSchema = "org.gnome.settings-daemon.plugins.media-keys";
    static constexpr const char* kEntrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
    static constexpr const char* kFolder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

    struct Options {
        std::filesystem::path executable;
    };
    GnomeCustomKeys(rt::MainLoop& loop, Options options);
    ~GnomeCustomKeys() override;

    void bind(HotKeyPurpose purpose, uint32_t modifiers) override;
    void unbind(HotKeyPurpose purpose) override;

    // The entry's path for a purpose.
    static std::string entryPath(HotKeyPurpose purpose);
    // The command an entry runs: the executable, quoted, and the option.
    static std::string command(const std::filesystem::path& executable, HotKeyPurpose purpose);

    std::function<void()> written;

private:
    void write(HotKeyPurpose purpose, std::optional<uint32_t> modifiers);

    rt::MainLoop& loop_;
    Options options_;
    std::unique_ptr<rt::SerialQueue> queue_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
