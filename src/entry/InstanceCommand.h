#pragma once
// Commands a later start hands to the copy that runs on this display:
// `velkanotch --search` opens (or closes) its search panel, `velkanotch
// --clipboard` its clipboard picker. They are what a desktop without a key
// service of its own binds to a key, and they run in the small command,
// before the application library is opened.
//
// - The running copy listens on `SingleInstance::commandSocket()`, beside
//   its lock: a socket only its user may reach, one JSON line each way.
// - A listener of another user (its folder or socket handed to someone
//   else) is refused before anything is sent.
// - Nothing running (no socket, or nobody listening on it) is said in one
//   line on standard error, and the status is not 0; so is a copy that does
//   not answer within `kAnswerWait`, and a file that is not a socket in the
//   socket's place (named as what it is: it keeps any copy from listening).
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace entry {

struct InstanceCommand {
    static constexpr std::chrono::seconds kAnswerWait{5};

    // The socket event each option sends.
    static constexpr std::string_view searchEvent = "search";
    static constexpr std::string_view clipboardEvent = "clipboard";

    // The event of the first argument that is a command's option; empty
    // when none is.
    static std::string_view eventIn(int argc, char** argv);

    enum class Outcome {
        done,       // the copy did it
        noCopy,     // nothing listens there
        refused,    // the listener is not this user's, or turned the event down
        noAnswer,   // it did not answer in time, or the connection broke
    };
    // Sends `event` to the copy listening on `socket`; `why` holds a line
    // for the user on every outcome but `done`.
    static Outcome send(const std::filesystem::path& socket, std::string_view event, std::string* why,
                        std::chrono::milliseconds wait = kAnswerWait);

    // The command's whole run for `event` on this display: its exit status.
    static int run(std::string_view event);
};

}  // namespace entry
