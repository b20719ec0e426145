/*
 * Turns short record descriptions into encoded property lists and stores them in a SQLite database
 * created from scratch. `recordData` builds the blob, and `NotificationDb` finds or adds the
 * application's row and inserts the record under it. Inserting does not set the controlled file
 * times, so a test whose reader detects changes by modification time calls `touch()` after its
 * additions. The file times come from a counter and not from the clock, which lets a test decide
 * whether a write is noticed.
 */
#pragma once
// A notification database built for a test, at the place the system keeps
// it under a temporary HOME, with the tables and columns the application
// reads.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "notifications/NotificationStore.h"
#include "notifications/ReferenceDate.h"
#include "support/PlistSupport.h"
#include "support/TestEnv.h"

namespace testsupport {

using platform::PlistData;
using platform::PlistValue;

// An empty optional leaves its key out of the property list altogether, which differs from an
// empty string. The title has a default, so a record without one needs it reset.
struct RecordSpec {
    std::string app = "com.example.chat";
    std::optional<std::string> title = "Title";
    std::optional<std::string> subtitle;
    std::optional<std::string> body;
    std::optional<double> date;  // seconds since 2001
    std::vector<std::string> attachments;
    PlistFormat format = PlistFormat::binary;
};

inline PlistData recordData(const RecordSpec& r) {
    PlistValue::Dictionary req;
    if (r.title) req["titl"] = *r.title;
    if (r.subtitle) req["subt"] = *r.subtitle;
    if (r.body) req["body"] = *r.body;
    // Without attachments the key is absent, rather than present with an empty array.
    if (!r.attachments.empty()) {
        PlistValue::Array atta;
        for (const auto& p : r.attachments) {
            // Each path is wrapped in a dictionary of its own, so two attachments give an array of
            // two dictionaries with one `pat` entry each.
            PlistValue::Dictionary entry;
            entry["pat"] = p;
            atta.emplace_back(std::move(entry));
        }
        req["atta"] = std::move(atta);
    }
    PlistValue::Dictionary root{{"app", r.app}, {"req", std::move(req)}};
    // The old ASCII form has no numbers; its records carry no date.
    if (r.date && r.format != PlistFormat::openStep) root["date"] = *r.date;
    return encode(PlistValue(std::move(root)), r.format);
}

class NotificationDb {
public:
    enum class Journal { rollback, wal };

    static std::filesystem::path pathUnder(const std::filesystem::path& home) {
        return home / "Library/Group Containers/group.com.apple.usernoted/db2/db";
    }

    explicit NotificationDb(std::filesystem::path path, Journal journal = Journal::rollback)
        : path_(std::move(path)) {
        // SQLite creates the database file but not the directories above it.
        std::filesystem::create_directories(path_.parent_path());
        if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot create the test database");
        // Comes before the tables are created, so that their creation already goes through the
        // log.
        if (journal == Journal::wal) exec("PRAGMA journal_mode=WAL");
        exec("CREATE TABLE app (app_id INTEGER PRIMARY KEY, identifier VARCHAR)");
        exec(
            "CREATE TABLE record (rec_id INTEGER PRIMARY KEY, app_id INTEGER, data BLOB, presented "
            "Bool, "
            "delivered_date REAL)");
        // Runs last, once the files exist. The first stamp is generation 1, that is 1700000001.
        touch();
    }
    // Closing the last connection makes SQLite fold the log into the main file and delete it. A
    // test that needs the log to exist must therefore keep this object alive.
    ~NotificationDb() { sqlite3_close(db_); }
    // The object owns the connection, and a copy would close it a second time.
    NotificationDb(const NotificationDb&) = delete;
    NotificationDb& operator=(const NotificationDb&) = delete;

