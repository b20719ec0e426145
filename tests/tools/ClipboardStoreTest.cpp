/*
 * Exercises the clipboard history from a simulated pasteboard through to the files on disk. A
 * started store notices new pasteboard contents on a timer of the virtual loop, so tests change
 * the contents and then move time forward; add, by contrast, inserts an entry directly. Entries
 * are kept newest first in history.json and pictures as separate files under Images. Creating a
 * second store on the same folder stands for a restart and shows what survived on disk.
 */
#include "tools/ClipboardStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "SearchTestEnv.h"
#include "platform/sim/SimPasteboard.h"
#include "rt/Files.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tools::ClipboardItem;
using tools::ClipboardStore;
using Kind = ClipboardItem::Kind;
using Contents = platform::SimPasteboard::Contents;

// Eight bytes of PNG signature followed by plain text. It is no decodable picture, so the tests
// compare only its bytes.
const std::string kPNG = std::string("\x89PNG\r\n\x1a\n", 8) + "fake image data";

// Keeps only the permission bits. If the path cannot be read the zeroed struct yields 0, which
// matches none of the expected modes.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

class ClipboardStoreTest : public testing::Test {
protected:
    void SetUp() override { searchtest::useLanguage("tr"); }

    // Stores made here share the loop, pasteboard and folder, so a later one loads what an earlier
    // one wrote.
    std::unique_ptr<ClipboardStore> makeStore() {
        return std::make_unique<ClipboardStore>(loop, pasteboard, folder);
    }
    // Another application copies; the store sees it at its next tick.
    void copy(Contents contents) {
        pasteboard.setContents(std::move(contents));
        loop.advance(500ms);
    }
    nlohmann::json historyFile() const {
        // Expects the file to exist, as the result of the read is dereferenced unchecked; invalid
        // JSON makes parse throw.
        return nlohmann::json::parse(*rt::readFile(folder / "history.json"));
    }

    testsupport::TempHome home;
    rt::VirtualLoop loop;
    platform::SimPasteboard pasteboard;
    fs::path folder = home.path() / "Velka Notch" / "Clipboard";
};

