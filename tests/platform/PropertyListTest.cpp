/*
 * Checks decodePropertyList on the binary, XML and old ASCII forms of a property list. Valid input
 * comes from the testsupport encoders or is put together by hand, and the decoded value is
 * compared as a whole; bad input must give an empty optional. Hand-built binary lists reach forms
 * that an ordinary writer would not produce, such as cycles, lone surrogates and references past
 * the end. The last tests hold the decoder to its bounds on total size and nesting, where a small
 * input would otherwise ask for huge memory or a very deep stack.
 */
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <string>

#include "support/PlistSupport.h"

namespace platform {
namespace {

using testsupport::PlistFormat;

// Only views the characters as bytes, without copying, so the text must live until the call
// returns. The size comes from the view, so a NUL inside the text does not cut it short.
std::optional<PlistValue> decodeText(std::string_view text) {
    return decodePropertyList(
        std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The date has a quarter second, which a double holds exactly, so comparing for equality after a
// round trip is sound.
PlistValue sampleRecord() {
    return PlistValue::Dictionary{
        {"app", "com.example.chat"},
        {"date", 790000000.25},
        {"req", PlistValue::Dictionary{{"titl", "Merhaba"}, {"body", "İyi günler ✓"}}},
    };
}

TEST(PropertyList, ReadsEveryScalarTypeFromBinaryAndXml) {
    // The values sit at places where a reader could slip: a negative integer, one that needs more
    // than 32 bits, a byte above 127, and an empty dictionary. 0.5 is exact in binary, so it
    // survives being written as text in XML.
    const PlistValue all = PlistValue::Dictionary{
        {"s", "metin"},
        {"i", int64_t{-42}},
        {"big", int64_t{1} << 40},
        {"r", 0.5},
        {"t", true},
        {"f", false},
        {"d", PlistDate{10}},  // XML keeps whole seconds
        {"x", PlistData{0, 1, 2, 255}},
        {"a", PlistValue::Array{"one", int64_t{2}}},
        {"empty", PlistValue::Dictionary{}},
    };
    for (auto format : {PlistFormat::binary, PlistFormat::xml}) {
        SCOPED_TRACE(format == PlistFormat::binary ? "binary" : "xml");
        auto decoded = decodePropertyList(testsupport::encode(all, format));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, all);
    }
}

TEST(PropertyList, ReadsARecordInAllThreeForms) {
    // The old ASCII form holds strings only; the date is left out of it.
    auto record = sampleRecord();
    for (auto format : {PlistFormat::binary, PlistFormat::xml}) {
        auto decoded = decodePropertyList(testsupport::encode(record, format));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, record);
    }
    // A copy, so dropping the date does not touch the record itself.
    PlistValue::Dictionary strings = *record.dictionary();
    strings.erase("date");
    auto decoded =
        decodePropertyList(testsupport::encode(PlistValue(strings), PlistFormat::openStep));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, PlistValue(strings));
}

TEST(PropertyList, OldAsciiForm) {
    using D = PlistValue::Dictionary;
    using A = PlistValue::Array;
    // An empty expected value means that the text must be refused.
    struct Case {
        const char* name;
        std::string text;
        std::optional<PlistValue> expected;
    };
    // In the escape row, \101 is octal for "A" and \U00e7 is "ç". The pair D83D DE00 joins into
    // one character of four UTF-8 bytes, while a lone D83D becomes the replacement character EF BF
    // BD and the text after it is kept. A comma after the last array item is allowed, but a
    // missing semicolon is not. The rows with nothing but blanks or a comment hold no value, so
    // they are refused, unlike "()".
    const Case cases[] = {
        {"bare string", "abc.def/1", PlistValue("abc.def/1")},
        {"quoted string with escapes", R"("a\"b\\c\n\t\101\U00e7")", PlistValue("a\"b\\c\n\tAç")},
        {"single quotes", "'it is'", PlistValue("it is")},
        {"surrogate pair", R"("\UD83D\UDE00")", PlistValue("\xF0\x9F\x98\x80")},
        {"lone surrogate", R"("\UD83Dx")", PlistValue("\xEF\xBF\xBDx")},
        {"dictionary", "{ a = b; \"c d\" = (1, 2,); e = {}; }",
         PlistValue(D{{"a", "b"}, {"c d", A{"1", "2"}}, {"e", D{}}})},
        {"data", "<0fA1 ff>", PlistValue(PlistData{0x0f, 0xa1, 0xff})},
        {"comments", "// head\n{ /* inner */ a = b; } // tail", PlistValue(D{{"a", "b"}})},
        {"strings file", "a = b;\n\"c\" = \"d\";", PlistValue(D{{"a", "b"}, {"c", "d"}})},
        {"strings file shorthand", "key;", PlistValue(D{{"key", "key"}})},
        {"byte order mark", "\xEF\xBB\xBF{a=b;}", PlistValue(D{{"a", "b"}})},
        {"empty array", "()", PlistValue(A{})},
        {"missing semicolon", "{ a = b }", std::nullopt},
        {"missing comma", "(a b)", std::nullopt},
        {"unterminated string", "\"abc", std::nullopt},
        {"odd hex digits", "<abc>", std::nullopt},
        {"trailing garbage", "{a=b;} }", std::nullopt},
        {"only blanks", "  \n ", std::nullopt},
        {"only a comment", "/* nothing */", std::nullopt},
        {"invalid UTF-8", "\"\xC3\x28\"", std::nullopt},
        {"stray character", "#", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decodeText(c.text);
        // Compared before either side is read, so a wrong refusal stops here and an empty optional
        // is never dereferenced.
        ASSERT_EQ(decoded.has_value(), c.expected.has_value());
        if (decoded) {
            EXPECT_EQ(*decoded, *c.expected);
        }
    }
}

