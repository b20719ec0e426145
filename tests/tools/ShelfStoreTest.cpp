/*
 * Checks the file shelf: which dropped strings become items, in what order they stand, how many
 * are kept and what is saved. The tests drop paths or file URLs on a store and compare its items
 * with the list in the defaults. A second store on the same defaults plays the part of a relaunch.
 * Icons and AirDrop go through a counting workspace and a simulated sharing service, so the tests
 * can see how often and with what they were asked.
 */
#include "tools/ShelfStore.h"

#include <gtest/gtest.h>

#include <QImage>

#include "platform/DomainDefaults.h"
#include "platform/sim/SimSharing.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/Files.h"
#include "support/TestEnv.h"
#include "tools/ShelfFiles.h"

namespace {

namespace fs = std::filesystem;
using tools::ShelfStore;

// Counts how often the shelf asks for icons.
class CountingWorkspace : public platform::SimWorkspace {
public:
    platform::Icon iconForFile(const fs::path& file) const override {
        ++asked;
        return SimWorkspace::iconForFile(file);
    }
    // Mutable because the overridden method is const.
    mutable int asked = 0;
};

class ShelfStoreTest : public testing::Test {
protected:
    // Creates a real file, since the shelf drops items whose file is missing when it is next
    // launched.
    fs::path file(const std::string& name) {
        fs::path p = home.path() / name;
        rt::writeFileAtomic(p, "x");
        return p;
    }
    // The marker stands for a key that was never written, so a test can tell that from a stored
    // empty list.
    std::vector<std::string> stored() {
        return defaults.standard()
            .stringArray(ShelfStore::defaultsKey)
            .value_or(std::vector<std::string>{"<none>"});
    }
    std::vector<std::string> names(const ShelfStore& store) const {
        std::vector<std::string> out;
        for (const auto& i : *store.items()) out.push_back(i.url.filename().string());
        return out;
    }

