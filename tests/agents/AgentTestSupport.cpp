#include "AgentTestSupport.h"

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/L10n.h"
#include "app/Log.h"
#include "app/Services.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimSystemInfo.h"

namespace agenttest {

void installServices() {
    static bool installed = [] {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "velka-agents-home-XXXXXX").string();
        const char* home = ::mkdtemp(tmpl.data());
        static platform::SimFolders folders{home ? home : tmpl};
        static platform::SimDefaults defaults;
        platform::SimSystemInfo::Settings settings;
        settings.preferredLanguages = {"tr-TR"};
        static platform::SimSystemInfo system{settings};
        app::installServices({&defaults, &system, &folders});
        return true;
    }();
    (void)installed;
}

size_t logLinesWith(const std::string& part) {
    app::Log::flush();
    std::ifstream log(app::Log::url());
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TempFolder::TempFolder() {
    std::string tmpl = "/tmp/va-XXXXXX";
    const char* made = ::mkdtemp(tmpl.data());
    path_ = made ? made : tmpl;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

Client::Client(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto addr = agents::AgentBridge::address(path);
    if (fd >= 0 && addr &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&*addr),
                  agents::AgentBridge::addressLength) == 0) {
        fd_ = fd;
    } else if (fd >= 0) {
        ::close(fd);
    }
}

Client::~Client() {
    close();
}

bool Client::send(std::string_view bytes) {
    return agents::AgentBridge::writeAll(fd_, bytes);
}

std::string Client::readToEnd(int seconds) {
    std::string out;
    char chunk[65536];
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, seconds * 1000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return out;
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return out;
        out.append(chunk, static_cast<size_t>(n));
    }
}

void Client::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::string envelope(const agents::Json& event, const std::string& agent, const std::string& host,
                     const std::string& term) {
    return agents::Json{{"agent", agent}, {"host", host}, {"term", term}, {"event", event}}.dump();
}

}  // namespace agenttest
