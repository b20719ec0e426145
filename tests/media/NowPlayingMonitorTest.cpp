// The now-playing monitor against a stand-in helper on the virtual clock.
#include <QBuffer>
#include <QColor>

#include "MediaFixture.h"
#include "support/PixelBomb.h"

namespace mediatest {
namespace {

using Monitor = media::NowPlayingMonitor;

Json item(const std::string& title, bool playing = true, int pid = 0, Json extra = Json::object()) {
    Json j = {{"title", title}, {"playing", playing}, {"pid", pid}};
    j.update(extra);
    return j;
}

TEST_F(MonitorTest, FirstItemPublishesAsksForSourcesOnceAndTakesTheAccent) {
    auto& m = started();
    line(item("Song", true, player,
              {{"artist", "Artist"},
               {"duration", 200},
               {"elapsed", 10},
               {"timestamp", 1700000000.5},
               {"artwork", pngBase64(QColor(120, 10, 10))}}));
    ASSERT_TRUE(m.media.value());
    const auto& media = *m.media.value();
    EXPECT_EQ(media.title, "Song");
    EXPECT_EQ(media.artist, "Artist");
    EXPECT_EQ(media.duration, 200);
    EXPECT_TRUE(media.controllable);
    EXPECT_EQ(media.pid, player);
    ASSERT_TRUE(media.app);
    EXPECT_EQ(media.app->bundleID, "com.apple.Music");
    EXPECT_EQ(media.elapsedAt, rt::WallTime(std::chrono::milliseconds(1700000000500)));
    EXPECT_EQ(written(), "sources\n");
    ASSERT_TRUE(loop.runUntil([&] { return m.artwork.value().has_value(); }));
    EXPECT_EQ(m.accent.value(), Monitor::accentOf(*m.artwork.value()));
    EXPECT_NE(m.accent.value(), ui::Color::white);
    EXPECT_EQ(m.artworkByPID().count(player), 1u);

    // A new position only: published again. Every line may tell of another
    // player, so each asks for the list again.
    int published = 0;
    auto sub = m.media.publisher().dropFirst().sink([&](const auto&) { ++published; });
    line(item("Song", true, player, {{"artist", "Artist"}, {"duration", 200}, {"elapsed", 20}}));
    EXPECT_EQ(published, 1);
    EXPECT_EQ(written(), "sources\n");
    // The same line again: nothing is published.
    line(item("Song", true, player,
              {{"artist", "Artist"}, {"duration", 200}, {"elapsed", 20}, {"timestamp", 5}}));
    line(item("Song", true, player,
              {{"artist", "Artist"}, {"duration", 200}, {"elapsed", 20}, {"timestamp", 5}}));
    EXPECT_EQ(published, 2);
    EXPECT_EQ(written(), "sources\nsources\n");
    // Pausing asks for sources again.
    line(item("Song", false, player, {{"artist", "Artist"}}));
    EXPECT_EQ(written(), "sources\n");
}

TEST_F(MonitorTest, LinesAreSplitAtNewlinesAndBadOnesDropped) {
    auto& m = started();
    output("{\"title\":\"Par");
    EXPECT_FALSE(m.media.value());
    output(
        "t\",\"playing\":true,\"pid\":0}\nnot "
        "json\n[1,2]\n\n{\"title\":\"Next\",\"playing\":false");
    ASSERT_TRUE(m.media.value());
    EXPECT_EQ(m.media.value()->title, "Part");
    EXPECT_FALSE(m.media.value()->pid);  // pid 0 is no process
    EXPECT_FALSE(m.media.value()->app);
    output("}\n");
    EXPECT_EQ(m.media.value()->title, "Next");
    // Empty, debug and title-less lines clear the helper's item.
    for (const Json& clearing :
         {Json{{"empty", true}}, Json{{"debug", {{"com.a 1", 1}}}}, Json{{"title", ""}}}) {
        line(item("Again"));
        line(clearing);
        EXPECT_FALSE(m.media.value()) << clearing.dump();
    }
}

// A line without its newline once grew the buffer without end; one longer
// than the helper's largest record is dropped whole, and the next is read.
TEST_F(MonitorTest, AnOverlongLineIsDroppedUpToItsNewline) {
    auto& m = started();
    const std::string chunk(1 << 20, 'x');
    output("{\"title\":\"");
    for (size_t sent = 0; sent <= Monitor::maxLineBytes; sent += chunk.size()) output(chunk);
    output(chunk + "\",\"playing\":true}\n" + item("After").dump() + "\n");
    ASSERT_TRUE(m.media.value());
    EXPECT_EQ(m.media.value()->title, "After");
}

// Numbers no process identifier or moment can hold read as absent.
TEST_F(MonitorTest, OutOfRangeNumbersReadAsAbsent) {
    auto& m = started();
    line(item("Song", true, 0, {{"pid", 1e300}, {"timestamp", 1e300}, {"elapsed", 3}}));
    ASSERT_TRUE(m.media.value());
    EXPECT_FALSE(m.media.value()->pid);
    EXPECT_EQ(m.media.value()->elapsedAt, loop.wallNow());
    line(item("Song", true, 0, {{"pid", -1e300}, {"timestamp", -1e300}, {"elapsed", 3}}));
    EXPECT_FALSE(m.media.value()->pid);
    EXPECT_EQ(m.media.value()->elapsedAt, loop.wallNow());
}

TEST_F(MonitorTest, ArtworkByProcessIsPrunedToTheProcessesTheHelperLists) {
    auto& m = started();
    const int other =
        workspace.launch({.pid = 0, .bundleIdentifier = std::string("com.spotify.client")});
    line(item("One", true, player, {{"artwork", pngBase64(Qt::red)}}));
    line(item("Two", true, other, {{"artwork", pngBase64(Qt::blue)}}));
    ASSERT_TRUE(loop.runUntil([&] { return m.artworkByPID().size() == 2; }));
    line({{"sources", {{{"pid", player}, {"title", "One"}, {"playing", false}}}}});
    // `other` is the current item's process: it stays; `player` is listed.
    EXPECT_EQ(m.artworkByPID().size(), 2u);
    ASSERT_EQ(m.sources->size(), 1u);
    EXPECT_TRUE(m.sources->front().artwork);
    line(item("Three", true, 0));
    line({{"sources", Json::array()}});
    EXPECT_TRUE(m.artworkByPID().empty());
}

TEST_F(MonitorTest, TheListFollowsThePlayersNotOnlyTheItem) {
    auto& m = started();
    const int other = workspace.launch({.pid = 0, .bundleIdentifier = std::string("org.videolan.vlc")});
    line(item("Shown", true, player));
    line({{"sources", {{{"pid", player}, {"title", "Shown"}, {"playing", true}},
                       {{"pid", other}, {"title", "Other"}, {"playing", false}}}}});
    ASSERT_EQ(m.sources->size(), 2u);
    written();
    // Another player leaves: the item is the same, the list is asked for.
    line(item("Shown", true, player));
    EXPECT_EQ(written(), "sources\n");
    line({{"sources", {{{"pid", player}, {"title", "Shown"}, {"playing", true}}}}});
    EXPECT_EQ(m.sources->size(), 1u);
    // The last one leaves: its row goes with the item, not at some later item.
    line({{"empty", true}});
    EXPECT_EQ(written(), "sources\n");
    line({{"sources", Json::array()}});
    EXPECT_TRUE(m.sources->empty());
    // With nothing left to list, more empty lines ask for nothing.
    line({{"empty", true}});
    EXPECT_EQ(written(), "");
}

// A player's cover may be thousands of pixels wide; it is decoded at the
// size the record shows it, keeping its shape, and a small one as it is.
TEST_F(MonitorTest, ArtworkIsDecodedAtTheSizeShown) {
    auto& m = started();
    auto shows = [&](int width, int height, QSize expected) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
        line(item("Song", true, player, {{"artwork", bytes.toBase64().toStdString()}}));
        return loop.runUntil([&] { return m.artwork.value() && m.artwork.value()->size() == expected; });
    };
    EXPECT_TRUE(shows(3000, 1500, QSize(104, 52)));
    EXPECT_TRUE(shows(1000, 1000, QSize(52, 52)));
    EXPECT_TRUE(shows(64, 40, QSize(64, 40)));
}

// A player that changes track every moment, each with a picture claiming
// more pixels than any screen: none is decoded, and the plain picture that
// follows them is shown.
TEST_F(MonitorTest, ArtworkBombsAreNotDecodedAndThePlainArtworkAfterThemShows) {
    auto& m = started();
    testsupport::LogTail log;
    const std::string bomb =
        QByteArray::fromStdString(testsupport::pixelBombPng(12000, 12000)).toBase64().toStdString();
    for (int track = 0; track < 20; ++track)
        line(item("Bomb " + std::to_string(track), true, player, {{"artwork", bomb}}));
    line(item("Plain", true, player, {{"artwork", pngBase64(QColor(20, 160, 40), 8)}}));
    ASSERT_TRUE(loop.runUntil([&] { return m.artwork.value().has_value(); }));
    EXPECT_EQ(m.artwork.value()->pixelColor(2, 2), QColor(20, 160, 40));
    EXPECT_EQ(m.media.value()->title, "Plain");
    const auto said = log.messages();
    const auto refused = std::count_if(said.begin(), said.end(), [](const std::string& message) {
        return message.find("12000 × 12000") != std::string::npos;
    });
    EXPECT_GE(refused, 1);
}

// The artwork is decoded off the main thread: the item shows at once, its
// artwork once the decode is back through the loop, and a decode overtaken
// by a newer artwork or by the end of the item is not shown.
TEST_F(MonitorTest, ArtworkArrivesThroughTheLoopAfterItsItem) {
    auto& m = started();
    auto colour = [&] { return m.artwork.value()->pixelColor(0, 0); };
    line({{"sources", {{{"pid", player}, {"title", "Song"}, {"playing", true}}}}});
    line(item("Song", true, player, {{"artwork", pngBase64(Qt::red, 256)}}));
    ASSERT_TRUE(m.media.value());
    EXPECT_FALSE(m.artwork.value()) << "decoded on the main thread";
    ASSERT_TRUE(loop.runUntil([&] { return m.artwork.value().has_value(); }));
    EXPECT_EQ(colour(), QColor(Qt::red));
    EXPECT_EQ(m.accent.value(), Monitor::accentOf(*m.artwork.value()));
    ASSERT_EQ(m.sources->size(), 1u);
    ASSERT_TRUE(m.sources->front().artwork) << "the listed source shows it without a new list";
    EXPECT_EQ(m.sources->front().artwork->pixelColor(0, 0), QColor(Qt::red));

    // Two lines in a row: the last one's artwork is what stays.
    line(item("Song", true, player, {{"artwork", pngBase64(Qt::green, 256)}}));
    line(item("Next", true, player, {{"artwork", pngBase64(Qt::blue)}}));
    ASSERT_TRUE(loop.runUntil([&] { return colour() == QColor(Qt::blue); }));
    EXPECT_EQ(m.artworkByPID().at(player).pixelColor(0, 0), QColor(Qt::blue));

    // An unreadable artwork clears it once its decode is back; a missing one
    // at once.
    line(item("Next", true, player, {{"artwork", "not base64 !"}}));
    ASSERT_TRUE(loop.runUntil([&] { return !m.artwork.value(); }));
    EXPECT_EQ(m.accent.value(), ui::Color::white);
    line(item("Next", true, player, {{"artwork", pngBase64(Qt::red)}}));
    ASSERT_TRUE(loop.runUntil([&] { return m.artwork.value().has_value(); }));
    line(item("Next", true, player, {{"artwork", nullptr}}));
    EXPECT_FALSE(m.artwork.value());

    // The item ends before its artwork is back: nothing shows afterwards.
    line(item("Last", true, player, {{"artwork", pngBase64(Qt::green, 256)}}));
    line({{"empty", true}});
    line(item("Marker", true, player, {{"artwork", "not base64 !"}}));
    // The marker's decode queues behind the ended item's: once it is back,
    // so is the other.
    int changes = 0;
    auto sub = m.artwork.publisher().dropFirst().sink([&](const auto&) { ++changes; });
    ASSERT_TRUE(loop.runUntil([&] { return changes > 0; }));
    EXPECT_FALSE(m.artwork.value());
    EXPECT_EQ(changes, 1) << "the ended item's artwork was shown";
}

// A line of megabytes (a large artwork's) is parsed on a worker, not on the
// main thread, and the lines behind it wait for it: what the helper said
// last is what shows.
TEST_F(MonitorTest, ALongLineIsParsedOffTheMainThreadAndKeepsItsPlace) {
    auto& m = started();
    // Noise does not compress: this picture's text is well over a long line.
    QImage noise(512, 512, QImage::Format_RGB32);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) noise.setPixel(x, y, qRgb((x * 73 + y * 151) % 256, (x * y) % 256, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    const std::string art = bytes.toBase64().toStdString();
    ASSERT_GT(art.size(), 100u * 1024);

    line(item("Long", true, player, {{"artwork", art}}));
    EXPECT_FALSE(m.media.value()) << "parsed on the main thread";
    ASSERT_TRUE(loop.runUntil([&] { return m.media.value() && m.artwork.value().has_value(); }));
    EXPECT_EQ(m.media.value()->title, "Long");
    EXPECT_FALSE(m.artwork.value()->isNull());

    // Short lines behind a long one are handled after it, in their order.
    line(item("Longer", true, player, {{"artwork", art}}));
    line(item("Short", true, player));
    EXPECT_EQ(m.media.value()->title, "Long") << "a line behind the long one went first";
    ASSERT_TRUE(loop.runUntil([&] { return m.media.value()->title == "Short"; }));
    line(item("Longest", true, player, {{"artwork", art}}));
    line({{"empty", true}});
    ASSERT_TRUE(loop.runUntil([&] { return !m.media.value(); }));
    loop.runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(m.media.value()) << "the long line came back after the empty one";

    // As a pipe gives them: a long line in pieces whose last one starts the
    // next line, and a long line behind a short one in one piece.
    const std::string pieces = item("In pieces", true, player, {{"artwork", art}}).dump() + "\n" +
                               item("Next", true, player).dump().substr(0, 5);
    for (size_t at = 0; at < pieces.size(); at += 64 * 1024) output(pieces.substr(at, 64 * 1024));
    output(item("Next", true, player).dump().substr(5) + "\n");
    ASSERT_TRUE(loop.runUntil([&] { return m.media.value() && m.media.value()->title == "Next"; }));
    output(item("Short again", true, player).dump() + "\n" +
           item("Long again", true, player, {{"artwork", art}}).dump() + "\n");
    EXPECT_EQ(m.media.value()->title, "Short again");
    EXPECT_TRUE(loop.runUntil(
        [&] { return m.media.value()->title == "Long again" && m.artwork.value().has_value(); }));
}

TEST_F(MonitorTest, SourcesSortPlayingFirstThenByTitleCodePoints) {
    auto& m = started();
    line({{"sources",
           {{{"pid", 3}, {"title", "a"}, {"playing", false}},
            {{"pid", 1}, {"title", "b"}, {"playing", true}},
            {{"pid", 2}, {"title", "A"}, {"playing", false}},
            {{"pid", 4}},
            {{"pid", 5}, {"title", ""}}}}});
    std::vector<std::string> titles;
    for (const auto& s : m.sources.value()) titles.push_back(s.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"b", "A", "a"}));
    int published = 0;
    auto sub = m.sources.publisher().dropFirst().sink([&](const auto&) { ++published; });
    line({{"sources",
           {{{"pid", 2}, {"title", "A"}, {"playing", false}},
            {{"pid", 1}, {"title", "b"}, {"playing", true}},
            {{"pid", 3}, {"title", "a"}, {"playing", false}}}}});
    EXPECT_EQ(published, 0);
}

