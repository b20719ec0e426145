/*
 * Runs the calendar writer against a simulated calendar and a virtual loop, covering permission,
 * the shape of the saved event and failures. A test sets the calendar's state, adds a draft and
 * then compares the callback's result with the saved events, the number of access questions and
 * the log. The log file outlives a single test, so the fixture remembers its size at the start and
 * looks only at what came after.
 */
#include "tools/CalendarWriter.h"

#include <gtest/gtest.h>

#include "SearchTestEnv.h"
#include "app/Log.h"
#include "platform/sim/SimCalendar.h"
#include "rt/Files.h"
#include "rt/VirtualLoop.h"

namespace {

using namespace std::chrono_literals;
using Status = platform::CalendarAuthorization;

class CalendarWriterTest : public testing::Test {
protected:
    void SetUp() override {
        searchtest::useLanguage("tr");
        // Flushing before measuring puts lines still buffered from earlier work in front of the
        // mark, so they are not taken for output of this test.
        app::Log::flush();
        logMark = rt::readFile(app::Log::url()).value_or("").size();
    }
    std::string logSince() {
        app::Log::flush();
        const std::string all = rt::readFile(app::Log::url()).value_or("");
        // Empty when nothing was added or the file cannot be read.
        return all.size() > logMark ? all.substr(logMark) : std::string();
    }
    // What `done` said; none while it has not run.
    std::optional<bool> add(const tools::EventDraft& draft) {
        std::optional<bool> result;
        tools::CalendarWriter::add(calendar, loop, draft, [&](bool added) {
            EXPECT_FALSE(result) << "done runs once";
            result = added;
        });
        // Runs work posted to the loop, which is needed when the callback arrives only after the
        // access question has been answered.
        loop.runPending();
        return result;
    }

    // Declared first because the initialisers of calendar and timed below both use it.
    rt::VirtualLoop loop;
    platform::SimCalendar calendar{loop};
    size_t logMark = 0;
    const tools::EventDraft timed{"Diş hekimi", loop.wallNow() + 30h, false, true};
};

TEST_F(CalendarWriterTest, SavesByTheAccessTheUserGave) {
    struct Row {
        const char* name;
        Status status;
        std::optional<bool> answer;  // to the question, when one is asked
        bool added;
        const char* log;  // expected in the log, or ""
    };
    const std::vector<Row> rows{
        {"WriteOnlyAlready", Status::writeOnly, std::nullopt, true, ""},
        {"FullAccess", Status::fullAccess, std::nullopt, true, ""},
        {"Denied", Status::denied, std::nullopt, false, ""},
        {"Restricted", Status::restricted, std::nullopt, false, ""},
        {"AskedAndGranted", Status::notDetermined, true, true, "takvim yazma izni: true"},
        {"AskedAndRefused", Status::notDetermined, false, false, "takvim yazma izni: false"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        calendar.setAuthorization(row.status);
        // Rows that expect no question still get a granting answer, so a question asked by mistake
        // is not hidden behind a refusal.
        calendar.setAnswer(row.answer.value_or(true));
        // All rows share one calendar, so the checks compare growth within the row and not totals.
        const size_t before = calendar.saved().size();
        const int questions = calendar.accessQuestions();
        EXPECT_EQ(add(timed), row.added);
        EXPECT_EQ(calendar.saved().size(), before + (row.added ? 1 : 0));
        EXPECT_EQ(calendar.accessQuestions(), questions + (row.answer ? 1 : 0));
        if (*row.log) {
            EXPECT_NE(logSince().find(row.log), std::string::npos);
        }
    }
    // Equal first and last positions mean the line occurs once; the AskedAndGranted row has
    // already looked for its text.
    EXPECT_EQ(logSince().find("takvim yazma izni: true\n"),
              logSince().rfind("takvim yazma izni: true\n"));
}

TEST_F(CalendarWriterTest, EventShapeAndFailures) {
    calendar.setAuthorization(Status::writeOnly);
    // Decided access: done before add returns.
    std::optional<bool> early;
    // Calls the writer directly, not through the fixture's add, because that one runs the loop and
    // would hide a late callback.
    tools::CalendarWriter::add(calendar, loop, timed, [&](bool added) { early = added; });
    EXPECT_EQ(early, true);
    // A draft has no end, so a timed event gets one hour. The all-day event below ends on its own
    // start.
    EXPECT_EQ(calendar.saved().back(),
              (platform::NewCalendarEvent{"Diş hekimi", false, timed.start, timed.start + 1h}));
    const tools::EventDraft allDay{"Bayram", loop.wallNow() + 48h, true, true};
    EXPECT_EQ(add(allDay), true);
    EXPECT_EQ(calendar.saved().back(),
              (platform::NewCalendarEvent{"Bayram", true, allDay.start, allDay.start}));

    calendar.setSaveFailure("disk dolu");
    EXPECT_EQ(add(timed), false);
    EXPECT_NE(logSince().find("etkinlik eklenemedi: disk dolu"), std::string::npos);
    // Cleared so that the next refusal can come only from the missing default calendar.
    calendar.setSaveFailure(std::nullopt);
    calendar.setDefaultCalendar(std::nullopt);
    EXPECT_EQ(add(timed), false);
}

}  // namespace
