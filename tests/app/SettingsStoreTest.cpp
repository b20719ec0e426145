/*
 * Checks how SettingsStore loads the settings record, carries it over from an older suite and
 * saves it again. The store is built on in-memory-style test defaults: it looks for "statusStyle"
 * in the standard store first and in the legacy suite when that holds nothing. Later changes go
 * through store.style, which saves a changed record before telling the tests' subscribers. Stored
 * bytes are compared as text, because a record equal in value may still be written differently.
 * Each test must fill the defaults before it constructs the store, since loading happens there.
 */
#include "app/SettingsStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "AppTestServices.h"
#include "rt/Files.h"

namespace app {
namespace {

using Bytes = platform::DefaultsValue::Bytes;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string text(const std::optional<Bytes>& b) { return b ? std::string(b->begin(), b->end()) : "<none>"; }

class SettingsStoreTest : public testing::Test {
protected:
    apptest::AppTestServices s;
    std::filesystem::path keep = s.home.path() / "keep";

    std::optional<Bytes> stored() { return s.defaults.standard().data("statusStyle"); }
    // Dereferences the suite unchecked, so it is only for tests in which that suite can be opened.
    platform::DefaultsStore& legacy() { return *s.defaults.suite("app.tobrel.Tobrel"); }
};

TEST_F(SettingsStoreTest, LoadsTheStoredRecordAndWritesTheSameBytesBack) {
    // Spacing and member order of the stored text survive the rewrite.
    const std::string json = R"({ "language" : "english",  "islandVolume": false })";
    s.defaults.standard().set("statusStyle", bytes(json));
    SettingsStore store(s.defaults, keep);
    StatusStyle expected;
    expected.language = AppLanguage::english;
    expected.islandVolume = false;
    EXPECT_EQ(store.style.value(), expected);
    // Encoding the record afresh would write all its members, not these two, so equal text shows
    // that the original bytes were kept.
    EXPECT_EQ(text(stored()), json);
}

TEST_F(SettingsStoreTest, MigratesTheLegacySuiteOnceAndLeavesItAlone) {
    const std::string json = R"({"scale":1.2})";
    legacy().set("statusStyle", bytes(json));
    SettingsStore store(s.defaults, keep);
    EXPECT_EQ(store.style->scale, 1.2);
    // The legacy bytes are copied as they stand, not decoded and encoded again.
    EXPECT_EQ(text(stored()), json);
    EXPECT_EQ(text(legacy().data("statusStyle")), json);
}

TEST_F(SettingsStoreTest, NothingStoredGivesDefaultsAndWritesNothing) {
    SettingsStore store(s.defaults, keep);
    EXPECT_EQ(store.style.value(), StatusStyle::defaults());
    EXPECT_FALSE(stored());
}

TEST_F(SettingsStoreTest, RefusedLegacySuiteCountsAsNoData) {
    s.defaults.refuseSuite("app.tobrel.Tobrel");
    SettingsStore store(s.defaults, keep);
    EXPECT_EQ(store.style.value(), StatusStyle::defaults());
    EXPECT_FALSE(stored());
}

TEST_F(SettingsStoreTest, UndecodableRecordGivesDefaultsWithoutConsultingTheLegacySuite) {
    // One unknown shape spoils the whole record: islandVolume is readable here, yet its false is
    // not taken over either.
    const std::string bad = R"({"shape":"hexagon","islandVolume":false})";
    s.defaults.standard().set("statusStyle", bytes(bad));
    legacy().set("statusStyle", bytes(R"({"scale":2})"));
    SettingsStore store(s.defaults, keep);
    EXPECT_EQ(store.style.value(), StatusStyle::defaults());
    EXPECT_EQ(text(stored()), bad);  // untouched until the first change
}

TEST_F(SettingsStoreTest, UndecodableBytesSurviveTheFirstChange) {
    const std::string bad = R"({"shape":"hexagon","islandVolume":false,"weatherCity":"İzmir"})";
    s.defaults.standard().set("statusStyle", bytes(bad));
    SettingsStore store(s.defaults, keep);
    // The change is applied to the defaults, since the stored record could not be read. Saving it
    // replaces the old bytes under the key, so they have to be set aside in a file first or they
    // would be lost.
    store.style.modify([](StatusStyle& st) { st.islandLyrics = true; });

    EXPECT_EQ(StatusStyle::decode(text(stored())).islandLyrics, true);
    EXPECT_EQ(rt::readFile(store.undecodableCopyPath()).value_or("<none>"), bad);
    EXPECT_EQ(store.undecodableCopyPath(), keep / "statusStyle-undecodable.json");
}

TEST_F(SettingsStoreTest, LegacyBytesThatDoNotDecodeNeedNoCopy) {
    // These bytes stand in the legacy suite and not under the standard key, so the store has
    // nothing of its own to set aside.
    legacy().set("statusStyle", bytes(R"({"shape":1})"));
    SettingsStore store(s.defaults, keep);
    EXPECT_EQ(store.style.value(), StatusStyle::defaults());
    EXPECT_FALSE(std::filesystem::exists(store.undecodableCopyPath()));
}

TEST_F(SettingsStoreTest, EveryAssignmentIsAnnouncedButOnlyChangesAreStored) {
    SettingsStore store(s.defaults, keep);
    int announced = 0;
    auto sub = store.style.sink([&](const StatusStyle&) { ++announced; });
    ASSERT_EQ(announced, 1);  // the current record, at once

    // Counting on from 1: this modify leaves the value as it was but is announced (2), the
    // assignment of equal defaults likewise (3), and nothing is stored. The push_back below is a
    // real change, so it is announced (4) and stored.
    store.style.modify([](StatusStyle& st) { st.islandVolume = true; });  // already true
    store.style = StatusStyle::defaults();
    EXPECT_EQ(announced, 3);
    EXPECT_FALSE(stored());

    store.style.modify([](StatusStyle& st) { st.mutedNotificationApps.push_back("com.example.chat"); });
    EXPECT_EQ(announced, 4);
    ASSERT_TRUE(stored());
    EXPECT_EQ(text(stored()), store.style->encodedData());
}

TEST_F(SettingsStoreTest, ChangeIsStoredBeforeOtherSubscribersHearOfIt) {
    SettingsStore store(s.defaults, keep);
    std::string seenInDefaults;
    auto sub = store.style.sink([&](const StatusStyle&) { seenInDefaults = text(stored()); });
    store.style.modify([](StatusStyle& st) { st.timerSound = "Ping"; });
    EXPECT_NE(seenInDefaults.find("\"Ping\""), std::string::npos);
}

TEST_F(SettingsStoreTest, RecordThatCannotBeEncodedLeavesThePreviousOneStored) {
    SettingsStore store(s.defaults, keep);
    store.style.modify([](StatusStyle& st) { st.scale = 2; });
    const std::string before = text(stored());
    // JSON has no way to write a value that is not a number, so encoding fails. The failure must
    // neither escape from modify nor clear the key: the record with scale 2 stays stored.
    store.style.modify([](StatusStyle& st) { st.scale = std::nan(""); });
    EXPECT_EQ(text(stored()), before);
}

}  // namespace
}  // namespace app
