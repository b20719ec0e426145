#pragma once
// libcurl, opened by the first web request instead of linked: it brings ~20
// libraries (two TLS stacks, Kerberos, LDAP, SSH, IDN) that cost the running
// application ~4 MB of resident memory when mapped at start, in sessions that
// may never ask the web anything while music plays.
//
// Guarantees:
// - `shared` opens the system's library and initialises it at most once per
//   process; any thread may call it, concurrent callers wait for the one that
//   opens it. The library stays open for the life of the process.
// - A library that cannot be opened, or lacks one of the functions below, is
//   reported once through the log set by `setLog` (when there is one); every
//   later `shared` answers the same reason at once without trying again.
#include <curl/curl.h>

#include <string>
#include <string_view>

namespace platform::curl {

inline constexpr const char* kFileName = "libcurl.so.4";

// The functions the HTTP client calls, resolved from the opened library.
struct Library {
    CURLcode (*globalInit)(long flags) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL* curl, CURLoption option, ...) = nullptr;
    CURLcode (*easyPerform)(CURL* curl) = nullptr;
    CURLcode (*easyGetinfo)(CURL* curl, CURLINFO info, ...) = nullptr;
    const char* (*easyStrerror)(CURLcode code) = nullptr;
    void (*easyCleanup)(CURL* curl) = nullptr;
    curl_slist* (*slistAppend)(curl_slist* list, const char* line) = nullptr;
    void (*slistFreeAll)(curl_slist* list) = nullptr;
};

// Opens `file` through the loader and resolves every function of `Library`
// into `into` (no memo, no log): empty on success, else why not, every
// function of `into` then null and the file closed again.
std::string open(const char* file, Library& into);

// The system's library, opened and initialised by the first call; null when
// it cannot be, with `failure` (when given) set to why.
const Library* shared(std::string* failure = nullptr);

using Log = void (*)(std::string_view line);
void setLog(Log log);

}  // namespace platform::curl
