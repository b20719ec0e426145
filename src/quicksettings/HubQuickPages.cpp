/*
 * Turns the state published by one QuickSettings model into the hub's quick-settings views, and
 * turns taps into calls on that model. Each body() copies what it needs out of the page, then
 * hands devices::observing a closure that builds the rows again from the model's current values.
 * Three of the pages also ask the model for fresh readings when they appear; the answers arrive
 * later as published changes and run the same closure. The row builders test conditions from most
 * to least specific, so the order of their branches decides what the user sees.
 */
#include "quicksettings/HubQuickPages.h"

#include <algorithm>

#include "app/Fmt.h"
#include "app/L10n.h"
#include "devices/Observing.h"
#include "island/PanelHeader.h"
#include "notifications/ReplyField.h"
#include "quicksettings/QuickViews.h"
#include "rt/VisibleText.h"
#include "ui/controls/Button.h"
#include "ui/controls/ProgressView.h"
#include "ui/core/Binding.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace quicksettings {

using namespace ui;

namespace {

View spinner() {
    return ProgressView().controlSize(ControlSize::mini);
}

// Why keep-awake did not turn on, while it is off; nothing otherwise.
View awakeUnavailableNote(const QuickSettings& q) {
    // A refusal stays in the model after the switch is turned off; awakeAnswered clears it only
    // when a later request is granted. The note therefore remains on both pages that show it until
    // keep-awake works.
    const auto& why = q.awakeUnavailable.value();
    if (!why || q.awakeUntil->has_value()) return View();
    return Text(*why)
        .font(11)
        .foregroundColor(Color::orange)
        .fixedSize(false, true)
        .id("awake-unavailable");
}

}  // namespace

// ---------------------------------------------------------------- quick

std::string HubQuickSettingsPage::wifiStatus(const QuickSettings::WiFi& wifi) {
    // Off is tested before the name, so a name is shown only for a radio that is on. A radio that
    // is on without a name reads as not connected, which is also what the model publishes while an
    // interface is still joining.
    if (!wifi.on) return app::L("Kapalı");
    if (wifi.ssid) return *wifi.ssid;
    return app::L("Bağlı değil");
}

// The outer optional is a third state: power not known yet, shown as an ellipsis rather than as
// off. When power is on, connected devices are counted and the count replaces the plain "on" text.
// With three paired devices of which two are connected the line is "2 cihaz bağlı"; with none
// connected it is "Açık".
std::string HubQuickSettingsPage::bluetoothStatus(
    std::optional<bool> on, const std::vector<QuickSettings::Device>& devices) {
    if (!on) return "…";
    if (!*on) return app::L("Kapalı");
    const auto connected = std::count_if(devices.begin(), devices.end(),
                                         [](const auto& d) { return d.connected; });
    if (connected > 0) return app::L("%@ cihaz bağlı", {std::to_string(connected)});
    return app::L("Açık");
}

// No end time means off. QuickSettings::distantFuture() is a marker for "until turned off" and has
// to be caught before the formatting below, which would otherwise print the clock's largest value
// as a time of day. Exact equality is enough, because the model stores that same function's
// result.
std::string HubQuickSettingsPage::awakeStatus(std::optional<rt::WallTime> until) {
    if (!until) return app::L("Kapalı");
    if (*until == QuickSettings::distantFuture()) return app::L("Kapatana kadar");
    return app::L("Bitiş %@", {app::Fmt::time(*until)});
}

