/*
 * Holds the exact English and Turkish text of the number, time, duration, size, speed and age
 * formats. Each table row carries one call, which is run once under each language, so a row shows
 * both separators and both sets of unit words. The fixture fixes the time zone for the clock
 * formats and puts it back afterwards. A last test covers the case where the language is left to
 * the system's preferred list.
 */
#include "app/Fmt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "AppTestServices.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// format is a callable and not a finished string because the language is chosen only when the test
// runs; the same call must then give both texts. name becomes part of the test's name, so it has
// to be unique and free of spaces and punctuation.
struct FmtCase {
    const char* name;
    std::function<std::string()> format;
    const char* english;
    const char* turkish;
};

// 2026-01-05T15:07:00Z
const rt::WallTime afternoon = rt::WallTime{} + std::chrono::seconds(1767625620);

// Sets the process's time zone to UTC for each row, since the expected clock texts, such as 15:07,
// hold only there.
class FmtTable : public testing::TestWithParam<FmtCase> {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied into a string, because the pointer from getenv may no longer be valid once setenv
        // has replaced the variable.
        savedTZ_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        ::setenv("TZ", "UTC", 1);
    }
    // The environment belongs to the whole process, so later tests would otherwise run in UTC too.
    void TearDown() override {
        if (savedTZ_) ::setenv("TZ", savedTZ_->c_str(), 1);
        else ::unsetenv("TZ");
    }
    // Built before SetUp and destroyed after TearDown; its destructor gives the language back to
    // the system's choice.
    apptest::AppTestServices s;

private:
    // Empty means TZ was not set at all, which TearDown restores with unsetenv and not with an
    // empty value.
    std::optional<std::string> savedTZ_;
};

// The second half switches the language and repeats the same call, so a format that kept its first
// result would fail.
TEST_P(FmtTable, GivesTheTextOfEachLanguage) {
    const FmtCase& c = GetParam();
    s.useEnglish();
    EXPECT_EQ(c.format(), c.english) << "English";
    s.useTurkish();
    EXPECT_EQ(c.format(), c.turkish) << "Turkish";
}

