/*
 * Runs the search model against a simulated workspace, pasteboard and file search on a virtual
 * clock, and checks which rows a query gives, in what order, and what submitting a row does. Tests
 * put apps, shortcuts, files or usage counts in place first, then call makeModel, which waits
 * until both indexes have loaded. They set a query, move the clock past the debounce where file
 * rows matter, and submit. Model callbacks append to one shared event list so that their order can
 * be compared, while opened apps, files and addresses are read from the simulated workspace. The
 * last test checks the settings pane catalogue on its own.
 */
#include "tools/SearchModel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "SearchTestEnv.h"
#include "platform/DomainDefaults.h"
#include "platform/FolderFileSearch.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"
#include "tools/AppIndex.h"
#include "tools/FileSearch.h"
#include "tools/SearchScore.h"
#include "tools/ShortcutsIndex.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tools::SearchCommand;
using tools::SearchModel;
using tools::SearchResult;

// Members are built in declaration order: the paths need home, and the file search and both
// indexes need loop, so these two come first. Destruction runs backwards, so the loop outlives
// what was constructed with it.
class SearchModelTest : public testing::Test {
protected:
    testsupport::TempHome home;
    rt::VirtualLoop loop;
    fs::path applications = home.path() / "Applications";
    fs::path shortcutsTool = home.path() / "shortcuts-tool";
    fs::path files = home.path() / "files";
    platform::DomainDefaults defaults{"app.velkanotch.search-test"};
    platform::SimWorkspace workspace;
    platform::SimPasteboard pasteboard;
    platform::FolderFileSearch fileSearch{loop, files};
    tools::AppIndex apps{loop, {applications}};
    tools::ShortcutsIndex shortcuts{loop, shortcutsTool};
    std::vector<std::string> events;  // what the callbacks saw, in order

    void SetUp() override {
        // The language is process-wide and the expected titles are Turkish, so it is set before
        // each test instead of being left over from the last one.
        searchtest::useLanguage("tr");
        fs::create_directories(applications);
        fs::create_directories(files);
        // With no names the script still exists and prints nothing, so a test without shortcuts
        // gets an empty list and not a missing tool.
        setShortcuts({});
    }

    // The plist holds only the identifier, so the name a query can match has to come from the
    // bundle's folder name.
    void addApp(const std::string& name, const std::string& id) {
        fs::create_directories(applications / (name + ".app") / "Contents");
        std::ofstream(applications / (name + ".app") / "Contents" / "Info.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" << id
            << "</string></dict></plist>";
    }

    // Writes a shell script that prints one name per line in place of the real shortcuts tool. The
    // quoted 'EOF' keeps the shell from expanding dollar signs or backquotes in a name; a name
    // that is itself EOF would end the list early. Each call overwrites the script, so names do
    // not add up across calls.
    void setShortcuts(const std::vector<std::string>& names) {
        std::string script = "#!/bin/sh\ncat <<'EOF'\n";
        for (const auto& n : names) script += n + "\n";
        script += "EOF\n";
        // The stream is a temporary, closed at the end of this statement. The script is therefore
        // complete, and no longer open for writing, when something runs it.
        std::ofstream(shortcutsTool) << script;
        ::chmod(shortcutsTool.c_str(), 0755);
    }

    // The age sets the modification time, which gives file rows a predictable order when several
    // match. Every file starts with a shell line, so with the executable flag it really could be
    // run.
    fs::path addFile(const std::string& name, int ageMinutes = 1, bool executable = false) {
        fs::path p = files / name;
        std::ofstream(p) << "#!/bin/sh\n";
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(ageMinutes));
        if (executable) ::chmod(p.c_str(), 0755);
        return p;
    }

