#pragma once
// Song recognition in the hub: the header's glyph button that switches
// between the home page and the song page, and the song page itself. The
// page starts an attempt when it appears and cancels it when it goes away,
// so leaving it by any road ends the listening; it draws nothing but the
// recognizer's state.
//
// Neither view keeps state of its own (the cover's download lives with the
// cover while it is shown). What they are given must outlive them. Main
// thread only.
#include <optional>
#include <string>

#include "hub/HubState.h"
#include "media/SongRecognizer.h"
#include "rt/MainLoop.h"
#include "ui/core/View.h"

namespace platform {
class HttpClient;
class Workspace;
}  // namespace platform

namespace hub {

struct HubSongButton {
    HubState& state;

    ui::View body() const;
};

struct HubSongPage {
    HubState& state;
    media::SongRecognizer& recognizer;
    // Opens the song's page and the microphone privacy pane.
    platform::Workspace& workspace;
    // Downloads a web cover; none: such a cover keeps the placeholder.
    platform::HttpClient* http = nullptr;
    // Where the cover's decode answers; none: the placeholder stays.
    rt::MainLoop* loop = nullptr;

    static constexpr double coverSide = 84;

    ui::View body() const;
};

// The cover of a found song: the image at `url`, loaded while the cover is
// shown, filling an 84-point square with rounded corners; the "music.note"
// placeholder until it has loaded, when it cannot be loaded, or without a
// URL. http and https addresses are fetched through `http`; a "file:" URL of
// this machine is read as a placed file (a regular file, capped). Either is
// decoded off the main thread and answers on `loop`.
struct HubSongCover {
    std::optional<std::string> url;
    platform::HttpClient* http = nullptr;
    rt::MainLoop* loop = nullptr;

    ui::View body() const;
};

}  // namespace hub