TEST_F(MonitorTest, OthersStillPlayingLeavesOutThePlayersThatStarted) {
    auto& m = started();
    const int browser =
        workspace.launch({.pid = 0, .bundleIdentifier = std::string("com.apple.Safari")});
    std::vector<std::set<std::string>> sent;
    auto sub = m.othersStillPlaying.sink([&](const auto& ids) { sent.push_back(ids); });
    line({{"started", {{{"pid", player}, {"bundle", ""}}}},
          {"others", {{{"pid", player}, {"bundle", "x"}}}}});
    EXPECT_TRUE(sent.empty());
    line({{"started", {{{"pid", player}}}},
          {"others", {{{"pid", browser}}, {{"pid", 0}, {"bundle", "com.b"}}, {{"x", 1}}}}});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (std::set<std::string>{"com.apple.Safari", "com.b"}));
}

TEST_F(MonitorTest, SeekHoldsItsPositionUntilTheHelperConfirms) {
    auto& m = started();
    line(item("Song", true, 0, {{"elapsed", 30}, {"duration", 300}}));
    written();
    m.seek(90);
    EXPECT_EQ(written(), "seek 90.0\n");
    EXPECT_EQ(m.media.value()->elapsed, 90);
    // A stale line for the same title: the seek's position wins.
    advance(0.5);
    const double now = std::chrono::duration<double>(loop.wallNow().time_since_epoch()).count();
    line(item("Song", true, 0, {{"elapsed", 30.5}, {"timestamp", now}, {"duration", 300}}));
    EXPECT_EQ(m.media.value()->elapsed, 90);
    // About 91 s a second later confirms it; the line is then taken as it is.
    advance(0.5);
    line(item("Song", true, 0, {{"elapsed", 91.2}, {"timestamp", now + 0.5}, {"duration", 300}}));
    EXPECT_EQ(m.media.value()->elapsed, 91.2);
    line(item("Song", true, 0, {{"elapsed", 10}, {"timestamp", now + 0.5}, {"duration", 300}}));
    EXPECT_EQ(m.media.value()->elapsed, 10);

    // Another title drops the pending seek.
    written();
    m.seek(12.5);
    EXPECT_EQ(written(), "seek 12.5\n");
    line(item("Other", true, 0, {{"elapsed", 1}, {"timestamp", now + 1}}));
    EXPECT_EQ(m.media.value()->elapsed, 1);
}