TEST_F(ClipboardStoreTest, RecordsEachKindAndSkipsWhatMustNotBeKept) {
    struct Row {
        const char* name;
        Contents contents;
        std::optional<Kind> kind;  // none: nothing recorded
        std::string text;
    };
    // File lists win over text and picture, and text wins over a picture. A picture with a blank
    // description is therefore dropped like blank text, while the same picture without any text is
    // kept. Blanks around a link are ignored when its kind is decided but stay in the stored text,
    // whereas a blank inside makes it plain text. Contents carrying a marker type for concealed or
    // transient data leave no entry, even though they hold text.
    const std::vector<Row> rows{
        {"Text", {.text = "hello"}, Kind::text, "hello"},
        {"LinkWithBlanksKeepsThem",
         {.text = "  https://example.com/a  "},
         Kind::link,
         "  https://example.com/a  "},
        {"MailLinkIsText", {.text = "mailto:a@b.c"}, Kind::text, "mailto:a@b.c"},
        {"BlankInsideIsText", {.text = "https://a.b/ c"}, Kind::text, "https://a.b/ c"},
        {"OnlyBlanks", {.text = " \n\t "}, std::nullopt, ""},
        {"FilesWinOverNameAndIcon",
         {.text = "a.txt", .files = {"/x/a.txt", "/y/b.txt"}, .png = kPNG},
         Kind::files,
         "/x/a.txt\n/y/b.txt"},
        {"ImageWithDescriptionIsText", {.text = "caption", .png = kPNG}, Kind::text, "caption"},
        {"ImageWithBlankDescription", {.text = "  ", .png = kPNG}, std::nullopt, ""},
        {"Image", {.png = kPNG}, Kind::image, ""},
        {"Concealed",
         {.text = "secret", .markerTypes = {"org.nspasteboard.ConcealedType"}},
         std::nullopt,
         ""},
        {"LegacyTransient",
         {.text = "t", .markerTypes = {"de.petermaurer.TransientPasteboardType"}},
         std::nullopt,
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes the previous row's history, so each row begins with an empty store and can
        // expect exactly one entry or none.
        fs::remove_all(folder);
        auto store = makeStore();
        store->start();
        copy(row.contents);
        if (!row.kind) {
            EXPECT_TRUE(store->items()->empty());
            continue;
        }
        ASSERT_EQ(store->items()->size(), 1u);
        const auto& item = store->items()->front();
        EXPECT_EQ(item.kind, *row.kind);
        EXPECT_EQ(item.text, row.text);
        if (item.kind == Kind::image) {
            ASSERT_TRUE(item.imageFile);
            EXPECT_EQ(*rt::readFile(folder / "Images" / *item.imageFile), kPNG);
            // The picture's file name must not simply be the entry's identifier with an extension.
            EXPECT_NE(*item.imageFile, item.id + ".png");
        }
    }
}

TEST_F(ClipboardStoreTest, DeduplicatesCapsAndIgnoresItsOwnWrites) {
    auto store = makeStore();
    store->start();
    copy({.text = "same"});
    const auto firstID = store->items()->front().id;
    copy({.text = "other"});
    copy({.text = "same"});
    // Three copies leave two entries: the repeated text replaces its older entry, moves to the
    // front and gets a new identifier.
    ASSERT_EQ(store->items()->size(), 2u);
    EXPECT_EQ(store->items()->front().text, "same");
    EXPECT_NE(store->items()->front().id, firstID);

    // The store's own copy-back moves the item forward and records nothing.
    const auto other = (*store->items())[1];
    EXPECT_TRUE(store->copy(other));
    EXPECT_EQ(pasteboard.string(), "other");
    // Two polling intervals of 500 ms, enough for the store to have recorded its own write if it
    // did not recognise it.
    loop.advance(1s);
    ASSERT_EQ(store->items()->size(), 2u);
    // Unlike a repeated copy from outside, copying back keeps the whole entry, identifier
    // included.
    EXPECT_EQ(store->items()->front(), other);

    // At the cap the last entry and its picture go.
    copy({.png = kPNG});
    const auto image = store->items()->front();
    // The list is now picture, "other", "same". The first 197 additions fill it to 200; the next
    // two push out "same" and "other", and the last one pushes out the picture and must delete its
    // file.
    for (int i = 0; i < 200; ++i)
        store->add(
            {"ID" + std::to_string(i), Kind::text, std::to_string(i), {}, loop.wallNow(), {}});
    EXPECT_EQ(store->items()->size(), 200u);
    EXPECT_FALSE(fs::exists(folder / "Images" / *image.imageFile));
    EXPECT_EQ(historyFile().size(), 200u);
}

TEST_F(ClipboardStoreTest, FileListsKeepPathsWithLineFeeds) {
    auto store = makeStore();
    store->start();
    const std::vector<std::string> paths{"/tmp/odd\nname.txt", "/tmp/plain.txt"};
    copy({.files = paths});
    ASSERT_EQ(store->items()->size(), 1u);
    // The text joins paths with line feeds, so this entry's text has three lines but only two
    // paths. A count of 1 further file shows that the title uses the separate path list and does
    // not split the text.
    EXPECT_EQ(tools::displayTitle(store->items()->front()), "odd\nname.txt ve 1 dosya daha");

    // Through the file and back onto the pasteboard, the paths stay whole.
    auto reloaded = makeStore();
    ASSERT_EQ(reloaded->items()->size(), 1u);
    // Emptied first, so the paths found afterwards can only come from the reloaded store.
    pasteboard.clearContents();
    EXPECT_TRUE(reloaded->copy(reloaded->items()->front()));
    EXPECT_EQ(pasteboard.fileURLs(), paths);
}

// Expiry has to happen through the store's own timer here, because the test never calls prune.
TEST_F(ClipboardStoreTest, RetentionIsEnforcedWhileRunning) {
    auto store = makeStore();
    store->setRetention(3600);
    store->start();
    copy({.text = "old"});
    // "old" was recorded at the end of its 500 ms tick. 1,800 s, the 0.5 s tick for "new" and
    // 1,799 s add up to 3,599.5 s, just inside the limit.
    loop.advance(1800s);
    copy({.text = "new"});
    loop.advance(1799s);  // "old" is 3,599.5 s old
    EXPECT_EQ(store->items()->size(), 2u);
    loop.advance(1s);  // past 3,600 s: gone without a restart or a retention change
    ASSERT_EQ(store->items()->size(), 1u);
    EXPECT_EQ(store->items()->front().text, "new");
    EXPECT_EQ(historyFile().size(), 1u);
    // "new" was 1,800 s old, so this brings it to 3,601 s and over the limit.
    loop.advance(1801s);
    EXPECT_TRUE(store->items()->empty());
}

// The limit itself still counts as within retention: 3,600 s stays and 3,601 s goes. Virtual time
// stands still between these calls, so the ages are exact.
TEST_F(ClipboardStoreTest, PruneKeepsAnItemExactlyRetentionOld) {
    auto store = makeStore();
    store->add({"A", Kind::text, "a", {}, loop.wallNow() - 3600s, {}});
    store->add({"B", Kind::text, "b", {}, loop.wallNow() - 3601s, {}});
    store->setRetention(3600);
    store->prune(loop.wallNow());
    ASSERT_EQ(store->items()->size(), 1u);
    EXPECT_EQ(store->items()->front().id, "A");
}

// The history can hold personal data, so folders are open to their owner only (0700) and files are
// readable and writable by the owner only (0600).
TEST_F(ClipboardStoreTest, HistoryIsPrivate) {
    auto store = makeStore();
    store->start();
    copy({.png = kPNG});
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "Images"), 0700u);
    EXPECT_EQ(modeOf(folder / "history.json"), 0600u);
    EXPECT_EQ(modeOf(folder / "Images" / *store->items()->front().imageFile), 0600u);
}

