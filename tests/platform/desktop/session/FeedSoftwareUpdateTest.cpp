/*
 * Runs the feed updater from check to verified archive against loopback servers, one with TLS and
 * one without. The fixture signs an archive, describes it in a feed and puts the public key and
 * the feed's address in a simulated bundle; a test then changes the feed or the folder and calls
 * run(), which starts an updater and turns the loop until the recording driver has an outcome.
 * Feed and archive are looked up at each request, so changes must be made before run(). An install
 * ends in an event starting with "error" even when all went well, since the archive is kept and
 * not installed; the text tells success from failure.
 */
#include "platform/desktop/session/FeedSoftwareUpdate.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>

#include "platform/AppcastFeed.h"
#include "platform/sim/SimBundle.h"
#include "rt/Files.h"
#include "rt/VirtualLoop.h"
#include "support/services/LoopbackHttpServer.h"
#include "support/TestEnv.h"
#include "support/services/TestTls.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testsupport::LoopbackHttpServer;

// What the framework reported, from whichever thread.
struct RecordingDriver : UpdateUserDriver {
    // Held while the callbacks write the events, the offer, its reply and the byte count.
    std::mutex mutex;
    std::vector<std::string> events;
    std::optional<FoundUpdate> found;
    // Empty until an update is offered, which is how run() knows whether there is anything to
    // accept. Tests that call run(true) repeatedly clear it, so that an old offer is not answered
    // in a later round.
    Reply reply;
    // The sum of all chunks. It is not reset between runs, so it equals the archive's size only
    // after a single download.
    uint64_t received = 0;
    bool installAtOnce = false;  // answers the offer before it returns

    // Takes the mutex itself, so a caller must not hold it: std::mutex cannot be locked twice by
    // one thread.
    void log(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    // Returns a copy, so the caller can go through the events while new ones are being added.
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return events;
    }
    // True when the check has nothing more to do by itself. A found update counts, because the
    // updater then waits for the reply.
    bool ended() {
        std::lock_guard lock(mutex);
        return !events.empty() && (events.back().starts_with("error") ||
                                   events.back() == "none" || events.back().starts_with("found"));
    }

    void permissionRequest(std::function<void(bool)>) override { log("permission"); }
    void userCheckStarted(Cancel) override { log("check"); }
    // The reply is stored before "found" is logged, so whoever sees ended() turn true also finds
    // the reply in place. The inner block releases the mutex before log() takes it again.
    void updateFound(const FoundUpdate& update, const UpdateCheckState& state, Reply r) override {
        {
            std::lock_guard lock(mutex);
            found = update;
            reply = std::move(r);
        }
        log("found " + update.displayVersion + (state.userInitiated ? " (user)" : ""));
        // Called with the mutex free, since the updater may report the download from within this
        // call.
        if (installAtOnce) reply(UpdateChoice::install);
    }
    void releaseNotesLoaded(const std::string&) override {}
    void releaseNotesFailed(const std::string&) override {}
    void noUpdateFound(const std::string&, Acknowledge) override { log("none"); }
    void updaterError(const std::string& error, Acknowledge) override { log("error: " + error); }
    void downloadStarted(Cancel) override { log("download"); }
    void expectedLength(uint64_t bytes) override { log("length " + std::to_string(bytes)); }
    // Adds up and logs nothing: the number of chunks varies, and an event for each would shift the
    // positions that the tests check.
    void dataReceived(uint64_t bytes) override {
        std::lock_guard lock(mutex);
        received += bytes;
    }
    void extractionStarted() override { log("extract"); }
    void extractionProgress(double) override {}
    void readyToInstall(Reply) override { log("ready"); }
    void installing(bool, std::function<void()>) override { log("installing"); }
    void installedAndRelaunched(bool, Acknowledge) override { log("installed"); }
    void bringToFront() override {}
    void dismissInstallation() override { log("dismiss"); }
};

// Made once and shared by all tests. The server presents this identity and the updater is given
// its certificate as the CA file, so both must come from the same one.
const testsupport::TlsIdentity& identity() {
    static const auto made = testsupport::makeSelfSignedIdentity();
    return made;
}

// The order of the fields matters: RefusesWhatCannotBeTrusted fills them by position.
struct Feed {
    std::string version = "2.0";
    std::string enclosure;  // the archive's address
    uint64_t length = 0;
    std::string signature;  // base64

