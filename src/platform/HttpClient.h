#pragma once
// The one HTTP client for the web services the features ask (lyrics, genres,
// weather, ...). Transfers run on the client's own worker threads; the
// completion runs on the main loop.
//
// Guarantees:
// - Only http and https URLs are fetched, redirects included (at most 5), so
//   a server's answer can never turn a request into a file read.
// - A transport failure (no connection, time-out, refused, too large) is
//   `failed()` and carries an `error`; an answer of any status, 404 included,
//   is not a failure: callers tell "the server said no" from "we could not
//   ask".
// - A cancelled request never completes; its transfer is stopped soon after.
//   Destroying the client cancels what is still running and waits for its
//   threads, so no completion outlives it.
// - Bodies are capped (`maxBytes`): a larger answer fails rather than
//   filling memory (or the disk, for `bodyFile`).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rt {
class MainLoop;
class GlobalQueue;
}  // namespace rt

namespace platform {

struct HttpRequest {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout{15000};
    size_t maxBytes = 8u << 20;
    // Only https, for the request and every redirect.
    bool httpsOnly = false;
    // The certificates to trust instead of the system's (a PEM file).
    std::string caFile;
    // Where the answer's body goes instead of `body`: a new file, made with
    // mode 0600; an existing file or link there fails the transfer.
    std::filesystem::path bodyFile;
    // Told the expected and received byte counts while the body arrives,
    // on the transfer's thread.
    std::function<void(uint64_t expected, uint64_t received)> progress;
};

struct HttpResponse {
    int status = 0;
    std::string body;
    std::string contentType;
    // Empty unless the transfer itself failed.
    std::string error;

    bool failed() const { return !error.empty(); }
    bool success() const { return !failed() && status >= 200 && status < 300; }
};

// A handle to one request; copies share it. `cancel` may be called from the
// main thread at any time, also after completion.
class HttpTask {
public:
    HttpTask() = default;
    void cancel();
    bool isCancelled() const;
    explicit operator bool() const { return state_ != nullptr; }

private:
    friend class HttpClient;
    struct State;
    std::shared_ptr<State> state_;
};

class HttpClient {
public:
    using Completion = std::function<void(HttpResponse)>;

    explicit HttpClient(rt::MainLoop& loop, size_t threads = 2);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpTask send(HttpRequest request, Completion done);
    HttpTask get(std::string url, Completion done);

    // Blocking form for worker threads and command-line reports; never on the
    // main thread of the application.
    static HttpResponse fetch(const HttpRequest& request);

    // Percent-encodes a query component (RFC 3986 unreserved kept).
    static std::string escape(std::string_view component);
    // "a=1&b=x%20y" from pairs, each side escaped.
    static std::string query(const std::vector<std::pair<std::string, std::string>>& pairs);

private:
    rt::MainLoop& loop_;
    std::unique_ptr<rt::GlobalQueue> workers_;
    std::vector<std::weak_ptr<HttpTask::State>> running_;
};

}  // namespace platform
