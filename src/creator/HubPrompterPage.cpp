/*
 * Builds the teleprompter page as a view tree and wires its controls to the model and the
 * recording. body() joins the change lists of both, and the drawing function given to
 * island::observing reads them afresh on each run. The small builders before it hold no state:
 * they get the value to show and the action to run as arguments. A press writes to the model or
 * calls a function of the recording, and the next drawing shows the result. Appearing and
 * disappearing are a pair: each switches the keyboard, then tells the recording.
 */
#include "creator/HubPrompterPage.h"

#include "app/L10n.h"
#include "island/Observing.h"
#include "island/PanelHeader.h"
#include "rt/Numbers.h"
#include "ui/controls/Button.h"
#include "ui/controls/TextField.h"
#include "ui/core/Binding.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace creator {

namespace {

using namespace ui;

// The fixed 20 by 20 frame gives equal circles whatever the width of the symbol. The content shape
// makes the whole circle take the click, not just the thin strokes of the glyph.
View round(const char* symbol, std::function<void()> action) {
    return Button(View(Image(symbol))
                      .font(9, FontWeight::bold)
                      .frame(20, 20)
                      .background(Color::white.opacity(0.14), Circle())
                      .contentShape(Circle()),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain);
}

// The buttons do no arithmetic here: the caller's functions change the model, and the new value
// arrives as an argument on the next drawing. The row and its parts take their ids from one stem,
// so "prompter-speed" also gives "prompter-speed-minus", "prompter-speed-value" and
// "prompter-speed-plus". A value that yields no whole number is shown as 0. Monospaced digits and
// the minimum width keep the plus button from shifting as the number changes.
View stepper(std::string title, double value, std::function<void()> minus,
             std::function<void()> plus, const std::string& id) {
    return HStack({.alignment = VerticalAlignment::center, .spacing = 6},
                  {Text(std::move(title))
                       .font(11)
                       .foregroundColor(Color::white.opacity(0.6))
                       .fixedSize(),
                   round("minus", std::move(minus)).id(id + "-minus"),
                   Text(std::to_string(rt::checkedInteger<long long>(value).value_or(0)))
                       .font(11.5, FontWeight::semibold)
                       .monospacedDigit()
                       .frame(FlexFrameOptions{.minWidth = 20})
                       .id(id + "-value"),
                   round("plus", std::move(plus)).id(id + "-plus")})
        .id(id);
}

// The caller picks both colours, because the same pill has to look right when it is enabled and
// when it is dimmed.
View pill(std::string title, Color fill, Color text, std::function<void()> action) {
    return Button(Text(std::move(title))
                      .font(11.5, FontWeight::semibold)
                      .foregroundColor(text)
                      .padding(Edges::horizontal, 12)
                      .frame({.height = 24})
                      .background(fill, Capsule())
                      .contentShape(Capsule()),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain);
}

// Selection is shown by inverting the colours, black on white against white on a faint fill. The
// pill doesn't remember being selected; the caller passes the flag on each drawing.
View kindPill(std::string title, bool selected, std::function<void()> action) {
    return Button(Text(std::move(title))
                      .font(10.5, FontWeight::semibold)
                      .foregroundColor(selected ? Color::black : Color::white)
                      .padding(Edges::horizontal, 9)
                      .frame({.height = 20})
                      .background(selected ? Color::white : Color::white.opacity(0.14), Capsule())
                      .contentShape(Capsule()),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain);
}

// Two controls share one capsule: the symbol switches the device, the chevron opens the menu that
// chooses it. `cameras` selects the ids and which menu is asked for. Disabling the whole capsule
// while recording locks both parts, so the device can't be switched or exchanged from here in the
// middle of a take.
View deviceToggle(bool on, const char* symbol, const char* offSymbol, std::string help,
                  std::function<void()> toggle, bool cameras, bool recording,
                  const PrompterRecording& rec) {
    View chevron = View(Image("chevron.down")).font(7.5, FontWeight::bold).frame(16, 20);
    // The plain chevron becomes the label of the device menu. Where no menu function is given it
    // stays as a mere picture.
    if (rec.deviceMenu) chevron = rec.deviceMenu(cameras, chevron);
    return HStack({.spacing = 0},
                  {Button(View(Image(on ? symbol : offSymbol))
                              .font(10, FontWeight::semibold)
                              .foregroundColor(on ? Color::white : Color::white.opacity(0.45))
                              .frame(26, 20),
                          std::move(toggle))
                       .buttonStyle(ButtonStyle::plain)
                       .help(std::move(help))
                       .id(cameras ? "prompter-camera-toggle" : "prompter-microphone-toggle"),
                   chevron})
        .padding(Edges::trailing, 2)
        .background(Color::white.opacity(on ? 0.22 : 0.1), Capsule())
        .disabled(recording)
        .id(cameras ? "prompter-camera-switch" : "prompter-microphone-switch");
}

}  // namespace

