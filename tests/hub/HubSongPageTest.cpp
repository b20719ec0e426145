// The hub's song button and page, shown in the whole hub so that page
// switches show and hide the page as they do in the island, driven by the
// simulated recognition.
#include "hub/HubSongPage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QBuffer>
#include <QImage>
#include <QUrl>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>

#include "app/AppTestServices.h"
#include "devices/BatteryMonitor.h"
#include "devices/IslandForms.h"
#include "devices/VolumeMonitor.h"
#include "hub/HubIsland.h"
#include "notifications/ReferenceDate.h"
#include "platform/HttpClient.h"
#include "platform/sim/SimSongRecognition.h"
#include "platform/sim/SimSounds.h"
#include "platform/sim/SimWorkspace.h"
#include "support/services/LoopbackHttpServer.h"
#include "support/Snapshots.h"
#include "support/TestEnv.h"
#include "tools/TimerController.h"
#include "ui/SceneTestSupport.h"
#include "ui/stacks/Stack.h"

namespace hub {
namespace {

using devicestest::collectKeys;
using devicestest::symbolKey;
using devicestest::textKey;
using Page = HubState::Page;
using Kind = media::SongRecognizer::State::Kind;
using Sim = platform::SimSongRecognition;

// The denied case compares this string with the whole argument the workspace receives, so it has
// to match the page's address exactly.
constexpr const char* kPrivacyPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";

// A plain 120 × 120 pink square encoded in memory. The cover tests sample one pixel at the centre
// and expect red above 200 and green below 90, which 230 and 60 meet with room for scaling.
std::string pngBytes() {
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(QColor(230, 60, 120));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Hosts the whole hub on simulated devices and a loop whose clock the tests move. The order of the
// members matters: the recognizer keeps to the recognition and the timers to the sounds, so each
// of those is declared before the member built from it.
class HubSongPageTest : public testing::Test, public uitest::SceneFixture {
protected:
    void SetUp() override {
        // The text keys the tests look for are made from Turkish strings, so the language is set
        // before anything is hosted.
        services.useTurkish();
        song = Sim::melody(7, 30);
    }

    // Without a song the sources for the recognizer and the HTTP client are left at their
    // defaults, which is how a hub with no song recognition is made. The page state, recognizer
    // and loop belong to the fixture and carry over when a test calls this twice.
    void showHub(bool withSong = true) {
        HubIsland::Actions actions;
        actions.close = [] {};
        actions.showBattery = [] {};
        actions.showNowPlaying = [] {};
        actions.openSettings = [] {};
        HubIsland::Sources sources{state, volume, battery, sliders, workspace, loop};
        sources.timers = &timers;
        if (withSong) {
            sources.song = &recognizer;
            sources.http = &http;
        }
        // Kept in a member because the hosted closure reads it again whenever the scene is built,
        // after this method has returned.
        a = HubIsland::activity(sources, actions);
        host([this] { return devicestest::expanded(a).colorScheme(ui::ColorScheme::dark); },
             {380, 32 + 228 + 48}, {.scale = 2});
        redraw();
    }
    // Lets the page's appear and disappear handlers run and its transition
    // end, then draws.
    void redraw() {
        // The first settle runs what the change has caused, the second what became due during the
        // advance. The second that passes is also taken from a running attempt's listening time.
        settle();
        loop.advance(std::chrono::seconds(1));
        settle();
        scene->renderNow();
    }
    void open(Page page) {
        state.page = page;
        redraw();
    }
    void tap(std::string_view tag) {
        // A failed assertion here leaves only this helper, so the calling test goes on with its
        // next check.
        auto f = frame(tag);
        ASSERT_TRUE(f) << tag;
        scene->pointer().pressed({f->midX(), f->midY()});
        scene->pointer().released({f->midX(), f->midY()});
        redraw();
    }
    // Looks for drawn content, a text or a symbol, by its key in the layout, where frame() looks
    // for a tagged view.
    bool shows(uint64_t key) const {
        std::set<uint64_t> keys;
        collectKeys(scene->layout()->root(), keys);
        return keys.contains(key);
    }
    // Pairs the item with the same melody that play() cuts its clip from; without this call
    // nothing is there to match the clip.
    void addSong(platform::MatchedMediaItem item) { recognition.addSong({std::move(item), song}); }
    // The song plays near the microphone long enough to be recognised.
    void play() {
        recognition.feedMicrophone(Sim::clip(song, 4, 8));
        redraw();
    }
    void snapshot(const std::string& name) {
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "media", name));
    }
    // The brightest channel value drawn inside `tag`'s frame.
    int brightest(std::string_view tag) const {
        auto f = frame(tag);
        // Lies below every real channel value, so a missing view cannot pass for a black one.
        if (!f) return -1;
        int most = 0;
        // The hub is drawn at scale 2, so half-point steps visit every pixel of the frame.
        for (double x = f->x; x < f->maxX(); x += 0.5)
            for (double y = f->y; y < f->maxY(); y += 0.5) {
                const QColor p = uitest::pixelAt(scene->image(), x, y);
                most = std::max({most, p.red(), p.green(), p.blue()});
            }
        return most;
    }

