#include "agents/AgentServer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "agents/AgentBridge.h"
#include "app/Log.h"
#include "rt/Files.h"

namespace agents {

// ---- AgentSocketConnection ----

AgentSocketConnection::AgentSocketConnection(int fd, const std::shared_ptr<rt::SerialQueue>& queue,
                                             rt::MainLoop& loop)
    : fd_(fd), queue_(queue), onQueue_(queue.get()), loop_(loop) {}

AgentSocketConnection::~AgentSocketConnection() {
    if (!fdClosed_) ::close(fd_);
}

void AgentSocketConnection::setOnClose(std::function<void()> onClose) {
    std::lock_guard lock(closeMutex_);
    onClose_ = std::move(onClose);
}

void AgentSocketConnection::start() {
    std::weak_ptr<AgentSocketConnection> weak = weak_from_this();
    source_ = onQueue_->addSource(fd_, POLLIN, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->replied_)
            self->writeStep();
        else
            self->readStep();
    });
}

void AgentSocketConnection::readStep() {
    if (finished_) return;
    char chunk[8192];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    // "Nothing yet" and an interrupted call are not the hook going away.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        finish();
        // The callback is read when the block runs, on the main thread: a
        // request line delivered just before the close has been handled by
        // then, so a callback that handling set is not missed.
        loop_.post([self = shared_from_this()] {
            std::function<void()> onClose;
            {
                std::lock_guard lock(self->closeMutex_);
                onClose = std::move(self->onClose_);
            }
            if (onClose) onClose();
        });
        return;
    }
    if (receivedLine_) return;
    size_t before = buffer_.size();
    buffer_.append(chunk, static_cast<size_t>(n));
    if (buffer_.size() > maxRequestBytes) {
        finish();
        return;
    }
    auto nl = buffer_.find('\n', before);
    if (nl == std::string::npos) return;
    receivedLine_ = true;
    std::string line = buffer_.substr(0, nl);
    std::string().swap(buffer_);
    if (onReceived_) onReceived_();
    if (onLine_) onLine_(std::move(line), shared_from_this());
}

void AgentSocketConnection::reply(std::string bytes) {
    auto queue = queue_.lock();
    if (!queue) return;
    queue->async([self = shared_from_this(), bytes = std::move(bytes)]() mutable {
        if (self->finished_ || self->replied_) return;
        self->replied_ = true;
        {
            // No close report once the application has answered.
            std::lock_guard lock(self->closeMutex_);
            self->onClose_ = nullptr;
        }
        self->outbox_ = std::move(bytes);
        self->outbox_.push_back('\n');
        self->writeStep();
    });
}

void AgentSocketConnection::writeStep() {
    if (finished_) return;
    while (written_ < outbox_.size()) {
        ssize_t n = ::send(fd_, outbox_.data() + written_, outbox_.size() - written_, MSG_NOSIGNAL);
        if (n > 0) {
            written_ += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The rest goes out when the hook has read some; meanwhile other
            // connections carry on. Only writability wakes us now.
            onQueue_->setEvents(source_, POLLOUT);
            return;
        }
        break;  // the hook has gone: nothing more can be delivered
    }
    finish();
}

void AgentSocketConnection::finish() {
    if (finished_) return;
    finished_ = true;
    onReceived_ = nullptr;
    if (auto onFinish = std::move(onFinish_)) onFinish();
    if (source_) {
        onQueue_->removeSource(source_);
        source_ = 0;
    }
    if (!fdClosed_) {
        ::close(fd_);
        fdClosed_ = true;
    }
    std::string().swap(buffer_);
    std::string().swap(outbox_);
}

// ---- AgentServer ----

namespace {

// A real folder (not a link to one) of our own user that nobody else may
// enter or change.
bool isPrivateFolder(const std::filesystem::path& folder) {
    struct stat st;
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

}  // namespace

AgentServer::AgentServer(std::string path, rt::MainLoop& loop)
    : path_(std::move(path)), loop_(loop), peerUid_(::geteuid()) {
    shared_->server = this;
}

AgentServer::~AgentServer() {
    stop();
    if (queue_) {
        queue_->sync([this] {
            shared_->server = nullptr;
            auto open = connections_;
            for (auto& [key, connection] : open) {
                connection->onFinish_ = nullptr;
                connection->onReceived_ = nullptr;
                connection->finish();
            }
            connections_.clear();
        });
        queue_.reset();
    }
}

void AgentServer::setOnMessage(MessageHandler handler) {
    shared_->onMessage = std::move(handler);
}

bool AgentServer::start() {
    if (fd_ >= 0) return true;
    auto addr = AgentBridge::address(path_);
    if (!addr) return false;
    if (!queue_) queue_ = std::make_shared<rt::SerialQueue>("app.velkanotch.agents");

    // Private to the user: the socket inside carries approval traffic. A
    // folder that others may write to lets them take the lock or the socket
    // path first, so such a folder is not used at all.
    if (auto parent = std::filesystem::path(path_).parent_path(); !parent.empty()) {
        (void)rt::createDirectories(parent, 0700);
        if (!isPrivateFolder(parent)) {
            app::Log::write("ajanlar: soket klasörü yalnız bu kullanıcıya ait değil: " +
                            parent.string());
            return false;
        }
    }

    // Whoever holds this lock owns the socket path. Without it, a second
    // instance would delete the first one's live socket and bind its own.
    int lock = ::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) return false;
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return false;
    }
    lockFd_ = lock;

    ::unlink(path_.c_str());  // a stale socket of an earlier run
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        releaseInstanceLock();
        return false;
    }
    // The file appears with owner-only permissions, so there is no moment in
    // which another user could connect.
    mode_t old = ::umask(0077);
    int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), AgentBridge::addressLength);
    ::umask(old);
    if (bound != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        releaseInstanceLock();
        return false;
    }
    ::chmod(path_.c_str(), 0600);
    struct stat st;
    if (::lstat(path_.c_str(), &st) == 0) {
        boundDev_ = st.st_dev;
        boundIno_ = st.st_ino;
    }
    fd_ = fd;
    queue_->sync([this, fd] {
        listenFd_ = fd;
        outOfDescriptors_ = false;
        updateAccepting();
    });
    return true;
}