    // An older 0.9 comes first, with a filler signature, so the updater has to choose by version
    // and not by place in the list. The fields go in unescaped and must not hold characters
    // special to XML.
    std::string xml() const {
        return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:velka="https://velkanotch.app/xml-namespaces/update">
  <channel>
    <title>Velka Notch</title>
    <item>
      <title>Version 0.9</title>
      <velka:version>0.9</velka:version>
      <enclosure url=")" + enclosure + R"(" length="10" velka:edSignature="AAAA"/>
    </item>
    <item>
      <title>Version )" + version + R"(</title>
      <velka:version>)" + version + R"(</velka:version>
      <velka:shortVersionString>)" + version + R"(</velka:shortVersionString>
      <description><![CDATA[<ul><li data-symbol="star"><b>Lyrics</b> — On the island.</li></ul>]]></description>
      <enclosure url=")" + enclosure + R"(" length=")" + std::to_string(length) +
               R"(" type="application/octet-stream" velka:edSignature=")" + signature + R"("/>
    </item>
  </channel>
</rss>)";
    }
};

class FeedSoftwareUpdateTest : public ::testing::Test {
protected:
    FeedSoftwareUpdateTest() {
        archive.assign(200000, 'x');
        // Every seventh byte becomes a letter that depends on its position: byte 0 is 'a', byte 7
        // is 'h', byte 28 is 'c' (28 % 26 = 2). Misplaced data would therefore show in the
        // comparison.
        for (size_t i = 0; i < archive.size(); i += 7) archive[i] = char('a' + i % 26);
        feed.enclosure = server.url("/archive.zip");
        feed.length = archive.size();
        // The signature covers the archive's exact bytes, so it has to be made after they are
        // final.
        feed.signature = testsupport::base64(keys.sign(archive));
        // The installed version that the feed's versions are compared with.
        bundle.layout().shortVersion = "1.0";
        bundle.layout().information = {
            {SoftwareUpdate::kPublicKeyKey, testsupport::base64(keys.publicKey)},
            {SoftwareUpdate::kFeedURLKey, server.url("/feed.xml")}};
    }

    // The feed is built anew at each request, and feedText, when set, takes its place so that a
    // test can serve a document that Feed could not produce. The two redirects lead from https to
    // a local file and to the server without TLS.
    LoopbackHttpServer::Answer answer(const LoopbackHttpServer::Request& request) {
        std::lock_guard lock(mutex);
        if (request.path() == "/feed.xml") return {200, feedText ? *feedText : feed.xml(), "application/xml"};
        if (request.path() == "/archive.zip") return {200, archive, "application/zip"};
        if (request.path() == "/to-file")
            return {302, "", "text/plain", false, 0ms, {{"Location", "file:///etc/passwd"}}};
        if (request.path() == "/to-http")
            return {302, "", "text/plain", false, 0ms, {{"Location", plain.url("/feed.xml")}}};
        return {404, "", "text/plain"};
    }

    // Starts an updater, asks for a check and waits for its outcome; with
    // `install`, agrees to a found update and waits again.
    std::vector<std::string> run(bool install, std::function<std::optional<std::string>()> feedURL = nullptr) {
        // The previous updater is destroyed by this assignment, so run() can be called repeatedly
        // in one test. A null feedURL leaves the bundle's address in use.
        updater = framework.makeUpdater(bundle, driver, std::move(feedURL));
        EXPECT_EQ(updater->start(), std::nullopt);
        updater->checkForUpdates();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one
        // to return.
        EXPECT_TRUE(loop.runUntil([&] { return driver.ended(); }, 10s));
        // A check that was refused leaves the reply empty, and its error is already the outcome.
        // Otherwise the last event is "found", so the second wait cannot end before the install
        // has brought its own result.
        if (install && driver.reply) {
            driver.reply(UpdateChoice::install);
            EXPECT_TRUE(loop.runUntil([&] { return driver.seen().back().starts_with("error"); }, 10s));
        }
        return driver.seen();
    }
    std::filesystem::path archivePath() const { return home.path() / "Updates" / "update.archive"; }

    // The order of the members matters. The framework's initialiser uses the loop and the home
    // folder, so both come before it; the updater is last, so it is destroyed before the driver,
    // the bundle and the framework it was made with.
    testsupport::TempHome home;
    rt::VirtualLoop loop;
    std::mutex mutex;
    std::optional<std::string> feedText;
    std::string archive;
    testsupport::Ed25519KeyPair keys = testsupport::Ed25519KeyPair::generate();
    Feed feed;
    // Has no TLS identity and so speaks plain http. It would answer with a readable feed, so a
    // refusal cannot be put down to a failing server.
    LoopbackHttpServer plain{[](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Answer{200, "<rss/>", "application/xml"};
    }};
    // Declared after the data its handler reads, so the server is gone before that data is
    // destroyed.
    LoopbackHttpServer server{[this](const LoopbackHttpServer::Request& r) { return answer(r); },
                              &identity()};
    SimBundle bundle;
    FeedSoftwareUpdate framework{loop, {.folder = home.path() / "Updates",
                                        .caFile = identity().writeCertificate(home.path()).string()}};
    RecordingDriver driver;
    std::unique_ptr<SoftwareUpdater> updater;
};

