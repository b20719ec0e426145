/*
 * Draws the running teleprompter and its controls from the model and a recording snapshot. The
 * body is rebuilt when the model or the recorder announces a change; between rebuilds a timeline
 * asks the model for the offset at each frame's time and draws just the script anew. Measurements
 * flow the other way: laying out the view writes its size and the script's height into the model,
 * and the fade is placed from that size. Clicks go to the model or through the snapshot's
 * callbacks and come back as changes. The closures keep a plain pointer to the model, so it must
 * outlive the views.
 */
#include "creator/PrompterView.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <tuple>

#include "app/L10n.h"
#include "island/Observing.h"
#include "rt/Numbers.h"
#include "ui/controls/Button.h"
#include "ui/core/GeometryReader.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Paint.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/drawing/TextLayout.h"
#include "ui/motion/Animation.h"
#include "ui/motion/Timeline.h"
#include "ui/motion/Transition.h"
#include "ui/stacks/Stack.h"

namespace creator {

namespace {

using namespace ui;

// The chips and the record button lie over the scrolling script, so each
// of its frames would draw them again: they are shown from their pictures.
uint64_t prompterPictureKey(const std::string& what) {
    // The key must name everything that changes the picture, since equal strings give equal keys
    // and so share one picture.
    return std::hash<std::string>()("prompter|" + what);
}

View chip(std::string text, Color fill, const char* kind) {
    // Taken before the text is moved away on the next line. The fill is not part of the key, so
    // chips with different fills need different kinds; the kind also keeps a note and an error
    // with the same words apart.
    const uint64_t key = prompterPictureKey(std::string(kind) + "|" + text);
    return Text(std::move(text))
        .font(10, FontWeight::semibold)
        .padding(Edges::horizontal, 8)
        .frame({.height = 20})
        .background(fill.opacity(0.85), Capsule())
        .drawingCache(key);
}

}  // namespace

View PrompterView::button(std::string symbol, std::string help, std::function<void()> action) {
    // The content shape makes the whole 24-point circle take the click, not just the symbol's
    // strokes.
    return Button(View(Image(std::move(symbol)))
                      .font(10, FontWeight::bold)
                      .frame(24, 24)
                      .background(Color::white.opacity(0.14), Circle())
                      .contentShape(Circle()),
                  std::move(action))
        .buttonStyle(ButtonStyle::borderless)
        .help(std::move(help));
}

Gradient PrompterView::fade() {
    // Positions are fractions of the view's height. In a view 200 points high the text goes from
    // clear to full white over the first 14 points, stays white down to 70, then dims evenly to a
    // quarter at the bottom edge.
    return Gradient::withStops({{Color::clear, 0},
                                {Color::white, 0.07},
                                {Color::white, 0.35},
                                {Color::white.opacity(0.25), 1}});
}

View PrompterView::script(PrompterModel& prompter, rt::WallTime date) {
    const double size = *prompter.fontSize;
    // On whole device pixels: each frame shows the script one pixel on,
    // its lines always drawn alike.
    const double pixels = prompter.pixelsPerPoint > 0 ? prompter.pixelsPerPoint : 1;
    // At 2 pixels per point an offset of 10.3 becomes 20.6 pixels, rounds to 21 and gives 10.5
    // points. A scale of zero or less counts as 1, so the division holds.
    const double offset = std::round(prompter.offset(date) * pixels) / pixels;
    // The text fades out towards the view's edges. Its white is painted
    // with the fade itself, placed where the view stands over the moving
    // text, which masks it exactly as a mask over the view would, without
    // drawing the script and the mask into layers first (every frame).
    ShapeStyle paint = Color::white;
    const PrompterModel::Size view = prompter.viewSize;
    // The size is zero until the body's geometry reader has measured the view; until then the
    // script is plain white.
    if (view.width > 0 && view.height > 0) {
        // Font, line spacing and width must match those of the text drawn below. If they differed,
        // the measured height would be wrong and the fade would slide away from the view's edges.
        TextStyle style;
        style.font = Font::system(size, FontWeight::semibold);
        style.lineSpacing = size * 0.25;
        const double height =
            layoutText(QString::fromStdString(*prompter.text), style,
                       ProposedSize{view.width, std::nullopt})
                .size.height;
        // The gradient's points are fractions of the text's height, not the view's. With a script
        // 1000 points high, a view of 200 and an offset of 300, the fade runs from 0.3 to 0.5 of
        // the text, which is just the part in view. An empty height is left out, as it would
        // divide by zero.
        if (height > 0)
            paint = LinearGradient{fade(), UnitPoint{0, offset / height},
                                   UnitPoint{0, (offset + view.height) / height}};
    }
    return Text(*prompter.text)
        .font(size, FontWeight::semibold)
        .lineSpacing(size * 0.25)
        .foregroundStyle(paint)
        .multilineTextAlignment(TextAlignment::leading)
        .fixedSize(false, true)
        .frame({.maxWidth = inf, .alignment = Alignment::leading})
        .background(GeometryReader([p = &prompter](const GeometryProxy& g) {
            // The text is fixed to its full height, so the reader behind it measures the whole
            // script and not the part in view. The field is not a published one, so writing it
            // while the view is being built sets off no rebuild.
            if (g.size.height != p->contentHeight) p->contentHeight = g.size.height;
            return View();
        }))
        .offset(0, -offset);
}

View PrompterView::controls(PrompterModel& prompter) {
    PrompterModel* p = &prompter;
    // A finished run counts as held too, so it shows the play symbol.
    const bool held = *prompter.paused || *prompter.finished;
    std::vector<View> items{
        button("backward.end.fill", app::L("Başa sar"), [p] { p->start(); }).id("prompter-restart"),
        button(held ? "play.fill" : "pause.fill",
               *prompter.paused ? app::L("Sürdür") : app::L("Durdur"), [p] { p->togglePause(); })
            .id("prompter-pause")};
    // The speed steps belong to scrolling by time. While the model listens the voice sets the
    // pace, so the row shows the listening state in their place.
    if (!*prompter.listening) {
        items.push_back(button("tortoise.fill", app::L("Yavaşlat"), [p] { p->changeSpeed(-6); })
                            .id("prompter-slower"));
        // Shows whole points per second, or 0 if the speed gives no integer. Each step is 6, so
        // three steps down from the default 28 reach the minimum of 10.
        items.push_back(Text(std::to_string(rt::checkedInteger<int>(*prompter.speed).value_or(0)))
                            .font(10.5, FontWeight::semibold)
                            .monospacedDigit()
                            .frame(FlexFrameOptions{.minWidth = 18})
                            .id("prompter-speed"));
        items.push_back(button("hare.fill", app::L("Hızlandır"), [p] { p->changeSpeed(6); })
                            .id("prompter-faster"));
    } else {
        // Paused is tested first, so a run paused while the recogniser is still being made ready
        // reads as stopped, not as getting ready.
        items.push_back(HStack({.alignment = VerticalAlignment::center, .spacing = 4},
                               {View(Image(*prompter.paused ? "waveform.slash" : "waveform"))
                                    .font(10, FontWeight::bold),
                                Text(*prompter.paused         ? app::L("Durdu")
                                     : *prompter.gettingReady ? app::L("Hazırlanıyor…")
                                                              : app::L("Dinliyor"))
                                    .font(10.5, FontWeight::semibold)})
                            .padding(Edges::trailing, 4)
                            .id("prompter-voice"));
    }
    return HStack({.alignment = VerticalAlignment::center, .spacing = 6}, std::move(items))
        .foregroundColor(Color::white)
        .padding(Edges::horizontal, 6)
        .frame({.height = 30})
        .background(Color::black.opacity(0.7), Capsule());
}

std::string PrompterView::recordHelp(const PrompterRecording& recording) {
    // The countdown counts as a recording here, in line with the button, which stops it as well.
    if (recording.phase != PrompterRecording::Phase::idle) return app::L("Kaydı bitir");
    return app::L("Kaydet (%@)", {recording.screenKind ? app::L("Ekran") : app::L("Kamera")});
}

View PrompterView::recordButton(const PrompterRecording& recording) {
    const bool idle = recording.phase == PrompterRecording::Phase::idle;
    // The dot and the square are two views, so a change of state fades and
    // scales one out and the other in.
    View mark = (idle ? View(Circle().fill(Color::red)).frame(13, 13)
                      : View(RoundedRectangle(2).fill(Color::red)).frame(10, 10))
                    .transition(AnyTransition::opacity().combined(AnyTransition::scale(0.5)))
                    .id(idle ? "prompter-record-dot" : "prompter-record-square");
    // Anything but idle stops, so a click during the countdown goes to the recorder's stop and not
    // to a second start.
    auto action = idle ? recording.start : recording.stop;
    // The ring looks the same in each state, so one fixed key serves it. The mark stays outside
    // the cached picture because it changes with the state and has its own transition.
    return Button(ZStack({ZStack({View(Circle().fill(Color::black.opacity(0.75))),
                                  View(Circle().strokeBorder(Color::white.opacity(0.9), 1.5))})
                              .drawingCache(prompterPictureKey("record-ring")),
                          std::move(mark)})
                      .frame(24, 24)
                      .contentShape(Circle()),
                  std::move(action))
        .buttonStyle(ButtonStyle::borderless)
        .help(recordHelp(recording))
        .id("prompter-record");
}

View PrompterView::camera(PrompterModel& prompter, const PrompterRecording& recording) {
    std::vector<View> rows;
    // Limited to idle, so the button is gone as soon as the next countdown begins, even if the
    // last file is still remembered.
    if (recording.lastFile && recording.phase == PrompterRecording::Phase::idle) {
        rows.push_back(Button(HStack({.alignment = VerticalAlignment::center, .spacing = 4},
                                     {View(Image("checkmark.circle.fill")),
                                      Text(app::L("Kaydedildi · Göster"))})
                                  .font(10, FontWeight::semibold)
                                  .padding(Edges::horizontal, 8)
                                  .frame({.height = 20})
                                  .background(Color::green.opacity(0.85), Capsule())
                                  .contentShape(Capsule()),
                              recording.revealLastFile)
                           .buttonStyle(ButtonStyle::borderless)
                           .id("prompter-saved"));
    }
    if (*prompter.voiceNote) rows.push_back(chip(**prompter.voiceNote, Color::orange, "note").id("prompter-note"));
    if (recording.error) rows.push_back(chip(*recording.error, Color::orange, "error").id("prompter-error"));
    std::vector<View> bottom;
    // The start time is filled in for the recording phase alone; in the countdown there is no
    // elapsed time to show.
    if (recording.phase == PrompterRecording::Phase::recording)
        bottom.push_back(RecordingTime::body(recording.since));
    bottom.push_back(recordButton(recording));
    rows.push_back(HStack({.alignment = VerticalAlignment::center, .spacing = 6}, std::move(bottom))
                       .padding(Edges::bottom, 4));
    return VStack({.alignment = HorizontalAlignment::trailing, .spacing = 5}, std::move(rows));
}

View PrompterView::body(PrompterModel& prompter, PrompterRecordingSource recording) {
    PrompterModel* p = &prompter;
    // Both sets of publishers are merged, so a change in the model or in the recorder rebuilds the
    // same view, and the recording is read again each time.
    auto changes = prompter.changes();
    changes.insert(changes.end(), recording.changes.begin(), recording.changes.end());
    return island::observing(std::move(changes), [p, read = recording.read] {
        const PrompterRecording rec = read();
        const bool held = *p->paused || *p->finished;
        // The frame interval and the held flag are fixed at each build, so a change of speed, of
        // listening or of pause has to come through the changes above to take effect. Holding the
        // run stops the frames; the end of the script does the same once the model publishes it.
        View timeline = TimelineView(TimelineSchedule::animation(p->frameInterval(), held),
                                     [p](const TimelineContext& context) {
                                         return PrompterView::script(*p, context.date);
                                     });
        View scriptLayer =
            GeometryReader([p, timeline](const GeometryProxy& g) {
                const PrompterModel::Size size{g.size.width, g.size.height};
                // The script reads this size to place its fade. Writing it only when it differs
                // keeps repeated layouts from touching the model.
                if (!(p->viewSize == size)) p->viewSize = size;
                // Aligned to the top, because the offset is counted from the view's top edge: a
                // script taller than the view must hang out below, where the clip cuts it, and not
                // spread evenly over both ends.
                return timeline.frame({.width = g.size.width, .height = g.size.height,
                                       .alignment = Alignment::top})
                    .clipped();
            })
                .contentShape(Rectangle())
                .onTapGesture([p] { p->togglePause(); })
                .id("prompter-script");
        View view = scriptLayer;
        if (*p->hovering || held)
            view = view.overlay(controls(*p).padding(Edges::bottom, 4).id("prompter-controls"),
                                Alignment::bottomLeading);
        view = view.overlay(camera(*p, rec).id("prompter-camera"), Alignment::bottomTrailing);
        if (rec.phase == PrompterRecording::Phase::countdown) {
            // The number is also the view's identity, so going from 3 to 2 is one view leaving and
            // another arriving, each with its transition, and not a text changing in place.
            view = view.overlay(Text(std::to_string(rec.secondsLeft))
                                    .font(64, FontWeight::heavy, FontDesign::rounded)
                                    .foregroundColor(Color::white)
                                    .shadow(Color::black.opacity(0.6), 8)
                                    .transition(AnyTransition::opacity().combined(
                                        AnyTransition::scale(1.4)))
                                    .id(static_cast<long long>(rec.secondsLeft)),
                                Alignment::center);
        }
        // The countdown's digits and the record button come and go with the
        // recorder's state, on its spring.
        const auto state = std::tuple(static_cast<int>(rec.phase), rec.secondsLeft, rec.since);
        // The spring runs when one of these three values differs from the last build. Other
        // rebuilds, such as a new speed or a voice note, do not start it.
        return view.animation(Animation::spring(0.3, 0.7), EquatableValue(state))
            .frame({.maxWidth = inf, .maxHeight = inf})
            .onHover([p](bool inside) {
                // The flag is published, so setting it rebuilds the view; doing so inside the
                // animation makes the controls fade in and out.
                withAnimation(Animation::easeOut(0.15), [p, inside] { p->hovering = inside; });
            });
    });
}

std::string RecordingTime::text(rt::WallTime since, rt::WallTime date) {
    const double elapsed = rt::toSeconds(date - since);
    // Anything under a second, and a date before the start, gives 0; above that the cast drops the
    // fraction. So 125.9 seconds become 125 and show as 2:05. Minutes are not folded into hours:
    // 3725 seconds show as 62:05.
    const long long whole = elapsed < 1 ? 0 : static_cast<long long>(elapsed);
    char out[32];
    std::snprintf(out, sizeof out, "%lld:%02lld", whole / 60, whole % 60);
    return out;
}

View RecordingTime::body(rt::WallTime since) {
    // The ticks are counted from the recording's own start, so the digits turn over on its whole
    // seconds and not on the clock's.
    return TimelineView(TimelineSchedule::periodic(since, 1), [since](const TimelineContext& c) {
               return HStack({.alignment = VerticalAlignment::center, .spacing = 3},
                             {View(Circle().fill(Color::red)).frame(5, 5),
                              Text(RecordingTime::text(since, c.date))
                                  .font(9, FontWeight::bold)
                                  .monospacedDigit()})
                   .padding(Edges::horizontal, 5)
                   .frame({.height = 14})
                   .background(Color::black.opacity(0.6), Capsule());
           })
        .id("prompter-time");
}

}  // namespace creator
