/*
 * Finds the database path for the system version, opens the file read-only and turns a statement's
 * result into rows of typed values. The place source feeds databaseURL, whose path open passes to
 * openPath; the caller then hands the resulting connection to query. A missing path gives an empty
 * connection, and query answers a null one with an empty, incomplete result, so the steps can be
 * chained without checks between them.
 */
#include "notifications/NotificationStore.h"

#include <cstring>

#include "rt/Text.h"

namespace notifications {

const SqlValue* SqlRow::find(std::string_view column) const {
    for (const auto& [name, value] : columns_)
        if (name == column) return &value;
    return nullptr;
}

// Null means either that the column is absent (SQL null included) or that it holds another type.
// Nothing is converted: a column read as the double 5.0 gives null here. The pointer aims into the
// row, so it must not outlive it or a later set.
const int64_t* SqlRow::integer(std::string_view column) const {
    auto v = find(column);
    return v ? std::get_if<int64_t>(v) : nullptr;
}

const std::vector<uint8_t>* SqlRow::blob(std::string_view column) const {
    auto v = find(column);
    return v ? std::get_if<std::vector<uint8_t>>(v) : nullptr;
}

const std::string* SqlRow::text(std::string_view column) const {
    auto v = find(column);
    return v ? std::get_if<std::string>(v) : nullptr;
}

void SqlRow::set(std::string name, SqlValue value) {
    for (auto& [n, v] : columns_) {
        if (n == name) {
            v = std::move(value);
            return;
        }
    }
    columns_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::filesystem::path> NotificationStore::databaseURL(const StorePlace& place) {
    if (place.version >= platform::OperatingSystemVersion{15, 0, 0})
        return place.home / "Library/Group Containers/group.com.apple.usernoted/db2/db";
    if (!place.perUserDirectory || place.perUserDirectory->empty()) return std::nullopt;
    return *place.perUserDirectory / "com.apple.notificationcenter/db2/db";
}

NotificationStore NotificationStore::forPlatform(const platform::SystemInfo& system,
                                                 const platform::Folders& folders) {
    return NotificationStore([&system, &folders] {
        return StorePlace{system.operatingSystemVersion(), folders.home(), std::nullopt};
    });
}

std::optional<std::filesystem::path> NotificationStore::databaseURL() const {
    return databaseURL(where_());
}

Connection NotificationStore::openPath(const std::filesystem::path& path) {
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite can hand back a handle even when opening fails, so it gets its owner before rc is
    // checked and the early return closes it.
    Connection db(raw);
    if (rc != SQLITE_OK) return {};
    sqlite3_busy_timeout(db.get(), busyTimeoutMs);
    return db;
}

Connection NotificationStore::open() const {
    auto url = databaseURL();
    if (!url) return {};
    return openPath(*url);
}

SqlResult NotificationStore::query(sqlite3* db, std::string_view sql,
                                   std::span<const int64_t> params) {
    SqlResult result;
    if (!db) return result;
    sqlite3_stmt* stmt = nullptr;
    // The length is passed because a string_view need not end in NUL. Text without a statement,
    // such as a lone comment, prepares with SQLITE_OK but leaves stmt null, hence the second test.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
            SQLITE_OK ||
        !stmt) {
        sqlite3_finalize(stmt);
        return result;
    }
    for (size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers parameters from 1, so params[0] fills ?1. More values than the statement
        // has parameters makes the bind fail, and the result stays empty and incomplete.
        if (sqlite3_bind_int64(stmt, static_cast<int>(i + 1), params[i]) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return result;
        }
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        SqlRow row;
        const int n = sqlite3_column_count(stmt);
        for (int c = 0; c < n; ++c) {
            const char* name = sqlite3_column_name(stmt, c);
            std::string key = name ? name : "";
            switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                    row.set(std::move(key), static_cast<int64_t>(sqlite3_column_int64(stmt, c)));
                    break;
                case SQLITE_FLOAT:
                    row.set(std::move(key), sqlite3_column_double(stmt, c));
                    break;
                case SQLITE_TEXT: {
                    // Read up to the first NUL, as a C string is, and as UTF-8
                    // (ill-formed bytes become U+FFFD).
                    auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    row.set(std::move(key), rt::toValidUtf8(text ? text : ""));
                    break;
                }
                case SQLITE_BLOB: {
                    auto p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, c));
                    const int len = sqlite3_column_bytes(stmt, c);
                    std::vector<uint8_t> bytes;
                    // SQLite returns a null pointer for a zero-length blob. It is stored as an
                    // empty vector, which keeps it distinct from SQL null, whose column is left
                    // out.
                    if (p && len > 0) bytes.assign(p, p + len);
                    row.set(std::move(key), std::move(bytes));
                    break;
                }
                default:
                    break;  // null: no entry
            }
        }
        result.rows.push_back(std::move(row));
    }
    result.complete = rc == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return result;
}

}  // namespace notifications
