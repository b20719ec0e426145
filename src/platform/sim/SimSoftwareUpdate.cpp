/*
 * Plays the part of an update framework whose steps are triggered by code instead of a server.
 * makeUpdater hands out an Updater; once its start succeeds, its driver becomes the single target
 * in driver_, and the report methods forward their steps there or tell nobody without one. A check
 * goes from beginCheck through a delayed answerCheck to the same report methods. The driver's
 * answers collect in answers_, which the control socket's handler sends back.
 */
#include "platform/sim/SimSoftwareUpdate.h"

#include <algorithm>
#include <iterator>

#include "platform/Bundle.h"
#include "platform/Defaults.h"

namespace platform {

// Keeps only references: the settings, counters and check state live in the framework, so they
// outlast an updater, and the framework must outlive it because the destructor still touches it.
class SimSoftwareUpdate::Updater : public SoftwareUpdater {
public:
    Updater(SimSoftwareUpdate& framework, UpdateUserDriver& driver)
        : framework_(framework), driver_(driver) {}
    ~Updater() override {
        // Another updater may have started since; its driver must stay registered when this one
        // goes.
        if (framework_.driver_ == &driver_) framework_.driver_ = nullptr;
    }

    std::optional<std::string> start() override {
        // The exchange uses the failure up: this start returns it without registering a driver,
        // and a second try succeeds unless it is set again.
        if (auto failure = std::exchange(framework_.startFailure, std::nullopt)) return failure;
        framework_.driver_ = &driver_;
        if (framework_.defaults_)
            framework_.defaults_->standard().set(SoftwareUpdate::kLaunchedBeforeKey, true);
        return std::nullopt;
    }
    rt::Publisher<bool> canCheckForUpdates() const override {
        return framework_.canCheck_.publisher();
    }
    bool automaticallyChecksForUpdates() const override { return framework_.automatic_; }
    void setAutomaticallyChecksForUpdates(bool on) override { framework_.automatic_ = on; }
    void checkForUpdates() override {
        // A request during a running check is dropped uncounted, while one before start is counted
        // but begins no check.
        if (framework_.checking_) return;
        ++framework_.userChecks_;
        if (framework_.driver_ == &driver_) framework_.beginCheck();
    }

private:
    SimSoftwareUpdate& framework_;
    UpdateUserDriver& driver_;
};

// Nothing is reported until start is called. A later call replaces the host and feed question of
// an earlier one, and the host is kept by address, so it must stay alive while feedURL can be
// called.
std::unique_ptr<SoftwareUpdater> SimSoftwareUpdate::makeUpdater(
    const Bundle& host, UpdateUserDriver& driver,
    std::function<std::optional<std::string>()> feedURL) {
    ++updatersMade_;
    host_ = &host;
    feedQuestion_ = std::move(feedURL);
    return std::make_unique<Updater>(*this, driver);
}

void SimSoftwareUpdate::askPermission(std::function<void(bool)> reply) {
    ++permissionQuestions_;
    if (reply) reply(permissionAnswer);
}

std::optional<std::string> SimSoftwareUpdate::feedURL() const {
    // The application is asked afresh on every call; an empty optional from it falls through to
    // the host's information file.
    if (feedQuestion_)
        if (auto answer = feedQuestion_()) return answer;
    if (host_) return host_->information(kFeedURLKey);
    return std::nullopt;
}

void SimSoftwareUpdate::setCanCheck(bool can) {
    canCheck_ = can;
}

UpdateUserDriver::Reply SimSoftwareUpdate::recordReply() {
    // Captures this, so a driver must not call a kept reply after the framework is gone. Calling
    // it twice records two answers.
    return [this](UpdateChoice choice) {
        answers_.push_back(choice == UpdateChoice::install   ? "install"
                           : choice == UpdateChoice::dismiss ? "dismiss"
                                                             : "skip");
    };
}

UpdateUserDriver::Acknowledge SimSoftwareUpdate::recordAcknowledge() {
    return [this] { answers_.push_back("ok"); };
}

void SimSoftwareUpdate::beginCheck() {
    if (!driver_) return;
    driver_->userCheckStarted([] {});
    // The driver has been told by now even if a check was already running, which then keeps its
    // timer. With the kind none no timer is set and checking_ stays false, so reports alone carry
    // the check on.
    if (checking_ || !loop_ || result.kind == CheckResult::Kind::none) return;
    checking_ = true;
    canCheck_ = false;
    pendingAnswer_ = loop_->after(checkDuration, lifetime_.guard([this] { answerCheck(); }));
}

void SimSoftwareUpdate::answerCheck() {
    // Clears the state first, so that a driver reacting to the result can start a new check from
    // inside its callback. The endCheck in the report method called below then finds nothing to
    // do.
    endCheck();
    switch (result.kind) {
        case CheckResult::Kind::upToDate: noUpdate(); break;
        case CheckResult::Kind::found: found(result.update, true); break;
        case CheckResult::Kind::error: error(result.message); break;
        case CheckResult::Kind::none: break;
    }
}

void SimSoftwareUpdate::endCheck() {
    if (!checking_) return;
    // Without the cancel, a report made 1000 ms into a check would be followed by the automatic
    // result at 1500 ms.
    pendingAnswer_.cancel();
    checking_ = false;
    canCheck_ = true;
}

void SimSoftwareUpdate::userCheckStarted() { beginCheck(); }
void SimSoftwareUpdate::found(const FoundUpdate& update, bool userInitiated) {
    endCheck();
    if (driver_) driver_->updateFound(update, {userInitiated}, recordReply());
}
void SimSoftwareUpdate::noUpdate() {
    endCheck();
    if (driver_) driver_->noUpdateFound("no update", recordAcknowledge());
}
void SimSoftwareUpdate::error(const std::string& message) {
    endCheck();
    if (driver_) driver_->updaterError(message, recordAcknowledge());
}
void SimSoftwareUpdate::downloadStarted() {
    endCheck();
    if (driver_) driver_->downloadStarted([] {});
}
void SimSoftwareUpdate::expectedLength(uint64_t bytes) {
    if (driver_) driver_->expectedLength(bytes);
}
void SimSoftwareUpdate::dataReceived(uint64_t bytes) {
    if (driver_) driver_->dataReceived(bytes);
}
void SimSoftwareUpdate::extractionStarted() {
    if (driver_) driver_->extractionStarted();
}
void SimSoftwareUpdate::readyToInstall() {
    endCheck();
    if (driver_) driver_->readyToInstall(recordReply());
}
void SimSoftwareUpdate::installing() {
    endCheck();
    if (driver_) driver_->installing(false, [] {});
}
void SimSoftwareUpdate::installedAndRelaunched() {
    endCheck();
    if (driver_) driver_->installedAndRelaunched(true, recordAcknowledge());
}
void SimSoftwareUpdate::dismissInstallation() {
    endCheck();
    if (driver_) driver_->dismissInstallation();
}

std::vector<SimControlEvent> SimSoftwareUpdate::controlEvents() {
    using Json = nlohmann::json;
    std::vector<SimControlEvent> events;
    events.push_back(
        {"update",
         "the update framework reports a step: {\"report\": \"check\"|\"found\"|\"none\"|"
         "\"error\"|\"download\"|\"length\"|\"data\"|\"extract\"|\"ready\"|\"installing\"|"
         "\"installed\"|\"dismiss\", \"version\", \"notes\" (HTML), \"user\", \"bytes\", "
         "\"message\"}, or sets what a check finds on its own: {\"result\": \"none\" (up to "
         "date, at start)|\"found\" (with \"version\", \"notes\")|\"error\" (with "
         "\"message\")|\"wait\" (only reports end it)}; answers the application's answers so far",
         [this](const Json& request) -> Json {
             namespace field = simfield;
             const std::string report = field::optionalString(request, "report").value_or("");
             const auto bytes = field::optionalInteger(request, "bytes", 0, int64_t(1) << 50);
             const auto version = field::optionalString(request, "version");
             const auto notes = field::optionalString(request, "notes");
             const bool user = field::optionalBool(request, "user").value_or(false);
             const auto message = field::optionalString(request, "message");
             std::optional<CheckResult> next;
             if (const auto set = field::optionalString(request, "result")) {
                 next.emplace();
                 // The request's words differ from the enum: "none" here means up to date, while
                 // Kind::none is asked for with "wait".
                 if (*set == "none") {
                     next->kind = CheckResult::Kind::upToDate;
                 } else if (*set == "found") {
                     if (!version || version->empty()) field::reject("version", "a version text");
                     next->kind = CheckResult::Kind::found;
                     next->update = {*version, *version, notes.value_or("")};
                 } else if (*set == "error") {
                     next->kind = CheckResult::Kind::error;
                     next->message = message.value_or("The update failed.");
                 } else if (*set == "wait") {
                     next->kind = CheckResult::Kind::none;
                 } else {
                     field::reject("result", "none, found, error or wait");
                 }
             }
             // The step is checked whole before the result is stored, so a
             // refused request changes nothing.
             static constexpr std::string_view reports[] = {
                 "check", "found", "none", "error", "download", "length", "data",
                 "extract", "ready", "installing", "installed", "dismiss"};
             // A request with only a result skips this block, so it works before any updater runs.
             // One with neither field enters it with an empty report and is refused.
             if (!report.empty() || !next) {
                 if (!driver_) throw SimControl::BadRequest("the application runs no updater");
                 if (std::find(std::begin(reports), std::end(reports), report) == std::end(reports))
                     field::reject("report", field::alternatives(reports));
                 if (report == "found" && (!version || version->empty()))
                     field::reject("version", "a version text");
                 if ((report == "length" || report == "data") && !bytes)
                     field::reject("bytes", "a number of bytes");
             }
             // Stored before the step runs, so {"result": "wait", "report": "check"} starts a
             // check that already waits for reports.
             if (next) result = std::move(*next);
             if (report == "check") {
                 userCheckStarted();
             } else if (report == "found") {
                 found({*version, *version, notes.value_or("")}, user);
             } else if (report == "none") {
                 noUpdate();
             } else if (report == "error") {
                 error(message.value_or("The update failed."));
             } else if (report == "download") {
                 downloadStarted();
             } else if (report == "length" || report == "data") {
                 report == "length" ? expectedLength(uint64_t(*bytes)) : dataReceived(uint64_t(*bytes));
             } else if (report == "extract") {
                 extractionStarted();
             } else if (report == "ready") {
                 readyToInstall();
             } else if (report == "installing") {
                 installing();
             } else if (report == "installed") {
                 installedAndRelaunched();
             } else if (report == "dismiss") {
                 dismissInstallation();
             }
             // The list is cumulative across requests. An answer the driver gives during the step
             // is already in it; a later one shows up in the next reply.
             return Json{{"answers", answers_}};
         }});
    return events;
}

}  // namespace platform
