#include "platform/desktop/bus/SharedSessionRelay.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/bus/RelayFraming.h"
#include "platform/desktop/bus/SocketReads.h"
#include "rt/UnixSocket.h"

namespace platform::dbus {

namespace {

using Log = std::function<void(std::string line)>;

bool makeBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Bytes read with the descriptors that came with them; -1 on an error, 0 at
// the end.
ssize_t receive(int fd, char* into, size_t size, std::vector<int>& fds) {
    for (;;) {
        const ssize_t n = receiveWithDescriptors(fd, into, size, 0, fds);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// Sends all of `data`, the descriptors with its first byte; ours are closed
// either way (the kernel gives the peer its own).
bool sendAll(int fd, const char* data, size_t size, std::vector<int> fds) {
    bool ok = true;
    while (size > 0) {
        iovec chunk{const_cast<char*>(data), size};
        msghdr message{};
        message.msg_iov = &chunk;
        message.msg_iovlen = 1;
        std::vector<char> control;
        if (!fds.empty()) {
            control.assign(CMSG_SPACE(sizeof(int) * fds.size()), 0);
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
            std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
        }
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        closeAll(std::exchange(fds, {}));
        data += n;
        size -= static_cast<size_t>(n);
    }
    closeAll(fds);
    return ok;
}

// One client of the relay and its connection to the bus. Either side
// ending ends both.
struct Pair {
    int client = -1;
    int bus = -1;
    ~Pair() {
        ::close(client);
        ::close(bus);
    }
    void end() const {
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(bus, SHUT_RDWR);
    }
};

// The client's bytes, as they are, to the bus.
void relayUp(std::shared_ptr<Pair> pair) {
    std::vector<char> chunk(kRelayReadChunk);
    for (;;) {
        std::vector<int> fds;
        const ssize_t n = receive(pair->client, chunk.data(), chunk.size(), fds);
        if (n <= 0) {
            closeAll(fds);
            break;
        }
        if (!sendAll(pair->bus, chunk.data(), size_t(n), std::move(fds))) break;
    }
    pair->end();
}

// The bus's bytes to the client, each message within the caps.
class Down : RelayFraming::Sink {
public:
    Down(std::shared_ptr<Pair> pair, const Caps& caps, std::shared_ptr<rt::LoopPoster> poster, Log log)
        : pair_(std::move(pair)), framing_(caps), poster_(std::move(poster)), log_(std::move(log)) {}
    ~Down() override {
        for (auto& a : arrived_) closeAll(a.fds);
    }

    void run() {
        while (read() && framing_.pass(*this)) {
        }
        pair_->end();
    }

private:
    struct Arrived {
        uint64_t start;
        uint64_t end;
        std::vector<int> fds;
    };

    bool line(std::string_view text) override { return sendAll(pair_->client, text.data(), text.size(), {}); }
    bool message(std::string_view bytes, uint64_t begins, uint64_t length) override {
        std::vector<int> fds = descriptorsOf(begins, length);
        if (bytes.empty()) {
            closeAll(fds);
            return true;
        }
        return sendAll(pair_->client, bytes.data(), bytes.size(), std::move(fds));
    }
    void tell(std::string line) override {
        if (!log_) return;
        poster_->post([log = log_, line = std::move(line)] { log(line); });
    }

    bool read() {
        size_t size = 0;
        char* into = framing_.room(size);
        std::vector<int> fds;
        const ssize_t n = receive(pair_->bus, into, size, fds);
        framing_.filled(size_t(std::max<ssize_t>(n, 0)));
        if (n <= 0) {
            closeAll(fds);
            return false;
        }
        if (!fds.empty()) arrived_.push_back({received_, received_ + uint64_t(n), std::move(fds)});
        received_ += uint64_t(n);
        return true;
    }

    // The descriptors of the message of `length` bytes from `begins`: the
    // bus sends them with a message's first bytes, and a read ends with the
    // part that carried them, so they are the last message's that begins
    // within that read. Those of no message are closed.
    std::vector<int> descriptorsOf(uint64_t begins, uint64_t length) {
        std::vector<int> fds;
        while (!arrived_.empty()) {
            Arrived& a = arrived_.front();
            if (a.end <= begins) {
                closeAll(a.fds);
            } else if (a.start <= begins && a.end <= begins + length) {
                fds = std::move(a.fds);
            } else {
                break;
            }
            arrived_.pop_front();
        }
        return fds;
    }

    std::shared_ptr<Pair> pair_;
    RelayFraming framing_;
    std::shared_ptr<rt::LoopPoster> poster_;
    Log log_;
    std::deque<Arrived> arrived_;
    // Bytes read from the bus so far.
    uint64_t received_ = 0;
};

// A blocking descriptor connected to the bus at `address`, or -1.
int connectTo(const std::string& address) {
    GError* error = nullptr;
    GIOStream* stream = g_dbus_address_get_stream_sync(address.c_str(), nullptr, nullptr, &error);
    if (!stream) {
        g_clear_error(&error);
        return -1;
    }
    int fd = -1;
    if (G_IS_SOCKET_CONNECTION(stream))
        fd = ::fcntl(g_socket_get_fd(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream))), F_DUPFD_CLOEXEC, 0);
    g_object_unref(stream);
    if (fd >= 0 && !makeBlocking(fd)) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

struct Relay {
    std::string busAddress;
    Caps caps;
    std::shared_ptr<rt::LoopPoster> poster;
    Log log;
    std::unique_ptr<rt::UnixListener> listener;

    void tell(std::string line) {
        if (log) poster->post([log = log, line = std::move(line)] { log(line); });
    }

    // Until GIO's connection comes: then the socket and its folder go, so
    // that nothing else can come and nothing is left behind.
    void serve() {
        for (;;) {
            pollfd p{listener->fd(), POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
            const int client = listener->accept();
            if (client < 0) continue;
            ucred peer{};
            socklen_t length = sizeof peer;
            // Only GIO, in this process, is meant to come here.
            if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid != ::getpid() ||
                !makeBlocking(client)) {
                ::close(client);
                continue;
            }
            auto pair = std::make_shared<Pair>();
            pair->client = client;
            pair->bus = connectTo(busAddress);
            if (pair->bus < 0) {
                tell("paylaşılan oturum bağlantısı için veri yoluna bağlanılamadı");
                continue;
            }
            std::thread(relayUp, pair).detach();
            std::thread([pair, caps = caps, poster = poster, log = log] {
                Down(pair, caps, poster, log).run();
            }).detach();
            const auto folder = listener->path().parent_path();
            listener.reset();
            ::rmdir(folder.c_str());
            return;
        }
    }
};

}  // namespace

bool capSharedSessionConnection(rt::MainLoop& loop, const Caps& caps, std::function<void(std::string line)> log) {
    static std::atomic<bool> done{false};
    if (done.exchange(true)) return false;
    const auto address = busAddressFor(BusKind::session);
    if (!address) return false;

    std::filesystem::path base = g_get_tmp_dir();
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) base = runtime;
    std::string folder = (base / "velkanotch-bus-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return false;
    std::string problem;
    auto listener = rt::UnixListener::open(std::filesystem::path(folder) / "session", &problem);
    if (!listener) {
        ::rmdir(folder.c_str());
        if (log) log("paylaşılan oturum bağlantısı için dinlenemedi: " + problem);
        return false;
    }
    const std::string relayAddress = "unix:path=" + listener->path().string();

    // Lives as long as the process, as the connection through it does.
    static Relay* const relay = new Relay{*address, caps, loop.poster(), std::move(log), std::move(listener)};
    std::thread([] { relay->serve(); }).detach();

    // GIO reads the address as the connection is made, before `g_bus_get`
    // returns; connecting, saying hello and answering happen on its worker
    // and on this thread's context later.
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", relayAddress.c_str(), 1);
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            GDBusConnection* connection = g_bus_get_finish(result, &error);
            if (!connection) {
                relay->tell(std::string("paylaşılan oturum bağlantısı kurulamadı: ") +
                            (error && error->message ? error->message : "?"));
                g_clear_error(&error);
                return;
            }
            // Kept: GIO holds its shared connection only while someone does.
            g_dbus_connection_set_exit_on_close(connection, FALSE);
        },
        nullptr);
    if (saved)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    return true;
}

}  // namespace platform::dbus
