/*
 * Draws the song recognition page, its header button and the cover of a found song. Control starts
 * with HubSongPage, which starts the recognizer on appearing and cancels it on disappearing; in
 * between it observes the recognizer's state and lets SongStateView pick the view for the current
 * kind. A found song brings in HubSongCover, which loads its image by file or download, decodes it
 * off the main thread and stores it in view state. Closures capture pointers to the objects behind
 * the views, not the short-lived view structs, so those objects must outlive the views.
 */
#include "hub/HubSongPage.h"

#include <QImage>
#include <QUrl>
#include <filesystem>
#include <cmath>
#include <memory>

#include "app/L10n.h"
#include "island/Observing.h"
#include "island/Thumbnails.h"
#include "island/PanelHeader.h"
#include "notifications/ReferenceDate.h"
#include "platform/HttpClient.h"
#include "platform/Workspace.h"
#include "ui/controls/Button.h"
#include "ui/core/State.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Timeline.h"
#include "ui/motion/Transaction.h"
#include "ui/stacks/Stack.h"

namespace hub {

using namespace ui;
using Page = HubState::Page;
using Kind = media::SongRecognizer::State::Kind;

namespace {

// `title` is shown as given, so callers localize it first. The capsule content shape makes the
// whole 24-point pill clickable, not just its text.
View pill(const std::string& title, const Color& fill, std::function<void()> action) {
    return Button(Text(title)
                      .font(11, FontWeight::semibold)
                      .foregroundColor(Color::white)
                      .padding(Edges::horizontal, 12)
                      .frame(FrameOptions{.height = 24})
                      .background(Capsule().fill(fill))
                      .contentShape(Capsule()),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain);
}

// The recognition glyph, pulsing between 92 % and 108 % of its size.
View pulsingGlyph() {
    // The scale is 1 + 0.08·sin(4t) with t in seconds, so one pulse takes 2π/4, about 1.57
    // seconds. It follows the clock and needs no stored phase.
    return TimelineView(TimelineSchedule::animation(), [](const TimelineContext& context) {
        const double t = notifications::secondsSinceReference(context.date);
        return Image("shazam.logo.fill")
            .font(34)
            .foregroundColor(Color::blue)
            .scaleEffect(1 + 0.08 * std::sin(4 * t))
            // Each frame sets its own scale; nothing should ease between them.
            .transaction([](Transaction& tr) { tr.disablesAnimations = true; });
    });
}

// The cover's view state. It is copied on each update, but the copies share one `shown` flag, so
// lowering it through one copy is seen by them all.
struct CoverLoad {
    std::optional<QImage> image;
    // Kept so that onDisappear can cancel the download and onAppear does not start a second one.
    platform::HttpTask task;
    // False once the cover has gone: a decode that finishes later is dropped.
    std::shared_ptr<bool> shown = std::make_shared<bool>(true);
};

// The comparison is case-sensitive and covers the scheme only; an address with another scheme
// leaves the placeholder in place.
bool fetchable(const std::string& url) {
    return url.starts_with("https://") || url.starts_with("http://");
}

// The file a "file:" URL names on this machine (none for any other URL, or
// one naming another host).
std::optional<std::filesystem::path> localCover(const std::string& url) {
    if (!url.starts_with("file:")) return std::nullopt;
    const QUrl u(QString::fromStdString(url));
    if (!u.isValid() || !u.isLocalFile()) return std::nullopt;
    const std::string path = u.toLocalFile().toStdString();
    if (path.empty() || path.front() != '/') return std::nullopt;
    return std::filesystem::path(path);
}

// Shows a decoded cover while the cover view is still there.
void showCover(State<CoverLoad> load, std::weak_ptr<bool> shown, std::optional<QImage> image) {
    // Drops the image in three cases: decoding gave none, the flag itself has been freed, or the
    // flag was lowered when the cover disappeared.
    auto stillShown = shown.lock();
    if (!image || !stillShown || !*stillShown) return;
    // Starts from the current state and replaces just the image, so the task and the shared flag
    // survive the update.
    CoverLoad loaded = load.get();
    loaded.image = std::move(image);
    load.set(std::move(loaded));
}

}  // namespace

View HubSongButton::body() const {
    HubState* s = &state;
    // Observes the page alone, so other changes in HubState do not rebuild the button. The glyph
    // is fully opaque on the song page and at 70 % elsewhere. The click handler reads the page
    // again when pressed and does not rely on the captured `onSong`.
    return island::observing<Page>(state.page.published(), [s](const Page& page) {
        const bool onSong = page == Page::song;
        return Button(Image("shazam.logo.fill")
                          .font(12, FontWeight::semibold)
                          .foregroundColor(Color::white.opacity(onSong ? 1.0 : 0.7))
                          .frame(24, 22)
                          .contentShape(Rectangle()),
                      [s] { s->page = *s->page == Page::song ? Page::home : Page::song; })
            .buttonStyle(ButtonStyle::plain)
            .help(app::L("Bu şarkı ne?"))
            .id("hub-song-button");
    });
}

View HubSongCover::body() const {
    // Copied to locals because the closures below run after this struct may be gone.
    const std::optional<std::string> address = url;
    platform::HttpClient* client = http;
    rt::MainLoop* clock = loop;
    View cover = WithState<CoverLoad>(CoverLoad{}, [address, client, clock](State<CoverLoad> load) {
        View content;
        // Both branches have the same square size, so the layout does not move when the image
        // replaces the placeholder.
        if (const auto& image = load.get().image) {
            content = Image(*image, image->devicePixelRatio())
                          .resizable()
                          .scaledToFill()
                          .frame(HubSongPage::coverSide, HubSongPage::coverSide)
                          .id("hub-song-artwork");
        } else {
            content = Image("music.note")
                          .font(22)
                          .foregroundColor(Color::white.opacity(0.4))
                          .frame(HubSongPage::coverSide, HubSongPage::coverSide)
                          .id("hub-song-placeholder");
        }
        return content
            .onAppear([address, client, clock, load] {
                // Nothing to load, no loop to answer on, a download under way or an image already
                // there: in each case the cover stays as it is. Past this line `clock` is known to
                // be non-null, which both decode calls need.
                if (!address || !clock || load.get().task || load.get().image) return;
                // The callbacks hold the flag weakly, so a late answer finds out for itself
                // whether the cover is still there.
                std::weak_ptr<bool> shown = load.get().shown;
                // A cover on this machine (the demo's) is read as any file
                // another program may have placed: a regular file, capped,
                // off the main thread.
                if (auto file = localCover(*address)) {
                    island::Thumbnails::decodeFileLater(
                        std::move(*file), HubSongPage::coverSide, *clock,
                        [load, shown](std::optional<QImage> image) {
                            showCover(load, shown, std::move(image));
                        });
                    // A local file never reaches the HTTP client, so it loads without one.
                    return;
                }
                if (!client || !fetchable(*address)) return;
                // The task goes into a copy of the state, which is stored once the request has
                // been made.
                CoverLoad next = load.get();
                next.task = client->get(*address, [load, clock, shown](platform::HttpResponse response) {
                    // A failed download changes nothing, and the placeholder stays.
                    if (!response.success()) return;
                    // A cover may be any size a server likes: it is decoded off
                    // the main thread, scaled to the square it fills.
                    island::Thumbnails::decodeLater(
                        std::move(response.body), HubSongPage::coverSide, *clock,
                        [load, shown](std::optional<QImage> image) {
                            showCover(load, shown, std::move(image));
                        });
                });
                load.set(std::move(next));
            })
            .onDisappear([load] {
                // Two stages may be pending. Cancelling the task deals with the download; a decode
                // already handed over has no handle here, so the flag makes showCover() drop its
                // result.
                platform::HttpTask task = load.get().task;
                task.cancel();
                *load.get().shown = false;
            });
    });
    // A different song is a different cover, with a download of its own.
    return cover.clipShape(RoundedRectangle(12)).id("hub-song-cover-" + address.value_or(""));
}

namespace {

// Holds references for one drawing pass. Its methods copy addresses into the button closures,
// because those outlive this struct.
struct SongStateView {
    HubState& state;
    media::SongRecognizer& recognizer;
    platform::Workspace& workspace;
    platform::HttpClient* http;
    rt::MainLoop* loop;