TEST_F(FeedSoftwareUpdateTest, OffersANewerVersionAndKeepsItsVerifiedArchive) {
    const auto events = run(true);
    // ASSERT, because the lines below index up to events[4].
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[0], "check");
    EXPECT_EQ(events[1], "found 2.0 (user)");
    EXPECT_EQ(driver.found->itemDescription,
              "<ul><li data-symbol=\"star\"><b>Lyrics</b> — On the island.</li></ul>");
    EXPECT_EQ(events[2], "download");
    EXPECT_EQ(events[3], "length " + std::to_string(archive.size()));
    EXPECT_EQ(events[4], "extract");
    // The text that marks success, although the event is an error.
    EXPECT_NE(events.back().find("was downloaded and verified"), std::string::npos) << events.back();
    EXPECT_EQ(driver.received, archive.size());
    EXPECT_EQ(rt::readFile(archivePath()), archive);
    const auto mode = std::filesystem::status(archivePath().parent_path()).permissions();
    // The mask drops special bits such as setgid; what remains must be full access for the owner
    // and none for others.
    EXPECT_EQ(mode & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

// A user (or a script) quicker than the updater's own bookkeeping: the
// answer must not be dropped as if a check were still running.
TEST_F(FeedSoftwareUpdateTest, AnOfferTakenAtOnceIsDownloaded) {
    // The driver answers from within updateFound, so run(true) is not used here: it would answer
    // the same offer a second time.
    driver.installAtOnce = true;
    updater = framework.makeUpdater(bundle, driver, nullptr);
    ASSERT_EQ(updater->start(), std::nullopt);
    updater->checkForUpdates();
    EXPECT_TRUE(loop.runUntil([&] { return driver.seen().back().starts_with("error"); }, 10s));
    EXPECT_NE(driver.seen().back().find("was downloaded and verified"), std::string::npos)
        << driver.seen().back();
}

TEST_F(FeedSoftwareUpdateTest, TheSameVersionIsUpToDate) {
    // Equal to the bundle's 1.0, and the feed's other item is older still, so there is nothing to
    // offer.
    feed.version = "1.0";
    EXPECT_EQ(run(false).back(), "none");
}

// Each row spoils one thing; the check or the download must end in an error
// naming it, and no archive may stay behind.
TEST_F(FeedSoftwareUpdateTest, RefusesWhatCannotBeTrusted) {
    struct Row {
        const char* name;
        std::function<void()> spoil;
        const char* error;
    };
    // A genuine signature by the right key, but over other text: it has the right form and can
    // fail only when checked against the archive.
    const std::string other = testsupport::base64(keys.sign("something else"));
    // The archive has 200000 bytes. A feed that says 200010 fails when the length is compared,
    // while one that says 199990 makes the download itself fail. TooLarge puts kMaxFeedBytes
    // spaces between its tags, so the tags alone take it 11 bytes over the limit.
    const Row rows[] = {
        {"BadSignature", [&] { feed.signature = other; }, "signature is not valid"},
        {"LongerThanSaid", [&] { feed.length = archive.size() + 10; }, "length the feed gives"},
        {"ShorterThanSaid", [&] { feed.length = archive.size() - 10; }, "could not be downloaded"},
        {"NoSignature", [&] { feed.signature = ""; }, "no valid signature"},
        {"PlainHttpArchive", [&] { feed.enclosure = plain.url("/archive.zip"); }, "over https"},
        {"BrokenFeed", [&] { feedText = "<rss><channel><item><title>x</item>"; }, "not well-formed"},
        {"DeepFeed",
         [&] {
             std::string deep;
             // With rss and channel this makes 42 open elements. None is closed, yet the error
             // must name the depth, so the limit has to act while the feed is being read.
             for (int i = 0; i < 40; ++i) deep += "<a>";
             feedText = "<rss><channel>" + deep;
         },
         "nests too deeply"},
        {"DocumentType",
         [&] { feedText = "<!DOCTYPE rss [<!ENTITY e \"x\">]><rss><channel/></rss>"; },
         "document type"},
        {"TooLarge", [&] { feedText = "<rss>" + std::string(AppcastFeed::kMaxFeedBytes, ' ') + "</rss>"; },
         "larger than"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Everything is put back before the row spoils its one thing; otherwise the fault of an
        // earlier row could cause the error. The rows capture by reference, so they act on these
        // fresh values.
        feed = Feed{"2.0", server.url("/archive.zip"), archive.size(), testsupport::base64(keys.sign(archive))};
        feedText.reset();
        driver.events.clear();
        driver.reply = nullptr;
        row.spoil();
        const auto events = run(true);
        EXPECT_NE(events.back().find(row.error), std::string::npos) << events.back();
        // Signature and length are checked before extraction is announced, so a refused archive
        // never gets that far.
        EXPECT_EQ(std::count(events.begin(), events.end(), "extract"), 0);
        EXPECT_FALSE(std::filesystem::exists(archivePath()));
    }
}

TEST_F(FeedSoftwareUpdateTest, NeverLeavesHttps) {
    for (const std::string path : {"/to-file", "/to-http"}) {
        driver.events.clear();
        // The address given here is used in place of the bundle's. Both start on the TLS server,
        // so it is the redirect that has to be refused.
        const auto events = run(false, [&] { return server.url(path); });
        EXPECT_TRUE(events.back().starts_with("error: the update feed could not be read")) << events.back();
    }
    driver.events.clear();
    // Here the first address is already plain http, which has an error of its own.
    EXPECT_NE(run(false, [&] { return plain.url("/feed.xml"); }).back().find("must be read over https"),
              std::string::npos);
    // Covers the redirect to http as well: the plain server was never contacted, so the refusal
    // came before any request and not after reading the answer.
    EXPECT_EQ(plain.requestCount(), 0u);
}

TEST_F(FeedSoftwareUpdateTest, StartsOnlyWithAUsableKey) {
    bundle.layout().information[SoftwareUpdate::kPublicKeyKey] = "bm90IGEga2V5";
    auto made = framework.makeUpdater(bundle, driver, nullptr);
    // start() returns the error text, if there is one, so a true value means that the updater
    // refused to start.
    EXPECT_TRUE(made->start());
    EXPECT_TRUE(FeedSoftwareUpdate::verifyEd25519(keys.publicKey, keys.sign("m"), "m"));
    EXPECT_FALSE(FeedSoftwareUpdate::verifyEd25519(keys.publicKey, keys.sign("m"), "n"));
    // A key of the wrong length gives false, like a signature that does not match.
    EXPECT_FALSE(FeedSoftwareUpdate::verifyEd25519("short", keys.sign("m"), "m"));
}

// The verified archive waits in its folder until the user installs it: a
// folder someone else could write to, or a link to one, is refused before
// anything is downloaded.
TEST_F(FeedSoftwareUpdateTest, DownloadsOnlyIntoAPrivateFolder) {
    namespace fs = std::filesystem;
    // The folder that the framework was given; each row plants its own version of it before the
    // updater runs.
    const fs::path folder = archivePath().parent_path();
    const fs::path shared = home.path() / "shared";
    struct Row {
        const char* name;
        std::function<bool()> plant;  // false: cannot be set up here
    };
    const Row rows[] = {
        {"LinkToASharedFolder",
         [&] {
             fs::create_directory(shared);
             // The mode is set in a separate step because the umask would take bits from a newly
             // created folder.
             fs::permissions(shared, fs::perms::all);
             fs::create_symlink(shared, folder);
             return true;
         }},
        {"OpenToEveryone",
         [&] {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms::all);
             return true;
         }},
        {"GroupWritable",
         [&] {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all);
             return true;
         }},
        {"AnotherUsersFolder",
         [&] {
             fs::create_directory(folder);
             // The mode is as private as it should be, so only the owner can be the reason for the
             // refusal.
             fs::permissions(folder, fs::perms::owner_all);
             return ::chown(folder.c_str(), 65534, 65534) == 0;  // needs root
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removing a link leaves its target, so the shared folder is cleared separately. Both must
        // be gone before planting, since a link cannot be created over an existing folder.
        fs::remove_all(folder);
        fs::remove_all(shared);
        // Without root the change of owner fails and the row is passed over.
        if (!row.plant()) continue;
        driver.events.clear();
        driver.reply = nullptr;
        const auto events = run(true);
        EXPECT_NE(events.back().find("update folder cannot be used"), std::string::npos) << events.back();
        EXPECT_EQ(std::count(events.begin(), events.end(), "extract"), 0);
        EXPECT_FALSE(fs::exists(archivePath()));
        // Through the link, the archive would have landed here.
        EXPECT_FALSE(fs::exists(shared / "update.archive"));
    }
}

}  // namespace
}  // namespace platform
