/*
 * Plays the part of another application posting a notification, for the simulated Mac. A control
 * request is turned into two things: a row in the notification database and, if wanted, a banner
 * in the simulated notification center. Both the start-up creation and each delivery ask
 * NotificationStore for the database path, so writer and reader agree on the file. No connection
 * is kept: each write opens the database, creates missing tables and closes it again.
 */
#include "entry/SimNotifications.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>

#include "notifications/NotificationStore.h"
#include "notifications/ReferenceDate.h"
#include "platform/PropertyList.h"
#include "platform/sim/SimApplications.h"

namespace entry {

namespace {

// sqlite3_close refuses to close while a prepared statement is still open, so every statement
// below is finalized before its connection goes out of scope.
struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// The database with the tables the application reads, made where missing.
std::unique_ptr<sqlite3, Closer> openDatabase(const std::filesystem::path& path) {
    // The error code keeps a failed folder creation from throwing; the open below then fails and
    // reports it as null.
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Owned before the result is checked, because SQLite usually hands back a handle even when
    // opening fails, and that handle must be closed too.
    std::unique_ptr<sqlite3, Closer> db(raw);
    if (rc != SQLITE_OK) return nullptr;
    // Waits up to 500 ms for another connection's lock instead of failing at once.
    sqlite3_busy_timeout(db.get(), 500);
    if (sqlite3_exec(db.get(),
                     "CREATE TABLE IF NOT EXISTS app (app_id INTEGER PRIMARY KEY, identifier "
                     "VARCHAR);"
                     "CREATE TABLE IF NOT EXISTS record (rec_id INTEGER PRIMARY KEY, app_id "
                     "INTEGER, data BLOB, presented Bool, delivered_date REAL);",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return nullptr;
    return db;
}

// Writes one record as the system's notification daemon would; the
// application itself only ever reads this database.
bool record(const std::filesystem::path& path, const std::string& app, const std::string& title,
            const std::string& subtitle, const std::string& body, double delivered) {
    auto db = openDatabase(path);
    if (!db) return false;
    // The title is stored even when empty, while an empty subtitle or body leaves its key out.
    platform::PlistValue::Dictionary request{{"titl", title}};
    if (!subtitle.empty()) request["subt"] = subtitle;
    if (!body.empty()) request["body"] = body;
    const auto data = platform::encodeBinaryPropertyList(platform::PlistValue(
        platform::PlistValue::Dictionary{{"app", app}, {"req", request}, {"date", delivered}}));

    // Prepares, binds, steps once and finalizes; true only if the statement compiled and its step
    // succeeded.
    auto run = [&](const char* sql, const std::function<void(sqlite3_stmt*)>& bind) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql, -1, &statement, nullptr) != SQLITE_OK) return false;
        bind(statement);
        const int step = sqlite3_step(statement);
        sqlite3_finalize(statement);
        return step == SQLITE_DONE || step == SQLITE_ROW;
    };
    // Zero means "not found": SQLite numbers the rows of a fresh INTEGER PRIMARY KEY table from 1.
    int64_t appID = 0;
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db.get(), "SELECT app_id FROM app WHERE identifier = ?1", -1, &statement,
                           nullptr);
        sqlite3_bind_text(statement, 1, app.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW) appID = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    // The table has no unique constraint on identifier, so this lookup before the insert is what
    // keeps one row per application.
    if (!appID) {
        if (!run("INSERT INTO app (identifier) VALUES (?1)", [&](sqlite3_stmt* s) {
                sqlite3_bind_text(s, 1, app.c_str(), -1, SQLITE_TRANSIENT);
            }))
            return false;
        appID = sqlite3_last_insert_rowid(db.get());
    }
    // The same delivery time goes into the column and into the encoded data, so the two agree.
    return run(
        "INSERT INTO record (app_id, data, presented, delivered_date) VALUES (?1, ?2, 1, ?3)",
        [&](sqlite3_stmt* s) {
            sqlite3_bind_int64(s, 1, appID);
            sqlite3_bind_blob(s, 2, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(s, 3, delivered);
        });
}

}  // namespace

// An existing file counts as success without being opened; false means the store has no path here
// or the new database could not be made.
bool createNotificationDatabase(const platform::SystemInfo& system, const platform::Folders& folders) {
    const auto path = notifications::NotificationStore::forPlatform(system, folders).databaseURL();
    if (!path) return false;
    std::error_code ec;
    if (std::filesystem::exists(*path, ec)) return true;
    return openDatabase(*path) != nullptr;
}

// The handler keeps references to all five arguments, so they must outlive the returned events.
std::vector<platform::SimControlEvent> notificationControlEvents(
    rt::MainLoop& loop, platform::SimNotificationCenter& center, platform::SimWorkspace& workspace,
    const platform::SystemInfo& system, const platform::Folders& folders) {
    namespace simfield = platform::simfield;
    auto deliver = [&loop, &center, &workspace, &system,
                    &folders](const nlohmann::json& request) -> nlohmann::json {
        auto app = simfield::optionalString(request, "app");
        // The code below dereferences the identifier, so it relies on this call not returning.
        if (!app || app->empty()) simfield::reject("app", "a bundle identifier");
        const platform::SimApplication* known = platform::sampleApplication(*app);
        // The request's name wins, then the sample application's, then the bundle identifier
        // itself.
        auto name = simfield::optionalString(request, "name").value_or(known ? known->name : *app);
        auto title = simfield::optionalString(request, "title").value_or("");
        auto subtitle = simfield::optionalString(request, "subtitle").value_or("");
        auto body = simfield::optionalString(request, "body").value_or("");
        const bool banner = simfield::optionalBool(request, "banner").value_or(true);
        const bool replyable = simfield::optionalBool(request, "reply").value_or(true);

        // The sending application runs, so the banner's sender is known.
        if (workspace.runningApplications(*app).empty() &&
            !platform::launchSampleApplication(workspace, *app))
            workspace.launch({0, *app, name, std::nullopt, platform::ActivationPolicy::regular});
        nlohmann::json reply = nlohmann::json::object();
        auto path = notifications::NotificationStore::forPlatform(system, folders).databaseURL();
        // With no database path the record is skipped and this is false; the banner is still
        // tried.
        reply["recorded"] = path && record(*path, *app, title, subtitle, body,
                                           notifications::secondsSinceReference(loop.wallNow()));
        // Subtitle "A" and body "B" show as "A, B"; if one is empty, the other stands alone
        // without a comma. The reply carries an identifier only when a banner was shown.
        if (banner && center.running()) {
            std::string text =
                subtitle.empty() ? body : subtitle + (body.empty() ? "" : ", " + body);
            reply["identifier"] = center.show({name, title, text, replyable}).identifier;
        }
        return reply;
    };
    return {
        {"notification",
         "{\"app\":\"bundle id\",\"name\":\"...\",\"title\":\"...\",\"body\":\"...\",\"banner\":"
         "true,\"reply\":true}: another application posts a notification (database record and "
         "banner)",
         deliver}};
}

}  // namespace entry
