/*
 * Builds the network section: a speed test row, notices where the user has something to decide or
 * wait for, and a card for each recorded network. HubNetworkSection::content lists them from top
 * to bottom and stops early when recording is off or the ledger has no rows.
 * HubNetworkSection::body runs it again when the ledger, the current network, the location access
 * or the speed results change. The speed row also watches the test's own state, so starting a test
 * redraws that row without rebuilding the list.
 */
#include "hub/HubNetworkSection.h"

#include "app/Fmt.h"
#include "app/L10n.h"
#include "hub/HubRows.h"
#include "island/Observing.h"
#include "rt/VisibleText.h"
#include "ui/controls/Button.h"
#include "ui/controls/ControlStyle.h"
#include "ui/controls/ProgressView.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Timeline.h"
#include "ui/stacks/Stack.h"

namespace hub {

using namespace watchers;

namespace {

using LedgerKind = NetworkUsageLedger::Kind;
using Row = NetworkUsageLedger::Row;

const char* symbol(LedgerKind kind) {
    switch (kind) {
        case LedgerKind::wifi:
            return "wifi";
        case LedgerKind::hotspot:
            return "personalhotspot";
        case LedgerKind::ethernet:
            return "network";
    }
    // The three kinds return from their cases; a value outside them gets the Wi-Fi symbol.
    return "wifi";
}

// The closure copies the network but holds the speed test and the loop by reference, so both must
// outlive the row. The copy stays current because the section is rebuilt, with a new row, when the
// current network changes.
ui::View speedRow(SpeedTest& speed, std::optional<std::string> network, rt::MainLoop& loop) {
    using Body = std::function<ui::View(const SpeedTest::State&)>;
    return island::observing(
        speed.state, Body([&speed, network, &loop](const SpeedTest::State& state) {
            using namespace ui;
            View detailLine;
            if (state.kind == SpeedTest::State::running) {
                // Copied out of the state, because the timeline's closure runs later, when the
                // reference may no longer be valid.
                const auto since = state.since;
                // The ticks are counted from the start of the test, so the number changes on the
                // test's own whole seconds.
                detailLine = TimelineView(
                    TimelineSchedule::periodic(since, 1), [since](const TimelineContext& c) {
                        // The cast cuts off and does not round, so 3.9 seconds show as 3. A date
                        // before the start, possible when the clock is set back, gives a negative
                        // number, which the max below turns into 0.
                        const auto elapsed =
                            std::chrono::duration_cast<std::chrono::seconds>(c.date - since)
                                .count();
                        return Text(app::L("Ölçülüyor… %@ sn",
                                           {std::to_string(std::max<long long>(elapsed, 0))}));
                    });
            } else if (state.kind == SpeedTest::State::failed) {
                detailLine = Text(app::L("Ölçülemedi; bağlantıyı kontrol et."));
            } else {
                // Any state other than running or failed shows the last result for this network,
                // or says that there is none. The age is worked out at this redraw and does not
                // tick on by itself.
                detailLine = Text(HubNetworkSection::speedDetail(speed, network, loop.wallNow()));
            }
            // While a test runs, the spinner takes the button's place, so a second run cannot be
            // started from this row.
            View trailing = state.kind == SpeedTest::State::running
                                ? ProgressView().controlSize(ControlSize::small)
                                : Button(Text(app::L("Ölç"))
                                             .font(11, FontWeight::semibold)
                                             .foregroundColor(Color::black)
                                             .padding(Edges::horizontal, 12)
                                             .frame({.height = 24})
                                             .background(Capsule().fill(Color::white))
                                             .contentShape(Capsule()),
                                         [&speed, network] { speed.run(network); })
                                      .buttonStyle(ButtonStyle::plain)
                                      .help(app::L("macOS'un hız testiyle ölçer (yaklaşık 15 "
                                                   "saniye; Apple'ın sunucularına "
                                                   "bağlanır)"))
                                      .id("speed-test");
            return HStack({.alignment = VerticalAlignment::center, .spacing = 8},
                          {Image("gauge.with.dots.needle.67percent")
                               .font(13, FontWeight::semibold)
                               .foregroundColor(Color::teal)
                               .frame(24, 24),
                           VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                                  {Text(app::L("İnternet hızı"))
                                       .font(11.5, FontWeight::semibold)
                                       .lineLimit(1),
                                   detailLine.font(10)
                                       .foregroundColor(Color::white.opacity(0.55))
                                       .monospacedDigit()
                                       .lineLimit(1)}),
                           Spacer(4), trailing})
                .padding(Edges::horizontal, 4)
                .frame(FlexFrameOptions{
                    .maxWidth = inf, .minHeight = 42, .alignment = Alignment::leading})
                .id("speed-row");
        }));
}

ui::View networkRow(const Row& row, bool connected, const std::optional<SpeedTest::Result>& speed) {
    using namespace ui;
    // The card shows the totals; the tooltip splits the month into received and sent.
    const auto today = row.today.total();
    const auto month = row.month.total();
    // A network's name comes from outside and may contain direction controls, which can reorder
    // the text around them, so they are made visible. Truncating in the middle keeps both ends, so
    // long names that differ only in their last characters can still be told apart. The row's id
    // uses the network's id instead of its name.
    return hubCard(HStack({.alignment = VerticalAlignment::center, .spacing = 8},
                          {Image(symbol(row.network.kind))
                               .font(13, FontWeight::semibold)
                               .foregroundColor(Color::white.opacity(0.7))
                               .frame(24, 24),
                           VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                                  {Text(rt::revealingBidiControls(row.network.name))
                                       .font(11.5, FontWeight::semibold)
                                       .lineLimit(1)
                                       .truncationMode(TruncationMode::middle),
                                   Text(HubNetworkSection::detail(row, connected, speed))
                                       .font(10)
                                       .lineLimit(1)
                                       .foregroundColor(connected ? Color::green
                                                                  : Color::white.opacity(0.45))}),
                           Spacer(4),
                           VStack({.alignment = HorizontalAlignment::trailing, .spacing = 1},
                                  {Text(app::L("Bugün %@", {app::Fmt::bytes(today)}))
                                       .font(11.5, FontWeight::semibold),
                                   Text(app::L("Bu ay %@", {app::Fmt::bytes(month)}))
                                       .font(10)
                                       .foregroundColor(Color::white.opacity(0.45))})
                               .monospacedDigit()})
                       .padding(Edges::horizontal, 4)
                       .frame(FlexFrameOptions{
                           .maxWidth = inf, .minHeight = 42, .alignment = Alignment::leading}),
                   12)
        .help(app::L("Bu ay %@ indirildi, %@ gönderildi",
                     {app::Fmt::bytes(row.month.received), app::Fmt::bytes(row.month.sent)}))
        .id("network-" + row.network.id);
}

}  // namespace

