// The island's tools: the clipboard history and its picker, the two global
// hot keys, the file shelf's stores, and the countdown and stopwatch.
#include <QBuffer>
#include <QImage>
#include <algorithm>

#include "app/L10n.h"
#include "app/Log.h"
#include "app/SettingsStore.h"
#include "devices/KeyboardMonitor.h"
#include "island/ScreenLockMonitor.h"
#include "controller/IslandController.h"
#include "quicksettings/QuickSettings.h"
#include "rt/ThreadCheck.h"
#include "watchers/NetworkUsageMonitor.h"
#include "platform/Calendar.h"
#include "platform/Defaults.h"
#include "platform/Folders.h"
#include "platform/HotKeys.h"
#include "platform/Pasteboard.h"
#include "rt/Files.h"
#include "rt/LocaleFormat.h"
#include "rt/SerialQueue.h"
#include "tools/AppIndex.h"
#include "tools/CalendarWriter.h"
#include "tools/ClipboardPicker.h"
#include "tools/ClipboardPickerIsland.h"
#include "tools/ClipboardStore.h"
#include "tools/GlobalHotKey.h"
#include "tools/SearchIsland.h"
#include "tools/SearchModel.h"
#include "tools/ShelfStore.h"
#include "tools/ShortcutsIndex.h"
#include "tools/TimerController.h"
#include "tools/TimerIsland.h"
#include "ui/drawing/ImageFormats.h"
#include "watchers/ScreenshotIsland.h"
#include "watchers/NetworkUsageMonitor.h"