TEST_F(MonitorTest, SeekOnANotificationItemDoesNothing) {
    auto& m = started();
    m.observeMusicAndSpotify();
    distributed.post("com.spotify.client.PlaybackStateChanged",
                     Json{{"Name", "Song"}, {"Player State", "Playing"}}.dump());
    loop.runPending();
    ASSERT_TRUE(m.media.value());
    m.seek(10);
    EXPECT_EQ(written(), "");
    EXPECT_FALSE(m.media.value()->elapsed);
}

TEST_F(MonitorTest, RestartsComeAfterTwoFourAndSixSecondsWithinTheWindow) {
    started();
    for (double delay : {2.0, 4.0, 6.0}) {
        const size_t launches = helpers.size();
        exitHelper();
        advance(delay - 0.01);
        EXPECT_EQ(helpers.size(), launches) << delay;
        advance(0.01);
        EXPECT_EQ(helpers.size(), launches + 1) << delay;
    }
    exitHelper();
    advance(600);
    EXPECT_EQ(helpers.size(), 4u);
    EXPECT_FALSE(monitor->hasHelper());
}

TEST_F(MonitorTest, HelperExitsSpreadOverDaysKeepBeingRestarted) {
    started();
    for (int day = 0; day < 5; ++day) {
        exitHelper();
        advance(2);
        EXPECT_TRUE(monitor->hasHelper()) << "day " << day;
        advance(24 * 3600);
    }
    EXPECT_EQ(helpers.size(), 6u);
}

