#pragma once
// The microphone mode the system applies to another application's
// microphone input (standard, wide spectrum, voice isolation), read and set
// through the control-centre module state. Every missing piece (the class,
// a selector, the state, a key, a value of another type) ends in none or
// false; only an attempted write is logged.
//
// And the state of the microphone-mode panel: the application it shows and
// the status last read for it, refreshed once a second while shown.
//
// Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "platform/MicrophoneModes.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace devices {

struct MicModes {
    MicModes() = delete;

    enum class Mode { standard = 0, wideSpectrum = 1, voiceIsolation = 2 };

    struct Status {
        Mode mode = Mode::standard;
        std::vector<Mode> supported;  // in the system's order
        bool isActive = false;
        bool operator==(const Status&) const = default;
    };

    static std::optional<Mode> mode(long long raw);
    // The Turkish title (a key of the English table) and the symbol.
    static std::string title(Mode mode);
    static std::string symbol(Mode mode);

    static std::optional<Status> status(platform::MicrophoneModes& modes,
                                        const std::string& bundleID);
    // True when the system reports the new mode after the write.
    static bool set(platform::MicrophoneModes& modes, Mode mode, const std::string& bundleID);
};

class MicModePanelState {
public:
    MicModePanelState(rt::MainLoop& loop, platform::MicrophoneModes& modes);
    MicModePanelState(const MicModePanelState&) = delete;
    MicModePanelState& operator=(const MicModePanelState&) = delete;

    rt::Published<std::optional<std::string>> bundleID;
    rt::Published<std::optional<MicModes::Status>> status;
    // Sample panels keep their status: `refresh` does nothing.
    bool frozen = false;

    // Publishes a status only when it differs from the one published.
    void refresh();
    // Refreshes now and every second, replacing a running timer.
    void start();
    void stop();
    bool isRefreshing() const { return timer_.isValid(); }

    platform::MicrophoneModes& modes() const { return modes_; }

private:
    rt::MainLoop& loop_;
    platform::MicrophoneModes& modes_;
    rt::Lifetime lifetime_;
    rt::Timer timer_;
};

}  // namespace devices
