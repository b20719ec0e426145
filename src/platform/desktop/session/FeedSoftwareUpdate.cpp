/*
 * Checks an update feed for a newer version, offers it, and on request downloads the archive and
 * verifies its Ed25519 signature; installing is left to the user. State such as `busy_` belongs to
 * the main thread, while network, file and signature work runs on a serial queue that reports to
 * the driver from there. One check or download runs at a time: `busy_` is set on the main thread
 * before work is queued, and `finish()` posts back to clear it. Each path through the queued work
 * must therefore reach `finish()` once, directly or through `fail()`.
 */
#include "platform/desktop/session/FeedSoftwareUpdate.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <QByteArray>
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/AppcastFeed.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/HttpClient.h"
#include "platform/SystemLibrary.h"
#include "rt/Files.h"
#include "rt/MainLoop.h"
#include "rt/SerialQueue.h"

namespace platform {

namespace {

constexpr const char* kArchiveName = "update.archive";

bool isHttps(std::string_view url) {
    // More than eight characters are asked for, so the bare scheme with nothing after it is
    // refused.
    return url.size() > 8 && (url.substr(0, 8) == "https://" || url.substr(0, 8) == "HTTPS://");
}

// libcrypto, opened by the first signature to check instead of linked:
// mapped from the start it held ~1.4 MB of resident memory, for a check made
// once per downloaded update.
struct Crypto {
    // These types must match libcrypto's own declarations: the functions are looked up by name, so
    // the compiler can't notice a difference.
    EVP_PKEY* (*newRawPublicKey)(int, ENGINE*, const unsigned char*, size_t) = nullptr;
    EVP_MD_CTX* (*contextNew)() = nullptr;
    int (*verifyInit)(EVP_MD_CTX*, EVP_PKEY_CTX**, const EVP_MD*, ENGINE*, EVP_PKEY*) = nullptr;
    int (*verify)(EVP_MD_CTX*, const unsigned char*, size_t, const unsigned char*,
                  size_t) = nullptr;
    void (*contextFree)(EVP_MD_CTX*) = nullptr;
    void (*keyFree)(EVP_PKEY*) = nullptr;
};

// Opened once per process (any thread); null when it cannot be, with
// `failure` (when given) set to why.
const Crypto* crypto(std::string* failure = nullptr) {
    static std::once_flag once;
    static Crypto library;
    static std::string why;
    // The outcome is kept for the life of the process. After a failed opening, later calls give
    // the same reason without trying again. `library` and `why` are written only in here, so
    // threads that have passed `call_once` can read them without a lock.
    std::call_once(once, [] {
        namespace sl = systemlibrary;
        why = sl::open("libcrypto.so.3",
                       {sl::function("EVP_PKEY_new_raw_public_key", library.newRawPublicKey),
                        sl::function("EVP_MD_CTX_new", library.contextNew),
                        sl::function("EVP_DigestVerifyInit", library.verifyInit),
                        sl::function("EVP_DigestVerify", library.verify),
                        sl::function("EVP_MD_CTX_free", library.contextFree),
                        sl::function("EVP_PKEY_free", library.keyFree)});
    });
    if (!why.empty()) {
        if (failure) *failure = why;
        return nullptr;
    }
    return &library;
}

}  // namespace

bool FeedSoftwareUpdate::verifyEd25519(std::string_view publicKey, std::string_view signature,
                                       std::string_view message) {
    // The sizes are checked first because the key's length is passed below as a fixed 32. False
    // covers a malformed input, a library that can't be opened and a wrong signature alike;
    // `download` asks `crypto` itself to tell the second case apart.
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    const Crypto* c = crypto();
    if (!c) return false;
    EVP_PKEY* key = c->newRawPublicKey(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()), 32);
    if (!key) return false;
    EVP_MD_CTX* context = c->contextNew();
    bool valid = false;
    // Ed25519 takes no separate digest, hence the null one, and verifies in a single call, so the
    // whole message has to be in memory. Success is exactly 1: errors can be negative, which a
    // plain truth test would accept.
    if (context && c->verifyInit(context, nullptr, nullptr, nullptr, key) == 1)
        valid = c->verify(context, reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
    // Reached on failure too; freeing a null context does nothing.
    c->contextFree(context);
    c->keyFree(key);
    return valid;
}

std::optional<std::string> FeedSoftwareUpdate::decodeBase64(std::string_view text) {
    // With this option a stray character, even a line break, makes decoding fail. Qt's default
    // would skip it and could turn a damaged key or signature into other bytes.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), qsizetype(text.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded.toStdString();
}

// Lambdas handed to the loop or the queue hold their own share of `alive_`, so the flag can still
// be read after the updater is gone. It is tested before the work they carry touches the members.
class FeedSoftwareUpdate::Updater : public SoftwareUpdater {
public:
    Updater(rt::MainLoop& loop, const Config& config, const Bundle& host, UpdateUserDriver& driver,
            std::function<std::optional<std::string>()> feedURL)
        : loop_(loop),
          config_(config),
          host_(host),
          driver_(driver),
          feedURL_(std::move(feedURL)),
          queue_("app.velkanotch.updates") {}