namespace island {

namespace {

app::ClipboardShortcut effectiveClipboardShortcut(const app::StatusStyle& s) {
    return s.clipboardHistory ? s.clipboardShortcut : app::ClipboardShortcut::off;
}

}  // namespace

void IslandController::constructQuickSettings() {
    quickSettings_ = std::make_unique<quicksettings::QuickSettings>(quicksettings::QuickSettings::Platform{
        s_.loop, s_.wifi, s_.systemControls, s_.audio, s_.bluetooth, s_.scripts, s_.powerAssertions,
        s_.defaults.standard()});
    // C5: the Wi-Fi password prompt asks for the keyboard.
    quickSettings_->keyboard = lifetime_.guard([this](bool wanted) {
        if (wanted) {
            makePanelKey();
            return;
        }
        panel_->acceptsKey = false;
        panel_->resignKeyWindow();
    });
    // C7: Location access, for the names of the networks.
    quickSettings_->requestLocation = lifetime_.guard([this] { network_->requestLocation(); });
}

void IslandController::constructTools() {
    clipboard_ = std::make_unique<tools::ClipboardStore>(
        s_.loop, s_.pasteboard, s_.folders.applicationSupport() / "Velka Notch" / "Clipboard");
    hotKeyTable_ = std::make_unique<tools::HotKeyTable>(s_.hotKeys);
    shelf_ = std::make_unique<tools::ShelfStore>(s_.defaults.standard(), s_.workspace, s_.sharing);
    shelfDrop_ = std::make_unique<tools::ShelfDropState>();
    dragChangeCount_ = s_.dragPasteboard.changeCount();
    if (s_.timers) {
        timers_ = s_.timers;
    } else {
        ownTimers_ = std::make_unique<tools::TimerController>(s_.loop, s_.sounds);
        timers_ = ownTimers_.get();
    }
    // The screenshot alert's copy and shelve buttons.
    // Counts the copies asked for; a finished one is written only while it
    // is the last.
    copyScreenshot = lifetime_.guard([this, copies = std::make_shared<int>(0)](
                                         const std::filesystem::path& file) {
        // A writer replaces what the pasteboard holds, so a screenshot goes
        // as its image and a recording (or an unreadable image) as its file.
        auto write = [this, file](std::optional<std::string> png) {
            s_.pasteboard.clearContents();
            if (png)
                s_.pasteboard.setPNG(*png);
            else
                s_.pasteboard.setFileURLs({file.string()});
            model_->showAlert(tools::ClipboardPickerIsland::copiedActivity(), 1.6);
        };
        // Only the last copy asked for is written: an earlier one finishing
        // later must not replace it.
        const int request = ++*copies;
        if (file.extension() == ".mov") {
            write(std::nullopt);
            return;
        }
        // A full-size screenshot takes long to decode and encode again, so a
        // worker does both; the pasteboard is written on the main thread.
        rt::globalQueue(rt::QoS::userInitiated)
            .async([file, loop = s_.loop.poster(),
                    done = lifetime_.guard([request, copies, write](std::optional<std::string> png) {
                        if (request == *copies) write(std::move(png));
                    })]() mutable {
                std::optional<std::string> png;
                QImage image;
                if (auto bytes = rt::readPlacedFile(file, watchers::ScreenshotIsland::maximumShotBytes))
                    image = ui::decodeImage(*bytes);
                QByteArray encoded;
                QBuffer buffer(&encoded);
                if (!image.isNull() && buffer.open(QIODevice::WriteOnly) &&
                    image.save(&buffer, "PNG"))
                    png = std::string(encoded.constData(), size_t(encoded.size()));
                loop->post([done = std::move(done), png = std::move(png)]() mutable {
                    done(std::move(png));
                });
            });
    });
    shelveFile = lifetime_.guard(
        [this](const std::filesystem::path& file) { shelf_->add({file.string()}); });
}

void IslandController::applicationWillTerminate() {
    VELKA_MAIN_THREAD(s_.loop);
    // A copy made since the last look at the pasteboard would otherwise be
    // lost with the process.
    if (*clipboard_->isRunning()) clipboard_->poll();
    network_->applicationWillTerminate();
}

void IslandController::subscribeClipboardRows() {
    auto guard = [this](auto f) { return lifetime_.guard(std::move(f)); };
    auto& style = s_.store.style;
    // S27: the history records while the setting is on.
    subscriptions_ += style.publisher()
                          .map([](const app::StatusStyle& s) { return s.clipboardHistory; })
                          .removeDuplicates()
                          .sink(guard([this](bool on) {
                              if (on) {
                                  clipboard_->start();
                              } else {
                                  clipboard_->stop();
                              }
                              hubState_->clipboardEnabled = on;
                          }));
    // S28: retention, at least one hour; a changed value prunes at once.
    subscriptions_ += style.publisher()
                          .map([](const app::StatusStyle& s) { return s.clipboardRetentionHours; })
                          .removeDuplicates()
                          .sink(guard([this](int64_t hours) {
                              const double seconds = double(std::max<int64_t>(hours, 1)) * 3600;
                              const bool changed = seconds != clipboard_->retention();
                              clipboard_->setRetention(seconds);
                              if (changed) clipboard_->prune(s_.loop.wallNow());
                          }));
    // S29: the clipboard hot key, again after every input-source change (the
    // key that types "v" moves with the layout). The settings subscriber runs
    // before the store holds the new record, so the value is passed along.
    subscriptions_ +=
        style.publisher()
            .map(effectiveClipboardShortcut)
            .removeDuplicates()
            .sink(guard([this](app::ClipboardShortcut s) { registerClipboardShortcut(s); }));
    subscriptions_ += keyboard_->inputSourceChanges.publisher().sink(guard([this](const rt::Unit&) {
        registerClipboardShortcut(effectiveClipboardShortcut(*s_.store.style));
    }));
    // S30: the search hot key.
    subscriptions_ +=
        style.publisher()
            .map([](const app::StatusStyle& s) { return s.searchShortcut; })
            .removeDuplicates()
            .sink(guard([this](app::SearchShortcut s) { registerSearchShortcut(s); }));
}

void IslandController::subscribeTimerRows() {
    auto guard = [this](auto f) { return lifetime_.guard(std::move(f)); };
    // S53, S54.
    subscriptions_ += timers_->timer().publisher().sink(
        guard([this](const tools::TimerController::TimerState& s) { updateTimer(s); }));
    subscriptions_ += timers_->stopwatch().publisher().sink(
        guard([this](const tools::TimerController::StopwatchState& s) { updateStopwatch(s); }));
    // S55: a finished countdown keeps coming back while it stays finished.
    subscriptions_ +=
        model_->alert.publisher().sink(guard([this](const std::optional<IslandActivity>& alert) {
            if (alert) return;
            s_.loop.post(lifetime_.guard([this] {
                if (!model_->alert->has_value() &&
                    std::holds_alternative<tools::TimerController::TimerFinished>(
                        *timers_->timer()))
                    model_->showAlert(tools::TimerIsland::finishedActivity(*timers_), 61);
            }));
        }));
}

void IslandController::registerClipboardShortcut(app::ClipboardShortcut shortcut) {
    if (clipboardHotKey_) clipboardHotKey_->unregister();
    clipboardHotKey_.reset();
    auto combination = tools::combination(shortcut);
    clipboardShortcutTaken = false;
    if (!combination) return;
    const uint32_t key = tools::KeyboardLayout::keyCode(s_.hotKeys, U'v', tools::kVKeyFallback);
    clipboardHotKey_ =
        tools::GlobalHotKey::make(*hotKeyTable_, key, combination->modifiers,
                                  lifetime_.guard([this] { byHotKey([this] { toggleClipboardPicker(); }); }),
                                  platform::HotKeyPurpose::clipboardPicker);
    clipboardShortcutTaken = !clipboardHotKey_;
    if (!clipboardHotKey_) {
        app::Log::write("pano kısayolu kaydedilemedi: " + combination->label +
                        " başka bir uygulamada");
        tellShortcutTaken(app::L("Pano kısayolu kullanılamıyor"), combination->label);
    }
}

void IslandController::registerSearchShortcut(app::SearchShortcut shortcut) {
    if (searchHotKey_) searchHotKey_->unregister();
    searchHotKey_.reset();
    auto combination = tools::combination(shortcut);
    searchShortcutTaken = false;
    if (!combination) return;
    searchHotKey_ =
        tools::GlobalHotKey::make(*hotKeyTable_, tools::kSpaceKeyCode, combination->modifiers,
                                  lifetime_.guard([this] { byHotKey([this] { toggleSearch(); }); }),
                                  platform::HotKeyPurpose::search);
    searchShortcutTaken = !searchHotKey_;
    if (!searchHotKey_) {
        app::Log::write("arama kısayolu kaydedilemedi: " + combination->label +
                        " başka bir uygulamada");
        tellShortcutTaken(app::L("Arama kısayolu kullanılamıyor"), combination->label);
    }
}

void IslandController::tellShortcutTaken(const std::string& title, const std::string& label) {
    // Told once: the desktop that holds the keys keeps them at every start,
    // and the settings window keeps saying it beside the shortcut.
    if (!takenShortcutsTold_.insert(label).second) return;
    auto message = updateMessage(title, app::L("%@ başka bir uygulamada; Ayarlar'dan başka birini seç.", {label}),
                                 "keyboard", ui::Color::orange);
    message.id = "shortcut-taken";
    model_->showAlert(std::move(message), 6);
}

bool IslandController::panelOpeningBlocked() const {
    // The reply field and the agent prompt hold typed text that a panel in
    // their place would throw away.
    return replySession_ != nullptr || agentPrompt_.has_value() || screenLock_->isLocked();
}

void IslandController::byHotKey(const std::function<void()>& action) {
    hotKeyPressTime_ = s_.hotKeys.pressTime();
    action();
    hotKeyPressTime_ = 0;
}

void IslandController::makePanelKey() {
    panel_->acceptsKey = true;
    panel_->setIgnoresMouseEvents(false);
    updatePanelVisibility();
    // A panel its hot key opened takes the keyboard as of that key press:
    // the window server grants it even where another client (the window
    // manager, after a click on the desktop) took the focus since our last
    // event.
    panel_->makeKeyWindow(hotKeyPressTime_);
}

void IslandController::toggleClipboardPicker() {
    if (hubKind_ == HubKind::clipboard) {
        closeHub();
        return;
    }
    if (!s_.store.style->clipboardHistory || panelOpeningBlocked()) return;
    if (model_->hub->has_value()) closeHub();
    if (model_->alert->has_value()) model_->clearAlert();
    clipboardPicker_ = std::make_shared<tools::ClipboardPickerModel>(*clipboard_);
    clipboardPicker_->choose =
        lifetime_.guard([this](const tools::ClipboardItem& item) { chooseClipboardItem(item); });
    clipboardPicker_->close = lifetime_.guard([this] { closeHub(); });
    hubKind_ = HubKind::clipboard;
    showClipboardPicker();
    // Changes are announced before they land: rebuild on the next turn.
    auto rebuild = lifetime_.guard([this](const rt::Unit&) {
        s_.loop.post(lifetime_.guard([this] {
            if (hubKind_ == HubKind::clipboard && clipboardPicker_) showClipboardPicker();
        }));
    });
    clipboardPickerChanges_ += clipboardPicker_->query().objectWillChange().sink(rebuild);
    clipboardPickerChanges_ += clipboardPicker_->selection().objectWillChange().sink(rebuild);
    clipboardPickerChanges_ += clipboard_->items().objectWillChange().sink(rebuild);
    makePanelKey();
}

void IslandController::showClipboardPicker() {
    const bool canPaste = s_.store.style->clipboardPasteDirectly && accessibilityTrusted() &&
                          s_.hotKeys.canPostPasteKeystroke();
    model_->hub = tools::ClipboardPickerIsland::activity(*clipboardPicker_, canPaste, s_.loop);
}

void IslandController::chooseClipboardItem(const tools::ClipboardItem& item) {
    // The picker that called may be released by closeHub below.
    const tools::ClipboardItem chosen = item;
    // Where no keystroke reaches the application in front, the choice is
    // copied as without the permission.
    const bool trusted = s_.store.style->clipboardPasteDirectly && accessibilityTrusted() &&
                         s_.hotKeys.canPostPasteKeystroke();
    const bool copied = clipboard_->copy(chosen);
    closeHub();
    if (!copied) return;  // nothing new on the clipboard: neither paste nor confirm
    if (trusted) {
        s_.loop.after(rt::seconds(0.08),
                      lifetime_.guard([this] { tools::Paster::pasteIntoFrontApp(s_.hotKeys); }));
        return;
    }
    model_->showAlert(tools::ClipboardPickerIsland::copiedActivity(), 1.6);
}

// Subscribers hear a value before the timer controller holds it: the state
// comes from the publication.
std::vector<tools::SearchCommand> IslandController::searchCommands() {
    auto command = [this](std::string id, const char* title, std::vector<std::string> keywords,
                          std::string symbol, ui::Color tint, std::function<void()> action) {
        return tools::SearchCommand{std::move(id),
                                    app::L(title),
                                    std::move(keywords),
                                    std::move(symbol),
                                    tint,
                                    lifetime_.guard([this, action] {
                                        closeHub();
                                        action();
                                    })};
    };
    std::vector<tools::SearchCommand> commands;
    commands.push_back(command("velka.stopwatch", "Kronometreyi başlat",
                               {"kronometre", "stopwatch"}, "stopwatch", ui::Color::orange,
                               [this] { timers_->startStopwatch(); }));
    commands.push_back(command("velka.features", "Tüm Özellikler",
                               {"panel", "all features", "özellikler"}, "square.grid.2x2.fill",
                               ui::Color::white, [this] { toggleHub(); }));
    commands.push_back(command("velka.settings", "Velka Notch Ayarları",
                               {"ayarlar", "settings", "preferences", "tercihler"},
                               "gearshape.fill", ui::Color::white, [this] { openSettings(); }));
    if (s_.store.style->clipboardHistory)
        commands.push_back(command("velka.clipboard", "Pano geçmişi",
                                   {"pano", "clipboard", "kopyalananlar"}, "doc.on.clipboard.fill",
                                   ui::Color::white, [this] { toggleClipboardPicker(); }));
    quicksettings::QuickSettings* quick = quickSettings_.get();
    commands.push_back(command("velka.wifi", "Wi-Fi'yi aç ya da kapat",
                               {"wifi", "wi-fi", "kablosuz", "internet"}, "wifi", ui::Color::blue,
                               [quick] { quick->toggleWiFi(); }));
    commands.push_back(command("velka.bluetooth", "Bluetooth'u aç ya da kapat", {"bluetooth"},
                               "dot.radiowaves.left.and.right", ui::Color::blue,
                               [quick] { quick->toggleBluetooth(); }));
    commands.push_back(command("velka.dark", "Karanlık modu aç ya da kapat",
                               {"karanlık", "dark mode", "koyu", "tema"}, "circle.lefthalf.filled",
                               ui::Color::indigo, [quick] { quick->toggleDarkMode(); }));
    commands.push_back(command("velka.nightshift", "Night Shift'i aç ya da kapat",
                               {"night shift", "gece"}, "sun.max.fill", ui::Color::orange,
                               [quick] { quick->toggleNightShift(); }));
    commands.push_back(command("velka.awake", "Mac'i uyanık tut (1 saat)",
                               {"uyanık", "awake", "caffeinate", "uyku", "sleep"},
                               "cup.and.saucer.fill", ui::Color::orange,
                               [quick] { quick->keepAwake(60); }));
    commands.push_back(command("velka.desktop", "Masaüstü simgelerini gizle ya da göster",
                               {"masaüstü", "desktop icons", "simgeler"}, "menubar.dock.rectangle",
                               ui::Color::white, [quick] { quick->toggleDesktopIcons(); }));
    commands.push_back(command("velka.mic", "Mikrofonu sustur ya da aç",
                               {"mikrofon", "microphone", "mute", "sessiz"}, "mic.fill",
                               ui::Color::red, [quick] { quick->toggleMic(); }));
    commands.push_back(command("velka.lock", "Ekranı kilitle", {"kilitle", "lock screen", "lock"},
                               "lock.fill", ui::Color::white, [quick] { quick->lockScreen(); }));
    commands.push_back(command(
        "velka.song", "Bu şarkı ne?", {"shazam", "şarkı", "song", "what's this song"},
        "shazam.logo.fill", ui::Color::blue, [this] { openHubPage(hub::HubState::Page::song); }));
    commands.push_back(command("velka.mirror", "Ayna", {"ayna", "mirror", "kamera", "camera"},
                               "video.fill", ui::Color::white,
                               [this] { openHubPage(hub::HubState::Page::mirror); }));
    commands.push_back(command("velka.prompter", "Prompter", {"prompter", "teleprompter", "metin"},
                               "text.alignleft", ui::Color::white,
                               [this] { openHubPage(hub::HubState::Page::prompter); }));
    return commands;
}

void IslandController::toggleSearch() {
    if (hubKind_ == HubKind::search) {
        closeHub();
        return;
    }
    if (panelOpeningBlocked()) return;
    if (model_->hub->has_value()) closeHub();
    if (model_->alert->has_value()) model_->clearAlert();
    // The indexes live from the first search on.
    if (!appIndex_) {
        appIndex_ = s_.installedApplications
                        ? std::make_unique<tools::AppIndex>(s_.loop, s_.installedApplications)
                        : std::make_unique<tools::AppIndex>(
                              s_.loop, tools::AppIndex::defaultRoots(s_.folders.home()));
        shortcutsIndex_ = std::make_unique<tools::ShortcutsIndex>(s_.loop, shortcutsTool_);
    }
    const tools::EventCalendar calendar{rt::systemTimeZone(), app::L10n::locale()};
    searchModel_ = tools::SearchModel::create(
        {s_.loop, *appIndex_, *shortcutsIndex_, s_.fileSearch, s_.workspace, s_.pasteboard,
         s_.defaults.standard(), calendar, app::L10n::locale()},
        searchCommands());
    auto& m = *searchModel_;
    m.close = lifetime_.guard([this] { closeHub(); });
    m.copied = lifetime_.guard([this] {
        closeHub();
        model_->showAlert(tools::ClipboardPickerIsland::copiedActivity(), 1.6);
    });
    m.startTimer = lifetime_.guard([this](double seconds) {
        closeHub();
        if (seconds > 0) timers_->start(seconds);
    });
    if (s_.store.style->clipboardHistory)
        m.clipboardItems = [this] { return *clipboard_->items(); };
    m.chooseClipboard =
        lifetime_.guard([this](const tools::ClipboardItem& item) { chooseClipboardItem(item); });
    m.addEvent = lifetime_.guard([this, calendar](const tools::EventDraft& draft) {
        tools::CalendarWriter::add(
            s_.calendar, s_.loop, draft, lifetime_.guard([this, draft, calendar](bool added) {
                model_->showAlert(
                    tools::SearchIsland::eventActivity(draft, added, calendar, s_.loop.wallNow()),
                    added ? 2.4 : 4.0);
            }));
    });
    hubKind_ = HubKind::search;
    model_->hub = tools::SearchIsland::activity(m, s_.workspace);
    // Changes are announced before they land: rebuild on the next turn.
    auto rebuild = lifetime_.guard([this](const rt::Unit&) {
        s_.loop.post(lifetime_.guard([this] {
            if (hubKind_ == HubKind::search && searchModel_)
                model_->hub = tools::SearchIsland::activity(*searchModel_, s_.workspace);
        }));
    });
    searchChanges_ += m.results().objectWillChange().sink(rebuild);
    searchChanges_ += m.selection().objectWillChange().sink(rebuild);
    makePanelKey();
}

void IslandController::updateTimer(const tools::TimerController::TimerState& state) {
    using T = tools::TimerController;
    auto dismissFinishedAlert = [this] {
        if (model_->alert->has_value() && (*model_->alert)->id == "timer-finished")
            model_->clearAlert();
    };
    if (std::holds_alternative<T::TimerRunning>(state) ||
        std::holds_alternative<T::TimerPaused>(state)) {
        dismissFinishedAlert();
        const auto& ongoing = *model_->ongoing;
        if (std::none_of(ongoing.begin(), ongoing.end(),
                         [](const IslandActivity& a) { return a.id == "timer"; }))
            model_->start(tools::TimerIsland::timerActivity(*timers_));
    } else if (std::holds_alternative<T::TimerFinished>(state)) {
        model_->end("timer");
        model_->showAlert(tools::TimerIsland::finishedActivity(*timers_), 61);
    } else {
        model_->end("timer");
        dismissFinishedAlert();
    }
}

void IslandController::updateStopwatch(const tools::TimerController::StopwatchState& state) {
    if (std::holds_alternative<tools::TimerController::Idle>(state)) {
        model_->end("stopwatch");
        return;
    }
    const auto& ongoing = *model_->ongoing;
    if (std::none_of(ongoing.begin(), ongoing.end(),
                     [](const IslandActivity& a) { return a.id == "stopwatch"; }))
        model_->start(tools::TimerIsland::stopwatchActivity(*timers_));
}

}  // namespace island