    apptest::AppTestServices services;
    platform::SimWorkspace workspace;
    island::SliderDragState sliders;
    devices::VolumeMonitor volume{loop, nullptr};
    devices::BatteryMonitor battery{loop, nullptr};
    platform::SimSounds sounds;
    tools::TimerController timers{loop, sounds};
    platform::HttpClient http{loop};
    Sim recognition{loop};
    media::SongRecognizer recognizer{loop, &recognition};
    HubState state;
    island::IslandActivity a;
    std::vector<int16_t> song;
};

TEST_F(HubSongPageTest, ButtonShowsOnlyWithARecognizer) {
    showHub(false);
    EXPECT_FALSE(frame("hub-song-button"));
    EXPECT_TRUE(frame("hub-settings"));
    // The page is forced through the state, since there is no button to press. Even so no page may
    // appear and no session may start.
    state.page = Page::song;
    redraw();
    EXPECT_FALSE(frame("hub-page-song"));
    EXPECT_EQ(recognition.sessionsMade(), 0u);

    showHub();
    const auto button = frame("hub-song-button");
    const auto settings = frame("hub-settings");
    ASSERT_TRUE(button && settings);
    // First in the trailing row, 24 × 22, eight points before the settings.
    EXPECT_EQ(button->width, 24);
    EXPECT_EQ(button->height, 22);
    EXPECT_EQ(settings->x - button->maxX(), 8);
}

TEST_F(HubSongPageTest, ButtonTogglesFromAnyPageAndIsBrightOnlyOnTheSongPage) {
    struct Case {
        const char* name;
        Page from;
        Page to;
    };
    const Case cases[] = {{"home", Page::home, Page::song},
                          {"timer", Page::timer, Page::song},
                          {"audio", Page::audio, Page::song},
                          {"song", Page::song, Page::home}};
    showHub();
    // Each case measures the button before pressing it, because the press changes the page and
    // with it the brightness. The last case starts on the song page and shows that the same button
    // leads back home.
    for (const auto& c : cases) {
        open(c.from);
        const int before = brightest("hub-song-button");
        // Full white on the song page; elsewhere as dim as the settings
        // glyph beside it (white at 0.7 too).
        if (c.from == Page::song) {
            EXPECT_GE(before, 250) << c.name;
        } else {
            // White at 0.7 over black comes to about 179 of 255. The limit leaves room for a
            // lighter background and still stays clear of the 250 asked for on the song page.
            EXPECT_LT(before, 235) << c.name;
            // (two different glyphs: their thinnest strokes keep a little of the gap)
            EXPECT_NEAR(before, brightest("hub-settings"), 16) << c.name;
        }
        tap("hub-song-button");
        EXPECT_EQ(*state.page, c.to) << c.name;
    }
}

TEST_F(HubSongPageTest, ShowingThePageStartsAndLeavingItCancels) {
    showHub();
    open(Page::song);
    EXPECT_TRUE(frame("hub-page-song"));
    EXPECT_TRUE(frame("hub-song-listening"));
    EXPECT_EQ(recognizer.state->kind, Kind::listening);
    EXPECT_EQ(recognition.listeningSessions(), 1u);

    // Another page: the listening ends.
    open(Page::timer);
    EXPECT_EQ(recognizer.state->kind, Kind::idle);
    EXPECT_EQ(recognition.listeningSessions(), 0u);

    // Coming back starts a new attempt; the back arrow ends it too.
    open(Page::song);
    EXPECT_EQ(recognition.sessionsMade(), 2u);
    EXPECT_EQ(recognition.listeningSessions(), 1u);
    state.page = Page::home;
    redraw();
    EXPECT_EQ(recognizer.state->kind, Kind::idle);
    EXPECT_EQ(recognition.listeningSessions(), 0u);

    // A found song stays when the page goes; coming back listens again.
    addSong({.title = "Neon"});
    open(Page::song);
    play();
    EXPECT_EQ(recognizer.state->kind, Kind::found);
    open(Page::home);
    // Leaving cancels an attempt that is still listening, but a result already reached is kept.
    EXPECT_EQ(recognizer.state->kind, Kind::found);
    open(Page::song);
    EXPECT_EQ(recognizer.state->kind, Kind::listening);
    // One session for each showing of the page: the first, the return from the timer, the one that
    // found the song and this last one.
    EXPECT_EQ(recognition.sessionsMade(), 4u);
}

TEST_F(HubSongPageTest, CancelGoesHomeAndLeavesTheRecognizerIdle) {
    showHub();
    open(Page::song);
    EXPECT_TRUE(shows(textKey("Dinleniyor…")));
    EXPECT_TRUE(shows(symbolKey("shazam.logo.fill")));
    snapshot("song-listening.png");
    tap("hub-song-cancel");
    EXPECT_EQ(*state.page, Page::home);
    EXPECT_EQ(recognizer.state->kind, Kind::idle);
    EXPECT_EQ(recognition.listeningSessions(), 0u);
    // The page's frame goes only when its closing transition has ended, which the redraw inside
    // tap() allows for.
    EXPECT_FALSE(frame("hub-page-song"));
}

TEST_F(HubSongPageTest, IdleShowsTheListeningView) {
    // Set before the page opens, because showing the page is what asks for permission. The
    // question stays unanswered, so the attempt cannot go on to a session.
    recognition.setAuthorization(platform::MicrophoneAuthorization::notDetermined);
    showHub();
    open(Page::song);
    // The permission question is open: listening, without a session.
    EXPECT_EQ(recognition.openQuestions(), 1u);
    EXPECT_TRUE(frame("hub-song-listening"));
    // Puts the recognizer into idle by hand while the page is up. The page must then keep the
    // listening view and its cancel button and not turn blank.
    recognizer.state = media::SongRecognizer::State::of(Kind::idle);
    redraw();
    EXPECT_TRUE(frame("hub-song-listening"));
    EXPECT_TRUE(frame("hub-song-cancel"));
}

TEST_F(HubSongPageTest, ListeningGlyphPulses) {
    showHub();
    open(Page::song);
    const auto glyph = frame("hub-song-glyph");
    ASSERT_TRUE(glyph);
    // Blue pixels inside the glyph's box (the scale grows the drawing
    // about its centre, beyond the box at the top of the pulse).
    auto bluePixels = [&] {
        int n = 0;
        // At scale 1.08 the drawing passes its box by 4 % of the width on each side, so 6 points
        // are enough for a glyph up to 150 points wide.
        const ui::Rect area{glyph->x - 6, glyph->y - 6, glyph->width + 12, glyph->height + 12};
        for (double x = area.x; x < area.maxX(); x += 0.5)
            for (double y = area.y; y < area.maxY(); y += 0.5) {
                const QColor p = uitest::pixelAt(scene->image(), x, y);
                // The limit on red keeps out white and grey pixels, whose blue is just as high.
                if (p.blue() > 150 && p.red() < 120) ++n;
            }
        return n;
    };
    // Moves the clock to where 4 t (t since the reference date) is `phase`
    // modulo a full turn.
    auto at = [&](double phase) {
        const double t = notifications::secondsSinceReference(loop.wallNow());
        const double turn = 2 * std::numbers::pi;
        // The inner fmod may be negative, so a turn is added and the remainder taken again, which
        // gives 0 up to one turn; dividing by 4 turns the angle into seconds. With 4 t at 3 and
        // phase π/2 the difference is -1.429, then 4.854, so the wait is 1.214 s. The extra
        // millisecond shifts the angle by 0.004, which hardly matters where the sine is flat.
        const double wait = std::fmod(std::fmod(phase - 4 * t, turn) + turn, turn) / 4;
        loop.advance(rt::seconds(wait + 0.001));
        scene->renderNow();
        return bluePixels();
    };
    // The sine is at its top at π/2 and at its bottom at 3π/2, so these two counts are the
    // extremes of the pulse.
    const int largest = at(std::numbers::pi / 2);
    const int smallest = at(3 * std::numbers::pi / 2);
    // (1.08 / 0.92)² ≈ 1.38 times the area.
    EXPECT_GT(largest, smallest * 1.2);
    // Without this, a glyph that vanished at the bottom of the pulse would satisfy the comparison
    // above.
    EXPECT_GT(smallest, 0);
}

TEST_F(HubSongPageTest, FoundSongWithLinkAndCover) {
    // Gives the same picture for any path, so the path is checked separately from the recorded
    // request.
    testsupport::LoopbackHttpServer server([](const testsupport::LoopbackHttpServer::Request&) {
        return testsupport::LoopbackHttpServer::Answer{200, pngBytes(), "image/png"};
    });
    // The two links differ so that the workspace call further down shows which one the pill
    // prefers.
    addSong({.title = "Neon Tide",
             .artist = "Lumen Field",
             .artworkURL = server.url("/cover.png"),
             .appleMusicURL = "https://music.example/neon",
             .webURL = "https://web.example/neon"});
    showHub();
    open(Page::song);
    play();
    ASSERT_EQ(recognizer.state->kind, Kind::found);
    ASSERT_TRUE(frame("hub-song-found"));
    // The placeholder first, the image once it has come.
    EXPECT_TRUE(frame("hub-song-placeholder"));
    // The cover comes over a real socket, so the test waits for the view itself and not for a
    // fixed step of the clock. The condition draws each time because the frame changes only with a
    // new drawing.
    ASSERT_TRUE(loop.runUntil([&] {
        scene->renderNow();
        return frame("hub-song-artwork").has_value();
    }));
    redraw();
    // The scene has been drawn several times by now; drawing again must not fetch the cover again.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].path(), "/cover.png");
    const auto cover = frame("hub-song-artwork");
    EXPECT_EQ(cover->width, 84);
    EXPECT_EQ(cover->height, 84);
    // The cover fills its rounded square: the image's pink at the centre.
    const QColor centre = uitest::pixelAt(scene->image(), cover->midX(), cover->midY());
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 90);
    EXPECT_TRUE(shows(textKey("Neon Tide")));
    EXPECT_TRUE(shows(textKey("Lumen Field")));
    snapshot("song-found.png");