    View listening() const {
        HubState* s = &state;
        media::SongRecognizer* r = &recognizer;
        return VStack(
                   {.spacing = 10},
                   {pulsingGlyph().id("hub-song-glyph"),
                    Text(app::L("Dinleniyor…")).font(12, FontWeight::semibold),
                    Button(
                        Text(app::L("Vazgeç")).font(11).foregroundColor(Color::white.opacity(0.6)),
                        [s, r] {
                            // Ends the attempt before leaving. The page's own onDisappear cancels
                            // again on the way out, so cancel() is called twice on this path.
                            r->cancel();
                            s->page = Page::home;
                        })
                        .buttonStyle(ButtonStyle::plain)
                        .id("hub-song-cancel")})
            .id("hub-song-listening");
    }

    // Without a button where nothing can be done about it.
    View message(const char* text, const char* icon, const char* button = nullptr,
                 std::function<void()> action = {}) const {
        // `text` and `button` are localization keys that are looked up here, unlike the ready
        // title that pill() expects.
        std::vector<View> rows{Image(icon).font(20, FontWeight::semibold).foregroundColor(Color::white.opacity(0.5)),
                               Text(app::L(text)).font(11.5).foregroundColor(Color::white.opacity(0.7))};
        // `action` is used only together with a button; a null `button` leaves just the icon and
        // the text.
        if (button)
            rows.push_back(pill(app::L(button), Color::white.opacity(0.14), std::move(action))
                               .id("hub-song-message-button"));
        return VStack({.spacing = 8}, std::move(rows)).id("hub-song-message");
    }

