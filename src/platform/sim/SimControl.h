#pragma once
// Drives the simulated Mac from outside a running application: one JSON
// object per line, each naming an `event` ("volume", "lock", "pointer", ...)
// with its own fields, each answered with one line: {"ok":true} (plus any
// fields the handler returns) or {"ok":false,"error":"..."}.
//
// Each simulated service registers the events it understands; the entry
// composes them and, when VELKA_SIM_CONTROL names a socket path, listens
// there.
//
// Guarantees:
// - A line that is not a JSON object, names no known event, or that its
//   handler rejects (by throwing SimControl::BadRequest) gets an error reply
//   and changes nothing: handlers validate every field before they change
//   state.
// - Handlers run on the main thread, one line at a time, in arrival order
//   per connection.
// - The socket is owner-only (0600) inside a folder only the owner may enter
//   (0700); peers of another user are refused.
#include <functional>
#include <map>
#include <memory>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "rt/MainLoop.h"

namespace platform {

class SimControl {
public:
    struct BadRequest : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // Gets the whole request object; returns extra reply fields (an object,
    // or null for none).
    using Handler = std::function<nlohmann::json(const nlohmann::json& request)>;

    explicit SimControl(rt::MainLoop& loop);
    ~SimControl();
    SimControl(const SimControl&) = delete;
    SimControl& operator=(const SimControl&) = delete;

    // A second handler for one event name replaces the first.
    void add(std::string event, std::string summary, Handler handler);
    // One reply line (without the newline) for one request line.
    std::string handle(std::string_view line);
    // The registered events with their one-line summaries ("help").
    std::map<std::string, std::string> vocabulary() const;

    // Starts listening on `path`; false (with `error` set) when it cannot.
    bool listen(const std::filesystem::path& path, std::string* error = nullptr);
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
