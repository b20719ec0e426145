#include "platform/desktop/LogindPowerAssertions.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <atomic>

namespace platform {

namespace {

QDBusConnection connectionFor(const std::optional<std::string>& address, const std::string& name) {
    if (!address) return QDBusConnection::systemBus();
    return QDBusConnection::connectToBus(QString::fromStdString(*address),
                                         QString::fromStdString(name));
}

}  // namespace

LogindPowerAssertions::LogindPowerAssertions(std::optional<std::string> address)
    : address_(std::move(address)) {
    static std::atomic<int> counter{0};
    connectionName_ = "velka-logind-" + std::to_string(++counter);
}

LogindPowerAssertions::~LogindPowerAssertions() {
    for (const auto& [id, fd] : fds_) ::close(fd);
    if (address_) QDBusConnection::disconnectFromBus(QString::fromStdString(connectionName_));
}

std::optional<uint32_t> LogindPowerAssertions::create(std::string_view type, std::string_view name) {
    // Every assertion type the application takes keeps the machine from
    // idling; logind has one inhibitor for that.
    (void)type;
    QDBusConnection bus = connectionFor(address_, connectionName_);
    if (!bus.isConnected()) {
        error_ = "no system bus";
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
        "Inhibit");
    call << QString("idle") << QString("VelkaNotch")
         << QString::fromUtf8(name.data(), qsizetype(name.size())) << QString("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        error_ = reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage().toStdString()
                                                            : "no answer from the login manager";
        return std::nullopt;
    }
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().front());
    if (!descriptor.isValid()) {
        error_ = "the login manager gave no descriptor";
        return std::nullopt;
    }
    // The reply's descriptor closes with the reply; the inhibitor lives on a
    // duplicate of our own.
    const int fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
        error_ = "the descriptor could not be kept";
        return std::nullopt;
    }
    const uint32_t id = next_++;
    fds_[id] = fd;
    error_.clear();
    return id;
}

void LogindPowerAssertions::release(uint32_t id) {
    auto it = fds_.find(id);
    if (it == fds_.end()) return;
    ::close(it->second);
    fds_.erase(it);
}

}  // namespace platform
