/*
 * Builds the views of the player's secondary pages and wires their taps to the objects that own
 * the state. The panel structs mostly hold references, so each `body` copies its struct into a
 * closure that `island::observing` reruns when the listed values change; the referenced objects
 * must outlive the views. Data comes down from those published values, and taps go back as calls
 * on the owners or as an assignment to `panel`, which switches the page. The queue page also keeps
 * a scroll window in the shared panel state: `measure` writes its heights and first offset while
 * the rows are built.
 */
#include "media/MediaPanels.h"

#include <algorithm>

#include "app/L10n.h"
#include "devices/VolumeIsland.h"
#include "island/GlassSlider.h"
#include "island/IconView.h"
#include "island/Observing.h"
#include "island/PanelHeader.h"
#include "media/NowPlayingIsland.h"
#include "rt/VisibleText.h"
#include "ui/controls/Button.h"
#include "ui/controls/ControlStyle.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace media {

namespace {

using Panel = NowPlayingPanelState::Panel;
using OutputKind = devices::VolumeMonitor::DeviceKind;

}  // namespace

// Works on a copy of the template, and the positional form wins: once a "%1$@" is found, a plain
// "%@" in the same template is left as it is. "%@ sesi" with "Music" gives "Music sesi".
std::string fillName(const std::string& templ, const std::string& name) {
    std::string out = templ;
    if (out.find("%1$@") != std::string::npos) {
        // The search resumes behind the inserted name, not at its start. A name that itself
        // contains "%1$@" would otherwise be found again and replaced without end.
        for (size_t at = out.find("%1$@"); at != std::string::npos;
             at = out.find("%1$@", at + name.size()))
            out.replace(at, 4, name);
        return out;
    }
    // Two bytes are replaced here against four above, the lengths of the two placeholders. A
    // template with neither placeholder comes back unchanged.
    if (size_t at = out.find("%@"); at != std::string::npos) out.replace(at, 2, name);
    return out;
}

// ---- Sources

std::string SourcesPanel::subtitle(const NowPlayingMonitor::Source& source) {
    const std::string appName = source.app ? source.app->name : std::string();
    // An artist equal to the application's name is dropped, so a source that reports its own name
    // as the artist doesn't show it twice.
    if (!source.artist.empty() && source.artist != appName) return source.artist + " · " + appName;
    return appName;
}

ui::View SourcesPanel::row(const NowPlayingMonitor::Source& s) const {
    using namespace ui;
    const auto& media = *monitor.media;
    // The process id decides which row is highlighted, so two sources with the same title stay
    // distinct. With no current media, or media without a pid, no row is highlighted.
    const bool current = media && media->pid && *media->pid == s.pid;
    NowPlayingMonitor* m = &monitor;
    NowPlayingPanelState* p = &panel;
    // The tap closure holds its own copy of the source, because the monitor's list may have
    // changed by the time of the tap. The monitor and panel state are held as plain pointers.
    return HStack({.alignment = VerticalAlignment::center, .spacing = 10},
                  {VinylDisc{s.artwork, s.app ? s.app->icon : std::nullopt, 26},
                   VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                          {Text(s.title).font(12, FontWeight::semibold).lineLimit(1),
                           Text(subtitle(s))
                               .font(10.5)
                               .foregroundColor(Color::white.opacity(0.6))
                               .lineLimit(1)}),
                   Spacer(6),
                   s.isPlaying
                       ? Image("speaker.wave.2.fill").font(11).foregroundColor(*monitor.accent)
                       : Image("play.fill").font(11).foregroundColor(Color::white.opacity(0.7))})
        .padding(Edges::horizontal, 6)
        .frame({.height = 34})
        .background(RoundedRectangle(8).fill(current ? Color::white.opacity(0.1) : Color::clear))
        .contentShape(RoundedRectangle(8))
        .onTapGesture([m, p, s] {
            // The source is activated first, then the page goes back to the player.
            m->activate(s);
            p->panel = Panel::player;
        });
}

