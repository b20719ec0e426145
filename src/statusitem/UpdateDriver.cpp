/*
 * Translates the update framework's reports into changes of one UpdateFlow, which the views watch.
 * Each change is a small function handed to onMain, which runs or posts it, so the flow is touched
 * on the loop's thread alone. A found update's reply is parked in the flow until the user chooses,
 * another update replaces it, or an error or dismissal drops it.
 */
#include "statusitem/UpdateDriver.h"

#include "app/Log.h"
#include "rt/MainLoop.h"

namespace statusitem {

using Kind = UpdateFlow::Kind;

UpdateDriver::UpdateDriver(UpdateFlow& flow, platform::SoftwareUpdate& standard, rt::MainLoop& loop)
    : flow_(flow), standard_(standard), loop_(loop) {}

// The posted function holds the flow by reference and not the driver, so the flow must live until
// the loop has run what was posted.
void UpdateDriver::onMain(std::function<void(UpdateFlow&)> change) {
    if (loop_.isLoopThread()) {
        change(flow_);
        return;
    }
    loop_.post([&flow = flow_, change = std::move(change)] { change(flow); });
}

void UpdateDriver::permissionRequest(std::function<void(bool)> reply) {
    standard_.askPermission(std::move(reply));
}

// Items of an earlier find are emptied here, so they can't show up under the new check.
void UpdateDriver::userCheckStarted(Cancel) {
    onMain([](UpdateFlow& flow) {
        flow.userInitiated = true;
        flow.items = std::vector<WhatsNewItem>{};
        flow.phase = {Kind::checking, ""};
    });
}

void UpdateDriver::updateFound(const platform::FoundUpdate& update,
                               const platform::UpdateCheckState& state, Reply reply) {
    // Read on the reporting thread, before the hop.
    std::string version = update.displayVersion;
    auto items = WhatsNew::itemsFromHTML(update.itemDescription);
    const bool userInitiated = state.userInitiated;
    onMain([version = std::move(version), items = std::move(items), userInitiated,
            reply = std::move(reply)](UpdateFlow& flow) mutable {
        // The flow holds one question at a time. An earlier one still open is answered with
        // dismiss before the new reply takes its place, so it isn't left waiting.
        if (auto earlier = std::exchange(flow.reply, nullptr))
            earlier(platform::UpdateChoice::dismiss);
        flow.version = version;
        flow.items = std::move(items);
        flow.userInitiated = userInitiated;
        flow.reply = std::move(reply);
        // The phase is set last, so that whatever reacts to it finds the version, items and reply
        // already in place.
        flow.phase = {Kind::found, ""};
    });
}

void UpdateDriver::releaseNotesLoaded(const std::string&) {}

void UpdateDriver::releaseNotesFailed(const std::string&) {}

void UpdateDriver::noUpdateFound(const std::string&, Acknowledge acknowledge) {
    onMain([](UpdateFlow& flow) { flow.phase = {Kind::upToDate, ""}; });
    if (acknowledge) acknowledge();
}

// The parked reply is dropped without being called, which leaves a later click on the card nothing
// to answer.
void UpdateDriver::updaterError(const std::string& error, Acknowledge acknowledge) {
    app::Log::write("güncelleme hatası: " + error);
    onMain([error](UpdateFlow& flow) {
        flow.reply = nullptr;
        flow.phase = UpdateFlow::Phase::failed(error);
    });
    if (acknowledge) acknowledge();
}

// With both counts at zero the progress is unknown until a length is reported.
void UpdateDriver::downloadStarted(Cancel) {
    onMain([](UpdateFlow& flow) {
        flow.received = 0;
        flow.expected = 0;
        flow.phase = {Kind::downloading, ""};
    });
}

void UpdateDriver::expectedLength(uint64_t bytes) {
    onMain([bytes](UpdateFlow& flow) {
        flow.expected = bytes;
        flow.received = 0;
    });
}

// `bytes` is the size of the new piece, not a running total: 300 and then 200 of 1000 make 500,
// progress 0.5. The sum is taken inside the posted change, so pieces still waiting aren't lost.
void UpdateDriver::dataReceived(uint64_t bytes) {
    onMain([bytes](UpdateFlow& flow) { flow.received = *flow.received + bytes; });
}

void UpdateDriver::extractionStarted() {
    onMain([](UpdateFlow& flow) { flow.phase = {Kind::preparing, ""}; });
}

void UpdateDriver::extractionProgress(double) {}

// Answered without asking again, as the user's choice was made at the found update.
void UpdateDriver::readyToInstall(Reply reply) {
    onMain([](UpdateFlow& flow) { flow.phase = {Kind::installing, ""}; });
    if (reply) reply(platform::UpdateChoice::install);
}

void UpdateDriver::installing(bool, std::function<void()>) {
    onMain([](UpdateFlow& flow) { flow.phase = {Kind::installing, ""}; });
}

void UpdateDriver::installedAndRelaunched(bool, Acknowledge acknowledge) {
    onMain([](UpdateFlow& flow) { flow.phase = {Kind::idle, ""}; });
    if (acknowledge) acknowledge();
}

void UpdateDriver::bringToFront() {}

void UpdateDriver::dismissInstallation() {
    onMain([](UpdateFlow& flow) {
        flow.reply = nullptr;
        // A message still to be shown outlives the dismissal.
        if (*flow.phase != Kind::upToDate && *flow.phase != Kind::failed)
            flow.phase = {Kind::idle, ""};
    });
}

}  // namespace statusitem