TEST_F(MonitorTest, ErrorLineTerminatesAndExitClearsTheItem) {
    auto& m = started();
    line(item("Song"));
    line({{"error", "MediaRemote işlevleri bulunamadı"}, {"title", "x"}});
    EXPECT_TRUE(helper().terminated);
    EXPECT_TRUE(m.media.value());
    exitHelper();
    EXPECT_FALSE(m.media.value());
    // Commands with no helper are dropped, not queued for the next one.
    m.send(Monitor::Command::next);
    advance(2);
    EXPECT_EQ(written(), "");
}

TEST_F(MonitorTest, NoHelperWithoutTheLibraryOrWhenTheLaunchFails) {
    std::filesystem::remove(frameworks() / Monitor::kHelperLibrary);
    started();
    EXPECT_TRUE(helpers.empty());
    std::ofstream(frameworks() / Monitor::kHelperLibrary) << "";
    failLaunch = true;
    monitor->startHelper();
    advance(10);
    EXPECT_FALSE(monitor->hasHelper());
}

TEST_F(MonitorTest, PerlChildGetsACleanEnvironmentAndTheLoaderScript) {
    const rt::Command command = media::helperCommand("/lib/x/libVelkaNowPlaying.so");
    EXPECT_EQ(command.executable, "/usr/bin/perl");
    ASSERT_EQ(command.arguments.size(), 3u);
    EXPECT_EQ(command.arguments[0], "-e");
    EXPECT_EQ(command.arguments[1].size(), 252u);
    EXPECT_EQ(command.arguments[2], "/lib/x/libVelkaNowPlaying.so");
    for (const char* name : {"PERL5OPT", "PERL5LIB", "PERLLIB", "PERL_DL_NONLAZY"}) {
        auto it = command.environmentChanges.find(name);
        ASSERT_NE(it, command.environmentChanges.end()) << name;
        EXPECT_FALSE(it->second) << name;
    }
    EXPECT_EQ(command.stderrMode, rt::Stdio::null);
}

