/*
 * Builds the microphone-mode panel and the island activity that carries it. The panel's content
 * observes the microphone use, the chosen application and its status, and is composed from their
 * current values. Taps run the other way: a picker button stores another application and refreshes
 * the status, while a mode row goes to pick(), which sets the mode or hands over to the system's
 * picker. Appearing chooses an application if none is set and starts the periodic refresh, and
 * disappearing stops it.
 */
#include "devices/MicModeIsland.h"

#include <algorithm>
#include <vector>

#include "app/L10n.h"
#include "devices/Observing.h"
#include "ui/controls/Button.h"
#include "ui/controls/ControlStyle.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Animation.h"
#include "ui/stacks/Stack.h"

namespace devices {

namespace {

using Mode = MicModes::Mode;
using Status = std::optional<MicModes::Status>;

// The rows from top to bottom; a mode left out here gets no row.
constexpr Mode kRowOrder[] = {Mode::standard, Mode::voiceIsolation, Mode::wideSpectrum};
// With six applications listed, the first four get a button in the header.
constexpr size_t kPickerLimit = 4;

// None stands for no icon, no file name or a file that does not load. Each caller draws its own
// substitute: the header a microphone symbol, the picker a pale rectangle.
std::optional<ui::View> appIcon(const MicrophoneApp& app) {
    if (!app.icon || app.icon->imageFile.empty()) return std::nullopt;
    auto image = ui::Image::fromFile(app.icon->imageFile.string());
    if (image.isNull()) return std::nullopt;
    return ui::View(image.resizable());
}

ui::View header(const MicrophoneUse& use, const std::optional<MicrophoneApp>& app,
                MicModePanelState& panel) {
    using namespace ui;
    const auto icon = app ? appIcon(*app) : std::nullopt;
    View badge = icon ? icon->frame(30, 30)
                      : Image("mic.fill")
                            .font(14, FontWeight::semibold)
                            .foregroundColor(MicModeIsland::accent())
                            .frame(30, 30)
                            .background(Color::white.opacity(0.1), RoundedRectangle(7));
    // Falls back in steps: the application's name, then the microphone's name, then the general
    // word.
    const std::string title = app ? app->name : use.microphoneName.value_or(app::L("Mikrofon"));
    std::vector<View> row{badge.id("mic-app-icon"),
                          Text(title).font(14, FontWeight::semibold).lineLimit(1), Spacer(6)};
    // With a single application there is nothing to choose between, so the picker is left out.
    if (use.apps.size() >= 2) {
        std::vector<View> buttons;
        MicModePanelState* state = &panel;
        for (size_t i = 0; i < std::min(use.apps.size(), kPickerLimit); ++i) {
            const MicrophoneApp& candidate = use.apps[i];
            const auto candidateIcon = appIcon(candidate);
            View face =
                candidateIcon ? *candidateIcon : View(Rectangle().fill(Color::white.opacity(0.2)));
            // Copied for the tap closure, which may run after the list that `candidate` refers to
            // has changed.
            const std::string id = candidate.bundleID;
            buttons.push_back(
                Button(face.frame(20, 20).opacity(*panel.bundleID == id ? 1.0 : 0.45), [state, id] {
                    // The id has to be stored before the refresh, which reads it to look up the
                    // status. Refreshing here spares the rows a wait for the next timer tick.
                    state->bundleID = id;
                    state->refresh();
                }).id("mic-pick-" + id));
        }
        row.push_back(HStack({.spacing = 4}, std::move(buttons)).id("mic-picker"));
    }
    return HStack({.alignment = VerticalAlignment::center, .spacing = 10}, std::move(row));
}

ui::View modeRow(Mode mode, bool selected, bool enabled, std::function<void()> tap) {
    using namespace ui;
    const Color accent = MicModeIsland::accent();
    View label = HStack({.alignment = VerticalAlignment::center, .spacing = 10},
                        {Image(MicModes::symbol(mode))
                             .font(11, FontWeight::semibold)
                             .foregroundColor(selected ? Color::white : Color::white.opacity(0.85))
                             .frame(24, 24)
                             .background(selected ? accent : Color::white.opacity(0.12), Circle()),
                         Text(app::L(MicModes::title(mode)))
                             .font(12.5, selected ? FontWeight::semibold : FontWeight::regular),
                         Spacer()})
                     .frame({.height = 24});
    // `enabled` only dims the row and does not block the tap: tapping a mode that is not offered
    // still reaches pick(), which then opens the system's picker.
    return Button(label, std::move(tap))
        .opacity(enabled ? 1.0 : 0.4)
        .animation(Animation::easeOut(0.2), selected);
}

const char* rowID(Mode mode) {
    switch (mode) {
        case Mode::standard:
            return "mic-mode-standard";
        case Mode::wideSpectrum:
            return "mic-mode-wideSpectrum";
        case Mode::voiceIsolation:
            return "mic-mode-voiceIsolation";
    }
    // Reached only by a value outside the enumerators, since each of the listed modes returns
    // above.
    return "mic-mode";
}

}  // namespace

// With applications A and B listed, the id of B gives B, while an unlisted id or none gives A. An
// empty list gives none, and the header then names the microphone instead.
std::optional<MicrophoneApp> MicModeExpanded::shownApp(const MicrophoneUse& use,
                                                       const std::optional<std::string>& bundleID) {
    for (const auto& app : use.apps)
        if (app.bundleID == bundleID) return app;
    if (use.apps.empty()) return std::nullopt;
    return use.apps.front();
}

bool MicModeExpanded::hasModes(const Status& status) {
    return status && !status->supported.empty();
}

// Without a list there is nothing to judge by, so no row is dimmed. With a list of standard and
// voice isolation, only the wide spectrum row is.
bool MicModeExpanded::enabled(Mode mode, const Status& status) {
    if (!hasModes(status)) return true;
    return std::find(status->supported.begin(), status->supported.end(), mode) !=
           status->supported.end();
}

// A matching mode alone is not enough: an inactive status without supported modes marks no row at
// all. Either an active status or a non-empty list makes the mode count.
bool MicModeExpanded::selected(Mode mode, const Status& status) {
    return status && status->mode == mode && (status->isActive || hasModes(status));
}

void MicModeExpanded::pick(Mode mode, MicModePanelState& panel,
                           const std::optional<std::string>& bundleID,
                           const std::function<void()>& close) {
    // Without an application the write is skipped and the tap goes straight to the system's
    // picker. A confirmed write refreshes at once, so the mark moves to the new row while the
    // panel stays open.
    if (bundleID && MicModes::set(panel.modes(), mode, *bundleID)) {
        panel.refresh();
        return;
    }
    // The panel is closed before the system's picker is opened. An empty `close` is allowed and
    // skipped.
    if (close) close();
    panel.modes().showSystemUserInterface(platform::MicrophoneModes::microphoneModesInterface);
}

ui::View MicModeExpanded::body() const {
    // The closures below take these copies and not `this`, so they do not depend on the
    // MicModeExpanded value still existing when they run.
    const MicrophoneUsers* source = &users;
    MicModePanelState* state = &panel;
    const std::function<void()> closePanel = close;
    return observing(
               {users.use().objectWillChange(), panel.bundleID.objectWillChange(),
                panel.status.objectWillChange()},
               [source, state, closePanel] {
                   using namespace ui;
                   const MicrophoneUse& use = *source->use();
                   const auto app = shownApp(use, *state->bundleID);
                   const Status& status = *state->status;
                   // Taken from the application shown, not from the stored id: if the stored one
                   // has left the list, a tap acts on the application named in the header.
                   const std::optional<std::string> target =
                       app ? std::optional<std::string>(app->bundleID) : std::nullopt;
                   std::vector<View> caption{Text(app::L("Mikrofon Modu")), Spacer()};
                   if (!hasModes(status))
                       caption.push_back(Text(app::L("Denetim Merkezi'nde seçilir")));
                   std::vector<View> column{
                       header(use, app, *state).id("mic-header"),
                       Rectangle().fill(Color::white.opacity(0.12)).frame({.height = 1}),
                       HStack(std::move(caption))
                           .font(11, FontWeight::medium)
                           .foregroundColor(Color::white.opacity(0.5))};
                   for (Mode mode : kRowOrder)
                       column.push_back(modeRow(mode, selected(mode, status), enabled(mode, status),
                                                [mode, state, target, closePanel] {
                                                    pick(mode, *state, target, closePanel);
                                                })
                                            .id(rowID(mode)));
                   return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                                 std::move(column))
                       .buttonStyle(ButtonStyle::plain);
               })
        .onAppear([source, state] {
            // An application chosen earlier is kept when the panel appears again. With none listed
            // the id stays none, and so does the status.
            if (!*state->bundleID) {
                const auto app = shownApp(*source->use(), std::nullopt);
                state->bundleID = app ? std::optional<std::string>(app->bundleID) : std::nullopt;
                state->refresh();
            }
            // Comes after the choice above, because start() refreshes immediately and needs the
            // id.
            state->start();
        })
        .onDisappear([state] { state->stop(); });
}

ui::Color MicModeIsland::accent() {
    return ui::Color::orange;
}

// `close` is moved into the expanded view, where only a tap that falls through to the system's
// picker calls it. The users and the panel state are held by reference, so copies of the activity
// share them.
island::IslandActivity MicModeIsland::activity(const MicrophoneUsers& users,
                                               MicModePanelState& panel,
                                               std::function<void()> close) {
    using namespace ui;
    island::IslandActivity activity;
    activity.id = "mic-modes";
    activity.priority = 1000;
    activity.leading = Image("mic.fill").font(12, FontWeight::semibold).foregroundColor(accent());
    activity.trailing = Text(app::L("Mikrofon"))
                            .font(12, FontWeight::semibold)
                            .foregroundColor(Color::white.opacity(0.7));
    // The minimal form draws nothing; the symbol and the word belong to the compact form.
    activity.minimal = EmptyView();
    activity.expanded = MicModeExpanded{users, panel, std::move(close)};
    activity.expandedHeight = 158;
    activity.action = nullptr;
    activity.indicator = std::nullopt;
    activity.showsLeadingWhenExpanded = true;
    activity.bubbleOnLeading = false;
    return activity;
}

}  // namespace devices
