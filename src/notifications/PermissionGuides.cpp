/*
 * Shows two guide panels in the main screen's top-right corner: one leads the user to the
 * accessibility permission, the other offers to hide the system's notification banners. Accepting
 * that offer stores the setting, hides its panel and calls the helper's request. The helper then
 * checks the permission every second; once it is granted, it changes status, which its window
 * observes, runs the waiting callbacks and closes the panel 1.6 s later. Each window is built on
 * first show and reused afterwards.
 */
#include "notifications/PermissionGuides.h"

#include "app/L10n.h"
#include "app/Log.h"
#include "app/SettingsStore.h"
#include "ui/controls/Button.h"
#include "ui/controls/ProgressView.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/hosting/HostWindow.h"
#include "ui/hosting/KeyboardDispatcher.h"
#include "ui/stacks/Stack.h"

namespace notifications {

using namespace std::chrono_literals;

namespace {

constexpr const char* kAccessibilityPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

ui::View numberedStep(int number, std::string text) {
    using namespace ui;
    return HStack({.alignment = VerticalAlignment::top, .spacing = 8},
                  {Text(std::to_string(number))
                       .font(11, FontWeight::bold)
                       .foregroundColor(Color::white)
                       .frame(18, 18)
                       .background(Color::blue, Circle()),
                   Text(std::move(text)).font(12).fixedSize(false, true)});
}

// Both panels use this card. Its width is set to 440, so a change of content shows mainly in the
// height, which placeTopRight measures again.
ui::View guideFrame(std::vector<ui::View> rows) {
    using namespace ui;
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 14}, std::move(rows))
        .padding(20)
        .padding(Edges::top, 8)
        .frame({.width = 440})
        .background(Color::ofWhite(0.16), RoundedRectangle(12))
        .colorScheme(ColorScheme::dark);
}

// Sizes the panel to its content and puts it 24 points inside the top-right
// corner of the main screen's visible frame; without a screen it stays.
void placeTopRight(ui::HostWindow& window, const platform::Screens& screens) {
    auto screen = screens.mainScreen();
    if (!screen) return;
    ui::Size size = window.fittingSize();
    const rt::Rect& visible = screen->visibleFrame;
    // The origin is the bottom-left corner and y grows upwards, so the size is subtracted from the
    // maximum edges. With maxX 1440, maxY 875 and a 440 by 200 panel, the origin is (976, 651). A
    // shorter panel gets a higher origin, and its top edge stays put.
    window.setFrame({visible.maxX() - size.width - 24, visible.maxY() - size.height - 24,
                     size.width, size.height});
}

}  // namespace

// Status starts from the permission as it stands, so a view built before any request already shows
// the right state. An empty log sink falls back to the application's log.
AccessibilityHelper::AccessibilityHelper(rt::MainLoop& loop, platform::Accessibility& ax,
                                         platform::Workspace& workspace,
                                         const platform::Screens& screens, LogSink log)
    : status(ax.isProcessTrusted() ? Status::granted : Status::waiting),
      loop_(loop),
      ax_(ax),
      workspace_(workspace),
      screens_(screens),
      log_(log ? std::move(log) : [](const std::string& line) { app::Log::write(line); }) {}

AccessibilityHelper::~AccessibilityHelper() = default;

// Keeps the callback only while the permission is missing; if it is already granted, the call just
// updates status and returns. Repeated calls while waiting add callbacks to the same list and show
// the same window again.
void AccessibilityHelper::request(std::function<void()> then) {
    if (ax_.isProcessTrusted()) {
        status = Status::granted;
        return;
    }
    waiters_.push_back(std::move(then));
    status = Status::waiting;
    // The result is ignored because the user answers the system's prompt later; the timer below
    // picks up the change.
    ax_.isProcessTrustedWithPrompt();
    show();
    // Stops the polling of an earlier request, so that one timer runs however often this is
    // called.
    timer_.invalidate();
    // A check a little late is never noticed: it runs with the spinner's next
    // step instead of waking the application on its own.
    timer_ = loop_.every(1s, lifetime_.guard([this] { check(); }), 100ms);
}

void AccessibilityHelper::show() {
    if (!window_) {
        window_ = std::make_unique<ui::HostWindow>(
            loop_, [this] { return view(); }, ui::HostOptions{.acceptsKeyboard = true});
        window_->observe(status.publisher());
    }
    // The content must be rendered before placing, since the position is worked out from its
    // fitting size. Showing comes last, so the panel appears already in its corner.
    window_->renderNow();
    placeTopRight(*window_, screens_);
    window_->show();
}

void AccessibilityHelper::check() {
    if (!ax_.isProcessTrusted()) return;
    // Polling ends before the callbacks run, so one grant is handled once. Status changes ahead of
    // the render below, because view reads it to choose the card.
    timer_.invalidate();
    status = Status::granted;
    // The granted card is smaller: the panel fits it and keeps its top-right
    // corner, rather than shrinking round its centre.
    if (window_ && window_->isVisible()) {
        window_->renderNow();
        placeTopRight(*window_, screens_);
    }
    log_("erişilebilirlik izni verildi");
    // The list is moved out before anything runs, so a callback that calls request cannot alter
    // the vector being looped over. The clear puts the moved-from member into a known empty state.
    auto waiting = std::move(waiters_);
    waiters_.clear();
    for (auto& work : waiting) work();
    // Leaves the granted card on screen for 1.6 s so that the user can read it.
    loop_.after(1600ms, lifetime_.guard([this] { close(); }));
}