ui::View SourcesPanel::body() const {
    using namespace ui;
    // The struct may be a temporary of the caller, so the closure must not capture `this`. The
    // copy still refers to the same monitor and panel state.
    const SourcesPanel self = *this;
    return island::observing({monitor.objectWillChange()}, [self] {
        NowPlayingPanelState* p = &self.panel;
        const auto& all = *self.monitor.sources;
        // The end of the range is capped at the list's size, so fewer than `kMaxRows` sources
        // never read past the end. Six sources give the first four, in the monitor's order.
        std::vector<NowPlayingMonitor::Source> shown(all.begin(),
                                                     all.begin() + std::min(all.size(), kMaxRows));
        // Rows are identified by pid rather than by place, so a source keeps its identity when the
        // order of the list changes.
        return VStack(
            {.alignment = HorizontalAlignment::leading, .spacing = 2},
            {island::PanelHeader{app::L("Çalan Kaynaklar"), [p] { p->panel = Panel::player; }},
             ForEach(
                 shown, [](const NowPlayingMonitor::Source& s) { return s.pid; },
                 [self](const NowPlayingMonitor::Source& s) { return self.row(s); })});
    });
}

// ---- Queue

ui::View QueuePanel::note(const std::string& text) {
    using namespace ui;
    // Takes exactly one queue row's height, so a message is as tall as a queue of one track.
    return Text(text)
        .font(11)
        .foregroundColor(Color::white.opacity(0.55))
        .frame({.height = kRowHeight});
}

ui::View QueuePanel::row(const MediaAppControl::QueueItem& item) const {
    using namespace ui;
    // When the playing track is unknown, `position` is the 1-based index. It is then neither 0 nor
    // negative, so no row is marked as playing and none is dimmed as already past.
    const bool playing = item.position == 0;
    MediaAppControl* c = &control;
    return HStack(
               {.alignment = VerticalAlignment::center, .spacing = 8},
               {VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                       {Text(item.title)
                            .font(12, FontWeight::semibold)
                            .foregroundColor(playing ? Color::pink : Color::white)
                            .lineLimit(1),
                        Text(item.artist)
                            .font(10.5)
                            .foregroundColor(Color::white.opacity(0.6))
                            .lineLimit(1)}),
                Spacer(6),
                playing ? Image("speaker.wave.2.fill").font(10).foregroundColor(Color::pink)
                        : Image("play.fill").font(10).foregroundColor(Color::white.opacity(0.5))})
        .opacity(item.position < 0 ? 0.5 : 1)
        .frame({.height = kRowHeight})
        .contentShape(Rectangle())
        .onTapGesture([c, item] { c->play(item); });
}

// Const, yet it writes: the scroll state is reached through the `panel` reference. With 12 tracks
// the viewport is 5 × 32 = 160 and the content 384; with 3 tracks both are 96, which leaves
// nothing to scroll.
void QueuePanel::measure() const {
    auto& scroll = panel.queueScroll;
    const auto& items = *control.queue;
    scroll.viewportHeight = double(std::min(items.size(), kVisibleRows)) * kRowHeight;
    scroll.contentHeight = double(items.size()) * kRowHeight;
    // The heights above are refreshed on every call, but the offset is set only once. Without this
    // return, each rebuild of the list would throw away the user's own scrolling.
    if (scroll.centered) return;
    auto playing =
        std::find_if(items.begin(), items.end(), [](const auto& i) { return i.position == 0; });
    // `centered` stays false here, so a later queue that does contain the playing track can still
    // be centred.
    if (playing == items.end()) return;
    // This is the place in the vector, counted from 0, not the playlist index. The two differ when
    // the queue doesn't start at the playlist's first track.
    const double place = double(playing - items.begin());
    scroll.centered = true;
    // One row is left above the playing track, and the offset is kept between 0 and the last full
    // window. Of 12 tracks, place 6 gives 5 × 32 = 160; place 11 would give 320 and is cut to 384
    // − 160 = 224; place 0 would give −32 and becomes 0.
    scroll.offset = std::min(std::max(0.0, scroll.contentHeight - scroll.viewportHeight),
                             std::max(0.0, (place - 1) * kRowHeight));
}

