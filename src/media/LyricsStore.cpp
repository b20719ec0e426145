/*
 * Finds the lyrics of the current track and publishes what the views show in state. update
 * compares the track's key with key_, then takes the answer from cache_ or starts a chain of
 * requests, where a later step is sent only when the one before gave no usable record. The JSON
 * becomes Record values, choose picks one of a search's hits, stateFor turns it into a State with
 * parse reading the timed text, and finish checks that the look-up is still current before it
 * stores and shows the result. task_ keeps the running look-up alive; the callbacks refer to it
 * weakly.
 */
#include "media/LyricsStore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "rt/Json.h"
#include "rt/Text.h"

namespace media {

using Json = nlohmann::json;

namespace {

constexpr size_t kLyricsCacheLimit = 60;
// A search record fits the track when its length is this close.
constexpr double kDurationSlack = 4;

struct Record {
    std::optional<double> duration;
    std::optional<bool> instrumental;
    std::optional<std::string> plainLyrics;
    std::optional<std::string> syncedLyrics;
};

// Absent or null keys are absent fields; a key of another type makes the
// whole answer undecodable.
std::optional<Record> decodeRecord(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    Record r;
    // A return inside the field lambda leaves only the lambda, so a wrong type is noted here and
    // tested after the last key.
    bool ok = true;
    auto field = [&](const char* key, auto check, auto& out) {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return;
        if (!check(*it)) {
            ok = false;
            return;
        }
        out = it->get<typename std::decay_t<decltype(out)>::value_type>();
    };
    field(
        "duration", [](const Json& v) { return v.is_number(); }, r.duration);
    field(
        "instrumental", [](const Json& v) { return v.is_boolean(); }, r.instrumental);
    field(
        "plainLyrics", [](const Json& v) { return v.is_string(); }, r.plainLyrics);
    field(
        "syncedLyrics", [](const Json& v) { return v.is_string(); }, r.syncedLyrics);
    if (!ok) return std::nullopt;
    return r;
}

std::optional<std::vector<Record>> decodeRecords(const Json& j) {
    if (!j.is_array()) return std::nullopt;
    std::vector<Record> out;
    for (const Json& e : j) {
        auto r = decodeRecord(e);
        // One undecodable record refuses the whole list; an empty array does decode and gives an
        // empty list.
        if (!r) return std::nullopt;
        out.push_back(*r);
    }
    return out;
}

// The order of the tests is the preference: instrumental beats lyrics, and timed lines beat plain
// text. Synced text that parse turns into no lines falls through to the plain test. A plain state
// carries no text, only its kind.
LyricsStore::State stateFor(const Record& r) {
    using Kind = LyricsStore::State::Kind;
    if (r.instrumental.value_or(false)) return LyricsStore::State::of(Kind::instrumental);
    if (r.syncedLyrics) {
        auto lines = LyricsStore::parse(*r.syncedLyrics);
        if (!lines.empty()) return LyricsStore::State::synced(std::move(lines));
    }
    if (r.plainLyrics && !r.plainLyrics->empty()) return LyricsStore::State::of(Kind::plain);
    return LyricsStore::State::of(Kind::missing);
}

// Synced records first, then (with a known length) the nearest length; the
// first that fits within the slack, or the first at all without a length.
std::optional<Record> choose(std::vector<Record> records, std::optional<double> duration) {
    auto synced = [](const Record& r) { return r.syncedLyrics && !r.syncedLyrics->empty(); };
    // The sort is stable, so records that tie keep the order of the answer. With a length of 200,
    // a synced record of 204 comes before a plain one of 200 and is taken, as 4 is within the
    // slack; a synced one of 205 is passed over for the plain one. A record without a length
    // counts as 0 seconds.
    std::stable_sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
        if (synced(a) != synced(b)) return synced(a);
        if (!duration) return false;
        return std::abs(a.duration.value_or(0) - *duration) <
               std::abs(b.duration.value_or(0) - *duration);
    });
    if (!duration) {
        if (records.empty()) return std::nullopt;
        return records.front();
    }
    for (const Record& r : records)
        if (std::abs(r.duration.value_or(0) - *duration) <= kDurationSlack) return r;
    return std::nullopt;
}

