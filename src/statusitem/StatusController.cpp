/*
 * Keeps the menu bar item in step with the battery, the style settings and the list of
 * energy-hungry applications. Battery readings, style changes, appearance changes and a new button
 * all end in updateButton, which compares with the last drawn state and skips work that would show
 * nothing new. The menu is a flat vector built once; rebuildEnergyItems swaps its energy section
 * and updateLoginCheck its check mark, each handing the whole vector to the item again. Opening
 * the menu speeds up battery readings and starts the sampling; closing it undoes both.
 */
#include "statusitem/StatusController.h"

#include <cmath>

#include "app/Fmt.h"
#include "app/L10n.h"
#include "statusitem/MenuContentView.h"
#include "statusitem/StatusRenderer.h"

namespace statusitem {

using app::Fmt;
using app::L;

StatusController::StatusController(rt::MainLoop& loop, StatusItem& item,
                                   devices::BatteryMonitor& monitor, app::SettingsStore& store,
                                   std::function<std::vector<watchers::EnergyApp>()> sample,
                                   Commands commands)
    : loop_(loop),
      item_(item),
      monitor_(monitor),
      store_(store),
      commands_(std::move(commands)),
      energy_(std::make_unique<watchers::EnergyMonitor>(loop, std::move(sample))) {
    // Needs energy_ to exist already, because the last step of buildMenu asks it for its
    // application list.
    buildMenu();
    energy_->onChange = lifetime_.guard([this] { rebuildEnergyItems(); });
    // Each reading: the image when its label changed, the details view when
    // the menu shows it. The details read the monitor itself, which holds a
    // new value only once its delivery is over: they are told on the loop's
    // next pass, or an open menu would draw the reading before.
    auto detailsLater = [this, weak = lifetime_.token()] {
        loop_.post([this, weak] {
            if (!weak.expired()) item_.detailsChanged();
        });
    };
    subscriptions_ += monitor_.snapshot.publisher().sink(
        lifetime_.guard([this, detailsLater](const devices::BatterySnapshot& snapshot) {
            updateButton(snapshot, *store_.style);
            detailsLater();
        }));
    subscriptions_ += monitor_.powerHistory.publisher().sink(
        lifetime_.guard([detailsLater](const std::vector<double>&) { detailsLater(); }));
    // The new style comes from the delivery, as the store may still hold the old one, while the
    // snapshot is read from the monitor; the battery sink above does the reverse.
    subscriptions_ += store_.style.publisher().sink(lifetime_.guard(
        [this](const app::StatusStyle& style) { updateButton(*monitor_.snapshot, style); }));
    // The appearance may change on any thread; the redraw waits for the
    // main loop.
    auto weak = lifetime_.token();
    // This may run off the main thread, so it does nothing but post. The token is tested inside
    // the posted task, as the controller can be destroyed while the task waits.
    item_.appearanceChanged = [this, weak] {
        loop_.post([this, weak] {
            if (weak.expired()) return;
            updateButton(*monitor_.snapshot, *store_.style);
        });
    };
    // A new button (a tray that appeared) starts without image or tooltip.
    item_.buttonChanged = lifetime_.guard([this] {
        // An emptied optional compares unequal to a real value, so updateButton sets the tooltip
        // and draws the image even if the reading is the same as before.
        lastLabel_.reset();
        lastDark_.reset();
        lastTooltip_.reset();
        updateButton(*monitor_.snapshot, *store_.style);
        if (buttonChanged) buttonChanged();
    });
    item_.menuWillOpen = lifetime_.guard([this] { menuWillOpen(); });
    item_.menuDidClose = lifetime_.guard([this] { menuDidClose(); });
}

StatusController::~StatusController() {
    // The item is held by reference and can outlive the controller, so the callbacks that point
    // back here are taken off it.
    item_.appearanceChanged = nullptr;
    item_.buttonChanged = nullptr;
    item_.menuWillOpen = nullptr;
    item_.menuDidClose = nullptr;
}

void StatusController::updateButton(const devices::BatterySnapshot& snapshot,
                                    const app::StatusStyle& style) {
    if (!item_.hasButton()) return;
    StatusLabel label(snapshot, style);
    const bool dark = item_.isDark();
    const bool automatic = Palette(label, dark).isAutomatic;
    // The tooltip carries what the image may not show (time left,
    // temperature), so it follows every reading even when the image stays.
    const std::string tip = tooltip(snapshot);
    if (tip != lastTooltip_) {
        lastTooltip_ = tip;
        item_.setToolTip(tip);
        item_.setAccessibilityLabel(tip);
    }
    // An automatic palette has no custom or status colour, so a switch between light and dark
    // needs no new image; for other palettes lastDark_ must match too. It holds the appearance at
    // the last draw, which can differ from the current one after a skipped redraw.
    if (lastLabel_ == label && (automatic || lastDark_ == dark)) return;
    lastLabel_ = std::move(label);
    lastDark_ = dark;
    item_.setImage(StatusRenderer::image(*lastLabel_, dark, true, item_.scale()));
    ++imageDraws_;
}

std::string StatusController::tooltip(const devices::BatterySnapshot& s) {
    if (!s.hasBattery) return L("Pil yok");
    std::string text = L("Pil %@", {Fmt::percent(s.percent)});
    // Time left is added on battery and time to full while charging, so a reading on AC that is
    // not charging shows its percentage with no time. Missing minutes, or a temperature that is
    // not finite, drop their own part and leave the rest.
    if (!s.onAC && s.minutesToEmpty)
        text += " · " + L("%@ kaldı", {Fmt::duration(*s.minutesToEmpty)});
    if (s.isCharging && s.minutesToFull)
        text += " · " + L("dolmasına %@", {Fmt::duration(*s.minutesToFull)});
    if (s.temperature && std::isfinite(*s.temperature))
        text += " · " + Fmt::number(*s.temperature, 1) + " °C";
    return text;
}

void StatusController::buildMenu() {
    auto guard = [this](auto f) { return lifetime_.guard(std::move(f)); };
    auto command = [](std::string title, std::string key, std::function<void()> action) {
        StatusMenuItem m;
        m.title = std::move(title);
        m.keyEquivalent = std::move(key);
        m.action = std::move(action);
        return m;
    };
    auto separator = [] {
        StatusMenuItem m;
        m.kind = StatusMenuItem::Kind::separator;
        return m;
    };
    menu_.clear();
    StatusMenuItem details;
    details.kind = StatusMenuItem::Kind::details;
    // The item may call this after the controller is gone, so the token is checked before anything
    // of the controller is read; the answer is then an empty view.
    details.view = [this, weak = lifetime_.token()]() -> ui::View {
        if (weak.expired()) return ui::View();
        return LiveMenuView{monitor_, lifetime_.guard([this] {
                                // Close the menu first: the settings come up
                                // in front of it.
                                item_.closeMenu();
                                openBatterySettings();
                            }),
                            commands_.liteLook()};
    };
    menu_.push_back(details);
    menu_.push_back(separator());
    StatusMenuItem header;
    header.kind = StatusMenuItem::Kind::header;
    header.title = L("Enerji Kullanan Uygulamalar");
    header.enabled = false;
    // Taken before the push, so it is the header's own index, 2 here. An index stays right when
    // later pushes reallocate the vector; an iterator would not.
    energyHeader_ = menu_.size();
    menu_.push_back(header);
    menu_.push_back(separator());
    menu_.push_back(command(L("Ayarlar…"), ",", guard([this] { openSettings(); })));
    if (commands_.checkForUpdates)
        menu_.push_back(command(L("Güncellemeleri Denetle…"), "", guard([this] { checkForUpdates(); })));
    StatusMenuItem login = command(L("Girişte Aç"), "", guard([this] { toggleLaunchAtLogin(); }));
    login.checkable = true;
    loginItem_ = menu_.size();
    menu_.push_back(login);
    menu_.push_back(separator());
    menu_.push_back(command(L("Pil Ayarları…"), "", guard([this] { openBatterySettings(); })));
    menu_.push_back(separator());
    menu_.push_back(command(L("Velka Notch’tan Çık"), "q", [quit = commands_.quit] { quit(); }));
    rebuildEnergyItems();
}

void StatusController::rebuildEnergyItems() {
    if (!energyHeader_) return;
    const auto first = menu_.begin() + std::ptrdiff_t(*energyHeader_ + 1);
    // On the first call energyItems_ is 0 and nothing is erased. Later, with the updater entry
    // present, one note at index 3 replaced by three applications moves the login item from 7 to
    // 9.
    menu_.erase(first, first + std::ptrdiff_t(energyItems_));
    std::vector<StatusMenuItem> items;
    auto note = [](std::string title) {
        StatusMenuItem m;
        m.title = std::move(title);
        m.enabled = false;
        return m;
    };
    const auto& apps = energy_->apps();
    if (!apps)
        items.push_back(note(L("Ölçülüyor…")));
    else if (apps->empty())
        items.push_back(note(L("Önemli miktarda enerji kullanan yok")));
    else
        for (const auto& app : *apps) items.push_back(makeEnergyItem(app));
    // Must equal the number inserted below: the next call erases exactly this many after the
    // header, and a larger count would take the separator and commands with it.
    energyItems_ = items.size();
    menu_.insert(menu_.begin() + std::ptrdiff_t(*energyHeader_ + 1), items.begin(), items.end());
    loginItem_.reset();
    for (size_t i = 0; i < menu_.size(); ++i)
        if (menu_[i].checkable) loginItem_ = i;
    item_.setMenu(menu_);
}

StatusMenuItem StatusController::makeEnergyItem(const watchers::EnergyApp& app) {
    StatusMenuItem m;
    m.title = app.name;
    m.toolTip = L("Enerji etkisi: %@", {Fmt::number(app.impact, 1)});
    m.iconFile = commands_.iconFile(app.path);
    m.action = lifetime_.guard([this, path = app.path] { openApp(path); });
    return m;
}

void StatusController::menuWillOpen() {
    monitor_.schedule(menuBatteryInterval);
    monitor_.refresh(true);
    energy_->start();
    updateLoginCheck();
    item_.detailsChanged();
}

void StatusController::menuDidClose() {
    // Nobody sees the details or the energy list now: no reason to read the
    // battery faster than the island needs, nor to keep sampling processes.
    monitor_.schedule(restingBatteryInterval);
    energy_->stop();
}

void StatusController::updateLoginCheck() {
    if (!loginItem_) return;
    const bool on = commands_.launchAtLoginEnabled();
    if (menu_[*loginItem_].checked == on) return;
    menu_[*loginItem_].checked = on;
    item_.setMenu(menu_);
}

void StatusController::openSettings() { commands_.openSettings(); }

void StatusController::checkForUpdates() {
    if (commands_.checkForUpdates) commands_.checkForUpdates();
}

void StatusController::toggleLaunchAtLogin() {
    const bool on = commands_.launchAtLoginEnabled();
    // The request is the opposite of the state just read, not of the menu's check mark. The mark
    // is then read again, so after a refusal it shows the state in force, not the one asked for.
    if (auto error = commands_.setLaunchAtLogin(!on)) item_.showAlert(*error);
    updateLoginCheck();
}

void StatusController::openBatterySettings() {
    if (!commands_.openBatterySettings())
        item_.showAlert(L("Bu masaüstünde pil ayarları açılamıyor."));
}

void StatusController::openApp(const std::string& path) { commands_.openApp(path); }

}  // namespace statusitem
