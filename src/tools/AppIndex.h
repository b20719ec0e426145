#pragma once
// The installed applications, found by scanning the application folders in
// the background (or asking the platform's own catalogue there, where it
// has one); the search panel scores their names on every keystroke.
//
// Guarantees:
// - `load` is main-thread only. While a scan runs a further `load` returns
//   at once and its completion never runs; otherwise it rescans and, on the
//   main loop, replaces `apps` and then calls the completion. Until a scan
//   finishes `apps` keeps the previous list.
// - The object must outlive the scans it starts (one index lives for the
//   whole process).
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace tools {

class AppIndex {
public:
    struct App {
        std::string id;  // the bundle identifier, or the path when there is none
        std::string title;
        std::vector<std::string> names;  // title, file name, bundle name; distinct
        std::filesystem::path url;
        bool operator==(const App&) const = default;
    };

    // The folders searched, in order (the first one wins for an identifier):
    // /Applications, /Applications/Utilities, /System/Applications,
    // /System/Applications/Utilities, ~/Applications,
    // /System/Library/CoreServices/Applications.
    static std::vector<std::filesystem::path> defaultRoots(const std::filesystem::path& home);

    AppIndex(rt::MainLoop& loop, std::vector<std::filesystem::path> roots);
    // `scanner` lists the applications; it runs on a worker thread.
    AppIndex(rt::MainLoop& loop, std::function<std::vector<App>()> scanner);

    const std::vector<App>& apps() const { return apps_; }
    bool loading() const { return loading_; }
    void load(std::function<void()> done);

    // Lists the roots and the folders one level below them for "*.app"
    // bundles; reads only the file system. Any thread.
    static std::vector<App> scan(const std::vector<std::filesystem::path>& roots);

private:
    rt::MainLoop& loop_;
    std::function<std::vector<App>()> scanner_;
    std::vector<App> apps_;
    bool loading_ = false;
    rt::Lifetime lifetime_;
};

}  // namespace tools