std::string HubNetworkSection::detail(const Row& row, bool connected,
                                      const std::optional<SpeedTest::Result>& speed) {
    std::string kind;
    switch (row.network.kind) {
        case LedgerKind::wifi:
            kind = "Wi-Fi";
            break;
        case LedgerKind::hotspot:
            kind = app::L("Kişisel erişim noktası");
            break;
        case LedgerKind::ethernet:
            kind = app::L("Kablolu");
            break;
    }
    std::string text = kind;
    // Connected Wi-Fi reads just "Bağlı", while the other kinds keep their name, as in "Bağlı ·
    // Kablolu" for a cable. A network that is not connected shows its kind alone.
    if (connected)
        text = row.network.kind == LedgerKind::wifi ? app::L("Bağlı") : app::L("Bağlı · %@", {kind});
    // The download speed is appended to either form, giving "Wi-Fi · ↓ " and the speed for a Wi-Fi
    // network out of reach. The upload speed appears only in the speed row.
    if (speed) text += " · ↓ " + app::Fmt::speed(speed->download);
    return text;
}

std::string HubNetworkSection::speedDetail(const SpeedTest& speed,
                                           const std::optional<std::string>& network,
                                           rt::WallTime now) {
    // A network without a result must be caught here, before the dereferences below.
    auto result = speed.latest(network);
    if (!result) return app::L("Bu ağda henüz ölçülmedi");
    return "↓ " + app::Fmt::speed(result->download) + "  ↑ " + app::Fmt::speed(result->upload) +
           " · " + app::Fmt::ago(result->date, now);
}

