#include "platform/CurlLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::curl {
namespace {

// What a request fails with when the system's library is missing or is not
// the one the client was built for: the reason must name what went wrong,
// and nothing half-resolved may be handed out.
TEST(CurlLibraryTest, OpensOnlyALibraryWithEveryFunction) {
    struct Case {
        const char* file;
        std::string reasonHas;  // empty: opens
    };
    for (const Case& c : {Case{kFileName, ""},
                          Case{"libvelka-no-such-library.so.9", "libvelka-no-such-library.so.9"},
                          // A library that opens but is not libcurl.
                          Case{"libc.so.6", "libc.so.6 has no curl_global_init"}}) {
        Library library;
        const std::string reason = open(c.file, library);
        if (c.reasonHas.empty()) {
            EXPECT_EQ(reason, "") << c.file;
            for (const void* slot : {reinterpret_cast<const void*>(library.globalInit),
                                     reinterpret_cast<const void*>(library.easyInit),
                                     reinterpret_cast<const void*>(library.easySetopt),
                                     reinterpret_cast<const void*>(library.easyPerform),
                                     reinterpret_cast<const void*>(library.easyGetinfo),
                                     reinterpret_cast<const void*>(library.easyStrerror),
                                     reinterpret_cast<const void*>(library.easyCleanup),
                                     reinterpret_cast<const void*>(library.slistAppend),
                                     reinterpret_cast<const void*>(library.slistFreeAll)})
                EXPECT_NE(slot, nullptr) << c.file;
        } else {
            EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << c.file << ": " << reason;
            EXPECT_EQ(library.easyInit, nullptr) << c.file;
            EXPECT_EQ(library.easyPerform, nullptr) << c.file;
        }
    }
}

TEST(CurlLibraryTest, TheSharedLibraryIsOpenedOnce) {
    std::string failure;
    const Library* first = shared(&failure);
    ASSERT_NE(first, nullptr) << failure;
    EXPECT_EQ(shared(), first);
    CURL* curl = first->easyInit();
    ASSERT_NE(curl, nullptr);
    first->easyCleanup(curl);
}

}  // namespace
}  // namespace platform::curl