    ~Updater() override {
        alive_->store(false);
        // Joins the work in hand; what it posts back finds `alive_` false.
    }

    // Until this succeeds, `started_` stays false and checks and timers do nothing. On failure it
    // returns the reason and leaves the updater as it was. The key is 32 bytes, which is 44
    // characters of padded Base64.
    std::optional<std::string> start() override {
        const auto encoded = host_.information(kPublicKeyKey);
        const auto key = encoded ? decodeBase64(*encoded) : std::nullopt;
        if (!key || key->size() != 32)
            return std::string("the application's update key is not an Ed25519 public key");
        publicKey_ = *key;
        if (config_.defaults) config_.defaults->standard().set(kLaunchedBeforeKey, true);
        started_ = true;
        canCheck_ = true;
        scheduleAutomaticChecks();
        return std::nullopt;
    }

    rt::Publisher<bool> canCheckForUpdates() const override { return canCheck_.publisher(); }
    bool automaticallyChecksForUpdates() const override { return automatic_; }
    void setAutomaticallyChecksForUpdates(bool on) override {
        automatic_ = on;
        scheduleAutomaticChecks();
    }
    void checkForUpdates() override { check(true); }

private:
    // Called by `start()` and by each change of the setting, in either order: a setting made
    // before the start is only stored, and the timers are set once the updater has started. Both
    // handles are cleared first, so turning checks off leaves none held.
    void scheduleAutomaticChecks() {
        automaticTimer_ = {};
        firstCheck_ = {};
        if (!started_ || !automatic_) return;
        auto alive = alive_;
        firstCheck_ = loop_.after(config_.firstCheck, [this, alive] {
            if (*alive) check(false);
        });
        automaticTimer_ = loop_.every(config_.checkInterval, [this, alive] {
            if (*alive) check(false);
        });
    }

    // Main thread.
    void check(bool user) {
        // A check asked for while another check or a download runs is dropped, not queued.
        if (!started_ || busy_) return;
        busy_ = true;
        canCheck_ = false;
        if (user) driver_.userCheckStarted([] {});
        // The caller's feed address goes first, and the bundle's entry is used when it gives none.
        // Address and version are read here on the main thread and copied into the work, so the
        // queue needn't ask `host_`.
        std::string feed = feedURL_ ? feedURL_().value_or("") : "";
        if (feed.empty()) feed = host_.information(kFeedURLKey).value_or("");
        const std::string current = host_.shortVersion().value_or("0");
        queue_.async([this, alive = alive_, feed, current, user] {
            if (*alive) readFeed(feed, current, user);
        });
    }

    // The framework's thread from here on.
    void fail(const std::string& message) {
        // Runs on the queue's thread, so the driver is called from there. The message goes out
        // before the updater is marked free.
        driver_.updaterError(message, [] {});
        finish();
    }

    void finish() {
        loop_.post([this, alive = alive_] {
            if (!*alive) return;
            busy_ = false;
            canCheck_ = true;
        });
    }