// A number as the lyrics' time tags write it: the whole piece, finite.
std::optional<double> tagNumber(std::string_view piece) {
    // strtod would skip leading white space by itself, so a piece that begins with it is refused
    // here.
    if (piece.empty() || rt::isWhitespace(static_cast<unsigned char>(piece.front())))
        return std::nullopt;
    const std::string text(piece);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The end must be reached, so "12a" is refused, and the finite test refuses "inf" and "nan",
    // which strtod accepts.
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Splits at every line break: LF, VT, FF, CR, CR LF, NEL, LS, PS.
std::vector<std::string_view> lineBreakSplit(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0, i = 0;
    // Stores the piece from start to end unless it is empty, then moves both start and i past the
    // break; blank lines are thus dropped.
    auto cut = [&](size_t end, size_t next) {
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = i = next;
    };
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\v' || c == '\f') {
            cut(i, i + 1);
        } else if (c == '\r') {
            cut(i, i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x85) {
            cut(i, i + 2);
        } else if (c == 0xE2 && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            cut(i, i + 3);
        } else {
            ++i;
        }
    }
    cut(text.size(), text.size());
    return lines;
}

}  // namespace

// One look-up: the requests in turn, and the one that is in flight.
struct LyricsStore::Lookup {
    std::string key;
    std::string title;
    std::string artist;
    std::optional<double> duration;
    platform::HttpTask request;
    // Tested by the callbacks and by finish, so an answer that still arrives after the cancel is
    // ignored.
    bool cancelled = false;
    void cancel() {
        cancelled = true;
        request.cancel();
    }
};

LyricsStore::LyricsStore(platform::HttpClient& http, Config config)
    : http_(http), config_(std::move(config)) {}

LyricsStore::~LyricsStore() {
    if (task_) task_->cancel();
}

std::string LyricsStore::userAgent() const {
    return "VelkaNotch/" + config_.version + " (+" + config_.makerURL + ")";
}