std::vector<ui::View> HubNetworkSection::content() const {
    std::vector<ui::View> out;
    const auto current = monitor.current.value();
    // This row comes before the check for recording, so the speed can be measured even while data
    // usage is not recorded.
    if (speed) out.push_back(speedRow(*speed, current, loop));
    // With recording off the invitation ends the list: neither the location notice nor any card
    // follows, even if the ledger still holds older figures.
    if (!networkUsageEnabled) {
        out.push_back(
            ui::View(
                HubNotice{
                    "wifi",
                    app::L(
                        "Hangi Wi-Fi'de ne kadar veri kullandığın burada görünsün mü? Yalnızca bu "
                        "Mac'te tutulur."),
                    HubButtonAction{app::L("Kaydetmeye başla"), enable}})
                .id("opt-in"));
        return out;
    }
    // There is no return here: without the permission usage is still counted, with the Wi-Fi
    // networks gathered under one name, so the notice stands above the cards. Any access other
    // than granted brings it up, a refusal included.
    if (monitor.locationAccess.value() != NetworkUsageMonitor::Access::granted) {
        NetworkUsageMonitor* m = &monitor;
        out.push_back(
            ui::View(HubNotice{"location.fill",
                               app::L("Wi-Fi ağlarının adları için macOS Konum izni istiyor; o "
                                      "zamana kadar hepsi "
                                      "“Wi-Fi” diye toplanır."),
                               HubButtonAction{app::L("İzin ver"), [m] { m->requestLocation(); }}})
                .id("location-notice"));
    }
    const auto rows = monitor.ledger->rows(current, loop.wallNow(), monitor.calendar());
    // With recording on but no rows yet, a notice explains the wait, so the section does not look
    // broken. It can appear together with the location notice.
    if (rows.empty()) {
        out.push_back(ui::View(HubNotice{"chart.bar.fill",
                                         app::L("Ölçüm başladı; birkaç dakika içinde burada "
                                                "görünür."),
                                         std::nullopt})
                          .id("empty-notice"));
        return out;
    }
    for (const auto& row : rows) {
        std::optional<SpeedTest::Result> result;
        // Each card asks for its own network's last result, so a network that is not connected now
        // can still show a speed.
        if (speed) result = speed->latest(row.network.id);
        // The optional is tested before it is read; without a current network every card is drawn
        // as not connected.
        out.push_back(networkRow(row, current && *current == row.network.id, result));
    }
    return out;
}

ui::View HubNetworkSection::body() const {
    // The closure outlives this call and so keeps its own copy of the section. It calls content
    // anew on each change, which reads the monitor's values as they are then.
    const HubNetworkSection section = *this;
    // The flag networkUsageEnabled is not among the watched values, so switching it does not
    // redraw this view by itself; whoever owns the section has to build it again.
    std::vector<rt::Publisher<rt::Unit>> changes{monitor.ledger.objectWillChange(),
                                                 monitor.current.objectWillChange(),
                                                 monitor.locationAccess.objectWillChange()};
    // New results change the cards as well as the speed row, so they are watched here for the
    // whole list. Without a speed test there is nothing to watch, and content leaves the row out.
    if (speed) changes.push_back(speed->results.objectWillChange());
    return island::observing(std::move(changes),
                             [section] { return ui::VStack({.spacing = 6}, section.content()); });
}

}  // namespace hub
