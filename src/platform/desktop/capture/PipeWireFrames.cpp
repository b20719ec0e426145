#include "platform/desktop/capture/PipeWireFrames.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/MediaModule.h"

namespace platform {

namespace {

std::atomic<PipeWireFrames::Opener> framesOpener{nullptr};

const char* nonEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// Where libpipewire itself looks for the server: PIPEWIRE_REMOTE (a name or
// a path), in PIPEWIRE_RUNTIME_DIR, else XDG_RUNTIME_DIR.
std::filesystem::path serverSocket() {
    const char* remote = nonEmpty("PIPEWIRE_REMOTE");
    std::filesystem::path name = remote ? remote : "pipewire-0";
    if (name.is_absolute()) return name;
    const char* dir = nonEmpty("PIPEWIRE_RUNTIME_DIR");
    if (!dir) dir = nonEmpty("XDG_RUNTIME_DIR");
    if (!dir) return {};
    return std::filesystem::path(dir) / name;
}

}  // namespace

void PipeWireFrames::provide(Opener opener) { framesOpener.store(opener); }

std::unique_ptr<PipeWireFrames> PipeWireFrames::open(int fd, uint32_t node, int maxFrameRate,
                                                     Events events, std::string* error) {
    if (auto opener = mediamodule::provided(framesOpener))
        return opener(fd, node, maxFrameRate, std::move(events), error);
    if (fd >= 0) ::close(fd);
    if (error) {
        const std::string& failure = mediamodule::load();
        *error = failure.empty() ? "no PipeWire library" : failure;
    }
    return nullptr;
}

bool PipeWireFrames::serverRuns() {
    const std::string path = serverSocket().string();
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return false;
    // A listening local socket accepts at once (or says EAGAIN when its
    // backlog is full, which still means a server is there).
    const int r = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const bool up = r == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(s);
    return up;
}

}  // namespace platform