// Serves both the delayed close after a grant and the button that postpones the decision. In the
// second case polling stops too, so a permission granted afterwards goes unnoticed until the next
// request.
void AccessibilityHelper::close() {
    timer_.invalidate();
    if (window_) window_->hide();
}

void AccessibilityHelper::openSettings() {
    workspace_.openURL(kAccessibilityPane);
}

bool AccessibilityHelper::isShown() const {
    return window_ && window_->isVisible();
}

// Builds the card from the current status at each render. While waiting it has three rows:
// heading, steps and buttons; once granted only the heading is left, which is why check places the
// window again.
ui::View AccessibilityHelper::view() {
    using namespace ui;
    const bool granted = *status == Status::granted;
    std::vector<View> rows{HStack(
        {.alignment = VerticalAlignment::center, .spacing = 12},
        {(granted ? Image("checkmark.circle.fill").foregroundColor(Color::green)
                  : Image("accessibility").foregroundColor(Color::blue))
             .font(28)
             .id("symbol"),
         VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                {Text(app::L(granted ? "İzin verildi" : "Erişilebilirlik izni"))
                     .font(15, FontWeight::semibold)
                     .id("title"),
                 Text(app::L(granted ? "Velka Notch artık macOS'un bildirim kutularını "
                                       "gizleyebilir."
                                     : "Velka Notch macOS'un bildirim kutularını gizlemek ve "
                                       "adadan cevap vermek için bu izne ihtiyaç duyuyor."))
                     .font(12)
                     .foregroundStyle(ShapeStyle::secondary())
                     .fixedSize(false, true)})})};
    if (!granted) {
        rows.push_back(
            VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                   {numberedStep(1, app::L("Açılan pencerede “Sistem Ayarları'nı Aç”a bas.")),
                    numberedStep(2, app::L("Listede Velka Notch'un anahtarını aç."))})
                .id("steps"));
        rows.push_back(
            HStack(
                {ProgressView().controlSize(ControlSize::small),
                 Text(app::L("İzin bekleniyor…")).font(11).foregroundStyle(ShapeStyle::secondary()),
                 Spacer(), Button(app::L("Daha Sonra"), lifetime_.guard([this] { close(); })),
                 Button(app::L("Sistem Ayarları'nı Aç"), lifetime_.guard([this] {
                     // The panel stays open and polling goes on while the user is in the settings,
                     // so the grant is noticed without coming back here.
                     openSettings();
                 })).keyboardShortcut(KeyboardShortcut::defaultAction)})
                .id("buttons"));
    }
    return guideFrame(std::move(rows));
}

NotificationBannerGuide::NotificationBannerGuide(rt::MainLoop& loop, platform::Defaults& defaults,
                                                 app::SettingsStore& store,
                                                 AccessibilityHelper& accessibility,
                                                 const platform::Screens& screens)
    : loop_(loop),
      defaults_(defaults),
      store_(store),
      accessibility_(accessibility),
      screens_(screens) {}

NotificationBannerGuide::~NotificationBannerGuide() = default;

void NotificationBannerGuide::show() {
    // Stored as the panel is shown, not when a button is pressed, so the flag is set whichever
    // answer the user gives.
    defaults_.standard().set("notificationBannerGuideShown", true);
    if (!window_)
        window_ = std::make_unique<ui::HostWindow>(
            loop_, [this] { return view(); }, ui::HostOptions{.acceptsKeyboard = true});
    window_->renderNow();
    placeTopRight(*window_, screens_);
    window_->show();
}

void NotificationBannerGuide::later() {
    if (window_) window_->hide();
}

void NotificationBannerGuide::hideBanners() {
    // The style is copied, changed and assigned back whole, which keeps its other fields as they
    // were.
    app::StatusStyle next = *store_.style;
    next.hideSystemBanners = true;
    store_.style = next;
    // This panel goes first because the helper's panel takes the same corner. The setting is
    // already stored by then, so it can be on while the permission is still missing.
    if (window_) window_->hide();
    accessibility_.request();
}

bool NotificationBannerGuide::isShown() const {
    return window_ && window_->isVisible();
}

ui::View NotificationBannerGuide::view() {
    using namespace ui;
    return guideFrame(
        {HStack({.alignment = VerticalAlignment::top, .spacing = 12},
                {Image("bell.badge.fill").font(26).foregroundColor(Color::blue),
                 VStack({.alignment = HorizontalAlignment::leading, .spacing = 4},
                        {Text(app::L("Bildirimler artık adada")).font(15, FontWeight::semibold),
                         Text(app::L("macOS'un sağ üstte açılan bildirim kutularına artık "
                                     "ihtiyacın yok. Velka Notch onları gizlesin mi? Kutular "
                                     "hiç görünmez, bildirimler yine Bildirim Merkezi'nde "
                                     "kalır. Bunun için bir kez Erişilebilirlik izni ister."))
                             .font(12)
                             .foregroundStyle(ShapeStyle::secondary())
                             .fixedSize(false, true)})}),
         HStack({Spacer(), Button(app::L("Daha Sonra"), [this] { later(); }),
                 Button(app::L("Kutuları Gizle"), [this] {
                     hideBanners();
                 }).keyboardShortcut(KeyboardShortcut::defaultAction)})});
}

}  // namespace notifications