View HubQuickSettingsPage::body() const {
    // These locals carry the names of the page's members on purpose. The closure captures with [=]
    // and runs again on later changes, when this page value may be gone; naming a member directly
    // would capture `this` instead of a copy. Only the model is held by pointer, since it outlives
    // the pages.
    QuickSettings* q = &quick;
    const auto open = this->open;
    const auto close = this->close;
    const auto openSettings = this->openSettings;
    const auto sliders = this->sliders;
    const auto columns = this->columns;
    View content = devices::observing(q->objectWillChange(), [=] {
        const QuickSettings::WiFi wifi = q->wifi;
        // This optional carries both availability and state: empty means the switch cannot be
        // offered here, otherwise the value is on or off. The other desktop switches take their
        // availability from `offered`.
        const auto nightShift = q->nightShift.value();
        const QuickSettings::Offered offered = q->offered;
        const bool wifiPresent = *q->wifiAbsence == platform::WiFiAbsence::none;
        // An absent switch says why, not only that it is missing.
        const std::string wifiAbsent = *q->wifiAbsence == platform::WiFiAbsence::noService
                                           ? app::L("NetworkManager yok")
                                           : app::L("Wi-Fi aygıtı yok");
        const std::string notHere = app::L("Bu masaüstünde yok");
        // In each entry the first bool after the status text is the lit state and the second says
        // whether the switch can be used here. The last item opens a sub-page and is null where
        // there is none. Wi-Fi passes true for availability even without an interface, so its page
        // stays reachable and can give the reason; toggleWiFi itself does nothing in that case.
        std::vector<QuickToggle> toggles{
            {wifi.on ? "wifi" : "wifi.slash", Color::blue, "Wi-Fi",
             wifiPresent ? wifiStatus(wifi) : wifiAbsent, wifi.on, true,
             [q] { q->toggleWiFi(); }, [open] { open(QuickPage::wifi); }},
            {"dot.radiowaves.left.and.right", Color::blue, "Bluetooth",
             bluetoothStatus(q->bluetoothOn, q->devices), q->bluetoothOn->value_or(false), true,
             [q] { q->toggleBluetooth(); }, [open] { open(QuickPage::bluetooth); }},
            {"cup.and.saucer.fill", Color::orange, app::L("Uyanık tut"),
             !q->awakeUntil->has_value() && q->awakeUnavailable->has_value()
                 ? app::L("Kullanılamıyor")
                 : awakeStatus(q->awakeUntil),
             q->awakeUntil->has_value(), true,
             [q] {
                 // The two arguments are easy to confuse: 0 minutes turns keep-awake off, while no
                 // number turns it on without an end. A tap here never picks a duration; that is
                 // done on the awake page.
                 if (q->awakeUntil->has_value())
                     q->keepAwake(0);
                 else
                     q->keepAwake(std::nullopt);
             },
             [open] { open(QuickPage::awake); }},
            {*q->micMuted ? "mic.slash.fill" : "mic.fill", Color::red, app::L("Mikrofon"),
             *q->micMuted ? app::L("Susturuldu") : app::L("Açık"), *q->micMuted, true,
             [q] { q->toggleMic(); }, nullptr},
            {"circle.lefthalf.filled", Color::indigo, app::L("Karanlık mod"),
             !offered.darkMode ? notHere : (*q->darkMode ? app::L("Açık") : app::L("Kapalı")),
             *q->darkMode, offered.darkMode, [q] { q->toggleDarkMode(); }, nullptr},
            {"sun.max.fill", Color::orange, app::L("Night Shift"),
             !nightShift ? notHere : (*nightShift ? app::L("Açık") : app::L("Kapalı")),
             nightShift.value_or(false), nightShift.has_value(), [q] { q->toggleNightShift(); },
             nullptr},
            {*q->desktopIconsHidden ? "eye.slash.fill" : "menubar.dock.rectangle", Color::teal,
             app::L("Masaüstü simgeleri"),
             !offered.desktopIcons ? notHere
                                   : (*q->desktopIconsHidden ? app::L("Gizli") : app::L("Görünüyor")),
             *q->desktopIconsHidden, offered.desktopIcons, [q] { q->toggleDesktopIcons(); }, nullptr},
            {"lock.fill", Color::gray, app::L("Ekranı kilitle"), offered.lock ? app::L("Şimdi") : notHere,
             false, offered.lock,
             [q, close] {
                 // The hub closes before the screen locks.
                 close();
                 q->lockScreen();
             },
             nullptr},
        };
        // Paired with `toggles` by position, so both lists must keep the same order and length. A
        // toggle added above without an id here would make the loop read past the end of this
        // array.
        static const char* ids[] = {"quick-wifi",  "quick-bluetooth", "quick-awake",
                                    "quick-mic",   "quick-dark",      "quick-nightshift",
                                    "quick-icons", "quick-lock"};
        std::vector<View> cells;
        for (size_t i = 0; i < toggles.size(); ++i) cells.push_back(View(toggles[i]).id(ids[i]));
        View header =
            ZStack({.alignment = Alignment::trailing},
                   {island::PanelHeader{app::L("Hızlı Ayarlar"), [open] { open(QuickPage::home); }},
                    Button(Image("gearshape.fill")
                               .font(12, FontWeight::semibold)
                               .foregroundColor(Color::white.opacity(0.6))
                               .frame(24, 22)
                               .contentShape(Rectangle()),
                           openSettings)
                        .buttonStyle(ButtonStyle::plain)
                        .help(app::L("Velka Notch Ayarları"))
                        .id("quick-settings-button")});
        // Both optional parts fall back to an empty View: the refusal note when there is nothing
        // to explain, and the slider strip when the hub supplied no `sliders` function. Calling an
        // empty std::function would throw, hence the test.
        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                      {header,
                       LazyVGrid({.columns = columns,
                                  .alignment = HorizontalAlignment::center,
                                  .spacing = 6},
                                 std::move(cells)),
                       awakeUnavailableNote(*q),
                       sliders ? sliders().padding(Edges::top, 2) : View()});
    });
    // The first drawing uses whatever the model last published; the refresh then corrects it.
    // Bluetooth comes last of all, because its report is read on the model's queue.
    return content.onAppear([q] { q->refresh(); });
}