TEST_F(ClipboardStoreTest, ADamagedEntryIsSkippedAndTheFileKept) {
    rt::createDirectories(folder, 0700);
    // "sound" is not a known kind, so entry B cannot be loaded; A and C must survive it.
    const std::string original = R"([{"id":"A","kind":"text","text":"kept","date":100},)"
                                 R"({"id":"B","kind":"sound","text":"x","date":100},)"
                                 R"({"id":"C","kind":"link","text":"https://a.b","date":50}])";
    rt::writeFileAtomic(folder / "history.json", original);
    auto store = makeStore();
    ASSERT_EQ(store->items()->size(), 2u);
    EXPECT_EQ(store->items()->front().text, "kept");
    // This change makes the store rewrite history.json without entry B. The untouched original has
    // to be set aside before that, or B would be lost for good. Two loaded entries plus this one
    // give the three checked below.
    store->add({"D", Kind::text, "new", {}, loop.wallNow(), {}});
    EXPECT_EQ(*rt::readFile(folder / "history.damaged.json"), original);
    EXPECT_EQ(historyFile().size(), 3u);
}

// Cutting to the cap also loses data, so it is treated like damage: loading 201 entries keeps 200,
// and the full list remains in history.damaged.json once the store saves.
TEST_F(ClipboardStoreTest, AnOverlongHistoryIsKeptBeforeItIsCut) {
    rt::createDirectories(folder, 0700);
    nlohmann::json entries = nlohmann::json::array();
    for (int i = 0; i < 201; ++i)
        entries.push_back({{"id", "ID" + std::to_string(i)},
                           {"kind", "text"},
                           {"text", std::to_string(i)},
                           {"date", 1}});
    rt::writeFileAtomic(folder / "history.json", entries.dump());
    auto store = makeStore();
    EXPECT_EQ(store->items()->size(), 200u);
    store->save();
    EXPECT_EQ(nlohmann::json::parse(*rt::readFile(folder / "history.damaged.json")).size(), 201u);
}

// An entry's imageFile is read from a file that could contain anything, so it may not lead out of
// the Images folder. One name climbs three levels, from Images past two parent folders to the
// temporary home where the picture lies. The other is an absolute path, which would replace the
// folder altogether when joined to it.
TEST_F(ClipboardStoreTest, CraftedImageNamesReachNothingOutsideImages) {
    const fs::path outside = home.path() / "precious.png";
    rt::writeFileAtomic(outside, kPNG);
    rt::createDirectories(folder / "Images", 0700);
    rt::writeFileAtomic(
        folder / "history.json",
        R"([{"id":"A","kind":"image","text":"","imageFile":"../../../precious.png","date":1},)"
        R"({"id":"B","kind":"image","text":"","imageFile":")" +
            outside.string() + R"(","date":1}])");
    auto store = makeStore();
    // The entries stay in the list; they merely have no usable picture.
    ASSERT_EQ(store->items()->size(), 2u);
    pasteboard.setString("untouched");
    for (const auto& item : *store->items()) {
        EXPECT_FALSE(store->imagePath(item));
        EXPECT_FALSE(store->copy(item));
    }
    EXPECT_EQ(pasteboard.string(), "untouched");
    // Clearing deletes the pictures of its entries, so it is the step that could remove a file
    // outside the folder.
    store->clear();
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(ClipboardStoreTest, CopyingBackAMissingImageLeavesTheClipboardAlone) {
    auto store = makeStore();
    store->start();
    copy({.png = kPNG});
    copy({.text = "current"});
    // The text copied last is at index 0, so the picture is at 1. It is held by value and stays
    // valid when the list changes.
    const auto image = (*store->items())[1];
    fs::remove(folder / "Images" / *image.imageFile);
    // The picture has to be read before the pasteboard is emptied; otherwise a failed copy would
    // cost the user the current contents. The failed entry does not move to the front either.
    EXPECT_FALSE(store->copy(image));
    EXPECT_EQ(pasteboard.string(), "current");
    EXPECT_EQ(store->items()->front().text, "current");

    // With its file there, the image goes back as PNG.
    copy({.png = kPNG});
    EXPECT_TRUE(store->copy(store->items()->front()));
    EXPECT_EQ(pasteboard.pngData(), kPNG);
}

}  // namespace