    // Builds a model whose callbacks log to events. Tests may replace a callback afterwards, and
    // clipboardItems stays unset unless a test supplies it.
    std::shared_ptr<SearchModel> makeModel(std::vector<SearchCommand> commands = {}) {
        // The time zone and locales are fixed here so that results do not follow the settings of
        // the machine running the tests.
        SearchModel::Services services{loop,      apps,     shortcuts, fileSearch, workspace, pasteboard,
                                       defaults.standard(), {"Europe/Istanbul", "tr_TR"}, "en_US"};
        auto model = SearchModel::create(services, std::move(commands));
        model->close = [this] { events.push_back("close"); };
        model->copied = [this] { events.push_back("copied"); };
        // The cast drops the fraction, as std::to_string on a double would log “timer 300.000000”.
        model->startTimer = [this](double s) { events.push_back("timer " + std::to_string(static_cast<int>(s))); };
        model->addEvent = [this](const tools::EventDraft& d) { events.push_back("event " + d.title); };
        model->chooseClipboard = [this](const tools::ClipboardItem& i) { events.push_back("clip " + i.id); };
        // Loading finishes through the loop, so it has to be run here. A query set earlier could
        // be answered from half-filled indexes.
        EXPECT_TRUE(loop.runUntil([&] { return !apps.loading() && !shortcuts.loading(); }));
        // Whatever the finished loads have queued runs now and not in the middle of a test.
        loop.runPending();
        return model;
    }

    // The action is empty, so commands made here can show ranking and selection but leave no trace
    // when run.
    static SearchCommand command(std::string id, std::string title, std::vector<std::string> keywords = {}) {
        return SearchCommand{std::move(id), std::move(title), std::move(keywords), "gear", ui::Color::white, [] {}};
    }

    // The ids of the rows of one kind, in list order.
    static std::vector<std::string> idsOf(const SearchModel& model, SearchResult::Kind kind) {
        std::vector<std::string> out;
        for (const auto& r : model.results().value()) {
            if (r.kind == kind) out.push_back(r.id);
        }
        return out;
    }

    // Gives -1 for an id that is not listed, which no comparison with a real position can match.
    static int indexOf(const SearchModel& model, const std::string& id) {
        const auto& rows = model.results().value();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].id == id) return static_cast<int>(i);
        }
        return -1;
    }

    static std::vector<std::string> ids(const SearchModel& model) {
        std::vector<std::string> out;
        for (const auto& r : model.results().value()) out.push_back(r.id);
        return out;
    }

    // Reads the defaults directly instead of asking SearchUsage, so it shows what was really
    // stored. A missing dictionary and a missing id both give 0; a stored value must be an
    // integer, as the result is dereferenced unchecked.
    int storedCount(const std::string& id) {
        auto d = defaults.standard().dictionary(tools::SearchUsage::key);
        if (!d || !d->contains(id)) return 0;
        return static_cast<int>(*d->at(id).asInteger());
    }
};

// Without a query the list holds only suggestions drawn from usage. With none recorded it is
// empty, and even the web row is left out.
TEST_F(SearchModelTest, NoUsageShowsAnEmptyListAtTheEmptyHeight) {
    auto model = makeModel();
    EXPECT_TRUE(model->results()->empty());
    EXPECT_EQ(model->expandedHeight(), 36);
}

TEST_F(SearchModelTest, ACalculationComesFirstAndTheWebRowLast) {
    auto model = makeModel();
    model->setQuery("2+2");
    const auto& rows = model->results().value();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows.front().title, "= 4");
    EXPECT_EQ(rows.back().id, "web");
    EXPECT_EQ(rows.back().title, "Web'de ara: “2+2”");
    // The selection starts at 0, so this runs the calculation. It copies the bare result, without
    // the equals sign shown in the title.
    model->submit();
    EXPECT_EQ(pasteboard.string(), "4");
    EXPECT_EQ(events, (std::vector<std::string>{"close", "copied"}));
    // Running a calculation leaves no usage count behind.
    EXPECT_FALSE(defaults.standard().contains(tools::SearchUsage::key));
}