    // `user` is passed on with an offer but doesn't change how the feed is read or which item is
    // chosen.
    void readFeed(const std::string& feed, const std::string& current, bool user) {
        if (feed.empty()) return fail("the application names no update feed");
        if (!isHttps(feed)) return fail("the update feed must be read over https: " + feed);
        HttpRequest request;
        request.url = feed;
        request.httpsOnly = true;
        request.caFile = config_.caFile;
        request.timeout = config_.feedTimeout;
        request.maxBytes = AppcastFeed::kMaxFeedBytes;
        const HttpResponse response = HttpClient::fetch(request);
        if (response.failed()) return fail("the update feed could not be read: " + response.error);
        if (!response.success())
            return fail("the update server answered " + std::to_string(response.status));
        const auto parsed = AppcastFeed::parse(response.body);
        if (!parsed.ok()) return fail(parsed.error);

        // Keeps the newest item that is also newer than the running version. With 1.2 running and
        // 1.1, 1.4 and 1.3 in the feed, 1.1 is passed over, 1.4 is taken and 1.3 doesn't replace
        // it. Items with no version at all are skipped.
        const AppcastItem* best = nullptr;
        for (const auto& item : parsed.items) {
            const std::string& version = item.version.empty() ? item.shortVersion : item.version;
            if (version.empty() || !isNewerVersion(version, current)) continue;
            // Mixing a literal with strings makes this expression a temporary, which the reference
            // keeps alive until the end of the iteration.
            const std::string& bestVersion = !best                   ? ""
                                             : best->version.empty() ? best->shortVersion
                                                                     : best->version;
            if (!best || isNewerVersion(version, bestVersion)) best = &item;
        }
        if (!best) {
            driver_.noUpdateFound("Velka Notch " + current + " is the newest version.", [] {});
            return finish();
        }
        // Copied because `best` points into `parsed`, which is gone by the time the user answers.
        const AppcastItem item = *best;
        if (!isHttps(item.enclosureURL))
            return fail("the update's archive must be downloaded over https: " + item.enclosureURL);
        // The length is needed later, both as the download's limit and as the exact size the file
        // must have, so an item without one is refused before it is offered.
        if (item.length == 0) return fail("the update feed gives no length for the archive");
        if (item.length > config_.maxArchiveBytes) return fail("the update's archive is too large");
        const auto signature = decodeBase64(item.signature);
        if (!signature || signature->size() != 64)
            return fail("the update feed gives no valid signature for the archive");

        FoundUpdate found;
        found.version = item.version.empty() ? item.shortVersion : item.version;
        // Either version field may be missing and then stands in for the other. An item with both
        // shows its short version and is compared by `version`.
        found.displayVersion = item.shortVersion.empty() ? found.version : item.shortVersion;
        found.itemDescription = item.description;
        auto alive = alive_;
        // The offer may wait for the user as long as it likes; checks go on.
        // Ended before the offer is shown: an answer given at once must find
        // the updater free, not still busy with this check.
        finish();
        driver_.updateFound(found, {user},
                            [this, alive, item, sig = *signature](UpdateChoice choice) {
                                if (choice != UpdateChoice::install) return;
                                // The answer may come from another thread and much later, so it is
                                // taken to the main thread. There `busy_` is tested again, since a
                                // new check may have started in the meantime.
                                loop_.post([this, alive, item, sig] {
                                    if (!*alive || busy_) return;
                                    busy_ = true;
                                    canCheck_ = false;
                                    queue_.async([this, alive, item, sig] {
                                        if (*alive) download(item, sig);
                                    });
                                });
                            });
    }

