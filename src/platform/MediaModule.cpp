#include "platform/MediaModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <mutex>

namespace platform::mediamodule {

namespace {

std::atomic<Log> mediaLog{nullptr};

}  // namespace

void setLog(Log log) { mediaLog.store(log); }

std::filesystem::path ownFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ownFolder), &info) != 0 && info.dli_fname &&
        info.dli_fname[0] == '/')
        return std::filesystem::path(info.dli_fname).parent_path();
    // The main executable may be named as it was started (a relative path):
    // the kernel's link names the file itself.
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    return std::filesystem::path(std::string(path, static_cast<size_t>(n))).parent_path();
}

std::string openFrom(const std::filesystem::path& folder, std::string_view fileName) {
    if (folder.empty() || !folder.is_absolute()) return "the application's folder is unknown";
    const auto file = folder / fileName;
    // Resolved now, so that a module that does not fit this application
    // fails here and not at its first call. Local: its names stay out of
    // the libraries opened after it.
    if (::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) return {};
    const char* why = ::dlerror();
    return why ? why : "cannot open " + file.string();
}

const std::string& load() {
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        failure = openFrom(ownFolder());
        if (failure.empty()) return;
        if (Log log = mediaLog.load())
            log("medya modülü yüklenemedi (kayıt, kamera, mikrofon, sesle takip ve şarkı tanıma "
                "çalışmaz): " +
                failure);
    });
    return failure;
}

}  // namespace platform::mediamodule