TEST_F(SearchModelTest, SourcesAreRankedByScoreWithUsageBoost) {
    addApp("Sesli Not", "com.example.voice");
    auto model = makeModel({command("velka.record", "Ses Kaydı")});
    model->setQuery("ses");
    // Pane "Ses" 1000 + 30; app prefix 891 + 100; command prefix 891 + 50;
    // then panes whose keywords merely contain "ses".
    auto all = ids(*model);
    // Checked before the iterator arithmetic below, which needs at least three rows.
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 3),
              (std::vector<std::string>{"com.apple.Sound-Settings.extension", "com.example.voice", "velka.record"}));
    EXPECT_EQ(all.back(), "web");
    tools::SearchUsage usage(defaults.standard());
    // The boost stops at twenty runs, so 25 runs add 200 and not 250. That lifts the command to
    // 1141, above the pane's 1030.
    for (int i = 0; i < 25; ++i) usage.record("velka.record");
    // Usage was recorded without the model knowing, and setting the same text again does nothing.
    // The detour through another query forces the rows to be scored afresh.
    model->setQuery("se");
    model->setQuery("ses");
    EXPECT_EQ(ids(*model).front(), "velka.record");  // 941 + 200
}

TEST_F(SearchModelTest, EqualScoresKeepTheSourceOrderAndAFileFollowsAnEqualApp) {
    addApp("XaYbZc", "com.example.xyz");
    addFile("xyz-notes.txt");
    auto model = makeModel({command("velka.b", "Zeta"), command("velka.a", "Zeta")});
    model->setQuery("xyz");
    // File rows arrive only after the debounce has passed and the search's queued work has run.
    // Without these two steps the list would hold just the app and the web row.
    loop.advance(tools::FileSearch::debounce);
    loop.runPending();
    // The subsequence app scores 200 + 100, the first file 300.
    EXPECT_EQ(ids(*model), (std::vector<std::string>{"com.example.xyz", "file:" + (files / "xyz-notes.txt").string(),
                                                     "web"}));
    // Both commands have the same title and so the same score. velka.b stays first because it was
    // passed first, which shows that ties are not sorted by id.
    model->setQuery("zeta");
    EXPECT_EQ(idsOf(*model, SearchResult::Kind::action), (std::vector<std::string>{"velka.b", "velka.a"}));
    EXPECT_EQ(indexOf(*model, "velka.b"), 0);
}

// A shortcut's row id is built from its name, so two shortcuts of the same name collide and leave
// one row.
TEST_F(SearchModelTest, DuplicateIdsKeepTheHigherScoredRow) {
    setShortcuts({"Morning Routine", "Morning Routine"});
    auto model = makeModel();
    model->setQuery("morning");
    EXPECT_EQ(ids(*model), (std::vector<std::string>{"shortcut:Morning Routine", "web"}));
}

// All twenty commands match, but twelve are kept and the web row is added on top of that limit,
// which makes 13. A shorter title scores higher as a prefix match: “Cmd 0” has five characters and
// “Cmd 10” six, so velka.c0 leads.
TEST_F(SearchModelTest, TwelveRowsAndTheWebRowAtMost) {
    std::vector<SearchCommand> commands;
    for (int i = 0; i < 20; ++i) commands.push_back(command("velka.c" + std::to_string(i), "Cmd " + std::to_string(i)));
    auto model = makeModel(commands);
    model->setQuery("cmd");
    ASSERT_EQ(model->results()->size(), 13u);
    EXPECT_EQ(model->results()->back().id, "web");
    EXPECT_EQ(model->results()->front().id, "velka.c0");
    EXPECT_EQ(model->expandedHeight(), 226);
}