    // The pink pill comes first and opens the music service's page.
    const auto openPill = frame("hub-song-open");
    const auto again = frame("hub-song-again");
    ASSERT_TRUE(openPill && again);
    EXPECT_LT(openPill->maxX(), again->x);
    EXPECT_EQ(openPill->height, 24);
    tap("hub-song-open");
    // Asserted and not just expected, because back() on an empty vector is undefined.
    ASSERT_FALSE(workspace.calls().empty());
    EXPECT_EQ(workspace.calls().back().arguments,
              std::vector<std::string>{"https://music.example/neon"});

    // Listening again replaces the song with a new attempt.
    tap("hub-song-again");
    EXPECT_EQ(recognizer.state->kind, Kind::listening);
    EXPECT_EQ(recognition.sessionsMade(), 2u);
}

// A cover on this machine is read as a placed file: a regular file is shown,
// anything else keeps the placeholder and never holds up the covers after it.
TEST_F(HubSongPageTest, LocalCoverIsReadAsAPlacedFile) {
    testsupport::TempHome dir;
    const auto pipe = dir.path() / "pipe.png";
    // Nothing ever opens this pipe for writing, so an ordinary blocking open for reading would
    // wait forever.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto file = dir.path() / "kapak 1.png";  // a space: the URL encodes it
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // cover is read.
    std::ofstream(file, std::ios::binary) << pngBytes();
    auto url = [](const std::filesystem::path& p) {
        return QUrl::fromLocalFile(QString::fromStdString(p.string())).toString(QUrl::FullyEncoded).toStdString();
    };
    const std::string pipeURL = url(pipe), fileURL = url(file);
    host(
        [&] {
            // The pipe stands first, so the second cover shows whether the first one holds it up.
            // Neither is given an HTTP client, as local files do not need one.
            return ui::VStack({HubSongCover{pipeURL, nullptr, &loop}, HubSongCover{fileURL, nullptr, &loop}});
        },
        {100, 200}, {.scale = 2});
    ASSERT_TRUE(loop.runUntil([&] {
        scene->renderNow();
        return frame("hub-song-artwork").has_value();
    })) << "the file after the pipe was never read";
    settle();
    scene->renderNow();
    const auto shown = frame("hub-song-artwork");
    const auto placeholder = frame("hub-song-placeholder");
    ASSERT_TRUE(shown && placeholder);
    EXPECT_LT(placeholder->y, shown->y) << "the pipe keeps the placeholder";
    const QColor centre = uitest::pixelAt(scene->image(), shown->midX(), shown->midY());
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 90);
}