void AgentServer::stop() {
    if (queue_) {
        queue_->sync([this] {
            listenFd_ = -1;
            updateAccepting();
        });
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (lockFd_ >= 0) {
        // Only the file this server bound: never another instance's socket.
        struct stat st;
        if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == boundDev_ && st.st_ino == boundIno_) {
            ::unlink(path_.c_str());
        }
        releaseInstanceLock();
    }
}

void AgentServer::releaseInstanceLock() {
    if (lockFd_ < 0) return;
    ::close(lockFd_);  // closing drops the lock
    lockFd_ = -1;
}

size_t AgentServer::connectionCount() {
    if (!queue_) return 0;
    size_t count = 0;
    queue_->sync([&] { count = connections_.size(); });
    return count;
}

void AgentServer::updateAccepting() {
    size_t reading = 0;
    for (const auto& [key, connection] : connections_)
        if (connection->reading()) ++reading;
    const bool wanted = listenFd_ >= 0 && !outOfDescriptors_ &&
                        connections_.size() < maxConnections && reading < maxReadingConnections;
    if (wanted && !source_) {
        source_ = queue_->addSource(listenFd_, POLLIN, [this] { acceptLoop(); });
    } else if (!wanted && source_) {
        queue_->removeSource(source_);
        source_ = 0;
    }
}

void AgentServer::pauseForDescriptors() {
    // The pending hooks stay in the backlog. The listener stays readable, so
    // watching it now would only spin: wait for one of our connections to
    // close, or for a while.
    outOfDescriptors_ = true;
    updateAccepting();
    if (retryPending_) return;
    retryPending_ = true;
    std::weak_ptr<rt::SerialQueue> weakQueue = queue_;
    std::weak_ptr<Shared> weakShared = shared_;
    rt::MainLoop* mainLoop = &loop_;
    loop_.poster()->post([mainLoop, weakQueue, weakShared] {
        mainLoop->after(acceptRetry, [weakQueue, weakShared] {
            auto queue = weakQueue.lock();
            if (!queue) return;
            queue->async([weakShared] {
                auto shared = weakShared.lock();
                if (!shared || !shared->server) return;
                AgentServer& server = *shared->server;
                server.retryPending_ = false;
                server.outOfDescriptors_ = false;
                server.updateAccepting();
            });
        });
    });
}

void AgentServer::acceptLoop() {
    for (;;) {
        // The caps are checked on every turn of the loop, so a burst of
        // connections never takes more than they allow.
        updateAccepting();
        if (!source_) return;
        int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                pauseForDescriptors();
            return;  // nothing more pending
        }
        // Approval traffic makes the agent run commands: serve our own user
        // only, whatever the file's permissions.
        auto uid = AgentBridge::peerUid(c);
        if (!uid || *uid != peerUid_.load()) {
            ::close(c);
            continue;
        }
        auto connection = std::make_shared<AgentSocketConnection>(c, queue_, loop_);
        const AgentSocketConnection* key = connection.get();
        connections_.emplace(key, connection);
        connection->onFinish_ = [this, key] {
            connections_.erase(key);
            outOfDescriptors_ = false;  // one came free
            updateAccepting();
        };
        connection->onReceived_ = [this] { updateAccepting(); };
        std::weak_ptr<Shared> weakShared = shared_;
        auto loop = loop_.poster();
        connection->onLine_ = [weakShared, loop](std::string line,
                                                 std::shared_ptr<AgentSocketConnection> from) {
            auto shared = weakShared.lock();
            if (!shared) return;
            loop->post([shared, line = std::move(line), from = std::move(from)] {
                if (shared->onMessage) shared->onMessage(line, from);
            });
        };
        connection->start();
        // A hook writes its line at once; one that does not within the
        // deadline is broken or hostile, and holds memory and a descriptor.
        std::weak_ptr<AgentSocketConnection> weakConnection = connection;
        std::weak_ptr<rt::SerialQueue> weakQueue = queue_;
        rt::MainLoop* mainLoop = &loop_;
        loop->post([mainLoop, weakQueue, weakConnection] {
            mainLoop->after(lineDeadline, [weakQueue, weakConnection] {
                if (auto queue = weakQueue.lock()) {
                    queue->async([weakConnection] {
                        auto connection = weakConnection.lock();
                        if (connection && connection->reading()) connection->finish();
                    });
                }
            });
        });
    }
}

}  // namespace agents