TEST_F(SearchModelTest, ClipboardRowsFromTwoCharactersOnThree) {
    auto model = makeModel();
    std::vector<tools::ClipboardItem> items;
    for (int i = 0; i < 5; ++i) {
        items.push_back({"0000000" + std::to_string(i) + "-aaaa-bbbb-cccc-dddddddddddd", tools::ClipboardItem::Kind::text,
                         "note " + std::to_string(i), std::nullopt, rt::WallTime()});
    }
    model->clipboardItems = [items] { return items; };
    // One character is too short for clipboard rows, although every item contains an “n”.
    model->setQuery("n");
    EXPECT_TRUE(idsOf(*model, SearchResult::Kind::clipboard).empty());
    EXPECT_TRUE(fileSearch.startedQueries().empty());
    model->setQuery("no");
    auto clips = idsOf(*model, SearchResult::Kind::clipboard);
    // All five items match, but only the first three get a row.
    ASSERT_EQ(clips.size(), 3u);
    // The row id carries the item's id in upper case. The callback still receives the item itself,
    // so the event checked at the end has the original lower-case id.
    EXPECT_EQ(clips[0], "clip:00000000-AAAA-BBBB-CCCC-DDDDDDDDDDDD");
    const int first = indexOf(*model, clips[0]);
    EXPECT_EQ(indexOf(*model, clips[2]), first + 2);  // 260, 259, 258: nothing else scores in between
    EXPECT_EQ((*model->results())[static_cast<size_t>(first + 2)].title, "note 2");
    model->setSelection(first + 1);
    model->submit();
    EXPECT_EQ(events, (std::vector<std::string>{"close", "clip " + items[1].id}));
}

TEST_F(SearchModelTest, SelectionFollowsQueryChangesAndStaysInTheList) {
    auto model = makeModel({command("velka.a", "Qwa"), command("velka.b", "Qwb"), command("velka.c", "Qwc")});
    model->setQuery("qw");
    ASSERT_EQ(model->results()->size(), 4u);
    // Moving stops at the ends of the list: five steps down from 0 in a list of four rows reach
    // index 3.
    model->move(5);
    EXPECT_EQ(model->selection().value(), 3);
    model->setQuery("qw");  // the same text: no reset, no refresh
    EXPECT_EQ(model->selection().value(), 3);
    // A changed query puts the selection back on the first row. Only “Qwa” still matches, which
    // leaves two rows with the web row.
    model->setQuery("qwa");
    EXPECT_EQ(model->selection().value(), 0);
    EXPECT_EQ(model->results()->size(), 2u);
    model->setSelection(5);  // past the end, as a stale hover can leave it
    loop.advance(tools::FileSearch::debounce);  // the file search finishes and refreshes
    loop.runPending();
    // The refresh pulls the selection from 5 back to the last of the two rows.
    EXPECT_EQ(model->selection().value(), 1);
    model->move(-1);
    EXPECT_EQ(model->selection().value(), 0);
}

// The row id carries the length in seconds: 5 dk is five minutes, hence timer-300, and the
// callback gets the same 300.
TEST_F(SearchModelTest, TheTimerRowStartsACountdownAndIsNotCounted) {
    auto model = makeModel();
    model->setQuery("5 dk");
    ASSERT_FALSE(model->results()->empty());
    EXPECT_EQ(model->results()->front().id, "timer-300");
    EXPECT_EQ(model->results()->front().title, "Zamanlayıcı: 5 dk");
    model->submit();
    EXPECT_EQ(events, (std::vector<std::string>{"close", "timer 300"}));
    EXPECT_FALSE(defaults.standard().contains(tools::SearchUsage::key));
}

TEST_F(SearchModelTest, AnApplicationIsCountedThenClosedThenOpened) {
    addApp("Safari", "com.example.safari");
    auto model = makeModel();
    // Takes its readings at the moment of closing: the count must already be stored and nothing
    // may have been opened yet.
    model->close = [&] {
        events.push_back("close, count " + std::to_string(storedCount("com.example.safari")) + ", opened " +
                         std::to_string(workspace.calls().size()));
    };
    model->setQuery("safari");
    model->submit();
    EXPECT_EQ(events, (std::vector<std::string>{"close, count 1, opened 0"}));
    ASSERT_EQ(workspace.calls().size(), 1u);
    EXPECT_EQ(workspace.calls()[0].action, platform::SimWorkspace::Action::openApplication);
}