// ---------------------------------------------------------------- Wi-Fi

double HubWiFiPage::signal(int rssi) {
    // Maps strength linearly from -85 to -50 and clamps the result to 0.1 through 1. For example,
    // -64 gives (-64 + 85) / 35 = 0.6, -50 and stronger give 1, and -85 and weaker give 0.1, so a
    // listed network never has an empty glyph.
    return std::min(1.0, std::max(0.1, (double(rssi) + 85) / 35));
}

namespace {

View networkRow(QuickSettings* q, const QuickSettings::Network& n,
                const std::optional<std::string>& current,
                const std::optional<std::string>& joining) {
    // With no current network the comparison is skipped, so no row is highlighted. Names are
    // compared in their raw form; only the drawn text is altered.
    const bool isCurrent = current && *current == n.ssid;
    View mark;
    // One mark per row, most urgent first: the spinner of a running join, then the tick of the
    // current network, then the lock. A secured network that is being joined thus shows only the
    // spinner, and an open one that is idle shows no mark. With a signal of 0.6 the glyph below is
    // drawn at 0.35 + 0.65 * 0.6 = 0.74 opacity, and even the weakest stays above 0.41.
    if (joining && *joining == n.ssid)
        mark = spinner().id("joining-" + n.ssid);
    else if (isCurrent)
        mark = Image("checkmark").font(10, FontWeight::bold).foregroundColor(Color::blue).id("current-" + n.ssid);
    else if (n.secure)
        mark = Image("lock.fill").font(9).foregroundColor(Color::white.opacity(0.4)).id("secure-" + n.ssid);
    // The icon font has one Wi-Fi glyph: the strength shows as its opacity.
    View glyph = Image("wifi")
                     .font(12, FontWeight::semibold)
                     .foregroundColor(isCurrent ? Color::blue : Color::white.opacity(0.75))
                     .opacity(0.35 + 0.65 * HubWiFiPage::signal(n.rssi))
                     .frame(FrameOptions{.width = 22});
    // The name was chosen by whoever runs the network, so the text passes through
    // revealingBidiControls before it is drawn. The ids and the join keep the name unchanged,
    // because they must match what the scan returned.
    View label =
        HStack({.alignment = VerticalAlignment::center, .spacing = 8},
               {glyph,
                Text(rt::revealingBidiControls(n.ssid))
                    .font(12, isCurrent ? FontWeight::semibold : FontWeight::regular)
                    .lineLimit(1)
                    .truncationMode(TruncationMode::middle),
                Spacer(4), mark})
            .padding(Edges::horizontal, 4)
            .frame(FrameOptions{.height = 27})
            .contentShape(Rectangle());
    // The action keeps its own copy. The reference `n` points into the model's published list,
    // which the next scan replaces while this button may still be on screen.
    const QuickSettings::Network network = n;
    // While any join is running, all rows are disabled, not just the one being joined. The model
    // allows a single join at a time and would ignore the tap.
    return Button(label, [q, network] { q->join(network); })
        .buttonStyle(ButtonStyle::plain)
        .disabled(joining.has_value())
        .id("network-" + n.ssid);
}

// The field edits the model's `password` directly, so the text lives in the model rather than in
// this view and is cleared by closePassword. The field's submit callback and the button run the
// same submitPassword, which does nothing while the text is empty.
View passwordPrompt(QuickSettings* q, const std::string& ssid) {
    const auto error = q->joinError.value();
    View field =
        notifications::ReplyField(Binding<std::string>::of(q->password), app::L("Şifre"), 12.5,
                                  [q] { q->submitPassword(); }, [q] { q->closePassword(); },
                                  nullptr, true)
            .frame(FrameOptions{.height = 20})
            .padding(EdgeInsets{5, 10, 5, 10})
            .background(Color::white.opacity(0.12), Capsule())
            .id("password-field");
    // The error of the last attempt takes the place of the standing note. It appears when a failed
    // join has opened the prompt again, and askPassword clears it for a new question.
    View footer = error ? Text(*error).font(10).foregroundColor(Color::orange).id("join-error")
                        : Text(app::L("Şifre yalnızca macOS'a verilir, Velka Notch saklamaz."))
                              .font(10)
                              .foregroundColor(Color::white.opacity(0.45))
                              .id("password-note");
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 8},
                  {Text(app::L("“%@” ağının şifresi", {rt::revealingBidiControls(ssid)}))
                       .font(12, FontWeight::semibold)
                       .lineLimit(1),
                   HStack({.alignment = VerticalAlignment::center, .spacing = 8},
                          {field, smallButton(app::L("Bağlan"), [q] { q->submitPassword(); })
                                      .id("join-button")}),
                   footer})
        .padding(Edges::top, 4)
        .id("password-prompt");
}

}  // namespace

