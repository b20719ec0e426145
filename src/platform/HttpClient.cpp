/*
 * Runs libcurl transfers on worker threads and hands each result back through the main loop.
 * `send` queues a job that calls `perform`, which drives one blocking transfer with `onData` and
 * `onProgress` as its callbacks, then posts the completion. Handle, job and completion share one
 * cancelled flag, read before, during and after the transfer. `running_` has no lock, so `send`
 * and the destructor belong on one thread; `fetch` calls `perform` directly and touches no client
 * state.
 */
#include "platform/HttpClient.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>

#include "platform/CurlLibrary.h"
#include "rt/BuildInfo.h"
#include "rt/MainLoop.h"
#include "rt/SerialQueue.h"

namespace platform {

// Atomic because `cancel` sets it while a worker's transfer reads it.
struct HttpTask::State {
    std::atomic<bool> cancelled{false};
};

void HttpTask::cancel() {
    if (state_) state_->cancelled = true;
}

bool HttpTask::isCancelled() const {
    return state_ && state_->cancelled;
}

namespace {

// What the two callbacks share with `perform`. The body goes to `fd` when it is not negative, else
// to `body`; the two pointers are borrowed and must outlive the transfer.
struct Transfer {
    std::string body;
    size_t received = 0;
    size_t maxBytes = 0;
    bool tooLarge = false;
    int fd = -1;
    // The errno of the failed write: the transfer's own calls overwrite
    // errno before the failure is reported.
    int writeError = 0;
    const std::atomic<bool>* cancelled = nullptr;
    const std::function<void(uint64_t, uint64_t)>* progress = nullptr;
};

size_t onData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    // Checked before anything is stored, and the limit itself is allowed: with `maxBytes` 10 and 8
    // received, a chunk of 2 passes and a chunk of 3 stops the transfer.
    if (t->received + n > t->maxBytes) {
        t->tooLarge = true;
        return 0;  // stops the transfer with a write error
    }
    if (t->fd >= 0) {
        for (size_t done = 0; done < n;) {
            const ssize_t w = ::write(t->fd, data + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // A write that returns 0 sets no errno, so EIO keeps `writeError` nonzero, which
                // is how `perform` recognises this failure.
                t->writeError = w < 0 ? errno : EIO;
                return 0;
            }
            done += size_t(w);
        }
    } else {
        t->body.append(data, n);
    }
    t->received += n;
    return n;
}

int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // libcurl also calls this before any of the body has arrived; those calls are not passed on.
    // The expected count is 0 while the length is unknown.
    if (t->progress && *t->progress && now > 0)
        (*t->progress)(uint64_t(std::max<curl_off_t>(0, total)), uint64_t(now));
    // A nonzero result makes libcurl end with CURLE_ABORTED_BY_CALLBACK. `fetch` passes no flag,
    // so it cannot be cancelled.
    return t->cancelled && t->cancelled->load() ? 1 : 0;
}