ui::View QueuePanel::body() const {
    using namespace ui;
    const QueuePanel self = *this;
    // All four values are observed because the header depends on the shuffle state, and the
    // content on the items, the load state and the reason for an empty list.
    return island::observing(
        {control.queue.objectWillChange(), control.queueState.objectWillChange(),
         control.shuffled.objectWillChange(), control.queueUnavailable.objectWillChange()},
        [self] {
            NowPlayingPanelState* p = &self.panel;
            const bool shuffled = *self.control.shuffled;
            View header =
                View(island::PanelHeader{
                         app::L(shuffled ? "Çalma listesi (karışık)" : "Çalma listesi"),
                         [p] { p->panel = Panel::player; }})
                    .help(shuffled ? app::L("Karışık çalarken Müzik listedeki sırayla gitmeyebilir")
                                   : "");
            View content;
            const auto& items = *self.control.queue;
            // Both `idle` and `loading` show the loading note, so a list left from an earlier read
            // isn't shown while a new one is under way.
            if (*self.control.queueState != MediaAppControl::QueueState::loaded) {
                content = note(app::L("Yükleniyor…"));
            } else if (items.empty()) {
                // An empty list after a finished read has two meanings, told apart by
                // `queueUnavailable`: Music gives no order for this playback, or no track follows.
                content = note(
                    *self.control.queueUnavailable
                        ? app::L("Müzik bu çalmanın sırasını vermiyor (radyo, Sıradakiler ya da "
                                 "kütüphane dışı şarkı)")
                        : app::L("Listede sonraki şarkı yok"));
            } else {
                // Measured while the rows are built: the window's size and the
                // first centring follow the queue as it is now.
                self.measure();
                QueueScrollState* scroll = &p->queueScroll;
                // The rows are built once per queue change and captured by value in the offset
                // observer below, which only shifts them. A positive scroll offset moves them up,
                // hence the minus sign there.
                View rows = VStack(
                    {.alignment = HorizontalAlignment::leading, .spacing = 0},
                    {ForEach(
                        items, [](const MediaAppControl::QueueItem& i) { return i.index; },
                        [self](const MediaAppControl::QueueItem& i) { return self.row(i); })});
                // Only the offset observes the scroll: a step moves the rows
                // without rebuilding them.
                View window = island::observing(
                    scroll->offset,
                    std::function<View(const double&)>(
                        [rows](const double& offset) { return rows.offset(0, -offset); }));
                // The height must match `viewportHeight` in `measure`, or the scroll limits would
                // not fit what is visible. The top alignment makes offset 0 show the first row,
                // and the clip hides the rows that stick out of the frame.
                content =
                    window
                        .frame(FrameOptions{
                            .height = double(std::min(items.size(), kVisibleRows)) * kRowHeight,
                            .alignment = Alignment::top})
                        .clipped();
            }
            return VStack({.alignment = HorizontalAlignment::leading, .spacing = 0},
                          {header, content});
        });
}

// ---- Audio

std::string AudioPanel::symbol(const devices::VolumeMonitor::Device& device) {
    // The remaining kinds borrow the volume island's symbol. The level and the flag passed to it
    // are constants, so a device's icon doesn't change with the current volume or mute state.
    if (device.kind == OutputKind::speakers || device.kind == OutputKind::other) return "speaker.wave.2.fill";
    return devices::VolumeIsland::symbol({device.name, device.kind, 1.0f, false});
}