View HubWiFiPage::body() const {
    QuickSettings* q = &quick;
    const auto open = this->open;
    View content = devices::observing(q->objectWillChange(), [q, open] {
        const QuickSettings::WiFi wifi = q->wifi;
        std::vector<View> rows{QuickHeader{"Wi-Fi", wifi.on,
                                           [q, open] {
                                               // The prompt must be closed before leaving. It
                                               // belongs to the model, so it would otherwise greet
                                               // the user on the next visit, and the matching
                                               // keyboard(false) would not be sent. The call does
                                               // nothing when no prompt is open.
                                               q->closePassword();
                                               open(QuickPage::quick);
                                           },
                                           [q] { q->toggleWiFi(); }}};
        // An open password question outranks the rest. The two absence cases must come before the
        // test for off, because the model also reports `on` as false when there is no interface,
        // and the page would then blame the switch. Hidden names come before the list, since a
        // scan whose entries carry no names leaves the list empty and would read as "nothing
        // nearby".
        if (q->askingPassword->has_value()) {
            rows.push_back(passwordPrompt(q, **q->askingPassword));
        } else if (*q->wifiAbsence == platform::WiFiAbsence::noService) {
            rows.push_back(note(app::L("NetworkManager çalışmıyor.")).id("wifi-off"));
        } else if (*q->wifiAbsence == platform::WiFiAbsence::noDevice) {
            rows.push_back(note(app::L("Wi-Fi aygıtı yok.")).id("wifi-off"));
        } else if (!wifi.on) {
            rows.push_back(note(app::L("Wi-Fi kapalı.")).id("wifi-off"));
        } else if (*q->namesHidden) {
            rows.push_back(
                VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                       {note(app::L("Ağların adlarını görmek için macOS Konum izni gerekiyor.")),
                        smallButton(app::L("İzin ver"), [q] { q->requestLocation(); })
                            .id("allow-location")})
                    .id("names-hidden"));
        } else if (!q->networks->empty()) {
            const auto& list = q->networks.value();
            // The model has already sorted the list, so cutting it at kMaxRows keeps the current
            // network, then known ones, then the strongest. Of eight networks found, the first
            // five are drawn.
            for (size_t i = 0; i < list.size() && i < size_t(kMaxRows); ++i)
                rows.push_back(networkRow(q, list[i], wifi.ssid, q->joining));
        } else {
            // An empty list has two meanings, told apart by `scanning`: a search still running, or
            // one that ended without a result.
            rows.push_back(note(*q->scanning ? app::L("Ağlar aranıyor…")
                                             : app::L("Yakında ağ bulunamadı."))
                               .id("wifi-empty"));
        }
        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 4}, std::move(rows));
    });
    // Opening the page starts a search. scan() returns at once if one is already running or the
    // radio is off, so appearing repeatedly starts no second one.
    return content.onAppear([q] { q->scan(); });
}

