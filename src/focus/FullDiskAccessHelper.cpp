/*
 * Shows a floating panel that guides the user to grant Full Disk Access and notices when the grant
 * arrives. show builds the window once, sets status to waiting and starts a timer that runs the
 * probes through check. The first successful read stops the timer, sets status to granted, calls
 * onGranted and schedules close. The view is built from status alone, so changing it is what
 * switches the panel's content.
 */
#include "focus/FullDiskAccessHelper.h"

#include "app/L10n.h"
#include "app/Log.h"
#include "focus/FocusMonitor.h"
#include "island/IconView.h"
#include "island/Observing.h"
#include "ui/controls/Button.h"
#include "ui/controls/ProgressView.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Paint.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/hosting/HostWindow.h"
#include "ui/hosting/Presenter.h"
#include "ui/stacks/Stack.h"

namespace focus {

namespace {

// Seconds the granted state stays on show before the panel hides.
constexpr double kCloseAfterGrant = 1.6;
// More than one step of the waiting spinner (12 a second).
constexpr rt::Duration kCheckTolerance = std::chrono::milliseconds(100);

// Top alignment keeps the number beside the first line when the text runs over several.
ui::View step(int number, const std::string& text) {
    using namespace ui;
    return HStack({.alignment = VerticalAlignment::top, .spacing = 8},
                  {Text(std::to_string(number))
                       .font(11, FontWeight::bold)
                       .foregroundColor(Color::white)
                       .frame(18, 18)
                       .background(Circle().fill(Color::blue)),
                   Text(text).font(12).fixedSize(false, true)});
}

ui::View draggableAppIcon(platform::Workspace& workspace, const std::filesystem::path& bundle) {
    using namespace ui;
    // The drag callback runs long after this function has returned, so it holds its own copy of
    // the path and not the reference. The payload is the bundle's path, which is what the system's
    // list takes as a dropped application.
    const std::string path = bundle.string();
    return VStack({.alignment = HorizontalAlignment::center, .spacing = 4},
                  {island::IconView(workspace.iconForFile(bundle)).frame(64, 64).onDrag([path] {
                       return DragPayload{{path}};
                   }),
                   Text(app::L("Sürükle"))
                       .font(10)
                       .foregroundStyle(ShapeStyle::secondary())
                       .fixedSize()})
        .help(app::L("Bu simgeyi Tam Disk Erişimi listesine sürükle"));
}

}  // namespace

FullDiskAccessHelper::FullDiskAccessHelper(Services services) : s_(std::move(services)) {}

// Defined here because the header only declares ui::HostWindow, and unique_ptr needs the complete
// type to delete it.
FullDiskAccessHelper::~FullDiskAccessHelper() = default;

ui::View FullDiskAccessHelper::view() {
    // The callbacks below hold this, so a view taken from here must not be used after the helper
    // is gone.
    return island::observing(
        status, std::function<ui::View(const Status&)>([this](const Status& st) {
            using namespace ui;
            const bool granted = st == Status::granted;
            // This row is there in both states, with its symbol, colour and texts chosen by
            // granted; the rows added below belong to waiting only.
            std::vector<View> rows{HStack(
                {.alignment = VerticalAlignment::center, .spacing = 12},
                {Image(granted ? "checkmark.circle.fill" : "lock.shield.fill")
                     .font(28)
                     .foregroundColor(granted ? Color::green : Color::blue),
                 VStack(
                     {.alignment = HorizontalAlignment::leading, .spacing = 2},
                     {Text(granted ? app::L("İzin verildi") : app::L("Tam Disk Erişimi"))
                          .font(15, FontWeight::semibold),
                      Text(
                          granted
                              ? app::L("Velka Notch artık bildirimleri ve açık Odak'ı görebiliyor.")
                              : app::L("Velka Notch diğer uygulamaların bildirimlerini ve açık "
                                       "Odak'ı yalnızca "
                                       "bu izinle okuyabiliyor. Hiçbir şey Mac'inden çıkmaz."))
                          .font(12)
                          .foregroundStyle(ShapeStyle::secondary())
                          .fixedSize(false, true)})})};
            if (!granted) {
                rows.push_back(
                    HStack({.alignment = VerticalAlignment::top, .spacing = 14},
                           {VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                                   {step(1, app::L("Sistem Ayarları'nı aç.")),
                                    step(2, app::L("Yandaki Velka Notch simgesini listeye sürükle "
                                                   "(ya da + ile Uygulamalar'dan "
                                                   "Velka Notch'u seç).")),
                                    step(3, app::L("Velka Notch'un anahtarını aç."))})
                                .layoutPriority(1),
                            Spacer(0),
                            draggableAppIcon(s_.workspace, s_.applicationBundle).id("fda-icon")}));
                // "Later" only closes the panel: the permission isn't recorded as refused, and the
                // next show waits afresh.
                rows.push_back(HStack(
                    {.alignment = VerticalAlignment::center},
                    {ProgressView().scaleEffect(0.5),
                     Text(app::L("İzin bekleniyor…"))
                         .font(11)
                         .foregroundStyle(ShapeStyle::secondary())
                         .fixedSize(),
                     Spacer(),
                     Button(app::L("Daha Sonra"), [this] { close(); }).fixedSize().id("fda-later"),
                     Button(app::L("Sistem Ayarları'nı Aç"),
                            [this] { FocusMonitor::openFullDiskAccessSettings(s_.workspace); })
                         .keyboardShortcut(KeyboardShortcut::defaultAction)
                         .fixedSize()
                         .id("fda-open")}));
                // The whole sentence is the control: tapping it restarts the application, or does
                // nothing when no relaunch service was given.
                rows.push_back(Text(app::L("İzni verdiğin hâlde birkaç saniyede algılanmazsa Velka "
                                           "Notch'u yeniden başlat."))
                                   .font(10.5)
                                   .foregroundStyle(ShapeStyle::tertiary())
                                   .fixedSize(false, true)
                                   .onTapGesture([this] {
                                       if (s_.relaunch) s_.relaunch();
                                   })
                                   .id("fda-relaunch"));
            }
            // Only the width is set here. The height and the background come from show, whose top
            // alignment keeps the shorter granted content at the upper edge.
            return VStack({.alignment = HorizontalAlignment::leading, .spacing = 14},
                          std::move(rows))
                .padding(EdgeInsets{28, 20, 20, 20})
                .frame({.width = width});
        }));
}