View HubPrompterPage::body(PrompterModel& prompter, PrompterRecordingSource recording,
                           std::function<void()> back, std::function<void(bool)> start) {
    // The drawing function and the button actions run long after this call has returned, so they
    // hold a pointer to the model. The model must therefore outlive the page.
    PrompterModel* p = &prompter;
    auto changes = prompter.changes();
    changes.insert(changes.end(), recording.changes.begin(), recording.changes.end());
    // While the page shows, the island takes typing for the editor and the
    // camera preview runs so the user can frame the shot.
    return island::observing(std::move(changes), [p, read = recording.read, back, start] {
        // One snapshot serves the whole drawing, so the pills, the switches and the help texts
        // agree with each other. The kind buttons keep a copy of it, since they run after this
        // function has ended.
        const PrompterRecording rec = read();
        const bool recordingNow = rec.phase == PrompterRecording::Phase::recording;

        // The overlay is there with or without text, so the editor keeps its
        // place in the tree (and the keyboard) when the first key is typed.
        View placeholder =
            p->text->empty()
                ? Text(app::L("Metnini buraya yaz ya da yapıştır. Kameranın hemen altında akar; "
                              "gözün objektife yakın kalır."))
                      .font(11.5)
                      .foregroundColor(Color::white.opacity(0.45))
                      .padding(EdgeInsets{4, 9, 4, 9})
                      .allowsHitTesting(false)
                      .id("prompter-placeholder")
                : View();
        // The placeholder is laid over the editor and lets clicks through, so a click on the hint
        // still lands in the editor.
        View editor = TextEditor(Binding<std::string>::of(p->text))
                          .font(11.5)
                          .foregroundColor(Color::white)
                          .padding(EdgeInsets{3, 4, 3, 4})
                          .frame({.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::topLeading})
                          .background(Color::white.opacity(0.08), RoundedRectangle(8))
                          .id("prompter-editor")
                          .overlay(std::move(placeholder), Alignment::topLeading);

        // Both kind pills read the same flag, one of them negated, so exactly one is selected. The
        // help texts name what a click will do, not the present state: a camera that is on offers
        // to turn it off.
        View recordingRow = HStack(
            {.alignment = VerticalAlignment::center, .spacing = 6},
            {Text(app::L("Kaydeden")).font(11).foregroundColor(Color::white.opacity(0.6)),
             kindPill(app::L("Kamera"), !rec.screenKind, [rec] { rec.setKind(false); })
                 .id("prompter-kind-camera"),
             kindPill(app::L("Ekran"), rec.screenKind, [rec] { rec.setKind(true); })
                 .id("prompter-kind-screen"),
             Spacer(0),
             deviceToggle(rec.cameraOn, "video.fill", "video.slash.fill",
                          rec.cameraOn ? app::L("Kamerayı kapat") : app::L("Kamerayı aç"),
                          rec.toggleCamera, true, recordingNow, rec),
             deviceToggle(rec.microphoneOn, "mic.fill", "mic.slash.fill",
                          rec.microphoneOn ? app::L("Mikrofonu kapat") : app::L("Mikrofonu aç"),
                          rec.toggleMicrophone, false, recordingNow, rec)});

        // Voice following decides which controls exist, not only their colours: the speed stepper
        // is left out while it is on.
        const bool voice = *p->followsVoice;
        std::vector<View> controls{
            Button(HStack({.alignment = VerticalAlignment::center, .spacing = 4},
                          {View(Image("waveform")).font(9.5, FontWeight::bold),
                           Text(app::L("Sesle")).font(10.5, FontWeight::semibold)})
                       .foregroundColor(voice ? Color::black : Color::white)
                       .padding(Edges::horizontal, 9)
                       .frame({.height = 20})
                       .background(voice ? Color::white : Color::white.opacity(0.14), Capsule())
                       .contentShape(Capsule()),
                   [p] { p->followsVoice = !*p->followsVoice; })
                .buttonStyle(ButtonStyle::plain)
                .help(app::L("Metin konuştukça akar. Konuşma Mac'inde tanınır; hiçbir yere "
                             "gönderilmez, kaydedilmez."))
                .id("prompter-voice-toggle")};
        if (!voice)
            controls.push_back(stepper(app::L("Hız"), *p->speed,
                                       [p] { p->speed = slower(*p->speed); },
                                       [p] { p->speed = faster(*p->speed); }, "prompter-speed"));
        // The text size matters in both modes, so this stepper stays. One press moves the size by
        // 2 through fontSizeWithin, while speed moves by 6 through speedWithin: from 40 the
        // requested speed is 34 or 46.
        controls.push_back(stepper(app::L("Yazı"), *p->fontSize,
                                   [p] { p->fontSize = smaller(*p->fontSize); },
                                   [p] { p->fontSize = larger(*p->fontSize); }, "prompter-size"));
        controls.push_back(Spacer(0));
        const bool empty = p->isEmpty();
        // The pill starts the teleprompter without a recording, hence false. With an empty script
        // it is disabled and drawn with the faint fill, so it doesn't look ready to press.
        View startPill = pill(app::L("Başlat"), empty ? Color::white.opacity(0.14) : Color::white,
                              empty ? Color::white : Color::black, [start] { start(false); })
                             .disabled(empty);
        // Promised only where recordings can leave the island out, on the
        // button that starts the scrolling.
        if (rec.hidesIsland)
            startPill = std::move(startPill).help(app::L("Akarken ada Velka Notch'un kendi ekran kayıtlarında görünmez."));
        // The id is added last, so the button carries it with or without the help text.
        controls.push_back(std::move(startPill).id("prompter-start"));

        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                           {island::PanelHeader{app::L("Prompter"), back}, editor, recordingRow,
                            HStack({.alignment = VerticalAlignment::center, .spacing = 10},
                                   std::move(controls))})
                        .frame({.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::topLeading});
    })
        .onAppear([p, shown = recording.pageShown] {
            p->keyboard(true);
            shown();
        })
        .onDisappear([p, gone = recording.pageGone] {
            // Gives back what onAppear took, in the same order: the keyboard first, then the word
            // to the recording that the page has gone.
            p->keyboard(false);
            gone();
        });
}

}  // namespace creator
