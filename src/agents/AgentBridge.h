#pragma once
// What the application and the agents' hook processes share about the agent
// socket: where it lives, how an address is built, complete writes, the
// same-user check and the client's one exchange.
//
// No Qt and no application state: the hook process calls this before
// anything else of the application is initialised.
//
// Wire format: one exchange per connection. The hook writes one line of
// compact JSON ending in 0x0A; the application answers with at most one such
// line and closes. The hook side bounds the whole exchange in time; the
// application only drops a connection that has not sent its line within a
// few seconds, and never times out one whose line it holds.
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Folders.h"
#include "rt/UnixSocket.h"

namespace agents {

struct AgentBridge {
    // "<Application Support>/Velka Notch/agents.sock". The application and
    // every hook process work it out the same way; it is not configurable.
    static std::string socketPath(const platform::Folders& folders);
    // The same inside the given Application Support folder, which is only
    // named, never made.
    static std::string socketPath(const std::filesystem::path& applicationSupport);

    static constexpr size_t maxPathBytes = rt::kUnixPathMaxBytes;
    static constexpr socklen_t addressLength = rt::kUnixAddressLength;

    // Nothing for a path that is too long or holds a NUL byte (rt::unixAddress).
    static std::optional<sockaddr_un> address(const std::string& path);

    // Writes every byte, continuing after partial writes and interrupted
    // calls and waiting while a non-blocking socket is full. False when the
    // peer is gone or another error occurs. Never raises SIGPIPE.
    static bool writeAll(int fd, std::string_view bytes);

    // The user at the other end of a connected socket (rt::peerUid).
    static std::optional<uid_t> peerUid(int fd);

    // The hook's side of the exchange: connects, checks that the listener
    // belongs to `expectedUid` (default: our own effective user), writes
    // `request` and a newline, and waits for the reply line. The whole
    // exchange, connecting and writing included, ends at most
    // `timeoutSeconds` (whole seconds, at least 1) after the call, however
    // the application behaves. Returns the reply without its newline; what
    // arrived before the application closed, or before the time-out, when it
    // sent no newline; nothing when nothing arrived or any step failed.
    // Blocks the calling thread. While it waits, `hangUpFd` (when given) is
    // watched too: once its other end is closed (the agent that reads the
    // hook's output is gone), the exchange ends at once with nothing.
    static std::optional<std::string> exchange(std::string_view request, const std::string& path,
                                               double timeoutSeconds,
                                               std::optional<uid_t> expectedUid = std::nullopt,
                                               int hangUpFd = -1);
};

}  // namespace agents