    // Runs on the queue with `busy_` already set. The order matters: private folder, fresh file,
    // download, exact length, then signature. A file that fails the length or signature check is
    // deleted before the error is reported.
    void download(const AppcastItem& item, const std::string& signature) {
        driver_.downloadStarted([] {});
        // The verified archive waits here until the user installs it: a
        // folder anyone else can write to (or one reached through a link)
        // would let them swap it after the check.
        if (auto made = rt::createPrivateFolder(config_.folder); !made)
            return fail("the update folder cannot be used: " + made.message);
        const auto archive = config_.folder / kArchiveName;
        ::unlink(archive.c_str());
        driver_.expectedLength(item.length);
        // `fetch` returns when the transfer is over, so the progress callback can refer to this
        // local.
        uint64_t reported = 0;
        HttpRequest request;
        request.url = item.enclosureURL;
        request.httpsOnly = true;
        request.caFile = config_.caFile;
        request.timeout = config_.archiveTimeout;
        // More than the feed announced is already wrong.
        request.maxBytes = size_t(item.length);
        request.bodyFile = archive;
        request.progress = [this, &reported](uint64_t, uint64_t received) {
            // `received` is a running total and the driver wants the increase: totals of 1000 and
            // then 2500 report 1000 and 1500. A total that doesn't grow reports nothing.
            if (received > reported) {
                driver_.dataReceived(received - reported);
                reported = received;
            }
        };
        const HttpResponse response = HttpClient::fetch(request);
        if (response.failed()) return fail("the update could not be downloaded: " + response.error);
        if (!response.success()) {
            ::unlink(archive.c_str());
            return fail("the update server answered " + std::to_string(response.status));
        }
        // The signature covers the archive's bytes, so the file is read back whole. A shorter one
        // is caught here, which gives the user a clearer reason than a failed signature would.
        auto file = rt::readRegularFile(archive, size_t(item.length));
        if (!file.result || file.data.size() != item.length) {
            ::unlink(archive.c_str());
            return fail("the downloaded archive does not have the length the feed gives (" +
                        std::to_string(item.length) + " bytes)");
        }
        // Asked separately so that a missing library isn't reported as a bad signature.
        if (std::string why; !crypto(&why)) {
            ::unlink(archive.c_str());
            return fail("the downloaded archive's signature cannot be checked: " + why);
        }
        if (!verifyEd25519(publicKey_, signature, file.data)) {
            ::unlink(archive.c_str());
            return fail("the downloaded archive's signature is not valid");
        }
        driver_.extractionStarted();
        // A verified archive also ends through `fail()`: the driver gets the file's path as an
        // error message, the updater becomes free again, and the file stays in the folder.
        fail("Velka Notch " + (item.shortVersion.empty() ? item.version : item.shortVersion) +
             " was downloaded and verified (" + archive.string() +
             "), but an application built from source cannot install it; install it by hand.");
    }

    rt::MainLoop& loop_;
    // Refers to the `FeedSoftwareUpdate` that made this updater, which must outlive it, as must
    // the bundle and the driver.
    const Config& config_;
    const Bundle& host_;
    UpdateUserDriver& driver_;
    std::function<std::optional<std::string>()> feedURL_;
    // Atomic because the main thread clears it while the queue may be reading it.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    // Set by `start()` before a check can be queued, so the queue's thread reads it without a
    // lock.
    std::string publicKey_;
    rt::Published<bool> canCheck_{false};
    bool automatic_ = false;
    bool started_ = false;
    bool busy_ = false;
    rt::WorkItem firstCheck_;
    rt::Timer automaticTimer_;
    // Last: it goes first, joining the work that uses the members above.
    rt::SerialQueue queue_;
};

FeedSoftwareUpdate::FeedSoftwareUpdate(rt::MainLoop& loop, Config config)
    : loop_(loop), config_(std::move(config)) {}

std::unique_ptr<SoftwareUpdater> FeedSoftwareUpdate::makeUpdater(
    const Bundle& host, UpdateUserDriver& driver,
    std::function<std::optional<std::string>()> feedURL) {
    return std::make_unique<Updater>(loop_, config_, host, driver, std::move(feedURL));
}

void FeedSoftwareUpdate::askPermission(std::function<void(bool)> reply) {
    // Answers no at once without asking the user; automatic checks then run only if something
    // turns them on.
    if (reply) reply(false);
}

}  // namespace platform