TEST(PropertyList, RefusesWhatIsNoPropertyList) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The cut list keeps 20 bytes, fewer than the 32-byte trailer a binary list must end with. The
    // encoder's result is a temporary, but the string copies from it before the statement ends.
    const Case cases[] = {
        {"zero bytes", ""},
        {"binary header only", "bplist00"},
        {"cut binary list",
         std::string(reinterpret_cast<const char*>(
                         testsupport::encode(sampleRecord(), PlistFormat::binary).data()),
                     20)},
        {"broken XML", "<?xml version=\"1.0\"?><plist><dict><key>a</key>"},
        {"XML that is not a plist", "<?xml version=\"1.0\"?><html/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decodeText(c.bytes));
    }
}

using testsupport::bplist;

// Builds a short ASCII string object: the high four bits are the type, the low four the length.
// "x" becomes 51 78. The length must stay below 15, because a low half of 0xf means that the count
// follows as a separate integer.
PlistData ascii(std::string_view s) {
    PlistData o;
    o.push_back(static_cast<uint8_t>(0x50 | s.size()));
    for (char c : s) o.push_back(static_cast<uint8_t>(c));
    return o;
}

TEST(PropertyList, BinaryObjectsOfEveryKind) {
    using D = PlistValue::Dictionary;
    using A = PlistValue::Array;
    struct Case {
        const char* name;
        PlistData bytes;
        std::optional<PlistValue> expected;
    };
    // Each inner list is one object, numbered from 0, and object 0 is the root unless another is
    // given. References are one-byte object numbers here by default. So {0xa2, 1, 1} is an array
    // of two items that are both object 1, and {0xd1, 1, 2} is a dictionary whose key is object 1
    // and whose value is object 2.
    const Case cases[] = {
        {"one-byte integer is unsigned", bplist({{0x10, 0xff}}), PlistValue(int64_t{255})},
        {"eight-byte integer is signed",
         bplist({{0x13, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe}}), PlistValue(int64_t{-2})},
        {"sixteen-byte integer keeps its low 64 bits",
         bplist({{0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}}), PlistValue(int64_t{7})},
        {"four-byte real", bplist({{0x22, 0x3f, 0xc0, 0, 0}}), PlistValue(1.5)},
        {"date", bplist({{0x33, 0x40, 0x24, 0, 0, 0, 0, 0, 0}}), PlistValue(PlistDate{10})},
        {"UTF-16 string with a surrogate pair", bplist({{0x63, 0, 'a', 0xd8, 0x3d, 0xde, 0x00}}),
         PlistValue("a\xF0\x9F\x98\x80")},
        {"UTF-16 string with a lone surrogate", bplist({{0x61, 0xd8, 0x3d}}),
         PlistValue("\xEF\xBF\xBD")},
        {"long data with its count as an integer", bplist({[] {
             // 0x4f is data whose length did not fit in four bits; 0x10 followed by 20 gives it as
             // a one-byte integer, and 20 bytes of 0xaa follow.
             PlistData o{0x4f, 0x10, 20};
             o.resize(o.size() + 20, 0xaa);
             return o;
         }()}),
         PlistValue(PlistData(20, 0xaa))},
        {"set reads as an array", bplist({{0xc2, 1, 1}, ascii("x")}), PlistValue(A{"x", "x"})},
        {"uid", bplist({{0x81, 0x01, 0x02}}), PlistValue(PlistUid{0x102})},
        {"key holding a NUL", bplist({{0xd1, 1, 2}, ascii(std::string_view("a\0b", 3)), {0x09}}),
         PlistValue(D{{std::string("a\0b", 3), true}})},
        {"more references than objects", bplist({{0xa3, 1, 1, 1}, ascii("x")}),
         PlistValue(A{"x", "x", "x"})},
        {"shared objects", bplist({{0xa2, 1, 1}, {0xd1, 2, 2}, ascii("k")}),
         PlistValue(A{D{{"k", "k"}}, D{{"k", "k"}}})},
        {"two-byte references", bplist({{0xa1, 0, 1}, {0x08}}, 0, 2), PlistValue(A{false})},
        {"key that is no string", bplist({{0xd1, 1, 1}, {0x10, 1}}), std::nullopt},
        {"an array that holds itself", bplist({{0xa1, 0}}), std::nullopt},
        {"reference past the objects", bplist({{0xa1, 9}}), std::nullopt},
        {"null object", bplist({{0x00}}), std::nullopt},
        {"ASCII string with a high byte", bplist({{0x51, 0xe9}}), std::nullopt},
        {"data longer than the file", bplist({{0x4f, 0x11, 0x10, 0x00}}), std::nullopt},
        {"unknown marker", bplist({{0x70}}), std::nullopt},
        {"root past the objects", bplist({{0x09}}, 3), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decodePropertyList(c.bytes);
        ASSERT_EQ(decoded.has_value(), c.expected.has_value());
        if (decoded) {
            EXPECT_EQ(*decoded, *c.expected);
        }
    }
}

// An array of `references` references to one ASCII string of `length`
// bytes: the writer stores the string once, a reader that copies it makes
// `length * references` bytes.
PlistData sharedString(uint32_t length, uint32_t references) {
    // 0xaf is an array whose count follows, and 0x12 introduces that count as a four-byte integer.
    PlistData array{0xaf, 0x12};
    // Highest byte first, as the format wants: 20,000 is written 00 00 4e 20.
    for (int shift : {24, 16, 8, 0}) array.push_back(static_cast<uint8_t>(references >> shift));
    // Each reference is the single byte 1, the number of the string object, so a reference costs
    // one byte however long the string is.
    array.insert(array.end(), references, 1);
    PlistData string{0x5f, 0x12};
    for (int shift : {24, 16, 8, 0}) string.push_back(static_cast<uint8_t>(length >> shift));
    string.insert(string.end(), length, 'A');
    return bplist({array, string});
}

TEST(PropertyList, SharedObjectsCannotMultiplyWithoutBound) {
    // Each array holds the next one twice: 40 levels would make 2^40 values.
    std::vector<PlistData> doubling;
    // Array i refers twice to object i + 1, which doubles the number of values at each level. The
    // last of them, array 39, refers to object 40.
    for (uint8_t i = 0; i < 40; ++i)
        doubling.push_back({0xa2, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 1)});
    // Object 40, the value true, on which the chain ends. Without it the last reference would
    // point past the objects, and the list would be refused for the wrong reason.
    doubling.push_back({0x09});
    struct Case {
        const char* name;
        PlistData bytes;
        bool decodes;
    };
    // What counts is length times references: 20,000 by 100,000 is 2 billion bytes and 4,000 by
    // 1,000,000 is 4 billion, both refused. 20,000 by 1,000 is 20 million and must still decode,
    // so sharing as such is not forbidden.
    const Case cases[] = {
        {"2^40 values from 40 arrays", bplist(doubling), false},
        {"a 20 KB string 100,000 times (120 KB of list, 2 GB of text)",
         sharedString(20'000, 100'000), false},
        {"a 4,000-byte string a million times, as plistlib writes it",
         sharedString(4'000, 1'000'000), false},
        {"a 20 KB string 1,000 times is within bounds", sharedString(20'000, 1'000), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decodePropertyList(c.bytes);
        ASSERT_EQ(decoded.has_value(), c.decodes);
        if (decoded) {
            ASSERT_TRUE(decoded->array());
            EXPECT_EQ(decoded->array()->size(), 1'000u);
        }
    }
}

PlistData textBytes(std::string_view text) {
    return PlistData(text.begin(), text.end());
}

// The text of a list `levels` arrays deep whose every level is followed by
// `between`, so a reader that misreads comments loses count.
std::string xmlArraysWith(int levels, std::string_view between) {
    // With two levels and "B" between, the result is
    // <plist><array>B<array>B</array></array></plist>.
    std::string text = "<plist>";
    for (int i = 0; i < levels; ++i) (text += "<array>") += between;
    for (int i = 0; i < levels; ++i) text += "</array>";
    return text + "</plist>";
}

TEST(PropertyList, RefusesNestingBeyondTheLimit) {
    // Taken from the decoder's own constant, so the cases move along when the limit is changed.
    const int limit = PlistValue::maxDepth;
    PlistValue atLimit = PlistValue::Array{};
    // Starts from one empty array and wraps it limit times, so the innermost array lies exactly
    // limit levels below the root. One more wrapping, in beyond, is the smallest nesting that must
    // be refused.
    for (int i = 0; i < limit; ++i) atLimit = PlistValue::Array{atLimit};
    const PlistValue beyond = PlistValue::Array{atLimit};

    struct Case {
        const char* name;
        PlistData bytes;
        bool decodes;
    };
    // Both forms are tested right at the limit and one level past it, so an error of one in either
    // direction shows. In the rows with hidden closing tags, each level holds a fake </array>: a
    // scan that counted it would drop back by one each time and take limit + 10 levels for a flat
    // list. The shallow row has the same kinds of markup and must decode, so refusing all comments
    // or CDATA is no way out.
    const Case cases[] = {
        {"old ASCII form beyond",
         textBytes(std::string(limit + 10, '(') + std::string(limit + 10, ')')), false},
        {"old ASCII form shallow", textBytes(std::string(20, '(') + std::string(20, ')')), true},
        {"binary at the limit", testsupport::encode(atLimit, PlistFormat::binary), true},
        {"binary beyond", testsupport::encode(beyond, PlistFormat::binary), false},
        {"binary 100,000 levels (800 KB)", testsupport::deepBinaryArrays(100'000), false},
        {"XML at the limit", testsupport::encode(atLimit, PlistFormat::xml), true},
        {"XML beyond", testsupport::encode(beyond, PlistFormat::xml), false},
        // libplist itself recurses through this and ends the process.
        {"XML 200,000 levels (3 MB)", textBytes(testsupport::deepXmlArrays(200'000)), false},
        {"XML with closing tags hidden in comments",
         textBytes(xmlArraysWith(limit + 10, "<!-- </array> -->")), false},
        {"XML with closing tags hidden in CDATA",
         textBytes(xmlArraysWith(limit + 10, "<![CDATA[</array>]]>")), false},
        {"XML with closing tags hidden in processing instructions",
         textBytes(xmlArraysWith(limit + 10, "<?x </array> ?>")), false},
        {"XML with comments, declarations and CDATA, shallow",
         textBytes(
             "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
             "version=\"1.0\"><array><!-- a -->"
             "<string><![CDATA[<array>]]></string></array></plist>"),
         true},
        // Readers could end these tags at different places; none is a real list.
        {"XML with a \">\" inside a quoted value",
         textBytes("<plist version=\"a>b\"><array/></plist>"), false},
        {"XML with a \"<\" inside a tag", textBytes("<plist><array x=\"<array>\"/></plist>"),
         false},
        {"XML with an unterminated comment", textBytes("<plist><array/><!-- </plist>"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only acceptance matters here; the content of nested and shallow lists is compared in the
        // tests above.
        EXPECT_EQ(decodePropertyList(c.bytes).has_value(), c.decodes);
    }
}

}  // namespace
}  // namespace platform
