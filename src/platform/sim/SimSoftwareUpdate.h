#pragma once
// The update framework of the simulated Mac: nothing is fetched; tests and
// the control socket make it report each step to the driver of the updater
// object it made, as the real framework would, and read back how the
// application answered. Main thread only; reports are delivered at once on
// the calling thread.
//
// Given a main loop, a check ends on its own as the real framework's does:
// `checkDuration` after it started, the framework reports the check's
// `result` (up to date unless set otherwise), unless a report of another
// step was made meanwhile; while it runs, no other check can start.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/SoftwareUpdate.h"
#include "platform/sim/SimControlEvents.h"
#include "rt/MainLoop.h"

namespace platform {

class Defaults;

class SimSoftwareUpdate : public SoftwareUpdate {
public:
    // `defaults` receives the framework's launched-before flag at start.
    explicit SimSoftwareUpdate(Defaults* defaults = nullptr, rt::MainLoop* loop = nullptr)
        : defaults_(defaults), loop_(loop) {}

    // What a check that is left to itself finds.
    struct CheckResult {
        enum class Kind { upToDate, found, error, none };  // none: waits for reports
        Kind kind = Kind::upToDate;
        FoundUpdate update;
        std::string message;
    };
    static constexpr rt::Duration checkDuration = std::chrono::milliseconds(1500);
    CheckResult result;
    bool checking() const { return checking_; }

    std::unique_ptr<SoftwareUpdater> makeUpdater(
        const Bundle& host, UpdateUserDriver& driver,
        std::function<std::optional<std::string>()> feedURL) override;
    void askPermission(std::function<void(bool)> reply) override;

    // --- What tests set and read.
    // The next start fails with this message.
    std::optional<std::string> startFailure;
    // How the permission window is answered.
    bool permissionAnswer = true;
    int permissionQuestions() const { return permissionQuestions_; }
    int updatersMade() const { return updatersMade_; }
    bool running() const { return driver_ != nullptr; }
    int userChecks() const { return userChecks_; }
    bool automaticChecks() const { return automatic_; }
    void setAutomaticallyChecks(bool on) { automatic_ = on; }
    // The feed the running updater would read now (the application's answer,
    // else the information file's).
    std::optional<std::string> feedURL() const;
    // The answers to found updates and to the ready-to-install question, in
    // order ("install", "dismiss", "skip"); acknowledgements count as "ok".
    const std::vector<std::string>& answers() const { return answers_; }
    void setCanCheck(bool can);

    // --- Reports to the running updater's driver (nothing when none runs).
    void userCheckStarted();
    void found(const FoundUpdate& update, bool userInitiated);
    void noUpdate();
    void error(const std::string& message);
    void downloadStarted();
    void expectedLength(uint64_t bytes);
    void dataReceived(uint64_t bytes);
    void extractionStarted();
    void readyToInstall();
    void installing();
    void installedAndRelaunched();
    void dismissInstallation();

    // The "update" event of the control socket.
    std::vector<SimControlEvent> controlEvents();

private:
    class Updater;
    friend class Updater;
    UpdateUserDriver::Reply recordReply();
    UpdateUserDriver::Acknowledge recordAcknowledge();
    // Starts a user check: its report now, the result later.
    void beginCheck();
    void answerCheck();
    void endCheck();

    Defaults* defaults_ = nullptr;
    rt::MainLoop* loop_ = nullptr;
    rt::WorkItem pendingAnswer_;
    bool checking_ = false;
    rt::Lifetime lifetime_;
    UpdateUserDriver* driver_ = nullptr;
    const Bundle* host_ = nullptr;
    std::function<std::optional<std::string>()> feedQuestion_;
    rt::Published<bool> canCheck_{true};
    bool automatic_ = true;
    int userChecks_ = 0;
    int updatersMade_ = 0;
    int permissionQuestions_ = 0;
    std::vector<std::string> answers_;
};

}  // namespace platform
