#include "platform/CurlLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace platform::curl {

namespace {

std::atomic<Log> curlLog{nullptr};

template <class F>
bool resolve(void* handle, const char* name, F& slot) {
    slot = reinterpret_cast<F>(::dlsym(handle, name));
    return slot != nullptr;
}

}  // namespace

void setLog(Log log) {
    curlLog.store(log);
}

std::string open(const char* file, Library& into) {
    void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return why ? why : std::string("cannot open ") + file;
    }
    Library library;
    const char* missing = nullptr;
    if (!resolve(handle, "curl_global_init", library.globalInit))
        missing = "curl_global_init";
    else if (!resolve(handle, "curl_easy_init", library.easyInit))
        missing = "curl_easy_init";
    else if (!resolve(handle, "curl_easy_setopt", library.easySetopt))
        missing = "curl_easy_setopt";
    else if (!resolve(handle, "curl_easy_perform", library.easyPerform))
        missing = "curl_easy_perform";
    else if (!resolve(handle, "curl_easy_getinfo", library.easyGetinfo))
        missing = "curl_easy_getinfo";
    else if (!resolve(handle, "curl_easy_strerror", library.easyStrerror))
        missing = "curl_easy_strerror";
    else if (!resolve(handle, "curl_easy_cleanup", library.easyCleanup))
        missing = "curl_easy_cleanup";
    else if (!resolve(handle, "curl_slist_append", library.slistAppend))
        missing = "curl_slist_append";
    else if (!resolve(handle, "curl_slist_free_all", library.slistFreeAll))
        missing = "curl_slist_free_all";
    if (missing) {
        ::dlclose(handle);
        return std::string(file) + " has no " + missing;
    }
    into = library;
    return {};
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
