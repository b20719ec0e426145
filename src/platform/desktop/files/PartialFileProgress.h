#pragma once
// Downloads as the files browsers write: the download goes to its final name
// plus a partial extension (".part", ".crdownload", ".download", ...) and is
// renamed to the final name when done, or removed when cancelled. Each such
// file directly in a subscribed folder is one progress.
//
// What can be known from the file system, and what cannot:
// - The bytes so far are the partial file's size, read again every
//   `interval` while any partial file is there (the kernel's folder events
//   say when one comes or goes, not when it grows).
// - The total stays unknown (-1): no browser leaves the final size on the
//   file system (Firefox's empty placeholder under the final name and
//   Chromium's partial file both grow from nothing).
// - The partial file leaving ends the progress: finished (completed and
//   total then the final file's size) when the final name holds a regular,
//   non-empty file at least as large as the partial one last was; cancelled
//   otherwise. A placeholder left behind by a cancelled download is never
//   taken for the finished file.
//
// Only regular, visible files count (no links, folders or devices), at most
// `maxFiles` per folder. Listings and size reads run on a worker queue; every
// handler, field write and fraction announcement happens on the main loop,
// after the change it reports. A folder that is missing or goes away is
// looked for again every 5 s. Main thread only.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileProgress.h"
#include "rt/Files.h"
#include "rt/MainLoop.h"
#include "rt/SerialQueue.h"

namespace platform {

class PartialFileProgress : public FileProgress {
public:
    static constexpr size_t maxFiles = 256;

    // Extensions of files still being written, lower case, without the dot.
    static const std::set<std::string>& partialExtensions();
    // The final name a partial file's name stands for; none when the name is
    // not a partial file's (or is hidden).
    static std::optional<std::string> finalName(std::string_view name);

    explicit PartialFileProgress(rt::MainLoop& loop, rt::Duration interval = rt::seconds(0.5));
    ~PartialFileProgress() override;
    PartialFileProgress(const PartialFileProgress&) = delete;
    PartialFileProgress& operator=(const PartialFileProgress&) = delete;

    Subscriber addSubscriber(const std::filesystem::path& folder, Publishing handler) override;
    void removeSubscriber(const Subscriber& subscriber) override;

    // For tests: the folders followed now, and whether the size timer runs.
    size_t folderCount() const { return folders_.size(); }
    bool isSampling() const { return timer_.isValid(); }

private:
    struct Sub {
        std::string key;
        Publishing handler;
    };
    struct Entry {
        std::shared_ptr<Progress> progress;
        std::map<const Sub*, Unpublishing> unpublishers;
    };
    // What the worker saw of one partial name: its size when it is a regular
    // file, and the size of a regular file under its final name.
    struct Look {
        std::string name;
        std::optional<int64_t> size;
        std::optional<int64_t> finalSize;
    };
    struct Folder;

    void watch(Folder& folder);
    void changed(const std::string& key, const std::vector<rt::FolderWatcher::Event>& events);
    // Asks the worker about `names` (and, with `list`, every partial file in
    // the folder), then reconciles on the main loop.
    void look(Folder& folder, std::vector<std::string> names, bool list);
    void looked(const std::string& key, const std::vector<Look>& looks);
    Folder* find(const std::string& key);
    void publish(const std::string& key, const std::string& name, int64_t size);
    void end(const std::string& key, const std::string& name, std::optional<int64_t> finalSize);
    void tick();
    void updateTimer();
    static void offer(const std::shared_ptr<Sub>& sub, Entry& entry);

    rt::MainLoop& loop_;
    rt::Duration interval_;
    std::map<std::string, std::unique_ptr<Folder>> folders_;
    std::vector<std::shared_ptr<Sub>> subscribers_;
    rt::Timer timer_;
    rt::SerialQueue queue_{"app.velkanotch.partial-files"};
    rt::Lifetime lifetime_;
};

}  // namespace platform
