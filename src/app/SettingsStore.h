#pragma once
// The process-wide holder of the current settings record.
//
// Every part of the application reads `SettingsStore::shared().style`; the
// settings window and a few offers change it by assigning a whole record or
// by `style.modify(...)`.
//
// Guarantees:
// - The record is loaded once, when the store is made: the standard
//   defaults' "statusStyle", else (only when that key holds nothing) the
//   legacy suite's. A record that decodes is written back to the standard
//   defaults as the very same bytes (the migration); the legacy suite is
//   never changed. Loading never counts as a change.
// - Every assignment is announced to subscribers (equal records too), on the
//   writing thread. When the new record differs from the previous one it is
//   encoded and stored under "statusStyle" before any other subscriber hears
//   of it; a record that cannot be encoded is not stored.
// - Stored bytes that do not decode give the default record. So that the
//   first change cannot destroy the user's settings, those bytes are first
//   copied to `undecodableCopyPath()` (when that file does not already hold
//   them) and the log names the file.
// - Main thread; creating `shared()` is safe from any thread.
#include <filesystem>

#include "app/StatusStyle.h"
#include "platform/Defaults.h"
#include "rt/Published.h"

namespace app {

class SettingsStore {
public:
    static constexpr const char* key = "statusStyle";
    static constexpr const char* legacySuite = "app.tobrel.Tobrel";
    static constexpr const char* undecodableCopyName = "statusStyle-undecodable.json";

    // The application's one store, on the installed services' standard
    // defaults.
    static SettingsStore& shared();

    // A store over `defaults`; bytes that do not decode are kept in
    // `keepFolder`. Only `shared()` makes the application's store; tests make
    // their own.
    SettingsStore(platform::Defaults& defaults, std::filesystem::path keepFolder);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    rt::Published<StatusStyle> style;

    std::filesystem::path undecodableCopyPath() const { return keepFolder_ / undecodableCopyName; }

private:
    void keepUndecodable(const platform::DefaultsValue::Bytes& data, const std::string& error);
    void save(const StatusStyle& next);

    platform::Defaults& defaults_;
    std::filesystem::path keepFolder_;
    rt::Subscription saving_;
};

}  // namespace app
