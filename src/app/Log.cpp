#include "app/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "app/Services.h"

namespace app {

LogFile::LogFile(std::filesystem::path path) : path_(std::move(path)) {}

std::string LogFile::timestamp(rt::WallTime moment) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(moment).time_since_epoch().count();
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[32];
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(buf, n);
}

std::string LogFile::line(rt::WallTime moment, std::string_view message) {
    std::string out = timestamp(moment);
    out += ' ';
    out.append(message);
    out += '\n';
    return out;
}

void LogFile::write(std::string_view message, rt::WallTime moment) {
    queue_.async([path = path_, text = line(moment, message)] { append(path, text); });
}

void LogFile::flush() {
    queue_.sync([] {});
}

void LogFile::append(const std::filesystem::path& path, const std::string& text) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > sizeLimit) {
        ::unlink(path.c_str());
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
}

namespace {

LogFile& appLog() {
    static LogFile* file = new LogFile(Log::url());  // lives to the end; threads may still write at exit
    return *file;
}

}  // namespace

const std::filesystem::path& Log::url() {
    static const std::filesystem::path url = services().folders->logs() / "VelkaNotch.log";
    return url;
}

void Log::write(std::string_view message) {
    // Before the entry has chosen the platform there is no Logs folder to
    // write to; logging never fails towards its caller, so the line is dropped.
    if (!hasServices()) return;
    appLog().write(message, std::chrono::system_clock::now());
}

void Log::flush() {
    if (hasServices()) appLog().flush();
}

}  // namespace app
