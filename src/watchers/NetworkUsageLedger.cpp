/*
 * Accumulates received and sent bytes per day and network, turns them into sorted display rows,
 * and writes and reads them as JSON. Two maps share the network ids: `networks` holds the latest
 * record of a network and `days` its traffic under a day key. Those keys are zero-padded
 * year-month-day text, so text order is date order; pruning compares them as strings and the
 * monthly sum matches their first seven characters. Callers pass in the moment and the calendar,
 * while `decode` checks stored entries one by one before they enter the maps.
 */
#include "watchers/NetworkUsageLedger.h"
#include "rt/Json.h"
#include "rt/Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

namespace watchers {

namespace {

// Unix time of 1 January 2001 UTC: 11323 days after 1 January 1970, times 86400 seconds.
constexpr double kReferenceUnix = 978307200.0;

using json = nlohmann::json;

// Compares against the room left above `b`, since testing `a + b` itself would already have
// wrapped. With `a` one below the maximum and `b` 3, the result is the maximum and not 1.
uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                        : a + b;
}

void addInto(NetworkUsageLedger::Usage& into, const NetworkUsageLedger::Usage& usage) {
    into.received = saturatingAdd(into.received, usage.received);
    into.sent = saturatingAdd(into.sent, usage.sent);
}

// Unsigned comes first because the parser stores non-negative whole numbers that way, including
// those above the signed 64-bit range. Negative numbers and fractions, even 12.0, give nothing.
std::optional<uint64_t> byteCount(const json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) {
        const auto v = value.get<int64_t>();
        if (v < 0) return std::nullopt;
        return uint64_t(v);
    }
    return std::nullopt;
}

// Accepts a record with four fields of the right type, a known kind and a date that converts;
// otherwise nothing. The iterators are compared with `end()` before they are dereferenced.
std::optional<NetworkUsageLedger::Network> decodeNetwork(const json& j) {
    if (!j.is_object()) return std::nullopt;
    auto id = j.find("id");
    auto name = j.find("name");
    auto kind = j.find("kind");
    auto seen = j.find("lastSeen");
    if (id == j.end() || name == j.end() || kind == j.end() || seen == j.end()) return std::nullopt;
    if (!id->is_string() || !name->is_string() || !kind->is_string() || !seen->is_number())
        return std::nullopt;
    auto k = NetworkUsageLedger::kind(kind->get<std::string>());
    if (!k) return std::nullopt;
    const auto lastSeen = fromReferenceSeconds(seen->get<double>());
    if (!lastSeen) return std::nullopt;
    return NetworkUsageLedger::Network{id->get<std::string>(), name->get<std::string>(), *k,
                                       *lastSeen};
}

std::optional<NetworkUsageLedger::Usage> decodeUsage(const json& j) {
    // The `contains` checks must come first: `[]` on a constant JSON object has undefined
    // behaviour for a missing key.
    if (!j.is_object() || !j.contains("received") || !j.contains("sent")) return std::nullopt;
    auto received = byteCount(j["received"]);
    auto sent = byteCount(j["sent"]);
    if (!received || !sent) return std::nullopt;
    return NetworkUsageLedger::Usage{*received, *sent};
}

