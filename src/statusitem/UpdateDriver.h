#pragma once
// Stands in for the framework's own update windows: turns each report of
// the framework into a change of the shared `UpdateFlow`, answers what can
// be answered at once and leaves the found update's question in the flow
// for the user. Only the permission question goes to the framework's own
// window.
//
// Reports may come on any thread. Every change of the flow runs on the main
// loop's thread: at once when the report came there, else posted in report
// order. Acknowledgements and the ready-to-install answer are given on the
// reporting thread right after the change was made or posted.
#include "platform/SoftwareUpdate.h"
#include "statusitem/UpdateFlow.h"

namespace rt {
class MainLoop;
}

namespace statusitem {

class UpdateDriver : public platform::UpdateUserDriver {
public:
    UpdateDriver(UpdateFlow& flow, platform::SoftwareUpdate& standard, rt::MainLoop& loop);

    void permissionRequest(std::function<void(bool)> reply) override;
    void userCheckStarted(Cancel cancel) override;
    void updateFound(const platform::FoundUpdate& update, const platform::UpdateCheckState& state,
                     Reply reply) override;
    void releaseNotesLoaded(const std::string& data) override;
    void releaseNotesFailed(const std::string& error) override;
    void noUpdateFound(const std::string& error, Acknowledge acknowledge) override;
    void updaterError(const std::string& error, Acknowledge acknowledge) override;
    void downloadStarted(Cancel cancel) override;
    void expectedLength(uint64_t bytes) override;
    void dataReceived(uint64_t bytes) override;
    void extractionStarted() override;
    void extractionProgress(double fraction) override;
    void readyToInstall(Reply reply) override;
    void installing(bool applicationTerminated, std::function<void()> retryTerminating) override;
    void installedAndRelaunched(bool relaunched, Acknowledge acknowledge) override;
    void bringToFront() override;
    void dismissInstallation() override;

private:
    void onMain(std::function<void(UpdateFlow&)> change);

    UpdateFlow& flow_;
    platform::SoftwareUpdate& standard_;
    rt::MainLoop& loop_;
};

}  // namespace statusitem
