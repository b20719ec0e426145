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
    Library library;
    std::string why = sl::open(file, {sl::function("curl_global_init", library.globalInit),
                                      sl::function("curl_easy_init", library.easyInit),
                                      sl::function("curl_easy_setopt", library.easySetopt),
                                      sl::function("curl_easy_perform", library.easyPerform),
                                      sl::function("curl_easy_getinfo", library.easyGetinfo),
                                      sl::function("curl_easy_strerror", library.easyStrerror),
                                      sl::function("curl_easy_cleanup", library.easyCleanup),
                                      sl::function("curl_slist_append", library.slistAppend),
                                      sl::function("curl_slist_free_all", library.slistFreeAll)});
    if (why.empty()) into = library;
    return why;
}

const Library* shared(std::string* failure) {
    static std::once_flag once;
    static Library library;
    static std::string why;
    std::call_once(once, [] {
        why = open(kFileName, library);
        if (why.empty() && library.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            why = std::string(kFileName) + " could not be initialised";
        if (why.empty()) return;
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
