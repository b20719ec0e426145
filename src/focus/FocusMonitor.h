#pragma once
// Which Focus mode of the system is on, which modes the user has set up, and
// when the active one changes, read from the system's two Do Not Disturb
// files (readable only with Full Disk Access).
//
// Guarantees:
// - Main thread only, except the static reads, which any thread may call
//   (they block while they read).
// - The files are read off the main thread, at `start()`, every 5 s and when
//   the folder changes; at most one read is in flight, and results are
//   applied on the main thread in order. Nothing happens once the monitor is
//   gone.
// - The first successful read publishes the active mode and sends no event;
//   every later change sends `off(previous)` and/or `on(new)`.
// - `access` follows the last read; a failed read leaves `active` as it was.
// - `modes` is republished only when a non-empty list that differs was read.
//
// On a Linux desktop (the second constructor) there is one Focus, Do Not
// Disturb, read from the desktop's switch: `modes` holds that one mode,
// `active` follows the switch from its first reading on (which, as above,
// sends no event), and `access` is granted once the switch has been read.
// No file is read there.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/DoNotDisturb.h"
#include "platform/Workspace.h"
#include "rt/Files.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "ui/drawing/Color.h"

namespace focus {

class FocusMonitor {
public:
    struct Mode {
        std::string id;
        std::string name;
        std::string symbol;
        ui::Color color;
        std::optional<std::string> alternateName;
        bool operator==(const Mode&) const = default;
        // `name`, then `alternateName` when there is one.
        std::vector<std::string> names() const;
    };

    struct Event {
        enum class Kind { on, off };
        Kind kind = Kind::on;
        Mode mode;
        bool operator==(const Event&) const = default;
        static Event on(Mode m) { return {Kind::on, std::move(m)}; }
        static Event off(Mode m) { return {Kind::off, std::move(m)}; }
    };

    enum class Access { unknown, granted, denied };

    // The result of reading the assertion file: a mode or none (no Focus
    // on), or the reason the file could not be read.
    struct ActiveRead {
        bool ok = false;
        std::optional<Mode> mode;
        std::string error;
        bool operator==(const ActiveRead&) const = default;
    };

    // What a mode's name is chosen by: the system's (not the application's)
    // first preferred language; a mode without any name takes the
    // application's own text for "Odak", in the application's language.
    struct Language {
        bool turkish = false;
        std::string unnamed = "Odak";
        // Main thread: the application's language lives there. Reads on a
        // worker are handed the value taken here.
        static Language ofSystem();
    };

    static const std::vector<std::string>& builtInOrder();
    static std::vector<Mode> defaultModes(Language language = Language::ofSystem());
    // The desktop's one Focus.
    static Mode doNotDisturbMode(Language language = Language::ofSystem());
    // The desktop's switch this monitor reads, when it reads one.
    platform::DoNotDisturb* doNotDisturb() const { return doNotDisturb_; }
    // home + "Library/DoNotDisturb/DB".
    static std::filesystem::path folderIn(const std::filesystem::path& home);

    FocusMonitor(rt::MainLoop& loop, std::filesystem::path home);
    FocusMonitor(rt::MainLoop& loop, platform::DoNotDisturb& doNotDisturb);
    FocusMonitor(const FocusMonitor&) = delete;
    FocusMonitor& operator=(const FocusMonitor&) = delete;

    rt::Published<Access> access{Access::unknown};
    rt::Published<std::optional<Mode>> active;
    rt::Published<std::vector<Mode>> modes;
    rt::Subject<Event> events;
    // Set with sample values by the demo and the preview.
    bool overridden = false;

    void start();
    void recheck();
    const std::filesystem::path& folder() const { return folder_; }
    bool hasRead() const { return hasRead_; }
    bool reading() const { return reading_; }
    bool watching() const { return watcher_ != nullptr; }

    static ActiveRead readActiveMode(const std::filesystem::path& folder,
                                     Language language = Language::ofSystem());
    static std::vector<Mode> readModes(const std::filesystem::path& folder,
                                       Language language = Language::ofSystem());

    // Every value stored under `key` anywhere inside `value`, an object's own
    // value first, then its members' in the object's order.
    static std::vector<nlohmann::json> find(const std::string& key, const nlohmann::json& value);
    static Mode mode(const std::string& id, const nlohmann::json* config, Language language);
    // The one-time description of the assertion file for the log.
    static std::string describe(const nlohmann::json& assertions);
    // Lets the next read describe the assertion file again (tests).
    static void resetDebugged();

    static void openFocusSettings(platform::Workspace& workspace);
    static void openFullDiskAccessSettings(platform::Workspace& workspace);

private:
    void read();
    void apply(const ActiveRead& result);
    void watchFolder();

    rt::MainLoop& loop_;
    std::filesystem::path home_;
    std::filesystem::path folder_;
    rt::Timer timer_;
    std::unique_ptr<rt::FolderWatcher> watcher_;
    bool hasRead_ = false;
    bool reading_ = false;
    platform::DoNotDisturb* doNotDisturb_ = nullptr;
    rt::Subscription switch_;
    rt::Lifetime lifetime_;
};

}  // namespace focus