void LyricsStore::update(const std::optional<NowPlayingMonitor::Media>& media, bool enabled) {
    if (!enabled || !media || media->title.empty()) {
        // key_ is cleared too, so switching the lyrics on again for the same track passes the key
        // test below and reads the cache or asks anew.
        if (task_) task_->cancel();
        task_.reset();
        key_.reset();
        state = State::of(State::Kind::off);
        return;
    }
    // The control character between the parts keeps "ab" with "c" and "a" with "bc" from giving
    // one key. The length is not part of the key, so a length that becomes known later starts no
    // new look-up.
    const std::string key = media->title + "\x1f" + media->artist;
    if (key_ == key) return;
    key_ = key;
    if (task_) task_->cancel();
    task_.reset();
    if (auto cached = cache_.find(key); cached != cache_.end()) {
        state = cached->second;
        return;
    }
    state = State::of(State::Kind::loading);

    auto lookup = std::make_shared<Lookup>();
    lookup->key = key;
    lookup->title = media->title;
    lookup->artist = media->artist;
    lookup->duration = media->duration;
    task_ = lookup;

    enum class Outcome { decoded, notFound, failed };
    using Query = std::vector<std::pair<std::string, std::string>>;
    // One request; `done` gets the outcome and the decoded body.
    auto request = [this, weak = std::weak_ptr<Lookup>(lookup)](
                       const std::string& path, const Query& query,
                       std::function<void(Outcome, const Json&)> done) {
        auto l = weak.lock();
        if (!l || l->cancelled) return;
        platform::HttpRequest r;
        r.url = config_.apiBase + path + "?" + platform::HttpClient::query(query);
        r.timeout = config_.timeout;
        r.headers = {{"User-Agent", userAgent()}};
        l->request =
            http_.send(std::move(r), lifetime_.guard([weak, done](platform::HttpResponse response) {
                // This strong reference keeps the look-up alive while done runs, even when finish
                // resets task_ in the middle of it.
                auto l = weak.lock();
                if (!l || l->cancelled) return;
                if (response.failed()) return done(Outcome::failed, Json());
                // A 404 is kept apart from a failure: the service has no exact match, and the
                // searches go on from there.
                if (response.status == 404) return done(Outcome::notFound, Json());
                if (response.status != 200) return done(Outcome::failed, Json());
                auto body = rt::parseJson(response.body);
                if (!body) return done(Outcome::failed, Json());
                done(Outcome::decoded, *body);
            }));
    };

    const std::string title = lookup->title, artist = lookup->artist;
    const auto duration = lookup->duration;
    // 3. Search by the cleaned title alone.
    auto searchText = [this, request, key, title, duration] {
        request("search", {{"q", cleaned(title)}},
                [this, key, duration](Outcome o, const Json& body) {
                    std::optional<Record> chosen;
                    if (o == Outcome::decoded)
                        if (auto records = decodeRecords(body)) chosen = choose(*records, duration);
                    finish(key, chosen ? stateFor(*chosen) : State::of(State::Kind::missing));
                });
    };
    // 2. Search by the fields.
    auto searchFields = [this, request, key, title, artist, duration, searchText] {
        request("search", {{"track_name", title}, {"artist_name", artist}},
                [this, key, duration, searchText](Outcome o, const Json& body) {
                    if (o == Outcome::decoded) {
                        if (auto records = decodeRecords(body))
                            if (auto chosen = choose(*records, duration))
                                return finish(key, stateFor(*chosen));
                    }
                    searchText();
                });
    };
    // 1. The exact match.
    Query exact = {{"track_name", title}, {"artist_name", artist}};
    // Sent in whole seconds: 215.6 becomes "216". A missing, zero, negative or non-finite length
    // is left out of the query.
    if (duration && std::isfinite(*duration) && *duration > 0)
        exact.emplace_back("duration",
                           std::to_string(static_cast<long long>(std::llround(*duration))));
    request("get", exact, [this, key, searchFields](Outcome o, const Json& body) {
        // No result, rather than a missing state, keeps finish from caching a failure.
        if (o == Outcome::failed) return finish(key, std::nullopt);
        if (o == Outcome::decoded) {
            auto record = decodeRecord(body);
            return finish(key, record ? std::optional<State>(stateFor(*record)) : std::nullopt);
        }
        searchFields();
    });
}

void LyricsStore::finish(const std::string& key, std::optional<State> result) {
    // Accepts a result only while its look-up is the running one and its track the current one;
    // task_ is tested first because the later tests read through it.
    if (!task_ || task_->cancelled || task_->key != key || key_ != key) return;
    task_.reset();
    if (!result) {
        state = State::of(State::Kind::missing);
        return;
    }
    if (cache_.size() > kLyricsCacheLimit) cache_.clear();
    cache_[key] = *result;
    state = *result;
}

