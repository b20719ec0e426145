/*
 * Resolves libcurl at run time into a table of function pointers shared by the whole process. The
 * first `shared` call opens the library, initialises it and keeps the outcome, where an empty
 * reason means success; later calls only read it. `setLog` must run before that first call, since
 * a failure is logged only then.
 */
#include "platform/CurlLibrary.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/SystemLibrary.h"

namespace platform::curl {

namespace {

std::atomic<Log> curlLog{nullptr};

}  // namespace

void setLog(Log log) {
    curlLog.store(log);
}

std::string open(const char* file, Library& into) {
    namespace sl = systemlibrary;
    return sl::open(file, {sl::function("curl_global_init", into.globalInit),
                           sl::function("curl_easy_init", into.easyInit),
                           sl::function("curl_easy_setopt", into.easySetopt),
                           sl::function("curl_easy_perform", into.easyPerform),
                           sl::function("curl_easy_getinfo", into.easyGetinfo),
                           sl::function("curl_easy_strerror", into.easyStrerror),
                           sl::function("curl_easy_cleanup", into.easyCleanup),
                           sl::function("curl_slist_append", into.slistAppend),
                           sl::function("curl_slist_free_all", into.slistFreeAll)});
}

const Library* shared(std::string* failure) {
    static std::once_flag once;
    static Library library;
    static std::string why;
    std::call_once(once, [] {
        why = open(kFileName, library);
        // `&&` keeps `globalInit` from being called through a null pointer after a failed `open`.
        if (why.empty() && library.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            why = std::string(kFileName) + " could not be initialised";
        if (why.empty()) return;
        // This runs inside `call_once`, so the log must not call `shared` itself: re-entering the
        // same flag can deadlock.
        if (Log log = curlLog.load())
            log("web istekleri yapılamıyor (şarkı sözleri, tür, hava durumu, konum adı ve "
                "güncellemeler gelmez): " +
                why);
    });
    if (!why.empty()) {
        if (failure) *failure = why;
        return nullptr;
    }
    return &library;
}

}  // namespace platform::curl
