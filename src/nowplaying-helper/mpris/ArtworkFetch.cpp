/*
 * Loads artwork bytes from disk or over the network, with fetchArtwork choosing the route by the
 * source's kind. Both routes return either non-empty bytes within the size limit or nothing, so
 * callers cannot tell why a read failed. The download gathers its chunks in a Body that curl
 * passes back to appendBody, and judges the result only after the transfer ends.
 */
#include "ArtworkFetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace mpris {

std::optional<std::string> readArtworkFile(const std::string& path, size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> out;
    struct stat info {};
    // Checks the opened descriptor rather than the path, so the file examined is the one read even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        static_cast<unsigned long long>(info.st_size) <= maxBytes) {
        std::string bytes;
        // The buffer is fixed at the size just checked, so bytes added to the file later cannot
        // push the result past the limit.
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t got = 0;
        bool failed = false;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        // A file that shrank while it was read is taken as far as it went.
        bytes.resize(got);
        if (!failed && got > 0) out = std::move(bytes);
    }
    ::close(fd);
    return out;
}

namespace {

struct Body {
    std::string bytes;
    size_t maxBytes = 0;
};

size_t appendBody(char* data, size_t size, size_t count, void* context) {
    auto* body = static_cast<Body*>(context);
    const size_t length = size * count;
    // Curl treats a count other than the one it offered as a write error. With a limit of 100 and
    // 90 bytes held, a chunk of 16 would make 106, so the transfer fails.
    if (body->bytes.size() + length > body->maxBytes) return 0;  // ends the transfer
    body->bytes.append(data, length);
    return length;
}

}  // namespace

std::optional<std::string> downloadArtwork(const std::string& url, const FetchOptions& options) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return std::nullopt;
    Body body;
    body.maxBytes = options.maxBytes;
    const long timeout = static_cast<long>(options.timeout.count());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    // Keeps curl from using signals for timeouts, which matters in a process with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Refuses a body whose announced size is too large; appendBody covers sizes that were not
    // announced.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "VelkaNotch");
    if (!options.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // FAILONERROR covers only codes from 400 up, so this also turns away others such as 304.
    if (result != CURLE_OK || status < 200 || status >= 300 || body.bytes.empty())
        return std::nullopt;
    return std::move(body.bytes);
}

std::optional<std::string> fetchArtwork(const ArtSource& source, const FetchOptions& options) {
    switch (source.kind) {
        case ArtSource::Kind::file:
            return readArtworkFile(source.location, options.maxBytes);
        case ArtSource::Kind::https:
            return downloadArtwork(source.location, options);
        case ArtSource::Kind::none:
            break;
    }
    return std::nullopt;
}

}  // namespace mpris
