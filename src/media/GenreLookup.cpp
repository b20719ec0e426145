/*
 * Turns a title and artist into a genre text by asking a web search service, without waiting for
 * it. genre answers from cache_ or sends one request; the response goes through answer, which
 * decodes the JSON and picks a result by comparing artist names in the reduced form that simple
 * makes. A pick lands in cache_ before the caller is told, so the repeated call finds it. pending_
 * holds the keys whose request is still out.
 */
#include "media/GenreLookup.h"

#include <nlohmann/json.hpp>

#include "rt/Json.h"
#include "rt/Text.h"

namespace media {

using Json = nlohmann::json;

namespace {
constexpr size_t kGenreCacheLimit = 300;
}

GenreLookup::GenreLookup(platform::HttpClient& http, Config config)
    : http_(http), config_(std::move(config)) {}

std::optional<std::string> GenreLookup::genre(const std::string& title, const std::string& artist,
                                              std::function<void()> found) {
    const std::string key = artist + "|" + title;
    if (auto hit = cache_.find(key); hit != cache_.end()) return hit->second;
    // A second call for a key in flight gets none, and its found is not kept: only the callback of
    // the call that sent the request runs.
    if (pending_.count(key)) return std::nullopt;
    pending_.insert(key);

    const std::string country =
        config_.region && config_.region->size() == 2 ? *config_.region : std::string("US");
    platform::HttpRequest request;
    request.url = config_.base + "/search?" +
                  platform::HttpClient::query({{"term", artist + " " + title},
                                               {"media", "music"},
                                               {"entity", "song"},
                                               {"limit", "5"},
                                               {"country", country}});
    request.timeout = config_.timeout;
    http_.send(std::move(request), lifetime_.guard([this, key, artist, found = std::move(found)](
                                                       platform::HttpResponse response) {
        // Comes before the early returns, so a failed or undecodable answer leaves the key free
        // for a new request.
        pending_.erase(key);
        if (response.failed() || response.status != 200) return;
        auto genre = answer(response.body, artist);
        if (!genre) return;
        if (cache_.size() >= kGenreCacheLimit) cache_.clear();
        cache_[key] = *genre;
        if (found) found();
    }));
    return std::nullopt;
}

std::optional<std::string> GenreLookup::answer(const std::string& body, const std::string& artist) {
    // The answer comes from a server: through the depth-capped reader.
    const Json j = rt::parseJson(body).value_or(Json());
    // The condition below tests for an object first, so a default iterator is not compared with
    // j.end() when the body is no object.
    auto results = j.is_object() ? j.find("results") : Json::const_iterator();
    if (!j.is_object() || results == j.end() || !results->is_array()) return std::nullopt;
    struct Item {
        std::optional<std::string> artistName, genre;
    };
    std::vector<Item> items;
    for (const Json& e : *results) {
        if (!e.is_object()) return std::nullopt;
        Item item;
        for (auto [key, out] : {std::pair{"artistName", &item.artistName},
                                std::pair{"primaryGenreName", &item.genre}}) {
            auto it = e.find(key);
            if (it == e.end() || it->is_null()) continue;
            if (!it->is_string()) return std::nullopt;
            *out = it->get<std::string>();
        }
        items.push_back(std::move(item));
    }
    const std::string wanted = simple(artist);
    // An artist with no letter or number, such as "!!!", reduces to nothing and cannot be
    // compared, so the first result decides.
    if (wanted.empty()) return items.empty() ? std::string() : items.front().genre.value_or("");
    for (const Item& item : items) {
        const std::string candidate = simple(item.artistName.value_or(""));
        // An empty candidate is found in every text and would match whatever artist was wanted.
        if (candidate.empty()) continue;
        if (candidate.find(wanted) != std::string::npos ||
            wanted.find(candidate) != std::string::npos)
            return item.genre.value_or("");
    }
    // No match is an answer too: the empty text gets cached, where nullopt would make genre ask
    // again.
    return std::string();
}

std::string GenreLookup::simple(std::string_view text) {
    std::string lower = rt::lowercased(text);
    // The dotless ı has no decomposition, so folding would keep it.
    // One pass: replacing in place would shift the rest once per ı.
    std::string dotted;
    dotted.reserve(lower.size());
    for (size_t at = 0; at < lower.size(); ++at) {
        // compare clips at the end of the text, so a last byte is tested alone and does not match.
        if (lower.compare(at, 2, "\xC4\xB1") == 0) {
            dotted += 'i';
            ++at;
        } else {
            dotted += lower[at];
        }
    }
    lower = std::move(dotted);
    const std::u32string folded = rt::utf8ToUtf32(rt::foldCaseAndDiacritics(lower, ""));
    std::u32string kept;
    for (char32_t c : folded)
        if (rt::isLetter(c) || rt::isMark(c) || rt::isNumber(c)) kept += c;
    return rt::utf32ToUtf8(kept);
}

std::optional<std::string> GenreLookup::region(std::string_view tag) {
    const size_t dash = tag.find_first_of("-_");
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view rest = tag.substr(dash + 1);
    // Stops at a dot as well, so "en_US.UTF-8" gives "US".
    rest = rest.substr(0, rest.find_first_of("-_."));
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

}  // namespace media