TEST_F(HubSongPageTest, FoundSongWithoutLinkOrCover) {
    // Both texts are far too long for their lines, and no link or artwork is set, so this one song
    // covers the wrapping, the missing pill and the lasting placeholder.
    addSong({.title = "Bir şarkı ki adı bu satıra hiç sığmayacak kadar uzun, üstelik ikinci "
                      "satırı da doldurup taşacak kadar uzun bir başlık",
             .artist = "Çok uzun adlı bir sanatçı ve onun bütün arkadaşları ve orkestrası"});
    showHub();
    open(Page::song);
    play();
    ASSERT_EQ(recognizer.state->kind, Kind::found);
    EXPECT_FALSE(frame("hub-song-open"));
    EXPECT_TRUE(frame("hub-song-again"));
    const auto placeholder = frame("hub-song-placeholder");
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->width, 84);
    EXPECT_EQ(placeholder->height, 84);
    EXPECT_TRUE(shows(symbolKey("music.note")));
    // The title wraps to two lines at most; the artist keeps to one.
    const auto title = frame("hub-song-title");
    const auto artist = frame("hub-song-artist");
    ASSERT_TRUE(title && artist);
    // The artist's single line serves as the measure, so no font size is written here. For a line
    // of 14 points the title has to be between 21 and 39.2 high: more than one line, fewer than
    // three. The limit of 20 below makes sure that the artist itself has not wrapped.
    EXPECT_GT(title->height, 1.5 * artist->height);
    EXPECT_LT(title->height, 2.8 * artist->height);
    EXPECT_LT(artist->height, 20);
    snapshot("song-found-plain.png");
}