// ---- spin model and accent -----------------------------------------------------------

TEST_F(MonitorTest, SpinRampsUpAndDownWithoutJumps) {
    auto& m = started();
    const rt::MonoTime t0 = loop.now();
    line(item("Song", true));
    EXPECT_NEAR(m.spinSeconds(t0 + rt::seconds(0.6)), 0.3, 1e-9);
    EXPECT_NEAR(m.spinSeconds(t0 + rt::seconds(1.6)), 1.3, 1e-9);
    EXPECT_NEAR(m.spinSeconds(t0 - rt::seconds(1)), 0, 1e-9);
    // Stop 0.3 s into the ramp: from speed 0.5 down over 1.6 s.
    advance(0.3);
    const double base = m.spinSeconds(loop.now());
    int announced = 0;
    auto sub = m.objectWillChange().sink([&](rt::Unit) { ++announced; });
    line(item("Song", false));
    const rt::MonoTime t1 = loop.now();
    announced = 0;
    EXPECT_NEAR(m.spinSeconds(t1 + rt::seconds(1.6)), base + 0.5 * 1.6 / 2, 1e-9);
    EXPECT_TRUE(m.isMoving(t1 + rt::seconds(1.59)));
    EXPECT_FALSE(m.isMoving(t1 + rt::seconds(1.6)));
    advance(1.64);
    EXPECT_EQ(announced, 0);
    advance(0.01);
    EXPECT_EQ(announced, 1);
    // Start again halfway down a stop ramp from full speed.
    line(item("Song", true));
    advance(1);
    line(item("Song", false));
    advance(0.8);
    const double before = m.spinSeconds(loop.now());
    line(item("Song", true));
    const rt::MonoTime t2 = loop.now();
    EXPECT_NEAR(m.spinSeconds(t2 + rt::seconds(0.6)), before + (0.5 + 1) * 0.6 / 2, 1e-9);
}

