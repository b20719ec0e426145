/*
 * Connects a NowPlayingMonitor to simulated platform services and replaces its helper process with
 * a record in memory. For each launch that succeeds, the monitor gets a FakeLink to own while the
 * fixture keeps the FakeHelper behind it, so both sides see the same state. Output and exit reach
 * the monitor through the stored event callbacks, and its commands collect in a buffer that
 * reading empties. A helper must have been launched, as started() requests, before a test sends
 * output, ends it or reads commands.
 */
#pragma once
// A now-playing monitor on the virtual clock and a simulated Mac, with a
// stand-in for the helper process: tests write its output lines, end it,
// and read the commands the monitor wrote to it.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/NowPlayingMonitor.h"
#include "platform/sim/SimBundle.h"
#include "platform/sim/SimDistributedNotifications.h"
#include "platform/sim/SimScriptRunner.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"
#include "support/GuiApp.h"
#include "support/LogTail.h"
#include "support/TestEnv.h"

namespace mediatest {

using Json = nlohmann::json;

struct FakeHelper {
    media::HelperEvents events;
    std::string written;
    bool terminated = false;
};

// Shares the record instead of owning it alone, so a test can still read the written bytes and the
// terminated flag after the monitor has destroyed its link.
class FakeLink : public media::HelperLink {
public:
    explicit FakeLink(std::shared_ptr<FakeHelper> helper) : helper_(std::move(helper)) {}
    bool write(std::string_view bytes) override {
        helper_->written.append(bytes);
        return true;
    }
    void terminate() override { helper_->terminated = true; }

private:
    std::shared_ptr<FakeHelper> helper_;
};

// A PNG of one colour, Base64-encoded as the helper sends artwork.
inline std::string pngBase64(QColor color, int side = 4) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64().toStdString();
}

class MonitorTest : public ::testing::Test {
protected:
    MonitorTest() {
        testsupport::guiApp();
        testsupport::installServicesOnce();
        std::filesystem::create_directories(frameworks());
        // Creates an empty file; the folder has to exist first, because ofstream does not create
        // missing directories.
        std::ofstream(frameworks() / media::NowPlayingMonitor::kHelperLibrary) << "";
        bundle.layout().privateFrameworksFolder = frameworks();
        player = workspace.launch({.pid = 0,
                                   .bundleIdentifier = std::string("com.apple.Music"),
                                   .localizedName = std::string("Music")});
    }

    std::filesystem::path frameworks() const { return home.path() / "Frameworks"; }

    media::NowPlayingMonitor& make() {
        monitor = std::make_unique<media::NowPlayingMonitor>(media::NowPlayingMonitor::Services{
            loop, workspace, bundle, distributed, scripts,
            [this](const std::filesystem::path&, media::HelperEvents events) -> std::unique_ptr<media::HelperLink> {
                // A refused launch returns before anything is recorded, so helpers holds
                // successful launches only.
                if (failLaunch) return nullptr;
                auto helper = std::make_shared<FakeHelper>();
                helper->events = std::move(events);
                helpers.push_back(helper);
                return std::make_unique<FakeLink>(helper);
            }});
        return *monitor;
    }
    media::NowPlayingMonitor& started() {
        make().startHelper();
        return *monitor;
    }

    FakeHelper& helper() { return *helpers.back(); }
    // Passes the bytes on as they are, so a test can split one line over several calls or send
    // several at once; line() adds the newline.
    void output(const std::string& bytes) { helper().events.onOutput(bytes); }
    void line(const Json& j) { output(j.dump() + "\n"); }
    // What the monitor wrote to the current helper since the last call.
    std::string written() { return std::exchange(helper().written, ""); }
    void exitHelper() { helper().events.onExit(); }
    void advance(double s) { loop.advance(rt::seconds(s)); }

    // Members are destroyed in reverse order, so the monitor, declared last, goes before the loop
    // and services it was given.
    testsupport::TempHome home;
    rt::VirtualLoop loop;
    platform::SimWorkspace workspace;
    platform::SimBundle bundle;
    platform::SimDistributedNotifications distributed{loop};
    platform::SimScriptRunner scripts{loop};
    std::vector<std::shared_ptr<FakeHelper>> helpers;
    bool failLaunch = false;
    int player = 0;
    std::unique_ptr<media::NowPlayingMonitor> monitor;
};

}  // namespace mediatest
