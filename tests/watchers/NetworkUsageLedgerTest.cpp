/*
 * Checks the record of bytes per network and day as plain data, with every moment passed in by the
 * test. Adding usage registers the network and books the bytes under the calendar's day; pruning,
 * the table rows and the JSON form all work from those two maps. The calendar is three hours ahead
 * of UTC, so a day or month edge taken from UTC by mistake gives a different result in several
 * tests.
 */
#include "watchers/NetworkUsageLedger.h"

#include <gtest/gtest.h>

namespace watchers {
namespace {

using Ledger = NetworkUsageLedger;
using LedgerKind = Ledger::Kind;

// A calendar at UTC+3, so day edges are the tests' own, not the machine's.
const UsageCalendar kLedgerCalendar{3 * 3600};

// Takes a clock time at UTC+3 and returns the moment: the day's start in UTC plus the hour less
// three. For 0:30 on 1 July that is minus three hours and 30 minutes, or 21:30 UTC on 30 June, so
// the hour may go below zero.
rt::WallTime at(int y, int m, int d, int hh = 12, int mm = 0, int ss = 0) {
    UsageCalendar utc{0};
    return utc.startOf({y, m, d}) + std::chrono::hours(hh - 3) + std::chrono::minutes(mm) +
           std::chrono::seconds(ss);
}

// The last-seen time is left empty; add() fills it in from the moment it is given.
Ledger::Network net(const std::string& id, const std::string& name, LedgerKind kind = LedgerKind::wifi) {
    return {id, name, kind, {}};
}

TEST(NetworkUsageLedger, AddRegistersWithoutBytesAndSumsPerDay) {
    Ledger l;
    // Zero bytes still register the network and its last-seen time, but open no day.
    l.add({}, net("wifi:Home", "Home"), at(2025, 3, 7), kLedgerCalendar);
    EXPECT_EQ(l.networks.size(), 1u);
    EXPECT_EQ(l.networks["wifi:Home"].lastSeen, at(2025, 3, 7));
    EXPECT_TRUE(l.days.empty());

    l.add({100, 10}, net("wifi:Home", "Home"), at(2025, 3, 7), kLedgerCalendar);
    l.add({5, 1}, net("wifi:Home", "Home", LedgerKind::hotspot), at(2025, 3, 7, 13), kLedgerCalendar);
    EXPECT_EQ(l.days["2025-03-07"]["wifi:Home"], (Ledger::Usage{105, 11}));
    EXPECT_EQ(l.networks["wifi:Home"].kind, LedgerKind::hotspot) << "the latest call names the kind";

    // Two seconds apart across local midnight, yet both on 7 March in UTC (20:59:59 and 21:00:01),
    // so only the ledger's calendar can split them.
    l.add({1, 0}, net("ethernet", "Kablolu ağ", LedgerKind::ethernet), at(2025, 3, 7, 23, 59, 59),
          kLedgerCalendar);
    l.add({1, 0}, net("ethernet", "Kablolu ağ", LedgerKind::ethernet), at(2025, 3, 8, 0, 0, 1),
          kLedgerCalendar);
    EXPECT_TRUE(l.days["2025-03-07"].count("ethernet"));
    EXPECT_TRUE(l.days["2025-03-08"].count("ethernet"));
}

TEST(NetworkUsageLedger, PruneKeepsNinetyDaysAndNetworksSeenSinceTheCutOff) {
    Ledger l;
    l.add({1, 1}, net("a", "A"), at(2025, 3, 13), kLedgerCalendar);
    l.add({1, 1}, net("b", "B"), at(2025, 3, 12), kLedgerCalendar);
    // Written straight into the map, to have a network with a last-seen time and no day at all.
    l.networks["c"] = {"c", "C", LedgerKind::wifi, at(2025, 5, 1)};  // seen lately, no kept day
    l.networks["d"] = {"d", "D", LedgerKind::wifi, at(2025, 1, 1)};  // neither
    // Ninety days counting 10 June itself: 10 in June, 31 in May, 30 in April and 19 in March,
    // which makes 13 March the first day kept and 12 March the last one dropped.
    l.prune(90, at(2025, 6, 10, 23), kLedgerCalendar);
    EXPECT_TRUE(l.days.count("2025-03-13"));
    EXPECT_FALSE(l.days.count("2025-03-12"));
    EXPECT_TRUE(l.networks.count("a"));
    EXPECT_FALSE(l.networks.count("b"));
    EXPECT_TRUE(l.networks.count("c"));
    EXPECT_FALSE(l.networks.count("d"));
}

TEST(NetworkUsageLedger, RowsPutTheCurrentFirstThenMonthTotalThenName) {
    Ledger l;
    l.add({100, 0}, net("wifi:Cafe", "Cafe"), at(2025, 6, 2), kLedgerCalendar);
    l.add({50, 0}, net("wifi:Home", "Home"), at(2025, 6, 10), kLedgerCalendar);
    l.add({50, 0}, net("wifi:Alpha", "Alpha"), at(2025, 6, 9), kLedgerCalendar);
    l.add({999, 0}, net("wifi:Old", "Old"), at(2025, 5, 30), kLedgerCalendar);
    // Registered without traffic, so this network can get a row just by being the current one.
    l.add({}, net("ethernet", "Kablolu ağ", LedgerKind::ethernet), at(2025, 6, 10), kLedgerCalendar);

    // After the current network come Cafe with 100, then Alpha and Home with 50 each. Old has the
    // most bytes, but they belong to May.
    auto rows = l.rows(std::string("ethernet"), at(2025, 6, 10, 18), kLedgerCalendar);
    ASSERT_EQ(rows.size(), 4u) << "Old had no traffic this month";
    EXPECT_EQ(rows[0].network.id, "ethernet");
    EXPECT_EQ(rows[0].month, (Ledger::Usage{}));
    EXPECT_EQ(rows[1].network.id, "wifi:Cafe");
    EXPECT_EQ(rows[2].network.id, "wifi:Alpha") << "ties go by name";
    EXPECT_EQ(rows[3].network.id, "wifi:Home");
    EXPECT_EQ(rows[3].today, (Ledger::Usage{50, 0}));
    EXPECT_EQ(rows[1].today, (Ledger::Usage{}));

    // With no current network the idle ethernet loses its row, and an unknown identifier adds
    // none, so both calls give the three with traffic.
    EXPECT_EQ(l.rows(std::nullopt, at(2025, 6, 10), kLedgerCalendar).size(), 3u);
    EXPECT_EQ(l.rows(std::string("wifi:Nowhere"), at(2025, 6, 10), kLedgerCalendar).size(), 3u);
    Ledger firstDay;
    firstDay.add({5, 5}, net("wifi:Cafe", "Cafe"), at(2025, 7, 1, 0, 30), kLedgerCalendar);
    // One hour before the entry above but in the month before. In UTC both fall on 30 June, and a
    // month edge taken there would mix them.
    firstDay.add({9, 9}, net("wifi:Cafe", "Cafe"), at(2025, 6, 30, 23, 30), kLedgerCalendar);
    const auto first = firstDay.rows(std::nullopt, at(2025, 7, 1, 8), kLedgerCalendar);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].today, first[0].month);
    EXPECT_EQ(first[0].month, (Ledger::Usage{5, 5}));
}