TEST_F(SearchModelTest, SuggestionsFollowUsageAndSkipWhatIsGone) {
    addApp("Safari", "com.example.safari");
    setShortcuts({"Morning"});
    // Six ids with falling counts. The shortcut “Gone” and the uninstalled app no longer match any
    // source, so four remain, still in order of their counts.
    platform::DefaultsValue::Dictionary counts{{"com.example.safari", 9}, {"velka.a", 8},
                                               {"com.apple.Sound-Settings.extension", 7}, {"shortcut:Gone", 6},
                                               {"com.example.uninstalled", 5}, {"shortcut:Morning", 4}};
    // Stored before the model is built, because the suggestions are checked right after makeModel
    // with no query set in between.
    defaults.standard().set(tools::SearchUsage::key, counts);
    auto model = makeModel({command("velka.a", "Alpha")});
    EXPECT_EQ(ids(*model), (std::vector<std::string>{"com.example.safari", "velka.a",
                                                     "com.apple.Sound-Settings.extension", "shortcut:Morning"}));

    std::vector<SearchCommand> many;
    platform::DefaultsValue::Dictionary more;
    for (int i = 0; i < 8; ++i) {
        many.push_back(command("velka.m" + std::to_string(i), "M"));
        more.emplace("velka.m" + std::to_string(i), 10 + i);
    }
    // This replaces the whole dictionary, so only the eight new commands are candidates for the
    // second model.
    defaults.standard().set(tools::SearchUsage::key, more);
    model = makeModel(many);
    // Eight commands have counts, but at most six suggestions are shown.
    EXPECT_EQ(model->results()->size(), 6u);
}

TEST_F(SearchModelTest, AModelClosedBySubmitStaysAliveUntilTheRowHasRun) {
    auto model = makeModel();
    std::weak_ptr<SearchModel> weak = model;
    // Drops the last outside reference while submit is still running. The model has to hold on to
    // itself until the row has run, or the timer callback would be called on a destroyed object.
    model->close = [&] { model.reset(); };  // the controller releases the panel's model
    model->setQuery("timer 5");
    model->submit();
    EXPECT_EQ(events, (std::vector<std::string>{"timer 300"}));
    // Nothing may keep the model alive once submit has returned.
    EXPECT_TRUE(weak.expired());
}

TEST_F(SearchModelTest, RowsOfAGoneModelDoOnlyTheirOwnWork) {
    auto model = makeModel();
    model->setQuery("12*7+3");
    // A copy, because the list it comes from goes away with the model.
    auto row = model->results()->front();
    EXPECT_EQ(row.title, "= 87");
    model.reset();
    // The row can still copy its result without the model, but close and copied belong to the
    // model and must not be called any more.
    row.run();
    EXPECT_EQ(pasteboard.string(), "87");
    EXPECT_TRUE(events.empty());
}

// A finished file search refreshes the rows. If that refresh asked for the same search again, the
// two would keep triggering each other.
TEST_F(SearchModelTest, AFinishedFileSearchDoesNotSearchAgain) {
    addFile("report.txt");
    auto model = makeModel();
    model->setQuery("re");
    loop.advance(tools::FileSearch::debounce);
    loop.runPending();
    EXPECT_EQ(idsOf(*model, SearchResult::Kind::file), (std::vector<std::string>{"file:" + (files / "report.txt").string()}));
    // Far longer than needed for another search to start, so a repeated “re” would show up in the
    // list of started queries.
    loop.advance(5s);
    EXPECT_EQ(fileSearch.startedQueries(), (std::vector<std::string>{"re"}));
    model->setQuery("rep");
    loop.advance(5s);
    EXPECT_EQ(fileSearch.startedQueries(), (std::vector<std::string>{"re", "rep"}));
}