// ---------------------------------------------------------------- Bluetooth

View HubBluetoothPage::body() const {
    QuickSettings* q = &quick;
    const auto open = this->open;
    View content = devices::observing(q->objectWillChange(), [q, open] {
        const auto on = q->bluetoothOn.value();
        // The header receives the optional itself rather than a plain bool, so an unknown power
        // state is passed on as unknown. toggleBluetooth ignores taps in that state.
        std::vector<View> rows{QuickHeader{"Bluetooth", on, [open] { open(QuickPage::quick); },
                                           [q] { q->toggleBluetooth(); }}};
        // Has to be tested first. When there is no report the model also sets the power to unknown
        // and empties the list, which the later branches would show as loading forever.
        if (*q->bluetoothUnavailable) {
            rows.push_back(note(app::L("Bluetooth bu bilgisayarda yok.")).id("bluetooth-unavailable"));
        } else if (on && !*on) {
            rows.push_back(note(app::L("Bluetooth kapalı.")).id("bluetooth-off"));
        } else if (q->devices->empty()) {
            // With power known, an empty list means nothing is paired. With power unknown, it
            // means the first report has not arrived.
            rows.push_back(note(on ? app::L("Eşleşmiş cihaz yok.") : app::L("Yükleniyor…"))
                               .id("bluetooth-empty"));
        } else {
            const auto busy = q->busyDevice.value();
            const auto& list = q->devices.value();
            for (size_t i = 0; i < list.size() && i < size_t(kMaxRows); ++i) {
                // A copy for the tap action. It also fixes the direction of the action:
                // toggleDevice connects or disconnects according to the state the user saw in this
                // row, even if the list has changed since.
                const QuickSettings::Device d = list[i];
                View label =
                    HStack({.alignment = VerticalAlignment::center, .spacing = 8},
                           {Image(d.symbol())
                                .font(12, FontWeight::semibold)
                                .foregroundColor(d.connected ? Color::blue
                                                             : Color::white.opacity(0.75))
                                .frame(FrameOptions{.width = 22}),
                            VStack({.alignment = HorizontalAlignment::leading, .spacing = 0},
                                   {Text(rt::revealingBidiControls(d.name))
                                        .font(12, d.connected ? FontWeight::semibold
                                                              : FontWeight::regular)
                                        .lineLimit(1),
                                    Text(d.connected ? app::L("Bağlı · ayırmak için dokun")
                                                     : app::L("Bağlanmak için dokun"))
                                        .font(9.5)
                                        .foregroundColor(Color::white.opacity(0.45))
                                        .lineLimit(1)}),
                            Spacer(4), busy && *busy == d.address ? spinner().id("busy-" + d.address) : View()})
                        .padding(Edges::horizontal, 4)
                        .frame(FrameOptions{.height = 30})
                        .contentShape(Rectangle());
                // One connection change runs at a time, so a busy device disables all rows while
                // only its own shows the spinner. The address is used as the id because two
                // devices can share a name.
                rows.push_back(Button(label, [q, d] { q->toggleDevice(d); })
                                   .buttonStyle(ButtonStyle::plain)
                                   .disabled(busy.has_value())
                                   .id("device-" + d.address));
            }
        }
        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 4}, std::move(rows));
    });
    return content.onAppear([q] { q->refreshBluetooth(); });
}