// Rounding differs by format. number sends ties to the even digit: 2.5 gives 2. bytes picks the
// unit before rounding, so 999999 stays "1,000 KB", whereas fileBytes moves 999600 up to "1 MB".
// bytes shows a decimal for gigabytes below ten, decided before rounding: 9.96 gives "10.0 GB" but
// 12 gives "12 GB". duration divides toward zero and keeps the sign on both parts: -90 is "-1 h
// -30 min". clock adds minutes to the given time, and ago says "now" for 59 seconds or a future
// time. English times have a narrow no-break space before PM.
INSTANTIATE_TEST_SUITE_P(
    Fmt, FmtTable,
    testing::Values(
        FmtCase{"numberGrouped", [] { return Fmt::number(1234.56, 1); }, "1,234.6", "1.234,6"},
        FmtCase{"numberPadsFraction", [] { return Fmt::number(7, 1); }, "7.0", "7,0"},
        FmtCase{"numberTiesToEven", [] { return Fmt::number(2.5, 0); }, "2", "2"},
        FmtCase{"numberTwoDigits", [] { return Fmt::number(12.345678, 2); }, "12.35", "12,35"},
        FmtCase{"percent", [] { return Fmt::percent(42); }, "42%", "%42"},
        FmtCase{"percentZero", [] { return Fmt::percent(0); }, "0%", "%0"},
        FmtCase{"percentHundred", [] { return Fmt::percent(100); }, "100%", "%100"},
        FmtCase{"integer", [] { return Fmt::integer(12345); }, "12,345", "12.345"},
        FmtCase{"time", [] { return Fmt::time(afternoon); }, "3:07\u202FPM", "15:07"},
        FmtCase{"clock", [] { return Fmt::clock(30, afternoon); }, "3:37\u202FPM", "15:37"},
        FmtCase{"durationZero", [] { return Fmt::duration(0); }, "0 min", "0 dk"},
        FmtCase{"durationMinutes", [] { return Fmt::duration(45); }, "45 min", "45 dk"},
        FmtCase{"duration59", [] { return Fmt::duration(59); }, "59 min", "59 dk"},
        FmtCase{"durationHour", [] { return Fmt::duration(60); }, "1 h", "1 sa"},
        FmtCase{"duration61", [] { return Fmt::duration(61); }, "1 h 1 min", "1 sa 1 dk"},
        FmtCase{"duration90", [] { return Fmt::duration(90); }, "1 h 30 min", "1 sa 30 dk"},
        FmtCase{"durationUngrouped", [] { return Fmt::duration(1500); }, "25 h", "25 sa"},
        FmtCase{"durationLong", [] { return Fmt::duration(60001); }, "1000 h 1 min", "1000 sa 1 dk"},
        FmtCase{"durationNegativeHour", [] { return Fmt::duration(-60); }, "-1 h", "-1 sa"},
        FmtCase{"durationNegative", [] { return Fmt::duration(-90); }, "-1 h -30 min", "-1 sa -30 dk"},
        FmtCase{"durationNegativeMinutes", [] { return Fmt::duration(-59); }, "-59 min", "-59 dk"},
        FmtCase{"bytesZero", [] { return Fmt::bytes(0); }, "0 MB", "0 MB"},
        FmtCase{"bytesPlain", [] { return Fmt::bytes(999); }, "999 B", "999 B"},
        FmtCase{"bytesKilo", [] { return Fmt::bytes(1000); }, "1 KB", "1 KB"},
        FmtCase{"bytesUnitBeforeRounding", [] { return Fmt::bytes(999999); }, "1,000 KB", "1.000 KB"},
        FmtCase{"bytesMega", [] { return Fmt::bytes(1536000); }, "2 MB", "2 MB"},
        FmtCase{"bytesGigaFraction", [] { return Fmt::bytes(2500000000); }, "2.5 GB", "2,5 GB"},
        FmtCase{"bytesGigaRoundsUp", [] { return Fmt::bytes(9960000000); }, "10.0 GB", "10,0 GB"},
        FmtCase{"bytesGigaWhole", [] { return Fmt::bytes(12000000000); }, "12 GB", "12 GB"},
        FmtCase{"bytesTera", [] { return Fmt::bytes(3200000000000); }, "3.2 TB", "3,2 TB"},
        FmtCase{"bytesStayInTera", [] { return Fmt::bytes(2000000000000000); }, "2,000 TB", "2.000 TB"},
        FmtCase{"fileBytesZero", [] { return Fmt::fileBytes(0); }, "Zero KB", "Sıfır KB"},
        FmtCase{"fileBytesOne", [] { return Fmt::fileBytes(1); }, "1 byte", "1 bayt"},
        FmtCase{"fileBytesPlain", [] { return Fmt::fileBytes(999); }, "999 bytes", "999 bayt"},
        FmtCase{"fileBytesKilo", [] { return Fmt::fileBytes(1499); }, "1 KB", "1 KB"},
        FmtCase{"fileBytesKiloRoundsIntoMega", [] { return Fmt::fileBytes(999'600); }, "1 MB", "1 MB"},
        FmtCase{"fileBytesMega", [] { return Fmt::fileBytes(1'310'720); }, "1.3 MB", "1,3 MB"},
        FmtCase{"fileBytesMegaWhole", [] { return Fmt::fileBytes(10'000'000); }, "10 MB", "10 MB"},
        FmtCase{"fileBytesGiga", [] { return Fmt::fileBytes(2'550'000'000); }, "2.55 GB", "2,55 GB"},
        FmtCase{"fileBytesGigaDropsZero", [] { return Fmt::fileBytes(2'500'000'000); }, "2.5 GB", "2,5 GB"},
        FmtCase{"speedKilo", [] { return Fmt::speed(250000); }, "250 kbps", "250 kbps"},
        FmtCase{"speedJustBelowMega", [] { return Fmt::speed(999999); }, "1,000 kbps", "1.000 kbps"},
        FmtCase{"speedMega", [] { return Fmt::speed(1000000); }, "1.0 Mbps", "1,0 Mbps"},
        FmtCase{"speedMegaFraction", [] { return Fmt::speed(5400000); }, "5.4 Mbps", "5,4 Mbps"},
        FmtCase{"speedMegaWhole", [] { return Fmt::speed(87300000); }, "87 Mbps", "87 Mbps"},
        FmtCase{"speedGiga", [] { return Fmt::speed(1300000000); }, "1.3 Gbps", "1,3 Gbps"},
        FmtCase{"agoUnderAMinute", [] { return Fmt::ago(afternoon - 59s, afternoon); }, "now", "şimdi"},
        FmtCase{"agoJustOverAMinute", [] { return Fmt::ago(afternoon - 61s, afternoon); }, "1 min ago",
                "1 dk önce"},
        FmtCase{"agoInTheFuture", [] { return Fmt::ago(afternoon + 30s, afternoon); }, "now", "şimdi"},
        FmtCase{"agoHours", [] { return Fmt::ago(afternoon - 90min, afternoon); }, "1 h 30 min ago",
                "1 sa 30 dk önce"}),
    [](const testing::TestParamInfo<FmtCase>& info) { return std::string(info.param.name); });

// With no language chosen, the first preferred entry decides, by its language and not its region:
// "tr-DE" gives Turkish separators. After the list changes to "de-DE" first, the English form is
// used, although Turkish comes second.
TEST(Fmt, SystemLanguageUsesTheFirstPreferredLanguagesSeparators) {
    apptest::AppTestServices s;
    s.loadLanguage(std::nullopt, {"tr-DE", "en-US"});
    EXPECT_EQ(Fmt::number(1234.56, 1), "1.234,6");
    EXPECT_EQ(Fmt::percent(42), "%42");
    // Nothing is loaded again here; the next format call has to see the new list by itself.
    s.system.setPreferredLanguages({"de-DE", "tr-TR"});
    EXPECT_EQ(Fmt::number(1234.56, 1), "1,234.6");
}

}  // namespace
}  // namespace app