// The fixed width is what keeps text order equal to date order for `prune`. "2024-3-05" has nine
// characters and is refused. The length test also makes the indexes below valid.
bool isDayKey(const std::string& key) {
    if (key.size() != 10 || key[4] != '-' || key[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (key[i] < '0' || key[i] > '9') return false;
    return true;
}

}  // namespace

double referenceSeconds(rt::WallTime moment) {
    return std::chrono::duration<double>(moment.time_since_epoch()).count() - kReferenceUnix;
}

std::optional<rt::WallTime> fromReferenceSeconds(double seconds) {
    return rt::checkedWallTime(seconds + kReferenceUnix);
}

UsageCalendar::Day UsageCalendar::components(rt::WallTime moment) const {
    // Half a second before 1970 converts to 0 and is then lowered to -1, so in UTC it falls on 31
    // December 1969.
    std::time_t t = std::chrono::system_clock::to_time_t(moment);
    // to_time_t truncates toward zero; a moment before 1970 needs the floor.
    if (moment < std::chrono::system_clock::from_time_t(t)) --t;
    std::tm tm{};
    if (utcOffsetSeconds) {
        // Shifting the time and then reading it as UTC gives the date at the offset: 22:30 UTC
        // with an offset of 10800 reads as 01:30 the next day.
        t += *utcOffsetSeconds;
        ::gmtime_r(&t, &tm);
    } else {
        ::localtime_r(&t, &tm);
    }
    return Day{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

rt::WallTime UsageCalendar::startOf(Day day) const {
    std::tm tm{};
    tm.tm_year = day.year - 1900;
    tm.tm_mon = day.month - 1;
    tm.tm_mday = day.day;
    std::time_t t;
    if (utcOffsetSeconds) {
        // Reads the date as UTC and takes the offset back out, the reverse of `components`:
        // midnight at offset 10800 is 21:00 UTC on the day before.
        t = ::timegm(&tm) - *utcOffsetSeconds;
    } else {
        // A negative value lets `mktime` work out whether daylight saving applies on that date;
        // the 0 left by the initialiser would claim standard time.
        tm.tm_isdst = -1;
        t = ::mktime(&tm);
    }
    return std::chrono::system_clock::from_time_t(t);
}

// These words go into the stored file and `kind` reads them back, so the two functions must change
// together, and a renamed word makes older records unreadable.
const char* NetworkUsageLedger::rawValue(Kind kind) {
    switch (kind) {
        case Kind::wifi:
            return "wifi";
        case Kind::hotspot:
            return "hotspot";
        case Kind::ethernet:
            return "ethernet";
    }
    return "wifi";
}

std::optional<NetworkUsageLedger::Kind> NetworkUsageLedger::kind(const std::string& raw) {
    if (raw == "wifi") return Kind::wifi;
    if (raw == "hotspot") return Kind::hotspot;
    if (raw == "ethernet") return Kind::ethernet;
    return std::nullopt;
}

uint64_t NetworkUsageLedger::Usage::total() const {
    return saturatingAdd(received, sent);
}

std::string NetworkUsageLedger::day(rt::WallTime moment, const UsageCalendar& calendar) {
    const auto d = calendar.components(moment);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

// Replaces the whole network record, so the latest name and kind win, and then adds the bytes to
// the day of `at`. Zero usage still refreshes the record and its last-seen time but creates no day
// entry.
void NetworkUsageLedger::add(Usage usage, Network network, rt::WallTime at,
                             const UsageCalendar& calendar) {
    network.lastSeen = at;
    // Copied because the next line moves the record away, and the id is needed again below.
    const std::string id = network.id;
    networks[id] = std::move(network);
    if (usage.total() == 0) return;
    addInto(days[day(at, calendar)][id], usage);
}

void NetworkUsageLedger::prune(int keepingDays, rt::WallTime now, const UsageCalendar& calendar) {
    auto today = calendar.components(now);
    // Today counts as one of the kept days: with 3 on 10 March the cutoff is 8 March. The day
    // number may drop below 1, which `startOf` normalises: 90 on 10 March 2024 gives day -79 of
    // March, that is 12 December 2023.
    today.day += 1 - keepingDays;
    const rt::WallTime cutoff = calendar.startOf(today);
    const std::string cutoffKey = day(cutoff, calendar);
    std::erase_if(days, [&](const auto& entry) { return entry.first < cutoffKey; });
    // Collected after the old days are gone, so it holds just the ids that still have traffic on a
    // kept day.
    std::set<std::string> seen;
    for (const auto& [key, usage] : days)
        for (const auto& [id, u] : usage) seen.insert(id);
    // A network must be both without kept traffic and last seen before the cutoff to go, so one
    // that was joined recently but stayed idle remains.
    std::erase_if(networks, [&](const auto& entry) {
        return !seen.count(entry.first) && entry.second.lastSeen < cutoff;
    });
}

// Sums the current month and today per network id, then makes a row for a network with traffic
// this month or for the current one, even if idle. An id found in `days` but not in `networks`
// gets no row.
std::vector<NetworkUsageLedger::Row> NetworkUsageLedger::rows(
    const std::optional<std::string>& current, rt::WallTime now,
    const UsageCalendar& calendar) const {
    const std::string todayKey = day(now, calendar);
    const std::string monthKey = todayKey.substr(0, 7);
    std::map<std::string, Usage> month, today;
    for (const auto& [key, usage] : days) {
        if (!key.starts_with(monthKey)) continue;
        for (const auto& [id, u] : usage) {
            addInto(month[id], u);
            if (key == todayKey) addInto(today[id], u);
        }
    }
    std::vector<Row> out;
    for (const auto& [id, network] : networks) {
        if (!(current && *current == id) && !month.count(id)) continue;
        out.push_back(Row{network, today.count(id) ? today[id] : Usage{},
                          month.count(id) ? month[id] : Usage{}});
    }
    // The current network comes first, then larger monthly totals, then names in order. Full ties
    // keep the id order of the map because the sort is stable.
    std::stable_sort(out.begin(), out.end(), [&](const Row& a, const Row& b) {
        if (current) {
            const bool ac = a.network.id == *current, bc = b.network.id == *current;
            if (ac != bc) return ac;
        }
        if (a.month.total() != b.month.total()) return a.month.total() > b.month.total();
        return a.network.name < b.network.name;
    });
    return out;
}

// The id is written twice, as the object key and inside the record; `decode` requires the two to
// agree.
std::string NetworkUsageLedger::encoded() const {
    json root = json::object();
    json nets = json::object();
    for (const auto& [id, n] : networks)
        nets[id] = json{{"id", n.id},
                        {"name", n.name},
                        {"kind", rawValue(n.kind)},
                        {"lastSeen", referenceSeconds(n.lastSeen)}};
    json dayObject = json::object();
    for (const auto& [key, usage] : days) {
        json entry = json::object();
        for (const auto& [id, u] : usage)
            entry[id] = json{{"received", u.received}, {"sent", u.sent}};
        dayObject[key] = std::move(entry);
    }
    root["networks"] = std::move(nets);
    root["days"] = std::move(dayObject);
    return root.dump();
}

// Damage has two levels: text that is not JSON or lacks either object gives no ledger, while a bad
// entry inside is skipped and the rest still returned. Both set `damaged`.
NetworkUsageLedger::Decoded NetworkUsageLedger::decode(const std::string& data) {
    Decoded out;
    auto parsed = rt::parseJson(data);
    if (!parsed || !parsed->is_object()) {
        out.damaged = true;
        return out;
    }
    const json& root = *parsed;
    NetworkUsageLedger ledger;
    auto nets = root.find("networks");
    auto dayObject = root.find("days");
    if (nets == root.end() || !nets->is_object() || dayObject == root.end() ||
        !dayObject->is_object()) {
        out.damaged = true;
        return out;
    }
    for (const auto& [key, value] : nets->items()) {
        auto network = decodeNetwork(value);
        // `rows` finds a network by map key but sorts by the id in its record, so a mismatch would
        // break the link.
        if (!network || network->id != key) {
            out.damaged = true;
            continue;
        }
        ledger.networks[key] = std::move(*network);
    }
    for (const auto& [key, value] : dayObject->items()) {
        if (!isDayKey(key) || !value.is_object()) {
            out.damaged = true;
            continue;
        }
        std::map<std::string, Usage> usage;
        for (const auto& [id, u] : value.items()) {
            auto decoded = decodeUsage(u);
            if (!decoded) {
                out.damaged = true;
                continue;
            }
            usage[id] = *decoded;
        }
        // `add` creates no empty days, so a day whose entries were all dropped, or that was stored
        // empty, is left out too.
        if (!usage.empty()) ledger.days[key] = std::move(usage);
    }
    out.ledger = std::move(ledger);
    return out;
}

}  // namespace watchers