ui::View AudioPanel::body() const {
    using namespace ui;
    const AudioPanel self = *this;
    return island::observing(
        {volume.output.objectWillChange(), volume.devices.objectWillChange(),
         volume.currentDeviceID.objectWillChange()},
        [self] {
            devices::VolumeMonitor* v = &self.volume;
            const auto output = *v->output;
            const auto current = *v->currentDeviceID;
            const auto& all = *v->devices;
            // The copy is limited to the first `kMaxDevices` entries, or to the whole list if it
            // is shorter.
            std::vector<devices::VolumeMonitor::Device> shown(
                all.begin(), all.begin() + std::min(all.size(), kMaxDevices));
            auto deviceRow = [&](const devices::VolumeMonitor::Device& d) {
                std::vector<View> parts{Image(symbol(d)).font(12).frame(FrameOptions{.width = 18}),
                                        Text(rt::revealingBidiControls(d.name)).font(12).lineLimit(1), Spacer(6)};
                if (d.id == current) {
                    // `output` describes the current device, so the mute label belongs to that row
                    // only and stands before the tick.
                    if (output.muted)
                        parts.push_back(Text(app::L("Sessiz"))
                                            .font(10.5, FontWeight::medium)
                                            .foregroundColor(Color::red));
                    parts.push_back(Image("checkmark")
                                        .font(11, FontWeight::semibold)
                                        .foregroundColor(self.accent));
                }
                // The id is copied out so that the tap closure doesn't refer to `d`, which belongs
                // to a list that goes away after this build.
                const auto id = d.id;
                return HStack({.alignment = VerticalAlignment::center, .spacing = 8},
                              std::move(parts))
                    .frame({.height = 26})
                    .contentShape(Rectangle())
                    .onTapGesture([v, id] { v->selectDevice(id); });
            };

            // The button sends the opposite of the state it was drawn with. A change of `output`
            // rebuilds the row, so the next press works from the new state.
            const bool muted = output.muted;
            View muteButton =
                Button(Image(muted ? "speaker.slash.fill" : "speaker.fill")
                           .font(10)
                           .foregroundColor(muted ? Color::red : Color::white.opacity(0.7))
                           .frame(14, 16)
                           .contentShape(Rectangle()),
                       [v, muted] { v->setMuted(!muted); })
                    .buttonStyle(ButtonStyle::plain)
                    .help(app::L(muted ? "Sesi aç" : "Sesi kapat"));
            // Stays empty when the output reports no volume, which the slider gets as "no level"
            // rather than as 0.
            std::optional<double> level;
            if (output.volume) level = double(*output.volume);
            // The slider's id must differ from the "app-volume" one: on the player's audio page
            // both sliders share one drag state and are told apart by id.
            View volumeRow =
                HStack(
                    {.alignment = VerticalAlignment::center, .spacing = 8},
                    {muteButton,
                     island::GlassSlider(
                         "output-volume", level, muted ? Color::white.opacity(0.35) : self.accent,
                         self.sliders, true, [v](double f) { v->setVolume(float(f)); }),
                     Image("speaker.wave.3.fill").font(10)})
                    .foregroundColor(Color::white.opacity(0.7))
                    .padding(Edges::top, 6);

            return VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                          {island::PanelHeader{app::L("Ses Çıkışı"), self.onBack},
                           ForEach(
                               shown, [](const devices::VolumeMonitor::Device& d) { return d.id; },
                               deviceRow),
                           volumeRow});
        });
}

// The choice is made on the browser's name, as held in `browserNeedsJavaScript`, not on a bundle
// id. Safari's text is complete in itself; the other one gets the name filled in.
std::string AppVolumeRow::hint(const std::string& browser) {
    if (browser == "Safari")
        return app::L(
            "Videonun sesini buradan değiştirmek için Safari'de Geliştir menüsünden “Apple "
            "Events'ten "
            "gelen JavaScript'e izin ver”i aç (menü yoksa Ayarlar → Gelişmiş → Web geliştiricileri "
            "için "
            "özellikleri göster).");
    return fillName(app::L("Videonun sesini buradan değiştirmek için %@ uygulamasında menüden "
                           "Görünüm → Geliştirici "
                           "→ “Apple Events'ten gelen JavaScript'e izin ver”i aç."),
                    browser);
}

ui::View AppVolumeRow::body() const {
    using namespace ui;
    const AppVolumeRow self = *this;
    return island::observing(
        {monitor.objectWillChange(), control.volume.objectWillChange(),
         control.browserNeedsJavaScript.objectWillChange()},
        [self] {
            // The condition tests whether the optional holds a name. The hint comes before the
            // checks below, so it shows even when no volume is known, and it replaces the slider.
            if (const auto& browser = *self.control.browserNeedsJavaScript) {
                return View(Text(hint(*browser))
                                .font(10.5)
                                .foregroundColor(Color::white.opacity(0.55))
                                .fixedSize(false, true)
                                .padding(Edges::top, 8));
            }
            const auto& media = *self.monitor.media;
            const auto level = *self.control.volume;
            // The row needs a known level, current media and its application. If one is missing it
            // shows nothing, since there would be nothing to label or set.
            if (!level || !media || !media->app) return EmptyView();
            const auto& app = *media->app;
            // An application without an icon gets a note symbol. Both are set in the same 14 × 16
            // frame below, so the slider starts at the same place.
            View icon = app.icon ? View(island::IconView(*app.icon).frame(14, 14))
                                 : View(Image("music.note").font(10));
            MediaAppControl* c = &self.control;
            return View(
                HStack({.alignment = VerticalAlignment::center, .spacing = 8},
                       {icon.frame(14, 16).help(fillName(app::L("%@ sesi"), app.name)),
                        island::GlassSlider("app-volume", *level, *self.monitor.accent,
                                            self.sliders, true, [c](double f) { c->setVolume(f); }),
                        Image("speaker.wave.3.fill").font(10)})
                    .foregroundColor(Color::white.opacity(0.7))
                    .padding(Edges::top, 10));
        });
}

}  // namespace media