    const std::filesystem::path& path() const { return path_; }
    sqlite3* handle() const { return db_; }

    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            // The message belongs to SQLite, so it is copied before it is freed and the exception
            // is thrown.
            std::string msg = err ? err : "?";
            sqlite3_free(err);
            throw std::runtime_error("sql failed: " + msg + " in " + sql);
        }
    }

    // Runs one statement on an existing database file.
    static void execOn(const std::filesystem::path& path, const std::string& sql) {
        sqlite3* db = nullptr;
        // Opens a connection of its own, so it works without a `NotificationDb` object. The create
        // flag is left out, so a wrong path does not produce a new empty database.
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        if (rc != SQLITE_OK) throw std::runtime_error("sql failed: " + sql);
    }

    // Returns the application's row number and adds the row when the identifier is new, so records
    // of the same application share one row.
    int64_t appID(const std::string& identifier) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, "SELECT app_id FROM app WHERE identifier = ?1", -1, &s, nullptr);
        sqlite3_bind_text(s, 1, identifier.c_str(), -1, SQLITE_TRANSIENT);
        // Zero stands for "not found". The rows inserted below get numbers from 1 up, so it does
        // not clash with them.
        int64_t id = 0;
        if (sqlite3_step(s) == SQLITE_ROW) id = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        if (id) return id;
        sqlite3_prepare_v2(db_, "INSERT INTO app (identifier) VALUES (?1)", -1, &s, nullptr);
        sqlite3_bind_text(s, 1, identifier.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_finalize(s);
        // `app_id` is an INTEGER PRIMARY KEY, which in SQLite is the row number itself, so the
        // last inserted row number is the new id.
        return sqlite3_last_insert_rowid(db_);
    }

    // Adds one record; returns its rec_id. Does not touch the file times.
    int64_t addData(int64_t appID, const PlistData& data,
                    std::optional<int64_t> recID = std::nullopt,
                    std::optional<int> presented = std::nullopt,
                    std::optional<double> delivered = std::nullopt) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_,
                           "INSERT INTO record (rec_id, app_id, data, presented, delivered_date) "
                           "VALUES (?1, ?2, ?3, ?4, ?5)",
                           -1, &s, nullptr);
        // Parameters left unbound are NULL. For `rec_id` SQLite then picks the next number itself,
        // while `presented` and `delivered_date` are stored as NULL.
        if (recID) sqlite3_bind_int64(s, 1, *recID);
        sqlite3_bind_int64(s, 2, appID);
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the statement does not depend on how
        // long the caller's bytes live.
        sqlite3_bind_blob(s, 3, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        if (presented) sqlite3_bind_int(s, 4, *presented);
        if (delivered) sqlite3_bind_double(s, 5, *delivered);
        const int rc = sqlite3_step(s);
        sqlite3_finalize(s);
        // A given `recID` that is already in use breaks the primary key and ends here instead of
        // replacing the record.
        if (rc != SQLITE_DONE) throw std::runtime_error("insert failed");
        return sqlite3_last_insert_rowid(db_);
    }

    int64_t add(const RecordSpec& r, std::optional<int64_t> recID = std::nullopt) {
        return addData(appID(r.app), recordData(r), recID);
    }

    // Gives the database files modification times that no earlier state had,
    // so a change is seen whatever the file system's time granularity.
    void touch() {
        // The counter only goes up, so an earlier stamp does not come back.
        ++generation_;
        restamp();
    }
    // Puts back the times of the last `touch()`, as if nothing had changed.
    void restamp(bool walOnly = false) {
        for (const auto& p : {path_.string(), path_.string() + "-wal"}) {
            if (walOnly && !p.ends_with("-wal")) continue;
            // In rollback mode there is no log beside the database, and in WAL mode it may be gone
            // too.
            if (!std::filesystem::exists(p)) continue;
            timespec times[2];
            // Whole seconds, one apart per generation, so even a file system that stores only
            // seconds can tell them apart: generation 3 gives 1700000003 for access and
            // modification alike.
            times[0].tv_sec = times[1].tv_sec = 1'700'000'000 + generation_;
            times[0].tv_nsec = times[1].tv_nsec = 0;
            ::utimensat(AT_FDCWD, p.c_str(), times, 0);
        }
    }

    // Changes only the log's time (a write that stays in the log).
    void touchLogOnly() {
        // The main file keeps its older stamp and only the log moves on. A later `restamp()`
        // without the flag would give the main file the new number as well.
        ++generation_;
        restamp(true);
    }

private:
    std::filesystem::path path_;
    sqlite3* db_ = nullptr;
    long generation_ = 0;
};

// Seconds since 2001 of a wall time, for record dates.
inline double referenceSeconds(rt::WallTime t) {
    // Uses the application's own conversion, so the dates written here and those it computes count
    // from the same starting point.
    return notifications::secondsSinceReference(t);
}

}  // namespace testsupport
