#pragma once
// The desktop's sounds, played through its sound server (or straight to the
// sound card) from the freedesktop sound theme.
//
// - A system sound name (what another system stored: "Glass", "Ping", ...)
//   plays the theme sound that stands for it; any other name is taken as a
//   theme sound's own name ("bell"), which is what the timer offers here.
//   Only lower-case letters, digits and "-" make a theme name, so a name
//   never reaches outside the theme folders.
// - `play` answers none when the theme has no file of that name, or when the
//   sound could not start (no sound server, no sound card); `lastError()`
//   then says which, and nothing else changes.
// - A looping sound starts again each time it ends, at most five times a
//   second (a device that swallows a sound at once must not make the loop
//   spin), until `stop`. A sound that fails while it plays is over.
// - Main thread only. The sound library reports the end of a sound on a
//   thread of its own; that report reaches the main thread through the loop
//   and is ignored once this object is gone.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Sounds.h"
#include "rt/MainLoop.h"

namespace platform {

class DesktopSounds : public Sounds {
public:
    // `themeFolders`: where sound themes lie, searched in order ("sounds" in
    // $XDG_DATA_HOME and in each of $XDG_DATA_DIRS by default).
    explicit DesktopSounds(rt::MainLoop& loop,
                           std::vector<std::filesystem::path> themeFolders = defaultThemeFolders());
    ~DesktopSounds() override;
    DesktopSounds(const DesktopSounds&) = delete;
    DesktopSounds& operator=(const DesktopSounds&) = delete;

    std::optional<uint64_t> play(std::string_view name, bool loops) override;
    void stop(uint64_t handle) override;
    // On this machine's own desktop the timer offers the theme's sounds by
    // their names and a stored system name gives way to its theme sound's;
    // otherwise (the simulated Mac playing through the theme) the system
    // names stay.
    void offerThemeNames(bool on) { themeNames_ = on; }
    // The theme sounds of the offered names that the theme has, sorted.
    std::vector<std::string> names() const override;
    std::optional<std::string> replacementFor(std::string_view stored) const override;

    const std::string& lastError() const { return lastError_; }
    bool isPlaying(uint64_t handle) const { return playing_.count(handle) != 0; }

    // The theme sound a name stands for; none for a name that is neither an
    // offered name nor a well-formed theme name.
    static std::optional<std::string> themeName(std::string_view name);
    // The names the application offers, each with its theme sound.
    static const std::map<std::string, std::string, std::less<>>& offeredNames();
    // The file that plays for a name; none when the theme has none.
    std::optional<std::filesystem::path> soundFile(std::string_view name) const;

    static std::vector<std::filesystem::path> defaultThemeFolders();

private:
    bool themeNames_ = false;
    struct Shared;
    struct Playing {
        std::filesystem::path file;
        std::string eventId;
        bool loops = false;
        uint32_t soundId = 0;  // the sound library's id of the current start
        rt::MonoTime started;
        rt::WorkItem restart;
    };
    bool open();
    bool start(uint64_t handle, Playing& playing);
    void ended(uint64_t handle, uint32_t soundId, int error);

    rt::MainLoop& loop_;
    std::vector<std::filesystem::path> themeFolders_;
    std::shared_ptr<Shared> shared_;
    std::map<uint64_t, Playing> playing_;
    uint64_t nextHandle_ = 0;
    uint32_t nextSoundId_ = 0;
    std::string lastError_;
};

}  // namespace platform