    View found(const media::SongRecognizer::Song& song) const {
        media::SongRecognizer* r = &recognizer;
        std::vector<View> buttons;
        // The link is optional, so a song without one gets the listen-again pill alone. The link
        // is copied into the closure because `song` refers to the recognizer's state, which may
        // have changed by the time of the click.
        if (song.link) {
            platform::Workspace* w = &workspace;
            buttons.push_back(
                pill(app::L("Apple Music'te aç"), Color::pink, [w, link = *song.link] {
                    w->openURL(link);
                }).id("hub-song-open"));
        }
        buttons.push_back(pill(app::L("Yeniden dinle"), Color::white.opacity(0.14), [r] {
                              r->start();
                          }).id("hub-song-again"));
        // The cover sits first and the trailing spacer pushes the group to the left. The title may
        // take two lines, the artist one.
        return HStack({.alignment = VerticalAlignment::center, .spacing = 12},
                      {HubSongCover{song.artwork, http, loop},
                       VStack({.alignment = HorizontalAlignment::leading, .spacing = 3},
                              {Text(song.title)
                                   .font(14, FontWeight::semibold)
                                   .lineLimit(2)
                                   .id("hub-song-title"),
                               Text(song.artist)
                                   .font(12)
                                   .foregroundColor(Color::white.opacity(0.65))
                                   .lineLimit(1)
                                   .id("hub-song-artist"),
                               HStack({.alignment = VerticalAlignment::center, .spacing = 8},
                                      std::move(buttons))
                                   .padding(Edges::top, 6)})
                           // The texts and pills take what they need before the
                           // spacer; it only takes what is left over.
                           .layoutPriority(1),
                       Spacer(0)})
            .padding(Edges::horizontal, 4)
            .id("hub-song-found");
    }

    View body() const {
        const auto& current = *recognizer.state;
        media::SongRecognizer* r = &recognizer;
        platform::Workspace* w = &workspace;
        switch (current.kind) {
            // An idle recognizer is drawn as listening, because the page starts an attempt as soon
            // as it appears; the user does not see a separate idle view.
            case Kind::idle:
            case Kind::listening:
                return listening();
            case Kind::found:
                return found(current.song);
            case Kind::notFound:
                return message("Şarkı tanınamadı.", "questionmark.circle", "Yeniden dinle",
                               [r] { r->start(); });
            // Listening again would not help without the permission, so the button opens the
            // privacy settings instead.
            case Kind::denied:
                return message("Mikrofon izni verilmedi.", "mic.slash.fill", "Ayarları aç",
                               [w] { media::SongRecognizer::openPrivacySettings(*w); });
            case Kind::failed:
                return message("Şarkı tanıma şu an çalışmıyor.", "exclamationmark.triangle",
                               "Yeniden dinle", [r] { r->start(); });
            case Kind::unavailable:
                return message("Şarkı tanıma bu bilgisayarda yok.", "waveform");
        }
        // Reached only by a kind outside the enumeration, since the cases above all return.
        return {};
    }
};

}  // namespace

View HubSongPage::body() const {
    HubState* s = &state;
    media::SongRecognizer* r = &recognizer;
    platform::Workspace* w = &workspace;
    platform::HttpClient* client = http;
    rt::MainLoop* clock = loop;
    // Rebuilds just the part below the header when the recognizer publishes. The state handed to
    // the closure is ignored; SongStateView reads it from the recognizer.
    View content = island::observing<media::SongRecognizer::State>(
        recognizer.state, [s, r, w, client, clock](const media::SongRecognizer::State&) {
            return View(SongStateView{*s, *r, *w, client, clock});
        });
    // The appear and disappear handlers sit on the outer stack, not on the observed content, which
    // changes with each result. An attempt is therefore tied to the page as a whole and is not
    // restarted when listening gives way to a found song.
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                  {island::PanelHeader{app::L("Bu şarkı ne?"), [s] { s->page = Page::home; }},
                   content.frame(FlexFrameOptions{.maxWidth = inf, .maxHeight = inf})})
        .onAppear([r] { r->start(); })
        .onDisappear([r] { r->cancel(); });
}

}  // namespace hub
