#pragma once
// Follows files being written into the Downloads folder by downloads and
// nearby-device receives, through the progresses their writers publish, and
// reports each one that ends finished once, with its final name.
//
// Every handler of the progress service only hops to the main loop; the
// hopped work holds the monitor weakly. Main thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/FileProgress.h"
#include "platform/Folders.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace watchers {

class DownloadMonitor {
public:
    // The identity of the progress object an entry follows.
    using ProgressID = const platform::Progress*;

    struct Download {
        ProgressID id = nullptr;
        std::filesystem::path url;
        double fraction = 0;
        int64_t completed = 0;
        int64_t total = 0;
        bool airDrop = false;
        bool operator==(const Download&) const = default;
    };

    // Extensions of files still being written ("crdownload", ...).
    static const std::set<std::string>& partialExtensions();
    // The Downloads folder of the user.
    static std::filesystem::path downloadsFolder(const platform::Folders& folders);
    // `url` without its last extension when that one marks a partial file.
    static std::filesystem::path finalURL(const std::filesystem::path& url);

    DownloadMonitor(rt::MainLoop& loop, platform::FileProgress& progress);
    ~DownloadMonitor();
    DownloadMonitor(const DownloadMonitor&) = delete;
    DownloadMonitor& operator=(const DownloadMonitor&) = delete;

    rt::Published<std::vector<Download>> downloads;
    // Once per finished download: the final file and whether it came by
    // AirDrop.
    std::function<void(const std::filesystem::path&, bool)> onFinish =
        [](const std::filesystem::path&, bool) {};

    void start(const std::filesystem::path& folder);
    void stop();
    bool isRunning() const { return subscriber_ != nullptr; }

private:
    void added(const std::shared_ptr<platform::Progress>& progress);
    void update(const std::shared_ptr<platform::Progress>& progress);
    void removed(const std::shared_ptr<platform::Progress>& progress);

    rt::MainLoop& loop_;
    platform::FileProgress& service_;
    platform::FileProgress::Subscriber subscriber_;
    std::map<ProgressID, std::shared_ptr<platform::Progress>> progresses_;
    std::map<ProgressID, rt::Subscription> observers_;
    rt::Lifetime lifetime_;
};

}  // namespace watchers
