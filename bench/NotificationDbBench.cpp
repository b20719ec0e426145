// The notification poll runs on the main thread every 1.5 s, and the hub
// reads the newest notifications whenever it refreshes; both against a
// database of 20,000 records.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "notifications/NotificationMonitor.h"
#include "notifications/ReferenceDate.h"
#include "platform/PropertyList.h"
#include "rt/VirtualLoop.h"

namespace {

using namespace notifications;
using platform::encodeBinaryPropertyList;
using platform::PlistValue;

// A multiple of the 40 applications, so each of them gets exactly 500 records.
constexpr int recordCount = 20'000;

// A private folder holding a database of `recordCount` records from 40
// applications, removed at exit.
class BenchDatabase {
public:
    BenchDatabase() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "velka-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        home_ = tmpl;
        // `place()` reads `home_`, so the path can be asked for only once the folder above is set.
        const auto path = *NotificationStore::databaseURL(place());
        std::filesystem::create_directories(path.parent_path());
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // The batch ends by opening a transaction that stays open over all the inserts below;
        // without it SQLite would commit each of them on its own. The journal mode has to come
        // before BEGIN, since it can't be switched to WAL inside a transaction.
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL;"
                     "CREATE TABLE app (app_id INTEGER PRIMARY KEY, identifier VARCHAR);"
                     "CREATE TABLE record (rec_id INTEGER PRIMARY KEY, app_id INTEGER, data BLOB, "
                     "presented Bool, "
                     "delivered_date REAL);"
                     "BEGIN",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* app = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO app (app_id, identifier) VALUES (?1, ?2)", -1, &app,
                           nullptr);
        for (int a = 1; a <= 40; ++a) {
            const auto id = "com.example.app" + std::to_string(a);
            sqlite3_bind_int(app, 1, a);
            // A reset keeps the bindings, and `id` is gone by the next round, so SQLite is told to
            // take its own copy.
            sqlite3_bind_text(app, 2, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(app);
            sqlite3_reset(app);
        }
        sqlite3_finalize(app);
        sqlite3_stmt* rec = nullptr;
        sqlite3_prepare_v2(
            db,
            "INSERT INTO record (app_id, data, presented, delivered_date) VALUES (?1, ?2, 1, ?3)",
            -1, &rec, nullptr);
        // The virtual loop's fixed start and not the real clock: BM_NotificationRecent30 passes
        // the same instant as its now, so the records have the same ages in every run.
        const double now = secondsSinceReference(rt::VirtualLoop::defaultWallStart());
        for (int i = 0; i < recordCount; ++i) {
            // Goes round the app_ids inserted above: i = 0 gives 1, i = 39 gives 40, i = 40 gives
            // 1 again. The newest record (i = 19,999) belongs to app 40, and the newest of app 3
            // is the 38th newest overall.
            const int a = 1 + i % 40;
            PlistValue::Dictionary req;
            req["titl"] = "Sender " + std::to_string(i % 97);
            req["body"] = "A message body of ordinary length, number " + std::to_string(i);
            PlistValue::Dictionary root;
            root["app"] = "com.example.app" + std::to_string(a);
            // One second apart, oldest first: i = 0 lies 20,000 s before now, the last record 1 s.
            // As SQLite hands out rec_id in rising order, a higher rec_id also means a later date.
            // The delivered_date column below must keep the same value.
            root["date"] = now - (recordCount - i);
            root["req"] = PlistValue(std::move(req));
            const auto data = encodeBinaryPropertyList(PlistValue(std::move(root)));
            sqlite3_bind_int(rec, 1, a);
            sqlite3_bind_blob(rec, 2, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(rec, 3, now - (recordCount - i));
            sqlite3_step(rec);
            sqlite3_reset(rec);
        }
        sqlite3_finalize(rec);
        // The checkpoint can't run inside the transaction, so it follows COMMIT. It moves the log
        // into the database file and empties it, so the benchmarks start without a long log to
        // read through.
        sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    ~BenchDatabase() {
        std::error_code ec;
        // The overload with an error code, since an exception leaving a destructor would end the
        // process.
        std::filesystem::remove_all(home_, ec);
    }

    StorePlace place() const { return StorePlace{{26, 0, 0}, home_, std::nullopt}; }
    NotificationStore store() const {
        // The lambda holds its own copy of the place, so the store keeps no reference to this
        // object.
        return NotificationStore([p = place()] { return p; });
    }

private:
    std::filesystem::path home_;
};

BenchDatabase& database() {
    // Filled on the first call and shared by both benchmarks, which call this before their timed
    // loops, so the 20,000 inserts are never measured.
    static BenchDatabase db;
    return db;
}

// A running monitor whose timer fires with nothing new: the cost every
// 1.5 s of the application's life.
void BM_NotificationPollWithoutChange(benchmark::State& state) {
    rt::VirtualLoop loop;
    NotificationMonitor monitor(loop, database().store(), [](const std::string&) {});
    monitor.start();
    // Checked before the loop: after SkipWithError the loop runs no iteration, so an unreadable
    // database gives an error and not a fast time.
    if (monitor.access.value() != NotificationMonitor::Access::granted)
        state.SkipWithError("database not readable");
    // Virtual time moves on by one whole interval without waiting for it, so only the work of the
    // poll is timed.
    for (auto _ : state) loop.advance(NotificationMonitor::pollInterval);
}
BENCHMARK(BM_NotificationPollWithoutChange)->Unit(benchmark::kMicrosecond);

// The hub's notification section: the 30 newest, opening and closing the
// database each time as the hub does.
void BM_NotificationRecent30(benchmark::State& state) {
    const auto store = database().store();
    const auto now = rt::VirtualLoop::defaultWallStart();
    const std::set<std::string> muted{"com.example.app3"};
    size_t items = 0;
    for (auto _ : state) {
        auto recent = NotificationMonitor::recent(store, 30, muted, now);
        items = recent ? recent->size() : 0;
        benchmark::DoNotOptimize(items);
    }
    // Looks at the last iteration's count; a failed read counts as 0 and so ends here too.
    if (items != 30) state.SkipWithError("expected 30 items");
}
BENCHMARK(BM_NotificationRecent30)->Unit(benchmark::kMicrosecond);

}  // namespace
