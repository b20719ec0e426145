#include "media/NowPlayingMonitor.h"

#include <QByteArray>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>

#include "native/process.h"
#include "app/Log.h"
#include "island/Thumbnails.h"
#include "rt/Json.h"
#include "rt/Numbers.h"
#include "rt/SerialQueue.h"
#include "rt/ThreadCheck.h"

namespace media {

using Json = nlohmann::json;

namespace {

// Restarts younger than this count towards giving the helper up.
constexpr rt::Duration kRestartWindow = std::chrono::minutes(10);
constexpr size_t kRestartsPerWindow = 3;
// A seek is confirmed by a line within this distance, or forgotten after
// the age limit.
constexpr double kSeekTolerance = 1.5;
constexpr double kSeekMaxAge = 2.5;
// The most room the line buffer keeps between lines.
constexpr size_t kKeptBufferBytes = 256 * 1024;

// A process identifier out of a 32-bit range names no process.
std::optional<int> pidOf(const Json& value) {
    if (value.is_number_unsigned()) return rt::checkedInteger<int32_t>(value.get<uint64_t>());
    if (value.is_number_integer()) return rt::checkedInteger<int32_t>(value.get<int64_t>());
    if (value.is_number_float()) return rt::checkedInteger<int32_t>(value.get<double>());
    return std::nullopt;
}

std::string stringOr(const Json& line, const char* key) {
    auto it = line.find(key);
    return it != line.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<double> numberOf(const Json& line, const char* key) {
    auto it = line.find(key);
    if (it == line.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<rt::WallTime> fromEpochSeconds(double seconds) {
    return rt::checkedWallTime(seconds);
}

double secondsBetween(rt::WallTime from, rt::WallTime to) {
    return std::chrono::duration<double>(to - from).count();
}

// The largest record the artwork is shown on, in points (the sources
// panel's rows): a larger picture is decoded straight to that size, so a
// player's 3000-pixel cover never sits whole in memory.
constexpr double kArtworkSide = 26;

// Artwork is decoded here, one image at a time; the queue lives as long as
// the process, like the monitors' posts.
rt::SerialQueue& artworkQueue() {
    static rt::SerialQueue* queue = new rt::SerialQueue("app.velkanotch.artwork");
    return *queue;
}

// Artwork lines waiting for the worker: the latest per place (the line's
// process, 0 for none), oldest place first. A player that changes track
// faster than its pictures decode has only its newest one decoded; the ones
// it replaced, and their text, are gone at once rather than queued.
struct ArtworkInbox {
    struct Job {
        const void* owner = nullptr;  // the monitor that asked
        std::string text;  // the base64 text, moved out of its line
        std::function<void(std::optional<QImage>, ui::Color)> done;
    };
    std::mutex mutex;
    std::condition_variable decoded;
    std::deque<int> places;
    std::map<int, Job> jobs;
    bool draining = false;
    const void* decoding = nullptr;  // whose picture the worker decodes now

    void add(int place, Job job) {
        std::lock_guard lock(mutex);
        if (jobs.erase(place)) std::erase(places, place);
        places.push_back(place);
        jobs.emplace(place, std::move(job));
        if (std::exchange(draining, true)) return;
        artworkQueue().async([this] { drain(); });
    }

    // An owner that goes lets its waiting pictures go and waits for the one
    // being decoded for it: a decode still running as the process exits
    // would meet the image formats' registry already destroyed. A decode is
    // of one picture capped in size; the wait is bounded all the same.
    void forget(const void* owner) {
        std::unique_lock lock(mutex);
        for (auto it = jobs.begin(); it != jobs.end();) {
            if (it->second.owner != owner) {
                ++it;
                continue;
            }
            std::erase(places, it->first);
            it = jobs.erase(it);
        }
        decoded.wait_for(lock, std::chrono::seconds(2), [&] { return decoding != owner; });
    }

    void drain() {
        for (;;) {
            Job job;
            {
                std::lock_guard lock(mutex);
                decoding = nullptr;
                decoded.notify_all();
                if (places.empty()) {
                    draining = false;
                    return;
                }
                auto found = jobs.find(places.front());
                places.pop_front();
                job = std::move(found->second);
                jobs.erase(found);
                decoding = job.owner;
            }
            std::optional<QImage> image;
            auto bytes = QByteArray::fromBase64Encoding(QByteArray::fromStdString(job.text),
                                                        QByteArray::AbortOnBase64DecodingErrors);
            std::string().swap(job.text);
            if (bytes)
                image = island::Thumbnails::decode(
                    std::string_view((*bytes).constData(), size_t((*bytes).size())), kArtworkSide);
            const ui::Color tint = image ? NowPlayingMonitor::accentOf(*image) : ui::Color::white;
            job.done(std::move(image), tint);
        }
    }
};

// Lives as long as the queue.
ArtworkInbox& artworkInbox() {
    static auto* inbox = new ArtworkInbox;
    return *inbox;
}


}  // namespace

// A line longer than this (an artwork's, of up to 24 MB of base64) is parsed
// on a worker, never on the main thread.
constexpr size_t kLongLineBytes = 64 * 1024;

// Long lines waiting to be parsed: one at a time, and only the newest
// waits. The helper's long lines are its item lines with their artwork, each
// telling the whole item, so one overtaken before it was parsed is let go
// with its text rather than queued.
struct NowPlayingMonitor::LineParser : std::enable_shared_from_this<LineParser> {
    struct Job {
        uint64_t ticket = 0;
        std::string text;
        std::function<void(uint64_t, std::optional<Json>)> done;
    };
    std::mutex mutex;
    std::optional<Job> waiting;
    bool parsing = false;

    // The ticket of the job this one replaced, if any.
    std::optional<uint64_t> add(Job job) {
        std::lock_guard lock(mutex);
        std::optional<uint64_t> overtaken;
        if (waiting) overtaken = waiting->ticket;
        waiting = std::move(job);
        if (!std::exchange(parsing, true))
            lineQueue().async([self = shared_from_this()] { self->drain(); });
        return overtaken;
    }

    void drain() {
        for (;;) {
            Job job;
            {
                std::lock_guard lock(mutex);
                if (!waiting) {
                    parsing = false;
                    return;
                }
                job = std::move(*waiting);
                waiting.reset();
            }
            auto line = rt::parseJson(job.text);
            std::string().swap(job.text);
            if (line && !line->is_object()) line.reset();
            job.done(job.ticket, std::move(line));
        }
    }

    static rt::SerialQueue& lineQueue() {
        static rt::SerialQueue* queue = new rt::SerialQueue("app.velkanotch.helper-lines");
        return *queue;
    }
};

namespace {

// The shortest text that reads back to the same double, always with a
// fraction or an exponent ("42.0", "12.5").
std::string seekText(double seconds) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (text.find_first_of(".eEni") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

const char* NowPlayingMonitor::word(Command command) {
    switch (command) {
        case Command::toggle: return "toggle";
        case Command::play: return "play";
        case Command::next: return "next";
        case Command::previous: return "previous";
    }
    return "toggle";
}

std::optional<double> NowPlayingMonitor::Media::position(rt::WallTime now) const {
    if (!elapsed) return std::nullopt;
    return isPlaying ? *elapsed + secondsBetween(elapsedAt, now) : *elapsed;
}

NowPlayingMonitor::NowPlayingMonitor(Services services)
    : s_(std::move(services)), spinChangedAt_(s_.loop.now()) {
    if (!s_.launcher) s_.launcher = perlHelperLauncher(s_.loop);
}

NowPlayingMonitor::~NowPlayingMonitor() { artworkInbox().forget(this); }

rt::Publisher<rt::Unit> NowPlayingMonitor::objectWillChange() const {
    return rt::merge<rt::Unit>({media.objectWillChange(), artwork.objectWillChange(),
                                accent.objectWillChange(), sources.objectWillChange(),
                                spinSettled_.publisher()});
}

// ---- the helper ------------------------------------------------------------

void NowPlayingMonitor::startHelper() {
    if (link_) return;
    const auto folder = s_.bundle.privateFrameworksFolder();
    if (!folder) return;
    const std::filesystem::path library = *folder / kHelperLibrary;
    std::error_code ec;
    if (!std::filesystem::exists(library, ec)) return;
    HelperEvents events;
    events.onOutput = lifetime_.guard([this](std::string_view bytes) { receive(bytes); });
    events.onExit = lifetime_.guard([this] { helperExited(); });
    link_ = s_.launcher(library, std::move(events));
}

void NowPlayingMonitor::helperExited() {
    // The link may be what is calling: let it finish before it goes.
    if (link_) s_.loop.post([dead = std::shared_ptr<HelperLink>(std::move(link_))] {});
    buffer_.clear();
    droppingLine_ = false;
    // What the old child said and is still waiting is not handled.
    handledTickets_ = nextTicket_;
    waitingLines_.clear();
    helperMedia_.reset();
    publish();
    if (givenUp_) return;
    const rt::MonoTime now = s_.loop.now();
    while (!restarts_.empty() && now - restarts_.front() >= kRestartWindow) restarts_.pop_front();
    if (restarts_.size() >= kRestartsPerWindow) {
        givenUp_ = true;
        return;
    }
    restarts_.push_back(now);
    const auto delay = rt::seconds(2.0 * static_cast<double>(restarts_.size()));
    s_.loop.after(delay, lifetime_.guard([this] { startHelper(); }));
}

bool NowPlayingMonitor::write(const std::string& line) {
    VELKA_MAIN_THREAD(s_.loop);
    if (!link_) return false;
    link_->write(line);
    return true;
}

void NowPlayingMonitor::send(Command command) { write(std::string(word(command)) + "\n"); }

void NowPlayingMonitor::refreshSources() { write("sources\n"); }

void NowPlayingMonitor::seek(double seconds) {
    if (!media.value() || !media.value()->controllable) return;
    write("seek " + seekText(seconds) + "\n");
    const rt::WallTime now = s_.loop.wallNow();
    pendingSeek_ = PendingSeek{seconds, now};
    if (helperMedia_) {
        helperMedia_->elapsed = seconds;
        helperMedia_->elapsedAt = now;
        publish();
    }
}

void NowPlayingMonitor::receive(std::string_view bytes) {
    VELKA_MAIN_THREAD(s_.loop);
    if (droppingLine_) {
        const size_t newline = bytes.find('\n');
        if (newline == std::string_view::npos) return;
        bytes.remove_prefix(newline + 1);
        droppingLine_ = false;
    }
    // Only the new bytes are searched for a newline: a long artwork line
    // arriving in many chunks is scanned once.
    size_t searchFrom = buffer_.size();
    buffer_.append(bytes);
    size_t start = 0;
    for (size_t newline; (newline = buffer_.find('\n', searchFrom)) != std::string::npos;) {
        const size_t lineStart = start;
        const std::string_view text = std::string_view(buffer_).substr(start, newline - start);
        start = searchFrom = newline + 1;
        if (text.size() > maxLineBytes) continue;
        const uint64_t ticket = nextTicket_++;
        if (text.size() > kLongLineBytes) {
            std::string owned;
            if (lineStart == 0) {
                // The line opens the buffer, as one that came in many
                // chunks does: the buffer itself goes to the parser and
                // only what follows the line stays, so the main thread
                // copies none of its megabytes.
                std::string rest = buffer_.substr(newline + 1);
                owned = std::move(buffer_);
                owned.resize(newline);
                buffer_ = std::move(rest);
                start = searchFrom = 0;
            } else {
                owned = std::string(text);
            }
            if (!lineParser_) lineParser_ = std::make_shared<LineParser>();
            auto overtaken = lineParser_->add(
                {ticket, std::move(owned),
                 [loop = s_.loop.poster(), done = lifetime_.guard([this](uint64_t t, std::optional<Json> line) {
                      lineReady(t, std::move(line));
                  })](uint64_t t, std::optional<Json> line) {
                     loop->post([done, t, line = std::move(line)]() mutable { done(t, std::move(line)); });
                 }});
            if (overtaken) waitingLines_[*overtaken] = std::nullopt;
            continue;
        }
        auto line = rt::parseJson(text);
        if (line && !line->is_object()) line.reset();
        lineReady(ticket, std::move(line));
        // An error line ends the helper; the rest of the chunk was the old child's.
        if (!link_) return;
    }
    buffer_.erase(0, start);
    // An artwork line leaves megabytes of room behind; they go with it.
    if (buffer_.capacity() > kKeptBufferBytes && buffer_.size() < kKeptBufferBytes) buffer_.shrink_to_fit();
    if (buffer_.size() > maxLineBytes) {
        app::Log::write("şarkı yardımcısı: " + std::to_string(maxLineBytes) +
                        " bayttan uzun bir satır atıldı");
        buffer_.clear();
        buffer_.shrink_to_fit();
        droppingLine_ = true;
    }
}

void NowPlayingMonitor::lineReady(uint64_t ticket, std::optional<Json> line) {
    VELKA_MAIN_THREAD(s_.loop);
    // A line of a helper that has gone since.
    if (ticket < handledTickets_) return;
    waitingLines_[ticket] = std::move(line);
    for (auto next = waitingLines_.begin(); next != waitingLines_.end() && next->first == handledTickets_;
         next = waitingLines_.begin()) {
        std::optional<Json> ready = std::move(next->second);
        waitingLines_.erase(next);
        ++handledTickets_;
        if (ready) handle(*ready);
        if (!link_) return;
    }
}

void NowPlayingMonitor::handle(Json& line) {
    // 1. Error: the helper cannot work; its exit runs the restart policy.
    if (line.contains("error")) {
        if (link_) link_->terminate();
        return;
    }
    // 2. Players that kept playing while another started.
    auto isObjectArray = [](const Json& v) {
        return v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& e) { return e.is_object(); });
    };
    if (auto others = line.find("others"); others != line.end() && isObjectArray(*others)) {
        auto identifiers = [&](const Json& list) {
            std::set<std::string> out;
            if (!isObjectArray(list)) return out;
            for (const Json& element : list) {
                std::optional<int> pid;
                if (auto p = element.find("pid"); p != element.end()) pid = pidOf(*p);
                if (pid && *pid >= 1) {
                    if (auto found = app(*pid, s_.workspace); found && found->bundleID) {
                        out.insert(*found->bundleID);
                        continue;
                    }
                }
                if (auto b = element.find("bundle"); b != element.end() && b->is_string())
                    out.insert(b->get<std::string>());
            }
            return out;
        };
        const auto started = identifiers(line.value("started", Json()));
        std::set<std::string> stillPlaying;
        for (const auto& id : identifiers(*others))
            if (!started.count(id)) stillPlaying.insert(id);
        if (!stillPlaying.empty()) othersStillPlaying.send(stillPlaying);
        return;
    }
    // 3. Sources.
    if (auto list = line.find("sources"); list != line.end() && isObjectArray(*list)) {
        updateSources(*list);
        return;
    }
    // 4. Artwork, before the rest of the line. An image of many megabytes
    // takes long to decode, so a worker does it (and takes the accent); the
    // result comes back through the loop, in the order the lines came.
    bool decoding = false;
    if (auto art = line.find("artwork"); art != line.end()) {
        const uint64_t generation = ++artworkGeneration_;
        if (art->is_string()) {
            // Only an item's line records its artwork for its process.
            std::optional<int> linePid;
            auto title = line.find("title");
            auto p = line.find("pid");
            if (title != line.end() && title->is_string() &&
                !title->get_ref<const std::string&>().empty() && p != line.end())
                linePid = pidOf(*p);
            if (linePid && *linePid < 1) linePid.reset();
            decoding = true;
            artworkInbox().add(linePid.value_or(0),
                       {this, std::move(art->get_ref<std::string&>()),
                        [loop = s_.loop.poster(),
                         done = lifetime_.guard([this, generation, linePid](std::optional<QImage> image,
                                                                            ui::Color tint) {
                             artworkDecoded(generation, linePid, std::move(image), tint);
                         })](std::optional<QImage> image, ui::Color tint) {
                            loop->post([done, image = std::move(image), tint]() mutable {
                                done(std::move(image), tint);
                            });
                        }});
        } else {
            artwork = std::nullopt;
            accent = ui::Color::white;
        }
    }
    // 5. Nothing loaded (a debug line too).
    auto title = line.find("title");
    if (line.empty() || line.contains("empty") || title == line.end() || !title->is_string() ||
        title->get_ref<const std::string&>().empty()) {
        // An empty line may be the last player leaving: its row goes too.
        if (!line.contains("debug") && (helperMedia_ || !sources.value().empty())) refreshSources();
        helperMedia_.reset();
        publish();
        return;
    }
    // 6. The item.
    std::optional<int> pid;
    if (auto p = line.find("pid"); p != line.end()) pid = pidOf(*p);
    if (pid && *pid < 1) pid.reset();
    // A line whose artwork is being decoded records it once it is back.
    if (pid && !decoding && artwork.value()) artworkByPID_[*pid] = *artwork.value();
    const std::optional<Media> previous = helperMedia_;
    Media item;
    item.title = title->get<std::string>();
    item.artist = stringOr(line, "artist");
    item.album = stringOr(line, "album");
    item.genre = stringOr(line, "genre");
    item.duration = numberOf(line, "duration");
    item.elapsed = numberOf(line, "elapsed");
    const auto timestamp = numberOf(line, "timestamp");
    // A time stamp no moment can hold reads as no time stamp.
    item.elapsedAt = (timestamp ? fromEpochSeconds(*timestamp) : std::nullopt)
                         .value_or(s_.loop.wallNow());
    auto playing = line.find("playing");
    item.isPlaying = playing != line.end() && playing->is_boolean() && playing->get<bool>();
    if (pid) {
        item.app = app(*pid, s_.workspace);
        item.pid = pid;
    }
    item.controllable = true;
    // 7.
    applyPendingSeek(item, previous ? std::optional<std::string>(previous->title) : std::nullopt);
    // 8.
    helperMedia_ = item;
    // 9. The helper's lines come when any player changes (one that leaves,
    // comes, plays or changes track), not only the item's: the list is asked
    // for at each, so it follows the players. Lines come at most every 80 ms.
    refreshSources();
    // 10.
    publish();
}

void NowPlayingMonitor::publish() {
    const std::optional<Media>& current = helperMedia_ ? helperMedia_ : notificationMedia_;
    updateSpin(current && current->isPlaying);
    if (media.value() != current) media = current;
    if (!helperMedia_ && !notificationMedia_) {
        // An artwork still being decoded belonged to what is gone.
        ++artworkGeneration_;
        if (artwork.value()) {
            artwork = std::nullopt;
            accent = ui::Color::white;
        }
    }
}

void NowPlayingMonitor::artworkDecoded(uint64_t generation, std::optional<int> linePid,
                                       std::optional<QImage> image, ui::Color tint) {
    // The line's process keeps the artwork it sent even when a later line's
    // replaced it on the island, as a line handled at once would have left it.
    std::set<int> pids;
    if (image && linePid) pids.insert(*linePid);
    if (generation == artworkGeneration_) {
        if (image && helperMedia_ && helperMedia_->pid) pids.insert(*helperMedia_->pid);
        artwork = image;
        accent = tint;
    }
    if (pids.empty()) return;
    for (int pid : pids) artworkByPID_[pid] = *image;
    // Sources listed while the image was decoded show it now, not at the
    // next list.
    auto list = sources.value();
    bool changed = false;
    for (auto& source : list) {
        if (!pids.contains(source.pid) ||
            (source.artwork && source.artwork->cacheKey() == image->cacheKey()))
            continue;
        source.artwork = *image;
        changed = true;
    }
    if (changed) sources = std::move(list);
}

void NowPlayingMonitor::applyPendingSeek(Media& item, const std::optional<std::string>& previousTitle) {
    if (!pendingSeek_) return;
    const rt::WallTime now = s_.loop.wallNow();
    const double age = secondsBetween(pendingSeek_->at, now);
    const double expected = item.isPlaying ? pendingSeek_->target + age : pendingSeek_->target;
    double reported = expected;
    if (item.elapsed) {
        reported = *item.elapsed + (item.isPlaying ? secondsBetween(item.elapsedAt, now) : 0.0);
        if (item.duration) reported = std::min(reported, *item.duration);
    }
    if (std::abs(reported - expected) < kSeekTolerance || age > kSeekMaxAge) {
        pendingSeek_.reset();
    } else if (previousTitle && *previousTitle == item.title) {
        item.elapsed = pendingSeek_->target;
        item.elapsedAt = pendingSeek_->at;
    } else {
        pendingSeek_.reset();
    }
}

void NowPlayingMonitor::updateSources(const Json& list) {
    std::vector<Source> next;
    for (const Json& element : list) {
        auto p = element.find("pid");
        auto title = element.find("title");
        if (p == element.end() || !p->is_number() || title == element.end() || !title->is_string() ||
            title->get_ref<const std::string&>().empty())
            continue;
        const auto pid = pidOf(*p);
        if (!pid) continue;
        Source source;
        source.pid = *pid;
        source.title = title->get<std::string>();
        source.artist = stringOr(element, "artist");
        auto playing = element.find("playing");
        source.isPlaying = playing != element.end() && playing->is_boolean() && playing->get<bool>();
        source.app = app(*pid, s_.workspace);
        if (auto art = artworkByPID_.find(*pid); art != artworkByPID_.end()) source.artwork = art->second;
        next.push_back(std::move(source));
    }
    // Only the processes the helper still lists (and the current item's) keep
    // their artwork.
    std::erase_if(artworkByPID_, [&](const auto& entry) {
        if (helperMedia_ && helperMedia_->pid == entry.first) return false;
        return std::none_of(next.begin(), next.end(), [&](const Source& s) { return s.pid == entry.first; });
    });
    // Titles compare by code points of their canonical (NFC) forms.
    auto key = [](const Source& s) { return QString::fromStdString(s.title).normalized(QString::NormalizationForm_C).toStdU32String(); };
    std::vector<std::pair<std::u32string, Source>> keyed;
    for (auto& s : next) keyed.emplace_back(key(s), std::move(s));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.isPlaying != b.second.isPlaying) return a.second.isPlaying;
        return a.first < b.first;
    });
    next.clear();
    for (auto& [k, s] : keyed) next.push_back(std::move(s));
    if (next != sources.value()) sources = std::move(next);
}

std::optional<NowPlayingMonitor::SourceApp> NowPlayingMonitor::app(int pid, const platform::Workspace& workspace) {
    const int responsible = ::tobrel_responsible_pid(pid);
    auto running = workspace.runningApplication(responsible);
    if (!running) running = workspace.runningApplication(pid);
    if (!running) return std::nullopt;
    SourceApp out;
    out.bundleID = running->bundleIdentifier;
    out.name = running->localizedName.value_or("");
    out.icon = workspace.icon(*running);
    return out;
}

void NowPlayingMonitor::open(const std::optional<SourceApp>& app) {
    if (!app || !app->bundleID) return;
    if (auto url = s_.workspace.urlForApplication(*app->bundleID)) s_.workspace.openApplication(*url);
}

void NowPlayingMonitor::override(std::optional<Media> item, std::optional<QImage> image,
                                 std::vector<Source> list) {
    ++artworkGeneration_;
    media = std::move(item);
    accent = image ? accentOf(*image) : ui::Color::white;
    artwork = std::move(image);
    sources = std::move(list);
    const double speed = media.value() && media.value()->isPlaying ? 1.0 : 0.0;
    spinFromSpeed_ = speed;
    spinToSpeed_ = speed;
}

}  // namespace media
