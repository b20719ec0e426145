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
// {"event":"help"} answers {"ok":true,"events":{name: summary, ...}}.
//
// Guarantees:
// - A line that is not a JSON object (or nests deeper than rt::kMaxJsonDepth
//   levels), names no known event, or that its handler rejects (by throwing
//   SimControl::BadRequest) gets an error reply and changes nothing: handlers
//   validate every field before they change state.
// - Handlers run on the main thread, one line at a time, in arrival order
//   per connection.
// - A handler added with `addLater` answers when its work is done (a file
//   read off the main thread): the connection's further lines wait unread
//   until then, so replies stay in order. Its answer comes on the main
//   thread; one that comes after the connection or the control went is
//   dropped.
// - The socket is owner-only (0600) inside a folder only the owner may enter
//   (0700); peers of another user are refused. A socket on which another
//   process still listens is never taken over (rt/UnixSocket.h).
// - Per connection, one reply line answers each request line, in order;
//   a line may arrive in pieces or several in one write. A line longer than
//   `kMaxLineBytes` is answered with an error and dropped up to its newline;
//   the connection stays. While a peer does not read its replies, its
//   further lines wait unread.
// - At most `kMaxConnections` peers at once; a further one gets an error
//   line and is closed. A connection on which nothing moves (no byte from
//   the peer, no byte of a reply taken) for `kIdleTimeout` is closed, so
//   idle peers cannot keep the others out.
// - Once the control is closed or destroyed, its socket file is gone.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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
    // The answer of a handler that answers later: the extra reply fields, or
    // why the request is refused. Call once, on the main thread.
    using Answer = std::function<void(nlohmann::json extra, std::optional<std::string> refusal)>;
    // Checks the request (throwing BadRequest as a `Handler` does) and
    // starts the work that answers.
    using LaterHandler = std::function<void(const nlohmann::json& request, Answer answer)>;

    static constexpr size_t kMaxLineBytes = 64 * 1024;  // without the newline
    static constexpr size_t kMaxConnections = 16;
    static constexpr std::chrono::seconds kIdleTimeout{60};

    explicit SimControl(rt::MainLoop& loop);
    ~SimControl();
    SimControl(const SimControl&) = delete;
    SimControl& operator=(const SimControl&) = delete;

    // A second handler for one event name replaces the first.
    void add(std::string event, std::string summary, Handler handler);
    void addLater(std::string event, std::string summary, LaterHandler handler);
    // One reply line (without the newline) for one request line. An event
    // that answers later is refused here: it needs the other form.
    std::string handle(std::string_view line);
    // The reply line for one request line, passed to `reply` on the main
    // thread: before this returns, or later for an event that answers later.
    void handle(std::string_view line, std::function<void(std::string)> reply);
    // Said after the reason an event is unknown, for a socket that answers
    // only some of its events.
    void setUnknownEventNote(std::string note);
    // The registered events with their one-line summaries ("help").
    std::map<std::string, std::string> vocabulary() const;

    // Starts listening on `path`; false (with `error` set) when it cannot,
    // or when it already listens.
    bool listen(const std::filesystem::path& path, std::string* error = nullptr);
    // Stops listening, closes every connection and removes the socket file
    // it bound (only that one).
    void close();
    bool isListening() const;

    // The user whose peers are served; our own effective user by default.
    // Tests use another one to see a peer refused where no second user
    // account exists.
    void setPeerUid(uid_t uid);

    // Field readers for handlers: each throws BadRequest naming the field
    // when it is missing (the required ones) or of the wrong kind. Numbers
    // must be finite.
    static double number(const nlohmann::json& request, const char* key);
    static std::optional<double> optionalNumber(const nlohmann::json& request, const char* key);
    static bool flag(const nlohmann::json& request, const char* key, bool fallback);
    static std::string text(const nlohmann::json& request, const char* key);
    static std::optional<std::string> optionalText(const nlohmann::json& request, const char* key);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