HttpResponse perform(const HttpRequest& request, const std::atomic<bool>* cancelled) {
    HttpResponse response;
    std::string missing;
    const curl::Library* lib = curl::shared(&missing);
    if (!lib) {
        response.error = "no web transfers: " + missing;
        return response;
    }
    CURL* curl = lib->easyInit();
    if (!curl) {
        response.error = "could not start a transfer";
        return response;
    }
    Transfer transfer;
    transfer.maxBytes = request.maxBytes;
    transfer.cancelled = cancelled;
    transfer.progress = &request.progress;
    if (!request.bodyFile.empty()) {
        // O_EXCL means the file is always this call's own, so the unlink at the end cannot remove
        // one that was there before; when the open fails, the return skips that unlink.
        transfer.fd = ::open(request.bodyFile.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (transfer.fd < 0) {
            response.error =
                "cannot create " + request.bodyFile.string() + ": " + std::strerror(errno);
            lib->easyCleanup(curl);
            return response;
        }
    }

    const std::string agent = std::string("VelkaNotch/") + rt::build::version();
    // libcurl reads a timeout of 0 as no limit, so zero and negative values become 1 ms.
    // Connecting gets at most 10 s of it: 15000 gives 10000, 3000 stays 3000.
    const long timeoutMs = std::max<long>(1, static_cast<long>(request.timeout.count()));
    lib->easySetopt(curl, CURLOPT_URL, request.url.c_str());
    const char* schemes = request.httpsOnly ? "https" : "http,https";
    lib->easySetopt(curl, CURLOPT_PROTOCOLS_STR, schemes);
    lib->easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
    if (!request.caFile.empty()) lib->easySetopt(curl, CURLOPT_CAINFO, request.caFile.c_str());
    lib->easySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    lib->easySetopt(curl, CURLOPT_MAXREDIRS, 5L);
    lib->easySetopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    lib->easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(timeoutMs, 10000));
    // Keeps libcurl from using signals for its timeouts, which does not work in a process with
    // several threads.
    lib->easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib->easySetopt(curl, CURLOPT_USERAGENT, agent.c_str());
    lib->easySetopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    lib->easySetopt(curl, CURLOPT_WRITEFUNCTION, onData);
    lib->easySetopt(curl, CURLOPT_WRITEDATA, &transfer);
    // libcurl calls `onProgress` only with this off; cancelling a running transfer depends on it
    // too.
    lib->easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    lib->easySetopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    lib->easySetopt(curl, CURLOPT_XFERINFODATA, &transfer);

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
        headers = lib->slistAppend(headers, (name + ": " + value).c_str());
    // libcurl keeps the pointer and not a copy, so the list is freed only after the transfer.
    if (headers) lib->easySetopt(curl, CURLOPT_HTTPHEADER, headers);

    if (request.method == "POST") {
        // The body is not copied either: `request` must stay unchanged until `easyPerform`
        // returns. The explicit size lets it hold zero bytes.
        lib->easySetopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        lib->easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                        static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
        // Replaces only the method's name; the POST fields below are what attach a body, for a PUT
        // for instance.
        lib->easySetopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (!request.body.empty()) {
            lib->easySetopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            lib->easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                            static_cast<curl_off_t>(request.body.size()));
        }
    }

    CURLcode code = lib->easyPerform(curl);
    // `onData` stops a transfer with a plain write error, so its two flags are tested before
    // libcurl's own message is used.
    if (code == CURLE_OK) {
        long status = 0;
        lib->easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        response.status = static_cast<int>(status);
        // The string belongs to the curl handle and is copied before the cleanup below.
        char* type = nullptr;
        if (lib->easyGetinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            response.contentType = type;
        response.body = std::move(transfer.body);
    } else if (transfer.tooLarge) {
        response.error = "the answer is larger than " + std::to_string(request.maxBytes) + " bytes";
    } else if (transfer.writeError != 0) {
        response.error =
            "cannot write " + request.bodyFile.string() + ": " + std::strerror(transfer.writeError);
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
        response.error = "cancelled";
    } else {
        response.error = lib->easyStrerror(code);
    }
    lib->slistFreeAll(headers);
    lib->easyCleanup(curl);
    if (transfer.fd >= 0) {
        // A delayed write error may show only at close. It fails a response whose status is
        // already set, but never replaces an earlier error.
        if (::close(transfer.fd) != 0 && !response.failed())
            response.error =
                "cannot write " + request.bodyFile.string() + ": " + std::strerror(errno);
        // A failed transfer leaves no partial file behind.
        if (response.failed()) ::unlink(request.bodyFile.c_str());
    }
    return response;
}

}  // namespace

HttpClient::HttpClient(rt::MainLoop& loop, size_t threads)
    : loop_(loop), workers_(std::make_unique<rt::GlobalQueue>(std::max<size_t>(1, threads))) {}

// The flags are set before the join, so running transfers abort and queued jobs return at once
// instead of holding the destructor until their timeouts.
HttpClient::~HttpClient() {
    for (auto& weak : running_)
        if (auto state = weak.lock()) state->cancelled = true;
    // Joins the workers; their posted completions see the cancelled flag.
    workers_.reset();
}

HttpTask HttpClient::send(HttpRequest request, Completion done) {
    HttpTask task;
    task.state_ = std::make_shared<HttpTask::State>();
    // An entry expires once the handles, the job and the completion have all let go of the state;
    // dropping those here keeps the list from growing with each request.
    std::erase_if(running_, [](const std::weak_ptr<HttpTask::State>& w) { return w.expired(); });
    running_.push_back(task.state_);
    workers_->async([&loop = loop_, state = task.state_, request = std::move(request),
                     done = std::move(done)]() mutable {
        if (state->cancelled) return;
        HttpResponse response = perform(request, &state->cancelled);
        loop.post([state, done = std::move(done), response = std::move(response)]() mutable {
            // Tested again on the loop: a cancel that comes after the transfer ended but before
            // this turn still suppresses `done`.
            if (!state->cancelled) done(std::move(response));
        });
    });
    return task;
}

HttpTask HttpClient::get(std::string url, Completion done) {
    HttpRequest request;
    request.url = std::move(url);
    return send(std::move(request), std::move(done));
}

HttpResponse HttpClient::fetch(const HttpRequest& request) {
    return perform(request, nullptr);
}

std::string HttpClient::escape(std::string_view component) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(component.size());
    // Works on bytes, so UTF-8 "é" (C3 A9) becomes "%C3%A9". The unsigned type keeps `c >> 4`
    // within 0 to 15.
    for (unsigned char c : component) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string HttpClient::query(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // Every pair adds at least '=', so `out` is empty only before the first one.
        if (!out.empty()) out += '&';
        out += escape(name) + '=' + escape(value);
    }
    return out;
}

}  // namespace platform
