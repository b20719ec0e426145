// The application index over a fixture tree and the shortcuts index over a
// fixture tool.
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "SearchTestEnv.h"
#include "app/Log.h"
#include "rt/VirtualLoop.h"
#include "support/PlistSupport.h"
#include "support/TestEnv.h"
#include "tools/AppIndex.h"
#include "tools/ShortcutsIndex.h"

namespace {

namespace fs = std::filesystem;
using tools::AppIndex;
using tools::ShortcutsIndex;

// Creates missing parent folders and replaces an existing file. The stream is a temporary, so the
// file is complete and closed on return, which matters for scripts that are run straight
// afterwards.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A bundle with an information file; `binary` writes the binary form.
void makeBundle(const fs::path& bundle, std::optional<std::string> identifier, std::optional<std::string> name,
                bool binary = false) {
    fs::create_directories(bundle / "Contents");
    plist_t dict = plist_new_dict();
    // An absent value leaves its key out of the dictionary altogether, which is not the same as an
    // empty string. The dictionary takes ownership of each node set in it.
    if (identifier) plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(identifier->c_str()));
    if (name) plist_dict_set_item(dict, "CFBundleName", plist_new_string(name->c_str()));
    char* data = nullptr;
    uint32_t length = 0;
    if (binary) plist_to_bin(dict, &data, &length);
    else plist_to_xml(dict, &data, &length);
    // The length is passed because the binary form can contain zero bytes, where a plain C string
    // would end. The buffer belongs to the caller and is freed separately from the dictionary.
    writeFile(bundle / "Contents" / "Info.plist", std::string(data, length));
    free(data);
    plist_free(dict);
}

class AppIndexTest : public testing::Test {
protected:
    testsupport::TempHome home;
    // Both folders are built from `home`, so it has to be declared first. Neither exists until a
    // test puts something in it.
    fs::path system = home.path() / "Applications-system";
    fs::path user = home.path() / "Applications-user";

    // Returns a pointer into `apps`, valid only while that vector lives unchanged, or null when no
    // application has the id.
    const AppIndex::App* find(const std::vector<AppIndex::App>& apps, const std::string& id) {
        auto it = std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return a.id == id; });
        return it == apps.end() ? nullptr : &*it;
    }
};

// The title comes from the bundle's folder name without its extension. The name in the information
// file is added after it as a second name to search by, so a bundle without one has a single name.
TEST_F(AppIndexTest, ReadsIdentifiersAndNamesFromXmlAndBinaryInformationFiles) {
    makeBundle(system / "Safari.app", "com.example.safari", "Safari Browser");
    makeBundle(system / "Notes.app", "com.example.notes", std::nullopt, /*binary=*/true);
    auto apps = AppIndex::scan({system});
    ASSERT_EQ(apps.size(), 2u);
    const auto* safari = find(apps, "com.example.safari");
    ASSERT_TRUE(safari);
    EXPECT_EQ(safari->title, "Safari");
    EXPECT_EQ(safari->names, (std::vector<std::string>{"Safari", "Safari Browser"}));
    EXPECT_EQ(safari->url, system / "Safari.app");
    const auto* notes = find(apps, "com.example.notes");
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->names, (std::vector<std::string>{"Notes"}));
}

// Roots are scanned in the order given, so the system copy is kept and the later bundle with the
// same identifier is dropped, title and path included.
TEST_F(AppIndexTest, TheFirstFolderWinsForAnIdentifier) {
    makeBundle(system / "Safari.app", "com.example.safari", "Safari");
    makeBundle(user / "Safari Copy.app", "com.example.safari", "Safari");
    auto apps = AppIndex::scan({system, user});
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].title, "Safari");
    EXPECT_EQ(apps[0].url, system / "Safari.app");
}

// A plain folder in a root is opened, but not the folders inside it: `Tools/Inner.app` is found
// and `Tools/Deep/TooDeep.app` is not. A root that doesn't exist adds nothing and doesn't stop the
// scan.
TEST_F(AppIndexTest, LooksOneLevelDownOnlyAndTakesLowerCaseAppOnly) {
    makeBundle(system / "Tools" / "Inner.app", "com.example.inner", std::nullopt);
    makeBundle(system / "Tools" / "Deep" / "TooDeep.app", "com.example.deep", std::nullopt);
    makeBundle(system / "Shout.APP", "com.example.shout", std::nullopt);
    writeFile(system / "readme.txt", "not a folder");
    auto apps = AppIndex::scan({system, home.path() / "missing"});
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].id, "com.example.inner");
}

// The full path stands in as the id, so the two `Bare.app` bundles in different roots don't count
// as duplicates. An unreadable information file is treated like a missing one, while a readable
// one without an identifier still supplies its name.
TEST_F(AppIndexTest, BundlesWithoutIdentifierAreIndexedByPath) {
    fs::create_directories(system / "Bare.app");
    makeBundle(user / "Bare.app", std::nullopt, "Bare Name");
    writeFile(system / "Broken.app" / "Contents" / "Info.plist", "<<not a plist");
    auto apps = AppIndex::scan({system, user});
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_TRUE(find(apps, (system / "Bare.app").string()));
    EXPECT_TRUE(find(apps, (system / "Broken.app").string()));
    const auto* named = find(apps, (user / "Bare.app").string());
    ASSERT_TRUE(named);
    EXPECT_EQ(named->names, (std::vector<std::string>{"Bare", "Bare Name"}));
}

