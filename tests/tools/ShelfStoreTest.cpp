#include "tools/ShelfStore.h"

#include <gtest/gtest.h>

#include "platform/DomainDefaults.h"
#include "rt/Files.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using tools::ShelfStore;

class ShelfStoreTest : public testing::Test {
protected:
    fs::path file(const std::string& name) {
        fs::path p = home.path() / name;
        rt::writeFileAtomic(p, "x");
        return p;
    }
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
};

TEST_F(ShelfStoreTest, AddsNewFilesInFrontOnceEachAndPersists) {
    ShelfStore store(defaults.standard());
    EXPECT_TRUE(store.items()->empty());
    const auto a = file("A"), b = file("B"), c = file("C"), d = file("D"), e = file("E");
    store.add({"file://" + a.string(), b.string()});
    // A link is ignored; C named twice in one drop, B already there.
    store.add({"https://example.com/x", "file://" + c.string(), c.string(), "file://" + d.string(),
               b.string()});
    EXPECT_EQ(names(store), (std::vector<std::string>{"C", "D", "A", "B"}));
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

    store.remove(store.items()->front());
    EXPECT_TRUE(fs::exists(spaced));
    EXPECT_EQ(stored().size(), 6u);
    store.clear();
    EXPECT_EQ(stored(), std::vector<std::string>{});
}

TEST_F(ShelfStoreTest, KeepsTheNewest24AndPrunesMissingFilesAtLaunch) {
    {
        ShelfStore store(defaults.standard());
        std::vector<std::string> urls;
        for (int i = 0; i < 30; ++i) urls.push_back(file("F" + std::to_string(i)).string());
        store.add(urls);
        ASSERT_EQ(store.items()->size(), 24u);
        EXPECT_EQ(store.items()->front().url.filename(), "F0");
        EXPECT_EQ(store.items()->back().url.filename(), "F23");
        fs::remove(home.path() / "F5");
        EXPECT_EQ(store.items()->size(), 24u);  // until the next launch
    }
    ShelfStore relaunched(defaults.standard());
    EXPECT_EQ(relaunched.items()->size(), 23u);
    EXPECT_EQ(stored().size(), 23u);

    relaunched.override({"/nowhere/sample.pdf"});
    EXPECT_EQ(stored().size(), 23u);
}

}  // namespace
