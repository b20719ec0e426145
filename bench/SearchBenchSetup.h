/*
 * Builds a search model with all its sources filled, so that a benchmark measures queries and not
 * loading. The constructor writes application bundles and a shortcuts script under a temporary
 * folder, points the indexes at them, gives both to the model along with simulated services, and
 * runs the loop until the indexes have loaded. That wait can time out, so a benchmark should check
 * the counts before it measures. The destructor drops the model first and then deletes the folder.
 */
#pragma once
// A search model over 400 applications, the settings panes, 50 shortcuts, 20
// commands and 200 clipboard items, for the search benchmarks.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/L10n.h"
#include "app/Services.h"
#include "platform/DomainDefaults.h"
#include "platform/sim/SimDefaults.h"
#include "platform/FolderFileSearch.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimSystemInfo.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"
#include "tools/AppIndex.h"
#include "tools/SearchModel.h"
#include "tools/ShortcutsIndex.h"

namespace searchbench {

namespace fs = std::filesystem;

inline const char* const words[] = {"Safari", "Mail",   "Notes",  "Studio",   "Photo",   "Code",
                                    "Music",  "Player", "Editor", "Terminal", "Weather", "Calendar",
                                    "Reader", "Mapper", "Chess",  "Sketch"};

// Members are destroyed in reverse order, so the loop, declared before the file search and the
// indexes, outlives them.
struct Setup {
    fs::path root;
    platform::SimDefaults appDefaults;
    platform::SimSystemInfo system;
    std::unique_ptr<platform::SimFolders> folders;
    rt::VirtualLoop loop;
    platform::DomainDefaults defaults{"app.velkanotch.bench"};
    platform::SimWorkspace workspace;
    platform::SimPasteboard pasteboard;
    std::unique_ptr<platform::FolderFileSearch> fileSearch;
    std::unique_ptr<tools::AppIndex> apps;
    std::unique_ptr<tools::ShortcutsIndex> shortcuts;
    std::shared_ptr<tools::SearchModel> model;

    Setup() {
        std::string pattern = (fs::temp_directory_path() / "velka-bench-XXXXXX").string();
        // mkdtemp writes the final name over the X's, so it needs the string's own writable
        // buffer.
        root = ::mkdtemp(pattern.data());
        folders = std::make_unique<platform::SimFolders>(root);
        // The language is set before L10n::load() runs, so the load can already see it.
        system.setEnvironment("VELKA_LANG", "tr");
        app::installServices({&appDefaults, &system, folders.get()});
        app::L10n::load();

        fs::path applications = root / "Applications";
        for (int i = 0; i < 400; ++i) {
            // Application 35 is "Studio Notes 35". The pairs of words repeat after 256, and the
            // number keeps the folders distinct.
            std::string name =
                std::string(words[i % 16]) + " " + words[(i / 16) % 16] + " " + std::to_string(i);
            fs::path contents = applications / (name + ".app") / "Contents";
            fs::create_directories(contents);
            std::ofstream(contents / "Info.plist")
                << "<?xml version=\"1.0\"?><plist "
                   "version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>com.bench.app"
                << i << "</string><key>CFBundleName</key><string>" << name
                << " Pro</string></dict></plist>";
        }
        fs::path tool = root / "shortcuts";
        {
            // The inner scope closes the file before the script is run: Linux refuses to execute a
            // file still open for writing.
            std::ofstream script(tool);
            // The quoted EOF makes the shell print the lines as they are, whatever arguments it
            // gets.
            script << "#!/bin/sh\ncat <<'EOF'\n";
            for (int i = 0; i < 50; ++i) script << words[i % 16] << " routine " << i << "\n";
            script << "EOF\n";
        }
        ::chmod(tool.c_str(), 0755);
        fs::create_directories(root / "home");

        fileSearch = std::make_unique<platform::FolderFileSearch>(loop, root / "home");
        apps = std::make_unique<tools::AppIndex>(loop, std::vector<fs::path>{applications});
        shortcuts = std::make_unique<tools::ShortcutsIndex>(loop, tool);
        tools::SearchModel::Services services{
            loop,      *apps,      *shortcuts,          *fileSearch,
            workspace, pasteboard, defaults.standard(), {"Europe/Istanbul", "tr_TR"},
            "en_US"};
        std::vector<tools::SearchCommand> commands;
        for (int i = 0; i < 20; ++i) {
            // The second keyword comes from three words further on, so command 0, "Safari komutu",
            // carries "Studio" as well.
            commands.push_back({"velka.command" + std::to_string(i),
                                std::string(words[i % 16]) + " komutu",
                                {"keyword", words[(i + 3) % 16]},
                                "gear",
                                ui::Color::white,
                                [] {}});
        }
        model = tools::SearchModel::create(services, commands);
        std::vector<tools::ClipboardItem> items;
        for (int i = 0; i < 200; ++i) {
            items.push_back(
                {"0000" + std::to_string(1000 + i) + "-AAAA-BBBB-CCCC-DDDDDDDDDDDD",
                 tools::ClipboardItem::Kind::text,
                 std::string("copied ") + words[i % 16] + " text number " + std::to_string(i),
                 std::nullopt, rt::WallTime()});
        }
        // The closure keeps its own list and returns a copy on each call.
        model->clipboardItems = [items] { return items; };
        // Loading ends through the loop, so it has to run here; runPending() then handles what is
        // still queued.
        loop.runUntil([&] { return !apps->loading() && !shortcuts->loading(); },
                      std::chrono::seconds(30));
        loop.runPending();
    }

    ~Setup() {
        model.reset();
        std::error_code ec;
        // With the error code a failed removal does not throw out of the destructor.
        fs::remove_all(root, ec);
    }
};

}  // namespace searchbench