// An executable script and a desktop launcher are only shown in the file viewer, since opening
// them could start a program. A plain text file is opened.
TEST_F(SearchModelTest, AFileRowNeverRunsAFile) {
    fs::path script = addFile("run-me.sh", 1, /*executable=*/true);
    fs::path launcher = addFile("run-launcher.desktop", 2);
    fs::path text = addFile("run-notes.txt", 3);
    auto model = makeModel();
    model->setQuery("run");
    loop.advance(tools::FileSearch::debounce);
    loop.runPending();
    // Copied so that the loop walks a fixed list, whatever submit does to the model's own rows.
    const auto rows = model->results().value();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind != SearchResult::Kind::file) continue;
        model->setSelection(static_cast<int>(i));
        model->submit();
    }
    using Call = platform::SimWorkspace::Call;
    using Action = platform::SimWorkspace::Action;
    // The calls follow the rows from top to bottom, and the files were given ages of 1, 2 and 3
    // minutes so that the most recent comes first.
    EXPECT_EQ(workspace.calls(), (std::vector<Call>{{Action::activateFileViewer, {script.string()}},
                                                     {Action::activateFileViewer, {launcher.string()}},
                                                     {Action::openFile, {text.string()}}}));
}

TEST_F(SearchModelTest, AnExplicitEventRanksHighAndIsAdded) {
    auto model = makeModel();
    // Turkish for “event tomorrow meeting”. The first word asks for an event outright, and the
    // draft's title keeps only the last word, capitalised.
    model->setQuery("etkinlik yarın toplantı");
    ASSERT_FALSE(model->results()->empty());
    const auto& first = model->results()->front();
    EXPECT_EQ(first.id, "event");
    EXPECT_TRUE(first.title.starts_with("Takvime ekle: Toplantı · ")) << first.title;
    model->submit();
    EXPECT_EQ(events, (std::vector<std::string>{"close", "event Toplantı"}));
}

// Blanks around the query are trimmed and those inside become %20. The characters &, = and + have
// to be encoded as well, or they would split the query or be read as a space.
TEST_F(SearchModelTest, TheWebSearchEncodesTheWholeQuery) {
    auto model = makeModel();
    model->setQuery("  fish & chips=1+1 ");
    // The web row closes the list, so the last index selects it whatever else matched.
    model->setSelection(static_cast<int>(model->results()->size()) - 1);
    model->submit();
    ASSERT_EQ(workspace.calls().size(), 1u);
    EXPECT_EQ(workspace.calls()[0].arguments[0], "https://www.google.com/search?q=fish%20%26%20chips%3D1%2B1");
}

// The same id serves as the end of the settings address and as the key of the usage count.
TEST_F(SearchModelTest, APaneOpensItsSettingsAddress) {
    auto model = makeModel();
    model->setQuery("bluetooth");
    model->submit();
    ASSERT_EQ(workspace.calls().size(), 1u);
    EXPECT_EQ(workspace.calls()[0].arguments[0], "x-apple.systempreferences:com.apple.BluetoothSettings");
    EXPECT_EQ(storedCount("com.apple.BluetoothSettings"), 1);
}

// Usage counts are stored under pane ids, so an id that changed with the language would lose its
// count. Titles are the part that is translated.
TEST(SettingsPaneCatalogue, ThirtyFivePanesWithFixedIdsAndTranslatedTitles) {
    searchtest::useLanguage("tr");
    auto turkish = tools::SettingsPane::all();
    searchtest::useLanguage("en");
    auto english = tools::SettingsPane::all();
    // The language outlives this test, so it is set back to Turkish.
    searchtest::useLanguage("tr");
    // Both sizes are asserted before the loop, which indexes the two lists side by side.
    ASSERT_EQ(turkish.size(), 35u);
    ASSERT_EQ(english.size(), 35u);
    for (size_t i = 0; i < turkish.size(); ++i) {
        EXPECT_EQ(turkish[i].id, english[i].id);
        EXPECT_EQ(turkish[i].keywords, english[i].keywords);
        EXPECT_EQ(turkish[i].symbol, english[i].symbol);
    }
    EXPECT_EQ(turkish[2].title, "Ağ");
    EXPECT_EQ(english[0].title, "Wi-Fi");
    for (size_t i : {1u, 3u, 13u}) {
        EXPECT_TRUE(turkish[i].keywords.empty()) << turkish[i].title;
    }
}

}  // namespace