TEST_F(HubSongPageTest, MessagesAndTheirButtons) {
    struct Case {
        const char* name;
        std::function<void()> arrange;  // before the page shows
        std::function<void()> during;   // while the page listens
        Kind kind;
        const char* text;
        const char* symbol;
        const char* button;
        bool listensAgain;  // else the button opens the privacy pane
    };
    // No song is added in this test, so running past the listening time ends in "not found". The
    // other two outcomes are settled by what is arranged beforehand and need nothing while the
    // page is up.
    const Case cases[] = {
        {"not found", [] {}, [&] { loop.advance(rt::seconds(Sim::kListenSeconds + 10)); },
         Kind::notFound, "Şarkı tanınamadı.", "questionmark.circle", "Yeniden dinle", true},
        {"denied", [&] { recognition.setAuthorization(platform::MicrophoneAuthorization::denied); },
         [] {}, Kind::denied, "Mikrofon izni verilmedi.", "mic.slash.fill", "Ayarları aç", false},
        {"failed", [&] { recognition.failNextSession = "bağlantı koptu"; }, [] {}, Kind::failed,
         "Şarkı tanıma şu an çalışmıyor.", "exclamationmark.triangle", "Yeniden dinle", true},
    };
    showHub();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Counted before the page opens, so that the opening itself is part of the difference
        // checked below.
        const size_t sessions = recognition.sessionsMade();
        open(Page::song);
        c.during();
        redraw();
        ASSERT_EQ(recognizer.state->kind, c.kind);
        EXPECT_TRUE(frame("hub-song-message"));
        EXPECT_TRUE(shows(textKey(c.text)));
        EXPECT_TRUE(shows(symbolKey(c.symbol)));
        EXPECT_TRUE(shows(textKey(c.button)));
        // The recognition's own error text must not reach the page, which shows its general
        // message instead.
        EXPECT_FALSE(shows(textKey("bağlantı koptu")));
        snapshot(std::string("song-") +
                 (c.kind == Kind::notFound ? "not-found"
                  : c.kind == Kind::denied ? "denied"
                                           : "failed") +
                 ".png");
        // Leaves just the calls made by the button press for the count below.
        workspace.clearCalls();
        // Permission is granted before the press, so a "listen again" button could start at once.
        // In the denied case the state must still stay denied, since that button only opens the
        // settings, and the next case then begins with permission.
        recognition.setAuthorization(platform::MicrophoneAuthorization::authorized);
        tap("hub-song-message-button");
        if (c.listensAgain) {
            EXPECT_EQ(recognizer.state->kind, Kind::listening);
            // One session for opening the page and one for the button; a session that failed
            // counts too.
            EXPECT_EQ(recognition.sessionsMade(), sessions + 2);
        } else {
            EXPECT_EQ(recognizer.state->kind, c.kind);
            ASSERT_EQ(workspace.calls().size(), 1u);
            EXPECT_EQ(workspace.calls()[0].arguments, std::vector<std::string>{kPrivacyPane});
        }
        // Ends the attempt the button may have started. It also makes the next case show the page
        // anew, and showing it is what starts listening.
        open(Page::home);
    }
}

}  // namespace
}  // namespace hub
