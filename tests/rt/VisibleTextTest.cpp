/*
 * Checks that revealingBidiControls writes each bidirectional control as a readable <U+XXXX> tag
 * and keeps other text as it is, right-to-left letters included, apart from invalid UTF-8, which
 * becomes U+FFFD.
 */
#include "rt/VisibleText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A name can only be told from a look-alike when every character it holds
// shows, in stored order.
TEST(VisibleText, RevealsBidiControls) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    // The neighbours row holds code points just outside the control ranges, such as U+2029 before
    // U+202A and U+206A after U+2069, to catch a range that is one too wide.
    const Case cases[] = {
        {"plain", "CafeWiFi", "CafeWiFi"},
        {"override", "Cafe\u202EiFiW\u202C", "Cafe<U+202E>iFiW<U+202C>"},
        {"embeddings", "\u202A\u202B\u202Dx", "<U+202A><U+202B><U+202D>x"},
        {"isolates", "a\u2066b\u2067c\u2068d\u2069", "a<U+2066>b<U+2067>c<U+2068>d<U+2069>"},
        {"marks", "Cafe\u200EWiFi\u200F\u061C", "Cafe<U+200E>WiFi<U+200F><U+061C>"},
        {"rightToLeftLettersStay", "\u05E9\u05DC\u05D5\u05DD Wi-Fi", "\u05E9\u05DC\u05D5\u05DD Wi-Fi"},
        {"neighboursOfTheRangesStay", "\u2029\u202F\u2065\u206A\u200D", "\u2029\u202F\u2065\u206A\u200D"},
        {"invalidUtf8", "a\xff" "b", "a\uFFFDb"},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::revealingBidiControls(c.text), c.shown) << c.name;
}

}  // namespace
