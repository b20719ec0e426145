#pragma once
// The only door to the system's notification database: where it lies on the
// running system, opening it read-only, and running one statement at a time.
//
// Guarantees:
// - Connections are read-only, opened without SQLite's internal mutex and
//   with a 200 ms busy time-out; the database and its "-wal" log are never
//   written.
// - Every caller opens its own connection and closes it (by dropping the
//   `Connection`) before it returns; a connection is used by one thread at a
//   time and never passed to another. `open`, `rows` and `query` touch no
//   shared state and may run on any thread.
// - Nothing reports an error: an empty `Connection` means the database could
//   not be opened, an empty result that there was no row or the statement
//   failed. `query` also says whether stepping reached the end, for callers
//   that must tell "no more rows" from "stopped early" (busy, error).
// - Numbers go into statements as bound parameters (`?1`, `?2`, ...), never
//   as spliced text.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Folders.h"
#include "platform/PropertyList.h"
#include "platform/SystemInfo.h"

namespace notifications {

// One column value of a row. SQL null has no value: the column is absent.
using SqlValue = std::variant<int64_t, double, std::string, std::vector<uint8_t>>;

// One result row: column name (as SQLite reports it, so aliases apply) to
// value, in column order. A later column with a name already present
// replaces the earlier one.
class SqlRow {
public:
    const SqlValue* find(std::string_view column) const;
    const int64_t* integer(std::string_view column) const;
    const std::vector<uint8_t>* blob(std::string_view column) const;
    const std::string* text(std::string_view column) const;
    void set(std::string name, SqlValue value);
    size_t size() const { return columns_.size(); }

private:
    std::vector<std::pair<std::string, SqlValue>> columns_;
};

struct SqlResult {
    std::vector<SqlRow> rows;
    // True when stepping ended because there were no more rows; false when
    // preparing failed or a step stopped early (busy after the time-out, or
    // an error), in which case `rows` holds what was read before.
    bool complete = false;
};

// What the database's location depends on, read afresh on every use.
struct StorePlace {
    platform::OperatingSystemVersion version;
    std::filesystem::path home;
    // The per-user system directory that systems before 15 keep the
    // database in; none where the system has no such directory (as here:
    // the platform layer has none, so those systems have no database).
    std::optional<std::filesystem::path> perUserDirectory;
};

struct SqliteClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Connection = std::unique_ptr<sqlite3, SqliteClose>;

class NotificationStore {
public:
    using PlaceSource = std::function<StorePlace()>;

    explicit NotificationStore(PlaceSource where) : where_(std::move(where)) {}
    // The store where the running system keeps it. Both services must
    // outlive the store.
    static NotificationStore forPlatform(const platform::SystemInfo& system,
                                         const platform::Folders& folders);

    // The database file by the running system's version; none on an older
    // system without a per-user directory.
    std::optional<std::filesystem::path> databaseURL() const;
    static std::optional<std::filesystem::path> databaseURL(const StorePlace& place);

    // Opens the database read-only; empty when it cannot be opened.
    Connection open() const;
    static Connection openPath(const std::filesystem::path& path);

    // Runs one statement with its integer parameters bound in order.
    static SqlResult query(sqlite3* db, std::string_view sql, std::span<const int64_t> params = {});
    static std::vector<SqlRow> rows(sqlite3* db, std::string_view sql,
                                    std::span<const int64_t> params = {}) {
        return query(db, sql, params).rows;
    }

    // Diagnostic reports. They block the calling thread until done and write
    // their file atomically (a failed write is ignored).
    void dumpSkeleton(const std::string& path) const;
    // Follows new records for `seconds` (see `SkeletonWatch`), waiting on a
    // main loop of its own.
    void watchSkeleton(const std::string& path, double seconds) const;
    // A record's data blob as skeleton lines, the root under the key "data"
    // at depth 1, or the single line "<çözülemedi>".
    static std::vector<std::string> skeleton(std::span<const uint8_t> data);

    static constexpr int busyTimeoutMs = 200;

private:
    PlaceSource where_;
};

}  // namespace notifications
