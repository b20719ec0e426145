/*
 * Exercises the settings store in two forms: DomainDefaults, which keeps one JSON file per domain
 * in a folder, and SimDefaults, on which the typed reads and the suites are tested. The file tests
 * write with one instance, let it go and read with a new one on the same folder, so what they see
 * must have passed through the file. Others place a damaged, closed or non-regular file first and
 * then check both what is read and what becomes of that file at the next change.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/DomainDefaults.h"
#include "platform/sim/SimDefaults.h"
#include "rt/Files.h"
#include "rt/Json.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

using Bytes = DefaultsValue::Bytes;
using Array = DefaultsValue::Array;
using Dictionary = DefaultsValue::Dictionary;

constexpr const char* kApp = "app.velkanotch.velkanotch";

// Gives each test a home of its own, so the files of one test cannot be seen by another. The
// folder is not made here: tests that place a file first must create it, the others leave that to
// the store.
class FileDefaultsTest : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return home.path() / ".config" / "velkanotch"; }
    std::unique_ptr<DomainDefaults> open() const {
        return std::make_unique<DomainDefaults>(kApp, folder());
    }

    testsupport::TempHome home;
};

// A FIFO in a domain's place (the application's own, the global one, the
// screenshot tool's) once blocked the start for good: it reads as empty.
TEST_F(FileDefaultsTest, ADomainFileThatIsNoRegularFileReadsAsEmpty) {
    rt::createDirectories(folder());
    for (const char* domain : {kApp, ".GlobalPreferences", "com.apple.screencapture"}) {
        SCOPED_TRACE(domain);
        // Nobody opens the writing end, so a plain blocking open for reading would wait forever;
        // that the test ends at all is part of the check.
        ASSERT_EQ(::mkfifo((folder() / (std::string(domain) + ".json")).c_str(), 0600), 0);
    }
    auto defaults = open();
    EXPECT_FALSE(defaults->standard().object("anything"));
    EXPECT_FALSE(defaults->suite("com.apple.screencapture")->object("location"));
}

// name is the key the value is stored under as well as the label of a failure, so it must be
// unique: a second row of the same name would overwrite the first.
struct RoundTrip {
    const char* name;
    DefaultsValue value;
};

// Every value must come back from the file with the same type and contents,
// including the forms JSON has no word for (bytes, non-finite doubles, a
// double without a fraction, dictionary keys that look like tags).
TEST_F(FileDefaultsTest, ValuesKeepTypeAndContentAcrossInstances) {
    const std::vector<RoundTrip> rows = {
        {"true", true},
        {"false", false},
        {"zero", 0},
        {"int64Max", std::numeric_limits<std::int64_t>::max()},
        {"int64Min", std::numeric_limits<std::int64_t>::min()},
        {"wholeDouble", 2.0},
        {"fractionDouble", 0.1},
        {"negativeDouble", -1.5e-300},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"minusInfinity", -std::numeric_limits<double>::infinity()},
        {"emptyString", ""},
        {"unicodeString", "Rahatsız Etmeyin \xF0\x9F\x8C\x99"},
        {"tagLookingString", "{\"$data\":\"AA==\"}"},
        {"emptyData", Bytes{}},
        {"oneByte", Bytes{0x00}},
        {"twoBytes", Bytes{0xff, 0x10}},
        {"threeBytes", Bytes{0x01, 0x02, 0xfe}},
        {"jsonAsData", Bytes{'{', '"', 'a', '"', ':', '1', '}'}},
        {"stringArray", std::vector<std::string>{"/a/b.png", "/c d/e"}},
        {"emptyArray", Array{}},
        {"mixedArray", Array{1, 2.5, "x", true, Bytes{7}, Array{Array{}}}},
        {"dictionary", Dictionary{{"count", 3}, {"nested", Dictionary{{"k", "v"}}}}},
        {"tagKeys", Dictionary{{"$data", "not bytes"}, {"$$twice", 1}, {"$double", 2.0}}},
        {"tagLikeDictionary", Dictionary{{"$data", "AAAA"}}},
        {"emptyDictionary", Dictionary{}},
        // File names are bytes; these are no UTF-8 and JSON cannot hold them.
        {"latin1Path", "/home/u/caf\xE9"},
        {"loneContinuationByte", "\x80"},
        {"encodedSurrogate", "\xED\xA0\x80"},
        {"escapeLookingString", "$string:QQ=="},
        {"bytesInArrayAndDictionary", Array{"ok", "\xFF", Dictionary{{"k", "\xFE"}}}},
        {"bytesKeys",
         Dictionary{{"caf\xE9", 1}, {"$string:QQ==", 2}, {"\xFF", Dictionary{{"\xFE", 3}}}}},
        {"escapeLookingKeyAlone", Dictionary{{"$string:QQ==", 1}}},
        {"stringTagLookingDictionary", Dictionary{{"$string", "QQ=="}}},
    };
    {
        auto defaults = open();
        for (const auto& row : rows) defaults->standard().set(row.name, row.value);
    }
    auto reopened = open();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto back = reopened->standard().object(row.name);
        ASSERT_TRUE(back.has_value());
        // The type is asked for separately because 2.0 must come back as a double and not as the
        // integer 2, which JSON text alone need not tell apart.
        EXPECT_EQ(back->type(), row.value.type());
        EXPECT_EQ(*back, row.value);
    }
}

// The value is checked before memory changes: every later write of the
// domain still works, and a top-level key that is no UTF-8 survives too.
TEST_F(FileDefaultsTest, StringsThatAreNotUtf8DoNotBreakLaterWrites) {
    {
        auto defaults = open();
        defaults->standard().set("lastFolder", "/home/u/caf\xE9");
        // This plain integer comes after the string that is no UTF-8, so it reaches the file only
        // if that string does not stop the domain from being written.
        defaults->standard().set("prompterSpeed", 28);
        defaults->standard().set("caf\xE9", true);
    }
    auto reopened = open();
    EXPECT_EQ(reopened->standard().string("lastFolder"), "/home/u/caf\xE9");
    EXPECT_EQ(reopened->standard().integer("prompterSpeed"), 28);
    EXPECT_EQ(reopened->standard().boolean("caf\xE9"), true);
}

// What is written must read back, so a value nested past the reader's cap
// is refused whole and leaves memory and file as they were.
TEST_F(FileDefaultsTest, AValueTooDeepToReadBackIsRefused) {
    DefaultsValue deep = Array{};
    // Starts from one empty array and wraps it 200 times, which gives 201 nested arrays.
    for (int i = 0; i < 200; ++i) deep = Array{deep};
    for (bool withFile : {true, false}) {
        SCOPED_TRACE(withFile ? "file" : "memory only");
        // Without a folder the store lives in memory only, and it must refuse the same value
        // although no file would ever be read back.
        auto defaults = withFile ? open() : std::make_unique<DomainDefaults>(kApp);
        defaults->standard().set("statusStyle", "kept");
        defaults->standard().set("statusStyle", deep);
        EXPECT_EQ(defaults->standard().string("statusStyle"), "kept");
        defaults->standard().set("after", 1);
        EXPECT_EQ(defaults->standard().integer("after"), 1);
    }
    EXPECT_EQ(open()->standard().string("statusStyle"), "kept");
}

// NaN is unequal even to itself, so it is tested with isnan instead of a comparison with the value
// that was set.
TEST_F(FileDefaultsTest, NotANumberSurvivesAsNotANumber) {
    open()->standard().set("volume", std::numeric_limits<double>::quiet_NaN());
    auto back = open()->standard().doubleValue("volume");
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(std::isnan(*back));
}

TEST_F(FileDefaultsTest, RemovalAndOverwritePersist) {
    {
        auto defaults = open();
        defaults->standard().set("lastLaunchedVersion", "1.0");
        defaults->standard().set("lastLaunchedVersion", "1.1");
        defaults->standard().set("debugHubToggle", true);
        // The key has been set before, so the removal has to reach the file too; if it changed
        // memory only, the reopened store would still have the key.
        defaults->standard().remove("debugHubToggle");
    }
    auto reopened = open();
    EXPECT_EQ(reopened->standard().string("lastLaunchedVersion"), "1.1");
    EXPECT_FALSE(reopened->standard().contains("debugHubToggle"));
}

TEST_F(FileDefaultsTest, EachDomainHasItsOwnPrivateFile) {
    auto defaults = open();
    defaults->standard().set("statusStyle", Bytes{'{', '}'});
    defaults->suite("app.tobrel.Tobrel")->set("statusStyle", Bytes{'[', ']'});

    for (const char* domain : {kApp, "app.tobrel.Tobrel"}) {
        SCOPED_TRACE(domain);
        auto file = folder() / (std::string(domain) + ".json");
        EXPECT_EQ(defaults->fileOf(domain), file);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // 077 picks the bits of group and others: 0600 & 077 is 0, while 0644 & 077 is 044 and
        // would fail.
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
    struct stat st {};
    // The test never made this folder, so its private mode comes from the store.
    ASSERT_EQ(::stat(folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// Files seeded by hand (or by an older build) read with the types JSON gives.
TEST_F(FileDefaultsTest, HandWrittenFileReadsWithJsonTypes) {
    rt::createDirectories(folder(), 0700);
    ASSERT_TRUE(rt::writeFileAtomic(folder() / (std::string(kApp) + ".json"), R"({
        "prompterSpeed": 28,
        "mirrorZoom": 1.5,
        "mirrorMirrored": "yes",
        "statusStyle": {"$data": "e30="},
        "badData": {"$data": "e30"},
        "unknownTag": {"$color": "red"},
        "nothing": null,
        "huge": 18446744073709551615,
        "searchUsage": {"app:com.apple.Music": 3, "$$money": 1, "$plain": 2, "bad": null}
    })"));
    auto defaults = open();
    auto& standard = defaults->standard();
    EXPECT_EQ(standard.integer("prompterSpeed"), 28);
    EXPECT_EQ(standard.doubleValue("prompterSpeed"), 28.0);
    EXPECT_EQ(standard.doubleValue("mirrorZoom"), 1.5);
    EXPECT_EQ(standard.boolean("mirrorMirrored"), std::nullopt);
    EXPECT_EQ(standard.data("statusStyle"), (Bytes{'{', '}'}));
    // "e30=" in the row before decodes to the two bytes {}, but the same text without its padding
    // is refused, and the key is then absent instead of holding empty data.
    EXPECT_FALSE(standard.contains("badData"));
    EXPECT_FALSE(standard.contains("unknownTag"));
    EXPECT_FALSE(standard.contains("nothing"));
    // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer, so it is read as a
    // double, which rounds it to 2^64.
    EXPECT_EQ(standard.doubleValue("huge"), 18446744073709551615.0);
    // Inside this dictionary "$$money" loses one dollar sign, "$plain" stays as it is beside the
    // other keys, and the null entry is dropped without harming the rest.
    EXPECT_EQ(standard.dictionary("searchUsage"),
              (Dictionary{{"app:com.apple.Music", 3}, {"$money", 1}, {"$plain", 2}}));
}

TEST_F(FileDefaultsTest, UnreadableFileIsAnEmptyDomainReplacedAtTheNextChange) {
    auto file = folder() / (std::string(kApp) + ".json");
    rt::createDirectories(folder(), 0700);
    ASSERT_TRUE(rt::writeFileAtomic(file, "[1, 2"));
    {
        auto defaults = open();
        EXPECT_FALSE(defaults->standard().contains("0"));
        defaults->standard().set("fullDiskAccessHelperShown", true);
    }
    EXPECT_EQ(open()->standard().boolean("fullDiskAccessHelperShown"), true);
}

// Lines caught by the refusal log. A static keeps them reachable from the callback, which captures
// nothing, and also from one case to the next, so each case has to clear them first.
std::vector<std::string>& refusals() {
    static std::vector<std::string> lines;
    return lines;
}

// A settings file that is there but cannot be read holds settings nobody
// has seen: the changes of the run stay in memory, the file is never
// written over, and the log says so once.
TEST_F(FileDefaultsTest, AFileThatCannotBeReadIsNeverWrittenOver) {
    // place puts the file there and returns whether that worked. needsNonRoot marks the case that
    // rests on file permissions, which root passes by.
    struct Case {
        const char* name;
        std::function<bool(const std::filesystem::path&)> place;
        bool needsNonRoot;
    };
    const std::string held = R"({"prompterSpeed": 28, "islandShelf": true})";
    const Case cases[] = {
        {"larger than the cap",
         [&](const std::filesystem::path& f) {
             if (!rt::writeFileAtomic(f, held)) return false;
             // 65 << 20 is 68,157,440 bytes. Lengthening keeps the JSON at the front and fills the
             // rest with a hole of zero bytes.
             return ::truncate(f.c_str(), 65 << 20) == 0;  // sparse: cheap to make
         },
         false},
        {"closed to its owner",
         [&](const std::filesystem::path& f) {
             return rt::writeFileAtomic(f, held, 0000).ok();
         },
         true},
        {"not a regular file",
         [](const std::filesystem::path& f) { return ::mkfifo(f.c_str(), 0600) == 0; }, false},
    };
    rt::setRefusalLog([](std::string_view line) { refusals().emplace_back(line); });
    const auto file = folder() / (std::string(kApp) + ".json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && ::geteuid() == 0) continue;  // root reads it anyway
        // Clears away the file of the case before, since each case places another kind of file
        // under the same name.
        std::filesystem::remove_all(folder());
        rt::createDirectories(folder(), 0700);
        ASSERT_TRUE(c.place(file));
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        refusals().clear();
        {
            auto defaults = open();
            EXPECT_FALSE(defaults->standard().contains("prompterSpeed"));
            // Two changes in a row give the store two chances to write the file, and must still
            // log one line.
            defaults->standard().set("prompterSpeed", 40);
            defaults->standard().set("mirrorZoom", 1.5);
            EXPECT_EQ(defaults->standard().integer("prompterSpeed"), 40);
        }
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        // Replacing the file by a new one of the same size would still show here as another inode.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // Only root gets here, and then only with the large file, as the closed one was skipped
        // and a FIFO is not regular. The limit of 100 MiB is above its 65 MiB, and just the front
        // is compared, the rest being the hole.
        if (S_ISREG(after.st_mode) && ::geteuid() == 0) {
            auto text = rt::readRegularFile(file, 100 << 20);
            ASSERT_TRUE(text.result) << text.result.message;
            EXPECT_EQ(text.data.substr(0, held.size()), held);
        }
        EXPECT_EQ(std::count_if(refusals().begin(), refusals().end(),
                                [&](const std::string& l) { return l.find(file.string()) != std::string::npos; }),
                  1)
            << testing::PrintToString(refusals());
    }
    rt::setRefusalLog(nullptr);
}

// A file the decoder cannot take (not JSON, no object, or nested deep enough
// to exhaust the stack) reads as an empty domain on every start; its bytes
// are kept aside before the next change replaces it.
TEST_F(FileDefaultsTest, UndecodableFilesAreKeptAsideBeforeTheyAreReplaced) {
    // nested(2) gives {"statusStyle": [[]]}. The object around the arrays is a level as well, so
    // kMaxJsonDepth arrays are one level too many and kMaxJsonDepth - 1 reach the cap exactly.
    auto nested = [](int levels) {
        return R"({"statusStyle": )" + std::string(levels, '[') + std::string(levels, ']') + "}";
    };
    struct Case {
        const char* name;
        std::string text;
        bool decodes;
    };
    const Case cases[] = {
        {"20,000 levels (40 KB)", nested(20'000), false},
        {"one level past the cap", nested(rt::kMaxJsonDepth), false},
        {"at the cap", nested(rt::kMaxJsonDepth - 1), true},
        {"cut short", R"({"statusStyle": [1, 2)", false},
        {"an array, not an object", "[1, 2]", false},
    };
    const auto file = folder() / (std::string(kApp) + ".json");
    const auto copy = folder() / (std::string(kApp) + ".json.undecodable");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy left by the case before would make the decodable case fail and could hide a
        // missing copy in the others.
        std::filesystem::remove(copy);
        rt::createDirectories(folder(), 0700);
        ASSERT_TRUE(rt::writeFileAtomic(file, c.text));
        EXPECT_EQ(DomainDefaults::decodeDomain(c.text).has_value(), c.decodes);
        {
            auto defaults = open();
            EXPECT_EQ(defaults->standard().contains("statusStyle"), c.decodes);
            // This change is what replaces the file, and with it what sets an undecodable one
            // aside.
            defaults->standard().set("fullDiskAccessHelperShown", true);
        }
        EXPECT_EQ(open()->standard().boolean("fullDiskAccessHelperShown"), true);
        if (c.decodes) {
            EXPECT_FALSE(std::filesystem::exists(copy));
        } else {
            EXPECT_EQ(rt::readFile(copy), c.text);
            struct stat st {};
            ASSERT_EQ(::stat(copy.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 077, 0u);
        }
    }
}

// A read of another type gives none, so callers can tell "not a Boolean"
// from "absent"; only doubles widen from integers.
TEST(DefaultsStoreTest, TypedReadsAreStrict) {
    SimDefaults defaults;
    auto& s = defaults.standard();
    s.set("bool", true);
    s.set("int", 7);
    s.set("double", 0.25);
    s.set("string", "true");
    s.set("data", Bytes{1});
    s.set("strings", std::vector<std::string>{"a", "b"});
    s.set("mixed", Array{"a", 1});
    s.set("dict", Dictionary{{"k", 1}});

    EXPECT_EQ(s.boolean("bool"), true);
    EXPECT_EQ(s.boolean("int"), std::nullopt);
    EXPECT_EQ(s.boolean("string"), std::nullopt);
    EXPECT_EQ(s.integer("int"), 7);
    EXPECT_EQ(s.integer("double"), std::nullopt);
    EXPECT_EQ(s.integer("bool"), std::nullopt);
    EXPECT_EQ(s.doubleValue("double"), 0.25);
    // 7 widens to 7.0, while the read of 0.25 as an integer above gives none and not 0.
    EXPECT_EQ(s.doubleValue("int"), 7.0);
    EXPECT_EQ(s.doubleValue("string"), std::nullopt);
    EXPECT_EQ(s.string("string"), "true");
    EXPECT_EQ(s.string("data"), std::nullopt);
    EXPECT_EQ(s.data("data"), Bytes{1});
    EXPECT_EQ(s.data("string"), std::nullopt);
    EXPECT_EQ(s.stringArray("strings"), (std::vector<std::string>{"a", "b"}));
    // One element that is no string makes the whole read give none, not a shorter list; array()
    // below still returns both elements.
    EXPECT_EQ(s.stringArray("mixed"), std::nullopt);
    EXPECT_EQ(s.stringArray("string"), std::nullopt);
    EXPECT_EQ(s.array("mixed"), (Array{"a", 1}));
    EXPECT_EQ(s.dictionary("dict"), (Dictionary{{"k", 1}}));
    EXPECT_EQ(s.dictionary("strings"), std::nullopt);
    EXPECT_FALSE(s.contains("missing"));
    EXPECT_EQ(s.string("missing"), std::nullopt);
}

TEST(DefaultsStoreTest, StandardAndSuitesReadThroughToTheGlobalDomain) {
    SimDefaults defaults;
    defaults.global().set("AppleIconAppearanceTheme", "RegularDark");
    auto& standard = defaults.standard();
    auto* suite = defaults.suite("com.apple.screencapture");
    ASSERT_NE(suite, nullptr);

    EXPECT_EQ(standard.string("AppleIconAppearanceTheme"), "RegularDark");
    EXPECT_EQ(suite->string("AppleIconAppearanceTheme"), "RegularDark");

    // Writes go to the store's own domain: the global value is hidden by it, not changed, and
    // shows again once the key is removed below.
    standard.set("AppleIconAppearanceTheme", "ClearLight");
    EXPECT_EQ(standard.string("AppleIconAppearanceTheme"), "ClearLight");
    EXPECT_EQ(defaults.global().string("AppleIconAppearanceTheme"), "RegularDark");

    standard.remove("AppleIconAppearanceTheme");
    EXPECT_EQ(standard.string("AppleIconAppearanceTheme"), "RegularDark");

    // Reading through works one way only: neither the global domain nor another suite sees a value
    // of the standard one.
    standard.set("statusStyle", Bytes{});
    EXPECT_FALSE(defaults.global().contains("statusStyle"));
    EXPECT_FALSE(suite->contains("statusStyle"));
}

TEST(DefaultsStoreTest, OpeningASuiteTwiceSharesItsValues) {
    SimDefaults defaults;
    auto* first = defaults.suite("app.tobrel.Tobrel");
    auto* second = defaults.suite("app.tobrel.Tobrel");
    ASSERT_NE(first, nullptr);
    // The same pointer comes back for the same name, so all users of a suite work on one set of
    // values.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->domain(), "app.tobrel.Tobrel");
    first->set("statusStyle", Bytes{1, 2});
    EXPECT_EQ(second->data("statusStyle"), (Bytes{1, 2}));
    EXPECT_FALSE(defaults.standard().contains("statusStyle"));
}

TEST(DefaultsStoreTest, SuitesThatCannotBeOpened) {
    SimDefaults defaults;
    // This name opens in the test above, so here only this call can make it fail.
    defaults.refuseSuite("app.tobrel.Tobrel");
    // A domain name becomes a file name, so hidden names, slashes and NUL are refused. The length
    // given for "a\0b" keeps the NUL inside the string; without it the text would end at "a".
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"empty", ""},
        {"own domain", kApp},
        {"global domain", std::string(DomainDefaults::globalDomain)},
        {"hidden name", ".hidden"},
        {"path", "../escape"},
        {"slash", "a/b"},
        {"nul", std::string("a\0b", 3)},
        {"too long", std::string(201, 'x')},
        {"refused by the simulation", "app.tobrel.Tobrel"},
    };
    for (const auto& [why, name] : rows) EXPECT_EQ(defaults.suite(name), nullptr) << why;
    // 200 characters are still accepted; the 201 in the row above are the first length too long.
    EXPECT_NE(defaults.suite(std::string(200, 'x')), nullptr);
}

}  // namespace
}  // namespace platform
