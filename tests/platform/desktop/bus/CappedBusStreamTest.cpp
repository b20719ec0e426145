/*
 * Builds whole D-Bus messages with GIO, cuts them with capMessage and gives the result back to GIO
 * to parse, so a cut message has to be well formed on the wire and not merely shorter. The table
 * runs each body through reply, capMessage and bodyOf in both byte orders. The plain tests feed
 * damaged, truncated or deeply nested messages and expect a refusal.
 */
#include "platform/desktop/bus/CappedBusStream.h"

#include <gio/gio.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace platform::dbus {
namespace {

// A method reply carrying `body` (GVariant text), as the bus would bring it.
std::string reply(const char* body, GDBusMessageByteOrder order = G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN) {
    GDBusMessage* message = g_dbus_message_new();
    g_dbus_message_set_message_type(message, G_DBUS_MESSAGE_TYPE_METHOD_RETURN);
    // bodyOf looks for this serial and the sender again, so a cut that damages the header fields
    // fails too.
    g_dbus_message_set_reply_serial(message, 7);
    g_dbus_message_set_sender(message, ":1.42");
    g_dbus_message_set_byte_order(message, order);
    g_dbus_message_set_serial(message, 3);
    // A body must be a tuple, hence the trailing comma in one-element cases. The parsed variant is
    // floating and the message takes it over, so it is not released here.
    if (body) g_dbus_message_set_body(message, g_variant_new_parsed(body));
    gsize size = 0;
    guchar* blob = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
    std::string out(reinterpret_cast<const char*>(blob), size);
    g_free(blob);
    g_object_unref(message);
    return out;
}

// The body GIO reads from a whole message, as text; none when it refuses it.
std::optional<std::string> bodyOf(const std::string& message) {
    GDBusMessage* parsed = g_dbus_message_new_from_blob(
        reinterpret_cast<guchar*>(const_cast<char*>(message.data())), message.size(), G_DBUS_CAPABILITY_FLAGS_NONE,
        nullptr);
    if (!parsed) return std::nullopt;
    // The body is borrowed from the message, so its text must be copied out before the message is
    // released.
    GVariant* body = g_dbus_message_get_body(parsed);
    // FALSE leaves out type annotations, which is why `int64 9` is expected back as `9`.
    gchar* text = body ? g_variant_print(body, FALSE) : g_strdup("");
    std::string out = text;
    g_free(text);
    EXPECT_EQ(g_dbus_message_get_reply_serial(parsed), 7u);
    EXPECT_STREQ(g_dbus_message_get_sender(parsed), ":1.42");
    g_object_unref(parsed);
    return out;
}

struct CapCase {
    const char* name;
    const char* body;
    Caps caps;
    const char* expected;
};

class CappedMessages : public testing::TestWithParam<CapCase> {};

TEST_P(CappedMessages, ReadBackAsTheCapsAllow) {
    const CapCase& c = GetParam();
    for (auto order : {G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN, G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN}) {
        const std::string message = reply(c.body, order);
        const auto capped = capMessage(message, c.caps);
        ASSERT_TRUE(capped) << "order " << char(order);
        EXPECT_EQ(bodyOf(*capped), std::optional<std::string>(c.expected)) << "order " << char(order);
        EXPECT_LE(capped->size(), message.size());
    }
}

// The message cap of 1 MiB is out of reach here, so cuts come from the two small caps alone.
constexpr Caps kTwo{.messageBytes = 1 << 20, .arrayElements = 2, .stringBytes = 6};

// The string cap counts bytes: `abcdeé` has seven, as é takes two, and a cut at six would split
// it, so `abcde` is left. The object path is longer than six bytes and still comes back whole.
INSTANTIATE_TEST_SUITE_P(
    Table, CappedMessages,
    testing::Values(
        CapCase{"WithinTheCapsNothingChanges", "({'title': <'Song'>, 'n': <int64 5>}, @ay [1, 2], 2.5, true)",
                Caps{}, "({'title': <'Song'>, 'n': <int64 5>}, [0x01, 0x02], 2.5, true)"},
        CapCase{"ArraysKeepTheirFirstElements", "(['a', 'b', 'c', 'd'], [uint32 1, 2, 3])", kTwo,
                "(['a', 'b'], [1, 2])"},
        CapCase{"DictionariesAreArraysToo", "({'a': <1>, 'b': <2>, 'c': <3>},)", kTwo, "({'a': <1>, 'b': <2>},)"},
        CapCase{"StringsAreCutAtACharacter", "('abcdefgh', 'abcdeé', objectpath '/a/long/path')", kTwo,
                "('abcdef', 'abcde', '/a/long/path')"},
        CapCase{"NestedArraysInVariantsAreCut", "(<[['a', 'b', 'c'], ['d'], ['e']]>, int64 9)", kTwo,
                "(<[['a', 'b'], ['d']]>, 9)"},
        CapCase{"StructsAlignAfterACut", "([(byte 1, int64 2), (3, 4), (5, 6)], 'after')", kTwo,
                "([(0x01, 2), (0x03, 4)], 'after')"},
        CapCase{"TheWholeBodyStopsAtItsCap", "(['0123456789', '0123456789', '0123456789', '0123456789'],)",
                Caps{.messageBytes = 24}, "(['0123456789', '0123'],)"},
        CapCase{"NoBody", nullptr, Caps{}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CappedMessage, WhatIsNoMessageIsRefused) {
    const std::string good = reply("('Song', [1, 2, 3])");
    ASSERT_TRUE(capMessage(good, {}));
    std::string badOrder = good;
    // Byte 0 gives the byte order, `l` or `B`.
    badOrder[0] = 'x';
    std::string longBody = good;
    longBody[4] = static_cast<char>(longBody[4] + 8);  // the body says it is longer than it is
    std::string unterminated = good;
    unterminated[unterminated.find("Song") + 4] = 'x';  // the string's NUL
    std::string badSignature = good;
    // Turns the signature `sai` into `{ai`, a dictionary entry outside an array.
    badSignature[badSignature.find("sai")] = '{';
    for (const auto& [name, message] : {std::pair{"byte order", badOrder}, {"body length", longBody},
                                        {"a string without its end", unterminated},
                                        {"signature", badSignature},
                                        {"cut short", good.substr(0, good.size() - 3)},
                                        {"header only", good.substr(0, 16)}}) {
        EXPECT_FALSE(capMessage(message, {})) << name;
    }
    // The first 16 bytes hold both the body length and the length of the header fields, enough to
    // work out the whole size, though capMessage refuses them alone.
    EXPECT_EQ(messageLength(good.substr(0, 16)), std::optional<uint64_t>(good.size()));
    EXPECT_FALSE(messageLength(badOrder.substr(0, 16)));
}

TEST(CappedMessage, DeepNestingIsRefusedNotFollowed) {
    std::string nested = "<1>";
    for (int i = 0; i < 70; ++i) nested = "<" + nested + ">";
    const std::string message = reply(("(" + nested + ",)").c_str());
    EXPECT_FALSE(capMessage(message, {}));
    // The same message, 71 variants deep, passes once the depth allows it, so nesting alone caused
    // the refusal above.
    EXPECT_TRUE(capMessage(message, {.depth = 128}));
}

}  // namespace
}  // namespace platform::dbus