// Anyone who can put a bundle in a scanned folder writes its information
// file; nesting that would take the scan down reads as no file.
TEST_F(AppIndexTest, DeeplyNestedInformationFilesReadAsMissing) {
    writeFile(system / "DeepXml.app" / "Contents" / "Info.plist",
              testsupport::deepXmlArrays(200'000));
    const auto binary = testsupport::deepBinaryArrays(100'000);
    writeFile(system / "DeepBinary.app" / "Contents" / "Info.plist",
              std::string(binary.begin(), binary.end()));
    makeBundle(system / "Safari.app", "com.example.safari", std::nullopt);
    // The scan has to survive both nested files and go on. The two bundles are still listed, under
    // their paths, and the ordinary one keeps its identifier.
    auto apps = AppIndex::scan({system});
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_TRUE(find(apps, (system / "DeepXml.app").string()));
    EXPECT_TRUE(find(apps, (system / "DeepBinary.app").string()));
    EXPECT_TRUE(find(apps, "com.example.safari"));
}

// Every ".app" is removed for the title, giving "My Tool", while the second name loses only the
// final extension and stays "My.app Tool". Both can be searched for.
TEST_F(AppIndexTest, ATitleLosesEveryDotApp) {
    makeBundle(system / "My.app Tool.app", "com.example.tool", std::nullopt);
    auto apps = AppIndex::scan({system});
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].title, "My Tool");
    EXPECT_EQ(apps[0].names, (std::vector<std::string>{"My Tool", "My.app Tool"}));
}

TEST_F(AppIndexTest, LoadWhileLoadingScansOnceAndCallsOnlyTheFirstCompletion) {
    makeBundle(system / "Safari.app", "com.example.safari", std::nullopt);
    rt::VirtualLoop loop;
    AppIndex index(loop, {system});
    int first = 0, second = 0;
    index.load([&] { ++first; });
    // A load during a load is ignored and its completion dropped, not queued. The extra turn of
    // the loop below would let a queued one show itself.
    index.load([&] { ++second; });
    EXPECT_TRUE(index.loading());
    ASSERT_TRUE(loop.runUntil([&] { return first == 1; }));
    loop.runPending();
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(index.loading());
    ASSERT_EQ(index.apps().size(), 1u);
    EXPECT_EQ(AppIndex::defaultRoots("/home/u")[4], fs::path("/home/u/Applications"));
}

// A platform with a catalogue of its own (a desktop's entries) lists the
// applications itself; the index asks it off the main thread, each load.
TEST(AppIndexScanner, ThePlatformsListReplacesTheBundleFolders) {
    rt::VirtualLoop loop;
    // Atomic because the scanner runs on another thread while the test reads these from the main
    // one.
    std::atomic<int> asked{0};
    std::atomic<bool> offMain{false};
    const auto main = std::this_thread::get_id();
    AppIndex index(loop, [&] {
        offMain = std::this_thread::get_id() != main;
        ++asked;
        return std::vector<AppIndex::App>{
            {"org.example.Files", "Files", {"Files", "nautilus"}, "/usr/share/applications/org.example.Files.desktop"}};
    });
    bool done = false;
    index.load([&] { done = true; });
    ASSERT_TRUE(loop.runUntil([&] { return done; }));
    EXPECT_TRUE(offMain);
    ASSERT_EQ(index.apps().size(), 1u);
    EXPECT_EQ(index.apps()[0].url, fs::path("/usr/share/applications/org.example.Files.desktop"));
    // Cleared first, or the wait below would end at once on the first load's flag. The list isn't
    // cached between loads, so the scanner is asked a second time.
    done = false;
    index.load([&] { done = true; });
    ASSERT_TRUE(loop.runUntil([&] { return done; }));
    EXPECT_EQ(asked, 2);
}

// A stand-in for the shortcuts tool: "list" prints the fixture's lines and
// exits with its status; every call's arguments go to a file, one per line.
class ShortcutsIndexTest : public testing::Test {
protected:
    testsupport::TempHome home;
    fs::path tool = home.path() / "shortcuts";
    fs::path calls = home.path() / "calls.txt";
    rt::VirtualLoop loop;

    void makeTool(const std::string& listing, int status = 0) {
        writeFile(home.path() / "listing.txt", listing);
        // Quoting `$@` keeps an argument with spaces on one line, and the blank line after the
        // arguments marks the end of a call, so a listing is recorded as "list\n\n". Calls are
        // appended, so earlier ones stay in the file.
        writeFile(tool, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + calls.string() +
                            "'; done\necho >> '" + calls.string() + "'\nif [ \"$1\" = list ]; then cat '" +
                            (home.path() / "listing.txt").string() + "'; fi\nexit " + std::to_string(status) + "\n");
        ::chmod(tool.c_str(), 0755);
    }

    // Gives an empty string while the file doesn't exist yet, so it can be polled before the tool
    // has run.
    std::string recordedCalls() {
        std::ifstream in(calls);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// Lines left empty by trimming are dropped, such as the one with only a tab. "Morning" appears
// twice because two shortcuts may share a name, and the last line counts even without a newline.
TEST_F(ShortcutsIndexTest, ListsTrimmedNamesInOrderKeepingDuplicates) {
    makeTool("  Morning  \n\nFocus On\n\t\nMorning\nLast without newline");
    EXPECT_EQ(ShortcutsIndex::list(tool),
              (std::vector<std::string>{"Morning", "Focus On", "Morning", "Last without newline"}));
    EXPECT_EQ(recordedCalls(), "list\n\n");
}

TEST_F(ShortcutsIndexTest, AFailingOrMissingToolListsNothing) {
    // The tool prints two names and then exits with 1. The status decides, so the printed names
    // are thrown away.
    makeTool("One\nTwo\n", 1);
    EXPECT_TRUE(ShortcutsIndex::list(tool).empty());
    EXPECT_TRUE(ShortcutsIndex::list(home.path() / "no-such-tool").empty());
}

TEST_F(ShortcutsIndexTest, InvalidUtf8IsRepaired) {
    // 0xC3 opens a two-byte sequence that the newline cuts short, and 0xFF is never valid in
    // UTF-8. Each becomes U+FFFD, written EF BF BD, and the newline still ends its line.
    EXPECT_EQ(ShortcutsIndex::parseList("Caf\xC3\n\xFFX\n"), (std::vector<std::string>{"Caf\xEF\xBF\xBD", "\xEF\xBF\xBDX"}));
}

TEST_F(ShortcutsIndexTest, LoadReplacesNamesAndAFailedListingEmptiesThem) {
    makeTool("One\nTwo\n");
    ShortcutsIndex index(loop, tool);
    int done = 0, ignored = 0;
    index.load([&] { ++done; });
    index.load([&] { ++ignored; });
    ASSERT_TRUE(loop.runUntil([&] { return done == 1; }));
    EXPECT_EQ(index.names(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(ignored, 0);

    // Rewrites the tool to print a name and fail. The earlier "One" and "Two" must go too: a
    // failed load leaves an empty list, not the old one.
    makeTool("Three\n", 2);
    index.load([&] { ++done; });
    ASSERT_TRUE(loop.runUntil([&] { return done == 2; }));
    EXPECT_TRUE(index.names().empty());
}

TEST_F(ShortcutsIndexTest, AHungListingEndsAsAFailedOne) {
    // `exec` turns the shell itself into the sleep, so there is no separate child to keep the
    // output open once the process is stopped. The 300 ms limit given to the index ends it long
    // before the 30 seconds, and "Half", though printed, is discarded.
    writeFile(tool, "#!/bin/sh\necho Half; exec sleep 30\n");
    ::chmod(tool.c_str(), 0755);
    ShortcutsIndex index(loop, tool, std::chrono::milliseconds(300));
    bool done = false;
    index.load([&] { done = true; });
    ASSERT_TRUE(loop.runUntil([&] { return done; }, std::chrono::seconds(10)));
    EXPECT_FALSE(index.loading());
    EXPECT_TRUE(index.names().empty());
}

TEST_F(ShortcutsIndexTest, RunPassesANameThatLooksLikeAnOptionAsAName) {
    makeTool("");
    ShortcutsIndex index(loop, tool);
    index.run("--help; rm -rf x");
    // Waits for the blank line that closes a call, so a half-written record isn't compared. The
    // `--` ends the options, so the name arrives as one plain argument, and no shell splits it at
    // the semicolon.
    ASSERT_TRUE(loop.runUntil([&] { return recordedCalls().find("\n\n") != std::string::npos; }));
    EXPECT_EQ(recordedCalls(), "run\n--\n--help; rm -rf x\n\n");
}

TEST_F(ShortcutsIndexTest, RunLogsALaunchFailureAndAFailedRun) {
    searchtest::frame();
    const fs::path log = app::Log::url();
    fs::create_directories(log.parent_path());
    makeTool("", 3);
    // Both indexes are temporaries, gone at the end of their statements, while the outcome of a
    // run may come later. Logging it must not depend on the index still being alive.
    ShortcutsIndex(loop, tool).run("x");
    ShortcutsIndex(loop, home.path() / "missing").run("y");
    // Flushes before each read so that buffered lines are in the file. The two messages may come
    // in either order, so both are searched for. The second is matched only up to its colon, as
    // the reason after it depends on the system.
    auto logged = [&] {
        app::Log::flush();
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("kısayol çalışmadı: çıkış 3") != std::string::npos &&
               text.find("kısayol başlatılamadı: ") != std::string::npos;
    };
    EXPECT_TRUE(loop.runUntil(logged));
}

}  // namespace
