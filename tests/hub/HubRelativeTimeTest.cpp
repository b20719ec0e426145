/*
 * Checks the wording the hub gives to a past moment, in Turkish and in English, against a fixed
 * "now", so no result depends on the machine's clock. Both tests build their instants in UTC and
 * choose the language through the test services before they ask for the text. The time zone is
 * passed apart from the instants and decides which calendar day each one falls on.
 */
#include "hub/HubRelativeTime.h"

#include <gtest/gtest.h>

#include "app/AppTestServices.h"
#include "rt/LocaleFormat.h"
#include "rt/VirtualLoop.h"

namespace hub {
namespace {

// The result is dereferenced at once, so the parts must form a valid date in January 2026.
rt::WallTime utc(int day, int hour, int minute = 0, int second = 0) {
    return *rt::wallTime({2026, 1, day, hour, minute, second}, "UTC");
}

TEST(HubRelativeTime, TextsInBothLanguages) {
    struct Case {
        const char* name;
        rt::WallTime date, now;
        const char* turkish;
        const char* english;
    };
    // Up to 719 minutes the text counts back from now; from 720 on the calendar day decides. 21:00
    // to 09:00 crosses midnight and gives "yesterday", while 10:00 to 23:00 stays within one day
    // and gives the date.
    const rt::WallTime nine = utc(5, 9);
    for (const Case& c : {
             Case{"thirtySeconds", utc(5, 8, 59, 30), nine, "şimdi", "now"},
             Case{"future", utc(5, 9, 5), nine, "şimdi", "now"},
             Case{"oneMinute", utc(5, 8, 59), nine, "1 dk önce", "1 min ago"},
             Case{"fiftyNineMinutes", utc(5, 8, 1), nine, "59 dk önce", "59 min ago"},
             Case{"ninetyMinutes", utc(5, 7, 30), nine, "1 sa 30 dk önce", "1 h 30 min ago"},
             Case{"wholeHours", utc(5, 7), nine, "2 sa önce", "2 h ago"},
             Case{"719MinutesStillAgo", utc(4, 21, 1), nine, "11 sa 59 dk önce", "11 h 59 min ago"},
             Case{"720MinutesYesterday", utc(4, 21), nine, "dün 21:00", "yesterday 9:00\u202fPM"},
             Case{"thirteenHoursToday", utc(5, 10), utc(5, 23), "5 Oca", "Jan 5"},
             Case{"daysAgo", utc(2, 12), nine, "2 Oca", "Jan 2"},
         }) {
        SCOPED_TRACE(c.name);
        apptest::AppTestServices services;
        services.useTurkish();
        EXPECT_EQ(HubRelativeTime::text(c.date, c.now, "UTC"), c.turkish);
        services.useEnglish();
        EXPECT_EQ(HubRelativeTime::text(c.date, c.now, "UTC"), c.english);
    }
}

TEST(HubRelativeTime, YesterdayFollowsTheTimeZone) {
    apptest::AppTestServices services;
    services.useTurkish();
    // 13 hours before 09:00 UTC is 23:00 of the day before in Istanbul.
    EXPECT_EQ(HubRelativeTime::text(utc(4, 20), utc(5, 9), "Europe/Istanbul"), "dün 23:00");
    // In Tokyo (UTC+9) both instants fall on 5 January.
    EXPECT_EQ(HubRelativeTime::text(utc(4, 20), utc(5, 9), "Asia/Tokyo"), "5 Oca");
}

}  // namespace
}  // namespace hub
