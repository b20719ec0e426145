#include "watchers/ScreenshotWatcher.h"

#include <algorithm>

#include "rt/Text.h"
#include "watchers/WatcherViews.h"

namespace watchers {

namespace {

bool isUnder(const std::string& path, const std::string& base) {
    return path == base || path.starts_with(base + "/");
}

}  // namespace

const std::set<std::string>& ScreenshotWatcher::imageTypes() {
    static const std::set<std::string> set{"png",  "jpg", "jpeg", "heic",
                                           "tiff", "tif", "pdf",  "gif"};
    return set;
}

const std::set<std::string>& ScreenshotWatcher::videoTypes() {
    static const std::set<std::string> set{"mov", "mp4"};
    return set;
}

bool ScreenshotWatcher::isRecording(const std::filesystem::path& file) {
    return videoTypes().count(lowerExtension(file)) > 0;
}

std::filesystem::path ScreenshotWatcher::defaultFolder(platform::Defaults& defaults,
                                                       const platform::Folders& folders) {
    const auto home = folders.home();
    if (auto* domain = defaults.suite("com.apple.screencapture")) {
        if (auto location = domain->string("location"); location && !location->empty()) {
            std::string path = *location;
            if (path == "~")
                path = home.string();
            else if (path.starts_with("~/"))
                path = (home / path.substr(2)).string();
            std::error_code ec;
            if (std::filesystem::is_directory(path, ec)) return std::filesystem::path(path);
        }
    }
    return home / "Desktop";
}

bool ScreenshotWatcher::isProtected(const std::filesystem::path& folder,
                                    const std::filesystem::path& home) {
    const std::string path = folder.lexically_normal().string();
    const std::string base = home.lexically_normal().string();
    for (const char* name : {"Desktop", "Documents", "Downloads"})
        if (isUnder(path, (std::filesystem::path(base) / name).string())) return true;
    return path.find("/Library/Mobile Documents/") != std::string::npos;
}

std::vector<std::filesystem::path> ScreenshotWatcher::files(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return out;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return {};
        const std::string name = it->path().filename().string();
        if (name.starts_with(".")) continue;
        out.push_back(folder / name);
    }
    return out;
}

ScreenshotWatcher::ScreenshotWatcher(rt::MainLoop& loop, platform::ExtendedAttributes& attributes,
                                     OnShot onShot)
    : onShot(std::move(onShot)), loop_(loop), attributes_(attributes) {}

ScreenshotWatcher::~ScreenshotWatcher() = default;

void ScreenshotWatcher::start(const std::filesystem::path& folder) {
    stop();
    using Change = rt::FolderWatcher::Change;
    auto source = rt::FolderWatcher::watch(
        loop_, folder,
        lifetime_.guard([this](const std::vector<rt::FolderWatcher::Event>&) { scan(); }),
        Change::created | Change::deleted | Change::movedIn | Change::movedOut | Change::written |
            Change::overflow);
    if (!source) return;
    folder_ = folder;
    known_.clear();
    for (const auto& file : files(folder)) known_.insert(file.filename().string());
    source_ = std::move(source);
}

void ScreenshotWatcher::stop() {
    source_.reset();
    folder_.reset();
}

bool ScreenshotWatcher::marked(const std::filesystem::path& file) const {
    return attributes_.size(file, captureAttribute).value_or(0) >= 1;
}

void ScreenshotWatcher::scan() {
    if (!folder_) return;
    const auto listing = files(*folder_);
    if (known_.size() > knownLimit) {
        // Forget the names that left the folder. Names that are new in it
        // stay unknown, so the file whose arrival crossed the limit is
        // still looked at below.
        std::set<std::string> present;
        for (const auto& file : listing)
            if (known_.count(file.filename().string())) present.insert(file.filename().string());
        known_ = std::move(present);
    }
    for (const auto& file : listing) {
        if (!known_.insert(file.filename().string()).second) continue;
        const std::string ext = lowerExtension(file);
        if (!imageTypes().count(ext) && !videoTypes().count(ext)) continue;
        if (marked(file)) {
            onShot(Shot{file});
            continue;
        }
        loop_.after(rt::seconds(0.4), lifetime_.guard([this, file] { check(file, 1); }));
    }
}

void ScreenshotWatcher::check(const std::filesystem::path& file, int attempt) {
    if (marked(file)) {
        onShot(Shot{file});
        return;
    }
    if (attempt > 5) return;
    loop_.after(rt::seconds(0.4),
                lifetime_.guard([this, file, attempt] { check(file, attempt + 1); }));
}

}  // namespace watchers