TEST(NowPlayingAccent, AverageColourMadeVividOrWhite) {
    testsupport::guiApp();
    struct Case {
        const char* name;
        QColor color;
        std::optional<QColor> expected;  // none: white
    };
    const Case cases[] = {
        {"grey", QColor(128, 128, 128), std::nullopt},
        {"white", QColor(255, 255, 255), std::nullopt},
        {"black", QColor(0, 0, 0), std::nullopt},
        {"dark red to brightness 0.8", QColor(100, 10, 10), QColor::fromHsvF(0, 1, 0.8f)},
        {"saturation 0.9 to 1", QColor::fromHsvF(0.6f, 0.9f, 0.9f),
         QColor::fromHsvF(0.6f, 1, 0.9f)},
    };
    for (const Case& c : cases) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(c.color);
        const ui::Rgba got = Monitor::accentOf(image).resolve(ui::ColorScheme::light);
        const QColor want = c.expected.value_or(QColor(255, 255, 255));
        EXPECT_NEAR(got.r, want.redF(), 0.02) << c.name;
        EXPECT_NEAR(got.g, want.greenF(), 0.02) << c.name;
        EXPECT_NEAR(got.b, want.blueF(), 0.02) << c.name;
    }
    // Half red, half blue averages to a purple.
    QImage halves(2, 1, QImage::Format_RGB32);
    halves.setPixelColor(0, 0, Qt::red);
    halves.setPixelColor(1, 0, Qt::blue);
    const ui::Rgba purple = Monitor::accentOf(halves).resolve(ui::ColorScheme::light);
    EXPECT_NEAR(purple.r, purple.b, 0.02);
    EXPECT_LT(purple.g, 0.05);
}

}  // namespace
}  // namespace mediatest