void FullDiskAccessHelper::show() {
    s_.defaults.standard().set(shownKey, platform::DefaultsValue(true));
    // A reused window may still hold the granted state of an earlier run, so status goes back to
    // waiting before the window appears.
    status = Status::waiting;
    if (!window_) {
        ui::HostOptions options;
        options.alwaysOnTop = true;
        options.environment.colorScheme = ui::ColorScheme::dark;
        window_ = std::make_unique<ui::HostWindow>(
            s_.loop,
            [this] {
                return view()
                    .frame(width, height, ui::Alignment::top)
                    .background(ui::Color::ofWhite(0.12), ui::RoundedRectangle(12));
            },
            options);
        // status is declared before window_ and so is destroyed after it; the window never
        // observes a value that is already gone.
        window_->observe(status.objectWillChange());
    }
    // The origin is at the bottom left, so this is the top right corner with a margin of 24. In a
    // visible frame of 1440 × 900 at 0, 0 the panel lands at x = 1440 - 440 - 24 = 976 and y = 900
    // - 300 - 24 = 576. Without a screen no position is set.
    if (const auto frame = s_.visibleFrame ? s_.visibleFrame() : std::nullopt)
        window_->setFrame({frame->x + frame->width - width - 24,
                           frame->y + frame->height - height - 24, width, height});
    window_->show();
    window_->raise();
    startChecking();
}

// The window is hidden, not destroyed, so the next show can reuse it. Calling this before the
// first show is allowed, as window_ is then null.
void FullDiskAccessHelper::close() {
    timer_.invalidate();
    if (window_) window_->hide();
}

bool FullDiskAccessHelper::isOpen() const {
    // A closed panel still has its window, so visibility decides and not the pointer alone.
    return window_ && window_->isVisible();
}

void FullDiskAccessHelper::startChecking() {
    // A repeated show would otherwise leave two timers running the probes. The spinner steps about
    // every 83 ms (1000 / 12), so a tolerance of 100 ms spans at least one step.
    timer_.invalidate();
    // A check a little late is never noticed: it runs with the spinner's next
    // step instead of waking the application on its own.
    timer_ = s_.loop.every(rt::seconds(1), lifetime_.guard([this] { check(); }), kCheckTolerance);
}

void FullDiskAccessHelper::check() {
    bool readable = false;
    // Both reads are tried on every step.
    for (const auto& probe : s_.probes) readable = probe() || readable;
    // One successful read is enough. The loop calls probe() on the left of ||, because with
    // readable first a success would skip the remaining probes. With no probes the panel goes on
    // waiting.
    if (!readable) return;
    // The timer stops before onGranted is called, so a later tick can't report the same grant
    // again.
    timer_.invalidate();
    status = Status::granted;
    app::Log::write("tam disk erişimi verildi");
    // onGranted must hold a callable, as its default does: calling an empty std::function throws.
    // The panel is still open at this point and shows the granted state until the delayed close.
    onGranted();
    s_.loop.after(rt::seconds(kCloseAfterGrant), lifetime_.guard([this] { close(); }));
}

}  // namespace focus