std::vector<LyricsStore::Line> LyricsStore::parse(std::string_view lrc) {
    std::vector<Line> out;
    size_t textBytes = 0;
    for (std::string_view line : lineBreakSplit(lrc)) {
        std::vector<double> times;
        std::string_view rest = line;
        while (!rest.empty() && rest.front() == '[') {
            const size_t close = rest.find(']');
            if (close == std::string_view::npos) break;
            const std::string_view tag = rest.substr(1, close - 1);
            std::vector<std::string_view> pieces;
            size_t start = 0;
            while (start <= tag.size()) {
                size_t colon = tag.find(':', start);
                if (colon == std::string_view::npos) colon = tag.size();
                if (colon > start) pieces.push_back(tag.substr(start, colon - start));
                start = colon + 1;
            }
            // "[01:23.45]" gives 1 * 60 + 23.45 = 83.45 seconds. A tag such as "[ar:Name]" also
            // has two pieces but no numbers; it is removed from the line without adding a time.
            if (pieces.size() == 2) {
                auto minutes = tagNumber(pieces[0]);
                auto seconds = tagNumber(pieces[1]);
                if (minutes && seconds) {
                    const double time = *minutes * 60 + *seconds;
                    if (std::isfinite(time)) times.push_back(time);
                }
            }
            rest.remove_prefix(close + 1);
        }
        const std::string text = rt::trimmedBlanks(rest);
        // out never exceeds maxLines and textBytes never exceeds maxTextBytes, so neither
        // subtraction can wrap.
        if (times.size() > maxLines - out.size()) return {};
        // Divides instead of multiplying, so the product cannot overflow: with 10 bytes left and 3
        // times, 10 / 3 is 3 and a text of 4 bytes is refused, as it would need 12. Lines without
        // a time skip the test, which also avoids dividing by zero.
        if (!times.empty() && text.size() > (maxTextBytes - textBytes) / times.size()) return {};
        textBytes += text.size() * times.size();
        for (double t : times) out.push_back({t, text});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Line& a, const Line& b) { return a.time < b.time; });
    return out;
}

std::optional<size_t> LyricsStore::index(const std::vector<Line>& lines, double position) {
    if (lines.empty()) return std::nullopt;
    std::optional<size_t> found;
    size_t low = 0, high = lines.size() - 1;
    // Needs lines sorted by time: those before low start at or before position, those after high
    // start later. For times 1, 5, 9 and position 6 the search tests 5, which sets found to 1,
    // then 9, which is too late, and returns 1.
    while (low <= high) {
        const size_t middle = low + (high - low) / 2;
        if (position >= lines[middle].time) {
            found = middle;
            low = middle + 1;
        } else {
            // high is unsigned, so subtracting 1 from 0 would wrap to a huge value and send the
            // search past the list.
            if (middle == 0) break;
            high = middle - 1;
        }
    }
    return found;
}

namespace {

// The length of the white space (as a regular expression's \s: tab to
// carriage return and the Unicode space separators) that ends `text`.
size_t trailingSpace(std::string_view text) {
    static constexpr std::string_view separators[] = {
        "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
        "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
        "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
        "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xC2\x85"};
    size_t end = text.size();
    for (bool more = true; more && end > 0;) {
        more = false;
        const char c = text[end - 1];
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            --end;
            more = true;
            continue;
        }
        for (std::string_view s : separators)
            if (text.substr(0, end).ends_with(s)) {
                end -= s.size();
                more = true;
                break;
            }
    }
    return text.size() - end;
}

}  // namespace

std::string LyricsStore::cleaned(std::string_view title) {
    if (title.size() > maxTitleBytes) {
        // Steps back over continuation bytes, so the cut falls before a whole UTF-8 character, not
        // inside one. title[cut] exists, as the title is longer than cut.
        size_t cut = maxTitleBytes;
        while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
        title = title.substr(0, cut);
    }
    // Each note is white space, an opening bracket of either kind, and
    // everything up to the first closing bracket of either kind. Once an
    // opening bracket has no closing one after it, no later one has.
    std::string out;
    size_t at = 0;
    while (at < title.size()) {
        const size_t open = title.find_first_of("([", at);
        if (open == std::string_view::npos) break;
        const size_t close = title.find_first_of(")]", open + 1);
        if (close == std::string_view::npos) break;
        out.append(title.substr(at, open - at));
        // For "Song (Live) [Remix]", the first pass leaves "Song" and the second appends the blank
        // between the notes and removes it again, so "Song" remains; "A (b) c" gives "A c".
        out.resize(out.size() - trailingSpace(out));
        at = close + 1;
    }
    out.append(title.substr(at));
    return rt::trimmedBlanks(out);
}

}  // namespace media