TEST(NetworkUsageLedger, JsonRoundTripsAndABadEntryCostsOnlyItself) {
    Ledger l;
    l.add({7, 3}, net("wifi:Home", "Home"), at(2025, 6, 10), kLedgerCalendar);
    l.add({1, 2}, net("ethernet", "Kablolu ağ", LedgerKind::ethernet), at(2025, 6, 9), kLedgerCalendar);
    auto decoded = Ledger::decode(l.encoded());
    ASSERT_TRUE(decoded.ledger);
    EXPECT_FALSE(decoded.damaged);
    EXPECT_EQ(decoded.ledger->days, l.days);
    EXPECT_EQ(decoded.ledger->networks.size(), 2u);

    // Each fault stands beside good data: an unknown kind, a negative count and a count that is no
    // whole number. The second day loses its one entry and so disappears, which leaves one day and
    // one network.
    const std::string file = R"({"networks":{
        "wifi:Home":{"id":"wifi:Home","name":"Home","kind":"wifi","lastSeen":771000000.5},
        "odd":{"id":"odd","name":"Odd","kind":"cellular","lastSeen":1}},
      "days":{"2025-06-10":{"wifi:Home":{"received":5,"sent":6},"odd":{"received":-1,"sent":0}},
              "2025-06-11":{"wifi:Home":{"received":1.5,"sent":0}}}})";
    decoded = Ledger::decode(file);
    ASSERT_TRUE(decoded.ledger);
    EXPECT_TRUE(decoded.damaged);
    EXPECT_EQ(decoded.ledger->networks.size(), 1u);
    EXPECT_EQ(decoded.ledger->days.size(), 1u);
    EXPECT_EQ(decoded.ledger->days["2025-06-10"]["wifi:Home"], (Ledger::Usage{5, 6}));

    // Text that does not parse gives no ledger, unlike a file with bad entries, which gives what
    // could be kept; both are marked as damaged.
    EXPECT_FALSE(Ledger::decode("not json").ledger);
    EXPECT_TRUE(Ledger::decode("not json").damaged);
}

}  // namespace
}  // namespace watchers
