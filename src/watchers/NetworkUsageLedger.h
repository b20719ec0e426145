#pragma once
// Data usage per network and calendar day, with its JSON form (the file
// "NetworkUsage.json"). A plain value.
//
// Reading is forgiving where it can be: an entry with a bad value is left
// out and the rest kept, and `decode` says whether anything was left out,
// so the owner can keep a copy of the file before it writes over it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rt/MainLoop.h"

namespace watchers {

// Calendar days in the user's time zone, or at a fixed offset from UTC.
struct UsageCalendar {
    std::optional<int> utcOffsetSeconds;  // none: the local time zone

    static UsageCalendar current() { return {}; }
    struct Day {
        int year = 0, month = 0, day = 0;
    };
    Day components(rt::WallTime moment) const;
    // Midnight at the start of the given day (which may lie outside its
    // month: mktime's normalisation moves it).
    rt::WallTime startOf(Day day) const;
};

class NetworkUsageLedger {
public:
    enum class Kind { wifi, hotspot, ethernet };
    static const char* rawValue(Kind kind);
    static std::optional<Kind> kind(const std::string& raw);

    struct Network {
        std::string id;
        std::string name;
        Kind kind = Kind::wifi;
        rt::WallTime lastSeen;
        bool operator==(const Network&) const = default;
    };
    struct Usage {
        uint64_t received = 0;
        uint64_t sent = 0;
        uint64_t total() const;
        bool operator==(const Usage&) const = default;
    };
    struct Row {
        Network network;
        Usage today;
        Usage month;
        bool operator==(const Row&) const = default;
    };

    std::map<std::string, Network> networks;
    std::map<std::string, std::map<std::string, Usage>> days;

    bool operator==(const NetworkUsageLedger&) const = default;

    static std::string day(rt::WallTime moment, const UsageCalendar& calendar);

    void add(Usage usage, Network network, rt::WallTime at, const UsageCalendar& calendar);
    void prune(int keepingDays, rt::WallTime now, const UsageCalendar& calendar);
    std::vector<Row> rows(const std::optional<std::string>& current, rt::WallTime now,
                          const UsageCalendar& calendar) const;

    std::string encoded() const;
    struct Decoded;
    static Decoded decode(const std::string& data);
};

struct NetworkUsageLedger::Decoded {
    std::optional<NetworkUsageLedger> ledger;  // none: nothing readable
    bool damaged = false;                      // something was left out
};

// Seconds since 1 January 2001 UTC, as the stored files write dates.
double referenceSeconds(rt::WallTime moment);
// Nothing for a time that is not finite or lies beyond what a moment holds.
std::optional<rt::WallTime> fromReferenceSeconds(double seconds);

}  // namespace watchers