// ---------------------------------------------------------------- keep awake

const std::vector<HubAwakePage::Choice>& HubAwakePage::choices() {
    // Built on the first call and kept, so the labels are looked up once. The entry without
    // minutes is the open-ended choice, and body() recognises it by that missing number.
    static const std::vector<Choice> list{
        {30, app::L("%@ dk", {"30"})},
        {60, app::L("%@ sa", {"1"})},
        {120, app::L("%@ sa", {"2"})},
        {300, app::L("%@ sa", {"5"})},
        {std::nullopt, app::L("Kapatana kadar")},
    };
    return list;
}

View HubAwakePage::body() const {
    QuickSettings* q = &quick;
    const auto open = this->open;
    // Listens to the two values this page draws instead of the model's full objectWillChange(), so
    // a Wi-Fi scan or typing in the password field does not rebuild it.
    return devices::observing(rt::merge<rt::Unit>({q->awakeUntil.objectWillChange(),
                                                   q->awakeUnavailable.objectWillChange()}),
                              [q, open] {
        const auto until = q->awakeUntil.value();
        const bool indefinite = until && *until == QuickSettings::distantFuture();
        std::vector<View> buttons;
        int index = 0;
        for (const auto& choice : choices()) {
            // Only the open-ended choice can be lit. The model publishes an end time, not the
            // duration that was picked: a one-hour session with 30 minutes left could not be told
            // from a fresh half-hour one. Timed sessions are described by the status line below
            // instead.
            const bool selected = !choice.minutes && indefinite;
            const auto minutes = choice.minutes;
            buttons.push_back(
                Button(Text(choice.label)
                           .font(11.5, FontWeight::semibold)
                           .foregroundColor(selected ? Color::black : Color::white)
                           .lineLimit(1)
                           .padding(Edges::horizontal, 9)
                           .frame(FrameOptions{.height = 26})
                           .background(selected ? Color::orange : Color::white.opacity(0.1),
                                       Capsule())
                           .contentShape(Capsule()),
                       [q, minutes] { q->keepAwake(minutes); })
                    .buttonStyle(ButtonStyle::plain)
                    .id("awake-choice-" + std::to_string(index++)));
        }
        std::vector<View> rows{
            island::PanelHeader{app::L("Uyanık tut"), [open] { open(QuickPage::quick); }},
            Text(app::L("Mac'in ve ekranın uyumaz; indirme, sunum ya da uzun bir iş için."))
                .font(11)
                .foregroundColor(Color::white.opacity(0.6))
                .fixedSize(false, true),
            HStack({.alignment = VerticalAlignment::center, .spacing = 6}, std::move(buttons)),
            awakeUnavailableNote(*q)};
        // Present only while keep-awake is granted. During a pending request the model publishes
        // no end time, so neither the status nor the off button appears until the system has
        // answered.
        if (until) {
            rows.push_back(
                HStack({.alignment = VerticalAlignment::center},
                       {Text(indefinite ? app::L("Kapatana kadar uyanık")
                                     : app::L("Uyanık · bitiş %@", {app::Fmt::time(*until)}))
                            .font(11)
                            .foregroundColor(Color::orange)
                            .id("awake-status"),
                        Spacer(), smallButton(app::L("Kapat"), [q] { q->keepAwake(0); })
                                      .id("awake-off")}));
        }
        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 8}, std::move(rows));
    });
}

}  // namespace quicksettings