    testsupport::TempHome home;
    platform::DomainDefaults defaults{"app.velkanotch.shelf-test"};
    CountingWorkspace workspace;
    platform::SimSharing sharing;
};

TEST_F(ShelfStoreTest, AddsNewFilesInFrontOnceEachAndPersists) {
    ShelfStore store(defaults.standard(), workspace, sharing);
    EXPECT_TRUE(store.items()->empty());
    const auto a = file("A"), b = file("B"), c = file("C"), d = file("D"), e = file("E");
    store.add({"file://" + a.string(), b.string()});
    // A link is ignored; C named twice in one drop, B already there.
    store.add({"https://example.com/x", "file://" + c.string(), c.string(), "file://" + d.string(),
               b.string()});
    // New files go in front as a block and keep the order of the drop, so C and D come before A
    // and B. B was already there and keeps its place.
    EXPECT_EQ(names(store), (std::vector<std::string>{"C", "D", "A", "B"}));
    // Dropping B again does not move it to the front; only E is new.
    store.add({b.string(), e.string()});
    EXPECT_EQ(names(store), (std::vector<std::string>{"E", "C", "D", "A", "B"}));
    EXPECT_EQ(stored(), (std::vector<std::string>{e.string(), c.string(), d.string(), a.string(),
                                                  b.string()}));

    // Percent-encoded names and folders are accepted.
    const auto spaced = file("with space");
    fs::create_directories(home.path() / "folder");
    store.add(
        {"file://" + (home.path() / "with%20space").string(), (home.path() / "folder").string()});
    EXPECT_EQ(store.items()->front().url, spaced);
    EXPECT_EQ(store.items()->size(), 7u);

    // A name that is not UTF-8, dropped as a file manager offers it.
    const auto latin = file("caf\xE9.txt");
    // The %E9 must decode to that single byte. Passing the name through Unicode text would change
    // it, and the path would no longer name the file.
    store.add({"file://" + home.path().string() + "/caf%E9.txt"});
    EXPECT_EQ(store.items()->front().url, latin);
    store.remove(store.items()->front());

    // Taking an item off the shelf leaves the file itself on disk.
    store.remove(store.items()->front());
    EXPECT_TRUE(fs::exists(spaced));
    EXPECT_EQ(stored().size(), 6u);
    store.clear();
    // Clearing saves an empty list and does not remove the key, otherwise the marker from stored()
    // would appear here.
    EXPECT_EQ(stored(), std::vector<std::string>{});
}

TEST_F(ShelfStoreTest, KeepsTheNewest24AndPrunesMissingFilesAtLaunch) {
    {
        ShelfStore store(defaults.standard(), workspace, sharing);
        std::vector<std::string> urls;
        for (int i = 0; i < 30; ++i) urls.push_back(file("F" + std::to_string(i)).string());
        // One drop of 30 files: the first 24 are kept, F0 to F23, and the rest of the drop is cut
        // off.
        store.add(urls);
        ASSERT_EQ(store.items()->size(), 24u);
        EXPECT_EQ(store.items()->front().url.filename(), "F0");
        EXPECT_EQ(store.items()->back().url.filename(), "F23");
        fs::remove(home.path() / "F5");
        EXPECT_EQ(store.items()->size(), 24u);  // until the next launch
    }
    // Constructing the store reads the saved list, drops the deleted F5 and saves the result, so
    // the items and the stored list both go from 24 to 23.
    ShelfStore relaunched(defaults.standard(), workspace, sharing);
    EXPECT_EQ(relaunched.items()->size(), 23u);
    EXPECT_EQ(stored().size(), 23u);

    // An override is for display only and must not replace the user's saved list.
    relaunched.override({"/nowhere/sample.pdf"});
    EXPECT_EQ(stored().size(), 23u);
}

// Only files of this machine reach the shelf: a file URL naming another host
// is not a local path, whatever QUrl's local-file reading makes of it.
TEST(ShelfFiles, TakesOnlyLocalFileUrlsAndAbsolutePaths) {
    struct Case {
        const char* name;
        std::string url;
        std::optional<fs::path> expected;
    };
    // The host check has to look at the decoded path too: %2F turns “/%2Fotherhost” into
    // “//otherhost”, the same as writing four slashes. A NUL is refused in either form, as a C
    // path would end there. Names that are not UTF-8 keep their exact bytes. The raw NUL case
    // gives its length of 11, because a plain literal would stop at the NUL.
    const Case cases[] = {
        {"absolutePath", "/home/u/a.txt", fs::path("/home/u/a.txt")},
        {"fileUrl", "file:///home/u/with%20space", fs::path("/home/u/with space")},
        {"nameNotUtf8", "file:///home/u/caf%E9.txt", fs::path("/home/u/caf\xE9.txt")},
        {"nameInUtf8", "file:///home/u/caf%C3%A9.txt", fs::path("/home/u/caf\xC3\xA9.txt")},
        {"rawUtf8", "file:///home/u/caf\xC3\xA9 1.txt", fs::path("/home/u/caf\xC3\xA9 1.txt")},
        {"rawNotUtf8", "file:///home/u/caf\xE9.txt", fs::path("/home/u/caf\xE9.txt")},
        {"percentSign", "file:///home/u/100%25.txt", fs::path("/home/u/100%.txt")},
        {"localhost", "file://localhost/home/u/a", fs::path("/home/u/a")},
        {"localhostAnyCase", "file://LocalHost/home/u/a", fs::path("/home/u/a")},
        {"otherHost", "file://otherhost/etc/passwd", std::nullopt},
        {"otherHostOnly", "file://otherhost", std::nullopt},
        {"otherHostInThePath", "file:////otherhost/share/a.txt", std::nullopt},
        {"otherHostInTheEncodedPath", "file:///%2Fotherhost/share/a.txt", std::nullopt},
        {"port", "file://localhost:22/etc/passwd", std::nullopt},
        {"userInfo", "file://me@localhost/etc/passwd", std::nullopt},
        {"encodedNul", "file:///home/u/a%00b", std::nullopt},
        {"rawNul", std::string("/home/u/a\0b", 11), std::nullopt},
        {"web", "https://example.com/x", std::nullopt},
        {"relative", "notes.txt", std::nullopt},
        {"empty", "", std::nullopt},
        {"noPath", "file://", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(tools::localFilePath(c.url), c.expected) << c.name;
}

TEST_F(ShelfStoreTest, AHugeDropKeepsItsFirstFilesAndRefusesOtherHosts) {
    ShelfStore store(defaults.standard(), workspace, sharing);
    const auto old = file("old");
    store.add({old.string()});
    // The refused URL and the file already present take up none of the places, so the drop still
    // fills the shelf with F0 to F23.
    std::vector<std::string> urls{"file://otherhost/etc/passwd", old.string()};
    // These files are never created, and a missing file is still accepted when it is dropped.
    for (int i = 0; i < 10000; ++i) urls.push_back("file://" + (home.path() / ("F" + std::to_string(i))).string());
    store.add(urls);
    ASSERT_EQ(store.items()->size(), ShelfStore::maxItems);
    EXPECT_EQ(store.items()->front().url, home.path() / "F0");
    // With F23 last, the 24 new items have pushed out the old file that was there before.
    EXPECT_EQ(store.items()->back().url, home.path() / "F23");
    // One file however its path is spelled.
    store.clear();
    // The first two strings both name the root folder and the last two the same file, which makes
    // two items.
    store.add({"/", "//", home.path().string() + "//old", old.string()});
    EXPECT_EQ(store.items()->size(), 2u);
    // Nothing but the remote file: no change, nothing saved.
    store.clear();
    store.add({"file://otherhost/etc/passwd"});
    EXPECT_TRUE(store.items()->empty());
}

// A file dragged from several places at once, under other spellings of its
// path or through a link, is one file on the shelf.
TEST_F(ShelfStoreTest, AFileIsOnTheShelfOnceHoweverItsPathIsSpelled) {
    ShelfStore store(defaults.standard(), workspace, sharing);
    const auto a = file("a.txt");
    fs::create_directories(home.path() / "x");
    fs::create_symlink(a, home.path() / "link.txt");
    const std::string dir = home.path().string();
    store.add({a.string(), dir + "/./a.txt", dir + "/x/../a.txt", "file://" + dir + "/./a.txt",
               dir + "/link.txt", dir + "//a.txt"});
    // Six spellings leave one item. It is stored under the real file's path, and the link does not
    // get an entry of its own.
    EXPECT_EQ(stored(), std::vector<std::string>{a.string()});
    // Already there, it is not added again in another spelling.
    store.add({dir + "/x/../link.txt", "file://" + dir + "/x/../a.txt"});
    EXPECT_EQ(store.items()->size(), 1u);
    // Missing files are told apart by their normal paths.
    store.add({dir + "/gone.txt", dir + "/./gone.txt", dir + "/x/../gone.txt/"});
    // The trailing slash of the third spelling does not make it a different file.
    EXPECT_EQ(names(store), (std::vector<std::string>{"gone.txt", "a.txt"}));
}

TEST_F(ShelfStoreTest, DrawsEachIconOnceAndServesItFromTheCache) {
    ShelfStore store(defaults.standard(), workspace, sharing);
    const auto pdf = file("report.pdf"), bare = file("notes");
    // A wide icon: fitted into the square, not stretched.
    QImage wide(64, 32, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    const auto iconFile = home.path() / "pdf.png";
    ASSERT_TRUE(wide.save(QString::fromStdString(iconFile.string())));
    workspace.setIcon(pdf, iconFile);
    store.add({pdf.string(), bare.string()});
    const auto pdfItem = store.items()->at(0), bareItem = store.items()->at(1);

    for (int round = 0; round < 3; ++round) {
        const auto& icon = store.icon(pdfItem);
        ASSERT_TRUE(icon.has_value());
        const QImage& bitmap = icon->data().bitmap;
        // 48 points at a scale of 2 make 96 pixels.
        EXPECT_EQ(bitmap.size(), QSize(96, 96));
        EXPECT_EQ(icon->data().scale, 2);  // 48 points
        // The 64 by 32 image grows to 96 by 48 and is centred, covering rows 24 to 71. The middle
        // is therefore red and row 5 transparent; a stretched icon would be red there as well.
        EXPECT_EQ(bitmap.pixelColor(48, 48), QColor(Qt::red));
        EXPECT_EQ(bitmap.pixelColor(48, 5).alpha(), 0);
        // Without an image the views draw their stand-in; that answer is kept too.
        EXPECT_FALSE(store.icon(bareItem).has_value());
    }
    // Six lookups in three rounds, but one request per file.
    EXPECT_EQ(workspace.asked, 2);
    // Entries outlive the items they were drawn for.
    store.clear();
    store.add({pdf.string()});
    (void)store.icon(store.items()->front());
    // The file is back on the shelf after a clear and is served from the entry drawn in the first
    // round.
    EXPECT_EQ(workspace.asked, 2);
}

// Called without an argument, airDrop sends the whole shelf in shelf order; with a list it sends
// just those items.
TEST_F(ShelfStoreTest, AirDropSendsTheGivenItemsOrAllAndNothingWithoutTheService) {
    ShelfStore store(defaults.standard(), workspace, sharing);
    store.airDrop();
    EXPECT_TRUE(sharing.sent().empty());  // an empty shelf sends nothing

    std::vector<std::string> urls;
    for (int i = 0; i < 15; ++i) urls.push_back(file("F" + std::to_string(i)).string());
    store.add(urls);
    store.airDrop();
    ASSERT_EQ(sharing.sent().size(), 1u);
    EXPECT_EQ(sharing.sent()[0].size(), 15u);
    EXPECT_EQ(sharing.sent()[0].front(), home.path() / "F0");

    store.airDrop(std::vector{store.items()->at(3)});
    ASSERT_EQ(sharing.sent().size(), 2u);
    EXPECT_EQ(sharing.sent()[1], std::vector<fs::path>{home.path() / "F3"});
    // An empty selection means nothing to send and must not be taken for the whole shelf.
    store.airDrop(std::vector<ShelfStore::Item>{});
    EXPECT_EQ(sharing.sent().size(), 2u);

    // When the service is not available the call does nothing, even with a full shelf.
    sharing.setAirDropAvailable(false);
    store.airDrop();
    EXPECT_EQ(sharing.sent().size(), 2u);
}

}  // namespace
