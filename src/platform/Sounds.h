#pragma once
// Named system sounds (the alarm of the countdown).
//
// Guarantees: a sound that `play` returns keeps playing (looping when asked)
// until `stop` with its handle; stopping an unknown or stopped handle does
// nothing. Main thread only.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The system's alert sounds by name, as the timer and the settings offer
// them.
inline constexpr std::array<std::string_view, 14> kSystemSoundNames{
    "Basso", "Blow", "Bottle", "Frog", "Funk",   "Glass",     "Hero",
    "Morse", "Ping", "Pop",    "Purr", "Sosumi", "Submarine", "Tink"};

class Sounds {
public:
    virtual ~Sounds() = default;
    // Starts the named sound; none when the system has no sound of that name.
    virtual std::optional<uint64_t> play(std::string_view name, bool loops) = 0;
    virtual void stop(uint64_t handle) = 0;

    // The sounds this machine offers for the timer, by the names it plays
    // them under.
    virtual std::vector<std::string> names() const { return {kSystemSoundNames.begin(), kSystemSoundNames.end()}; }
    // The name that takes a stored choice's place on this machine (a name
    // another system gave its sound); none where the stored name stands.
    virtual std::optional<std::string> replacementFor(std::string_view) const { return std::nullopt; }
};

}  // namespace platform
