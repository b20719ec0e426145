#pragma once
// The short texts that numbers, times and durations become on the island, in
// the hub, the battery menu and the settings window.
//
// Numbers, dates and times follow `L10n::locale()` (never the system's own
// formatting preferences); duration words come through `L`; byte and speed
// units are the same in both languages. Each call formats afresh; nothing is
// cached. Any thread.
#include <cstdint>
#include <string>

#include "rt/MainLoop.h"

namespace app {

struct Fmt {
    // Exactly `digits` fraction digits, grouped, ties to even.
    static std::string number(double value, int digits);
    // 42 -> "42%" in English, "%42" in Turkish.
    static std::string percent(int64_t percent);
    static std::string integer(int64_t value);
    // The time of day in the locale's short time style, in the system's
    // current time zone: "3:07 PM" or "15:07".
    static std::string time(rt::WallTime moment);
    // The time of day `minutes` after `now`, formatted as `time`.
    static std::string clock(int64_t afterMinutes, rt::WallTime now);
    // "45 dk", "1 sa", "1 sa 30 dk" (English "45 min", "1 h", "1 h 30 min").
    static std::string duration(int64_t minutes);
    // Decimal units B, KB, MB, GB, TB; zero is "0 MB".
    static std::string bytes(uint64_t count);
    // The system's file-style byte count: decimal units with as many fraction digits as the
    // unit warrants (KB none, MB one, GB and up two), trailing zeros dropped: 1,310,720 bytes
    // are "1.3 MB". Small counts are "N bytes"; zero is "Zero KB".
    static std::string fileBytes(int64_t count);
    // kbps, Mbps or Gbps.
    static std::string speed(double bitsPerSecond);
    // How long before `now` the moment lies: "şimdi" under a minute (and for
    // the future), else "<duration> önce".
    static std::string ago(rt::WallTime moment, rt::WallTime now);
};

}  // namespace app
