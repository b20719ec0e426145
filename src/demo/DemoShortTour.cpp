/*
 * Prepares and schedules a short scripted tour. One method pins a battery reading to fixed
 * figures; the other builds the monitors, the sample activities and a separate clipboard history,
 * then queues timed steps that drive the island model and the stage state. Objects that later
 * steps use through this are members, while activities and sizes are copied into the lambdas. The
 * steps depend on each other's timing: a pointer glide has to end before the click that follows
 * it.
 */
#include <memory>

#include "demo/Demo.h"
#include "demo/DemoScript.h"
#include "devices/BatteryIsland.h"
#include "devices/BatteryMonitor.h"
#include "devices/ChargingExpanded.h"
#include "devices/KeyboardIsland.h"
#include "devices/KeyboardMonitor.h"
#include "devices/VolumeIsland.h"
#include "devices/VolumeMonitor.h"
#include "focus/CalendarIsland.h"
#include "platform/Folders.h"
#include "platform/sim/SimPasteboard.h"
#include "preview/PreviewSamples.h"
#include "rt/Text.h"
#include "rt/Uuid.h"
#include "tools/ClipboardPicker.h"
#include "tools/ClipboardPickerIsland.h"
#include "tools/ClipboardStore.h"

namespace demo {

// Takes the reading by value and overwrites the figures the tour shows, so the caller can pass one
// reading twice, once for each charging state. Fields not assigned here keep what was read.
devices::BatterySnapshot Script::liteSnapshot(devices::BatterySnapshot s, bool charging) {
    s.hasBattery = true;
    s.percent = 72;
    s.minutesToEmpty = 231;
    s.temperature = std::nullopt;
    s.cycleCount = 214;
    s.designCycleCount = 1000;
    s.lowPowerMode = false;
    // Keeps the capacity in step with the fixed 72 percent: a full charge of 5000 gives 5000 * 72
    // / 100 = 3600. The multiplication comes first, because 72 / 100 in whole numbers would be 0.
    // Without a full capacity the remaining one stays as read.
    if (s.fullChargeCapacity) s.remainingCapacity = *s.fullChargeCapacity * 72 / 100;
    if (charging) {
        s.isCharging = true;
        s.onAC = true;
        s.minutesToFull = 52;
        s.amperage = 2140;
    } else {
        s.isCharging = false;
        s.onAC = false;
        s.amperage = -1180;
    }
    return s;
}

// The order matters here: each monitor gets its values before an activity is built from it, and
// the pasteboard exists before the store that takes it, as the store does before the picker.
void Script::prepareLite() {
    auto& s = kit_.services;
    auto& loop = s.loop;
    const auto& layout = Demo::layout();
    const double W = layout.size.width, H = layout.size.height, cx = W / 2;
    const auto now = loop.wallNow();

    // 1. Battery: charging for the card and the menu, on battery until then.
    const auto read = readBattery();
    charging_ = liteSnapshot(read, true);
    battery_ = std::make_unique<devices::BatteryMonitor>(loop, nullptr);
    battery_->snapshot = charging_;
    // Both snapshots come from the same reading and show 72 percent, so the step at 0.4 changes
    // the charging state of the menu bar but not its level.
    state_.snapshot = liteSnapshot(read, false);

    // 2. The charging card fills from 4 % to 72 %.
    const auto chargingCard =
        devices::BatteryIsland::activity(devices::BatteryIslandEvent::connected, *battery_,
                                         s.workspace, devices::ChargeFill::make(loop, 0.04, 0.72));
    // 3.-5. Meeting, timer, hub.
    using preview::PreviewSamples;
    const auto meeting = focus::CalendarIsland::activity(
        PreviewSamples::event(kit_.samples, 300, true), true, 300, {}, s.workspace);
    const auto timerActivity = PreviewSamples::timerActivity(kit_.samples);
    PreviewSamples::HubOptions homeOptions;
    homeOptions.shelfFiles = PreviewSamples::shelfFiles();
    const auto home = PreviewSamples::hub(kit_.samples, *battery_, homeOptions);

    // 6. A clipboard history of the tour's own, on a pasteboard of its own:
    // the user's history and clipboard are never read or written.
    clipboardFolder_ = s.folders.temporary() / ("velka-demo-clipboard-" + rt::newUUID());
    pasteboard_ = std::make_unique<platform::SimPasteboard>();
    clipboard_ = std::make_unique<tools::ClipboardStore>(loop, *pasteboard_, clipboardFolder_);
    clipboard_->refreshAccess();
    const std::string presentation =
        (std::filesystem::path("/Users/deniz/Desktop") / Demo::pick("Sunum.key", "Keynote.key"))
            .string();
    struct Sample {
        tools::ClipboardItem::Kind kind;
        std::string text;
        // Seconds before now: 10800 is three hours, 180 is three minutes.
        double age;
    };
    // Listed from oldest to newest, so the store receives the items in the order of their dates.
    for (const auto& sample : {
             Sample{tools::ClipboardItem::Kind::files, presentation, 10800},
             Sample{tools::ClipboardItem::Kind::text,
                    Demo::pick("Toplantı notları: tasarım, yayın tarihi, fiyat",
                               "Meeting notes: design, launch date, pricing"),
                    7200},
             Sample{tools::ClipboardItem::Kind::link, "https://example.com/launch-plan", 2400},
             Sample{tools::ClipboardItem::Kind::text,
                    Demo::pick("Kargo takip no: 4817 2290 5531", "Tracking number: 4817 2290 5531"),
                    720},
             Sample{tools::ClipboardItem::Kind::text,
                    Demo::pick("Cuma 14:00 uygun mu?", "Does Friday at 2 PM work?"), 180},
         }) {
        tools::ClipboardItem item;
        item.id = rt::newUUID();
        item.kind = sample.kind;
        item.text = sample.text;
        // A file item carries its path twice, as text and in paths.
        if (sample.kind == tools::ClipboardItem::Kind::files) item.paths = {sample.text};
        item.date = now - rt::seconds(sample.age);
        clipboard_->add(item);
    }
    picker_ = std::make_unique<tools::ClipboardPickerModel>(*clipboard_);

    // 7. Volume.
    const devices::VolumeMonitor::Output speakers{
        Demo::pick("MacBook Pro Hoparlörleri", "MacBook Pro Speakers"),
        devices::VolumeMonitor::DeviceKind::speakers, 0.38f, false};
    volume_ = std::make_unique<devices::VolumeMonitor>(loop, nullptr);
    volume_->override(speakers, {});
    const auto volumeActivity = devices::VolumeIsland::activity(*volume_, sliders_, s.workspace);

    // 8. Keyboard.
    keyboard_ = std::make_unique<devices::KeyboardMonitor>(loop, nullptr, nullptr);
    keyboard_->override(
        Demo::turkish() ? devices::InputSource{"com.apple.keylayout.Turkish", "Türkçe Q", "TR", {}}
                        : devices::InputSource{"com.apple.keylayout.US", "U.S.", "EN", {}},
        0.4, false);
    const auto inputActivity = devices::KeyboardIsland::inputActivity(*keyboard_, s.workspace);

    // 9. Warm-up.
    warmUp({home, meeting, chargingCard, volumeActivity});

    // The tour.
    auto pickerActivity = [this] {
        // Builds a new activity from the picker's present state. Steps that move the selection or
        // change the query must assign the result to the hub again afterwards.
        return tools::ClipboardPickerIsland::activity(*picker_, false, kit_.services.loop);
    };
    add(0.4, [this, chargingCard] {
        // The menu bar switches to charging in the same step that shows the card, so the two
        // agree.
        state_.snapshot = charging_;
        model_.showAlert(chargingCard);
        caption("Şarja tak, doluşunu izle", "Plug in and watch it charge");
    });
    add(3.0, [this] {
        dismissAlert();
        captionOff();
    });
    add(3.5, [this, meeting] {
        model_.showAlert(meeting);
        caption("Toplantıya tek tıkla katıl", "Join your next meeting in one click");
    });
    add(4.0, [this, cx, W, H] { state_.showCursor({cx + 0.26 * W, 0.62 * H}); });
    // The glide takes 0.8 and so ends at 5.0, when the hover step runs. A longer one would start
    // the hover before the pointer has arrived.
    add(4.2, [this, cx] { state_.move({cx + 160, 57}, 0.8); });
    add(5.0, [this] { hover(true); });
    add(5.3, [this] { state_.click(); });
    add(5.7, [this, W, H] {
        hover(false);
        dismissAlert();
        state_.move({0.8 * W, 0.68 * H}, 0.6);
        captionOff();
    });
    add(6.3, [this, pickerActivity] {
        model_.hub = pickerActivity();
        caption("Pano geçmişi ⇧⌘V ile", "Clipboard history on ⇧⌘V");
    });
    // Two steps, each moving the selection by one.
    for (double t : {7.0, 7.35})
        add(t, [this, pickerActivity] {
            picker_->move(1);
            model_.hub = pickerActivity();
        });
    // Split into whole characters, not bytes: the last letter of the Turkish word takes two bytes
    // in UTF-8, and half of it would be invalid text. Typing "meeting" runs from 7.9 to 7.9 + 6 *
    // 0.07 = 8.32, well before the picker closes at 9.3.
    const auto query = rt::graphemes(Demo::pick("toplantı", "meeting"));
    for (size_t i = 0; i < query.size(); ++i)
        add(7.9 + 0.07 * double(i), [this, pickerActivity, c = query[i]] {
            picker_->setQuery(*picker_->query() + c);
            model_.hub = pickerActivity();
        });
    add(9.3, [this] {
        // Only the confirmation is shown; this step itself puts nothing on the pasteboard.
        model_.hub = std::nullopt;
        model_.showAlert(tools::ClipboardPickerIsland::copiedActivity());
    });
    add(10.4, [this] {
        dismissAlert();
        captionOff();
    });
    add(10.8, [this, volumeActivity] {
        model_.showAlert(volumeActivity);
        caption("Ses düzeyi ve klavye dili", "Volume and keyboard language");
    });
    // Each step starts from the original 0.38 and not from the previous level, so the volume goes
    // 0.42, 0.46 and so on up to 0.62 at 11.72. The shown activity is not replaced; only the
    // monitor changes.
    for (int i = 1; i <= 6; ++i)
        add(11.0 + 0.12 * i, [this, speakers, i] {
            auto louder = speakers;
            louder.volume = float(0.38 + 0.04 * i);
            volume_->override(louder, {});
        });
    add(12.1, [this, inputActivity] {
        dismissAlert();
        model_.start(inputActivity);
    });
    // The id is enough to end the activity that the step at 12.1 started.
    add(14.2, [this, id = inputActivity.id] {
        model_.end(id);
        captionOff();
    });
    add(14.4, [this, timerActivity] {
        model_.start(timerActivity);
        model_.prefer(timerActivity.id);
        caption("Zamanlayıcı her an göz önünde", "A timer that stays in sight");
    });
    // Aims at the point where MenuBar centres the battery item. The glide ends at 16.8, just
    // before the click at 16.9.
    add(15.9, [this, W, inset = layout.batteryInset] { state_.move({W - inset, 16}, 0.9); });
    add(16.9, [this] {
        // The click only animates the pointer and its ring; the menu opens because of the next
        // line.
        state_.click();
        state_.menuOpen = true;
        caption("Ayrıntılı pil menüsü", "A detailed battery menu");
    });
    add(19.7, [this, cx, W, H] { state_.move({cx - 0.14 * W, 0.52 * H}, 0.6); });
    add(20.3, [this] {
        state_.click();
        state_.menuOpen = false;
        captionOff();
    });
    add(20.7, [this, cx] { state_.move({cx + 24, 16}, 0.6); });
    add(21.4, [this, home] {
        state_.click();
        model_.hub = home;
        caption("Gerisi tek tıkla: Tüm Özellikler", "Everything else, one click away");
    });
    add(25.3, [this, W, H] {
        model_.hub = std::nullopt;
        state_.move({0.8 * W, 0.68 * H}, 0.6);
        captionOff();
    });
    // Ends the timer started at 14.4, which stayed active through the menu and hub steps.
    add(25.7, [this, id = timerActivity.id] {
        state_.hideCursor();
        model_.end(id);
    });
    add(28.2, [this] { terminate_(); });
}

}  // namespace demo
