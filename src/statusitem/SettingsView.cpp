/*
 * Builds the settings form out of the current style record and writes what the user changes back
 * into that record. Rows are made by small free functions from a Turkish title and a binding; the
 * title is both the text looked up with `L` and the base of the row's id. The section methods read
 * the record while they build, so rows that depend on a switch come or go at the next build.
 * Controls reach the store, the monitors and the other helpers through captured pointers and
 * copied callbacks, which therefore have to stay valid as long as the controls do. `sections` sets
 * the order on screen and `body` wraps the result in the form.
 */
#include "statusitem/SettingsView.h"

#include "rt/Text.h"

#include <QFontDatabase>
#include <algorithm>
#include <cmath>
#include <set>

#include "app/English.h"
#include "app/Fmt.h"
#include "app/L10n.h"
#include "focus/CalendarMonitor.h"
#include "focus/FocusMonitor.h"
#include "focus/FocusShortcutInstaller.h"
#include "island/IconView.h"
#include "notifications/NotificationMonitor.h"
#include "platform/Sounds.h"
#include "statusitem/StatusRenderer.h"
#include "statusitem/Updater.h"
#include "tools/ClipboardStore.h"
#include "tools/GlobalHotKey.h"
#include "ui/controls/Button.h"
#include "ui/controls/ColorPicker.h"
#include "ui/controls/DisclosureGroup.h"
#include "ui/controls/Form.h"
#include "ui/controls/Label.h"
#include "ui/controls/Picker.h"
#include "ui/controls/Slider.h"
#include "ui/controls/TextField.h"
#include "ui/controls/Toggle.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Grid.h"
#include "ui/stacks/Stack.h"
#include "watchers/NetworkUsageMonitor.h"

namespace statusitem {

using app::L;
using app::StatusStyle;
using ui::Binding;
using ui::View;

namespace {

// The gap that remains between a row's text and its control when the width runs short; used by
// `sliderRow` and `permissionRow`.
constexpr double kSettingsMinimumSpacer = 8;

// Takes text that is already translated, so callers run it through `L` first. The fixed size
// applies to the height alone: the text accepts the width it is offered and grows downwards, so
// long notes wrap.
View caption(std::string text) {
    return ui::Text(std::move(text))
        .font(ui::Font::caption())
        .foregroundStyle(ui::ShapeStyle::secondary())
        .fixedSize(false, true);
}

// Unlike `caption`, this does the translation itself, so callers pass the Turkish key as it is.
// Passing the result of `L` would look the text up twice.
View header(const char* text) { return ui::Text(L(text)); }

// The id is the untranslated key, so a row is found under the same id whichever language is shown.
template <class T>
View picker(const char* key, Binding<T> selection, std::vector<ui::PickerOption<T>> options) {
    // `.id(key)` comes before anything the caller chains on, such as the picker style or
    // `disabled`, so those wrap the view that already has its id.
    return ui::Picker(L(key), selection, std::move(options)).id(key);
}

// "Off", then each combination as the desktop names its keys.
template <class Shortcut>
std::vector<ui::PickerOption<Shortcut>> shortcutOptions(std::initializer_list<Shortcut> shortcuts) {
    // "Off" comes first and is present even when the loop adds nothing, so there is a choice to
    // fall back to.
    std::vector<ui::PickerOption<Shortcut>> options{{L("Kapalı"), Shortcut::off}};
    // A shortcut for which `tools::combination` gives no result has no label to show and is left
    // out, so the list can be shorter than the one passed in.
    for (const Shortcut s : shortcuts)
        if (const auto named = tools::combination(s)) options.push_back({named->label, s});
    return options;
}

// Rows are tagged with their Turkish title, which tests and tools find.
View toggleRow(const char* title, Binding<bool> isOn) { return ui::Toggle(L(title), isOn).id(title); }

// The id goes on the slider itself with "-slider" appended, not on the row. The value has a column
// of fixed width, so the slider does not shift while the number of digits changes during a drag.
View sliderRow(const char* key, Binding<double> value, double lower, double upper, double step,
               std::function<std::string(double)> format) {
    // Formatted once, from the value at the moment of building. The text follows the slider
    // because the row is built again, not because it is bound to the value.
    const std::string shown = format(value.get());
    // The title keeps one line; the slider gives up width first.
    return ui::HStack(
        {ui::Text(L(key)).layoutPriority(1), ui::Spacer(kSettingsMinimumSpacer),
        ui::HStack({.spacing = 10},
                   {ui::Slider(value, lower, upper, {.step = step})
                        // Sliders share one width, so the rows line up,
                        // unless a long title needs some of it.
                        .frame(ui::FlexFrameOptions{.minWidth = 160, .maxWidth = 220})
                        .id(std::string(key) + "-slider"),
                    ui::Text(shown)
                        .monospacedDigit()
                        .foregroundStyle(ui::ShapeStyle::secondary())
                        .frame({.width = 56, .alignment = ui::Alignment::trailing})})});
}

// One optional colour drives two controls: no value means automatic. The check box and the colour
// picker each get their own binding over the same optional, so they cannot disagree.
View colorRow(const char* key, Binding<std::optional<app::RGBAColor>> color) {
    const std::string title = L(key);
    const bool automatic = !color.get().has_value();
    Binding<bool> isAutomatic([color] { return !color.get().has_value(); },
                              [color](const bool& on) {
                                  // Switching automatic on drops the stored colour, and nothing
                                  // here remembers it. Switching it off must store some colour,
                                  // otherwise the getter would report automatic again at once, so
                                  // it starts from the accent colour.
                                  if (on)
                                      color.set(std::nullopt);
                                  else
                                      color.set(app::RGBAColor::from(ui::Color::accentColor, ui::ColorScheme::light));
                              });
    // The picker needs a colour even when none is stored, so it is given a near-black grey to show
    // while it is disabled. A picked colour is resolved against the light scheme and stored as
    // plain components, so the stored value is the same whichever appearance is active when it is
    // picked.
    Binding<ui::Color> picked(
        [color] { return color.get() ? color.get()->color() : ui::Color::ofWhite(0.1); },
        [color](const ui::Color& c) { color.set(app::RGBAColor::from(c, ui::ColorScheme::light)); });
    return ui::LabeledContent(
        title, ui::HStack({.spacing = 10},
                          {ui::Toggle(L("Otomatik"), isAutomatic)
                               .toggleStyle(ui::ToggleStyle::checkbox)
                               .id(std::string(key) + "-automatic"),
                           ui::ColorPicker(title, picked).labelsHidden().disabled(automatic)}));
}

// A message with the button that grants what it asks for; the message wraps
// rather than being cut.
View permissionRow(std::string message, const char* button, std::function<void()> action, std::string tag) {
    // `tag` names the whole row and `tag` with "-button" names its button. The action is handed to
    // the button, so it must not refer to anything local to the section method that built the row.
    return ui::HStack({.spacing = 10}, {caption(std::move(message)), ui::Spacer(kSettingsMinimumSpacer),
                                        ui::Button(L(button), std::move(action)).id(tag + "-button")})
        .id(tag);
}

// What a Full Disk Access grant needs: the guide with the system's pane, and
// a restart so the monitors read again.
View fullDiskAccessNote(std::string message, const SettingsPermissions& permissions, std::string tag) {
    // The callbacks are copied out because `permissions` is a reference the handlers may outlive.
    // The buttons then own what they call.
    auto open = permissions.openFullDiskAccess;
    auto restart = permissions.restart;
    return ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 6},
                      {caption(std::move(message)),
                       ui::HStack({.spacing = 8}, {ui::Spacer(),
                                                   ui::Button(L("Tam Disk Erişimi'ni Aç"), [open] { open(); })
                                                       .id(tag + "-open"),
                                                   ui::Button(L("Velka Notch'u Yeniden Başlat"), [restart] {
                                                       restart();
                                                   }).id(tag + "-restart")})})
        .id(tag);
}

// A row with a flexible space and the buttons on the trailing side.
View buttonRow(std::vector<View> buttons) {
    // The spacer goes in first and takes the free width. The buttons keep the order of the
    // argument, so the last one in the list ends up at the edge.
    std::vector<View> row{ui::Spacer()};
    for (auto& b : buttons) row.push_back(std::move(b));
    return ui::HStack(std::move(row));
}

// The order of `cases` is the order on screen. Callers name the enum or string type explicitly, as
// in `options<S>`, because it cannot be deduced from nested braces. With `translate` false the
// titles are used as they stand.
template <class E>
std::vector<ui::PickerOption<E>> options(std::initializer_list<std::pair<E, const char*>> cases, bool translate = true) {
    std::vector<ui::PickerOption<E>> out;
    // Option tags are the values themselves. Where the value is a string, as for the island's
    // placement and theme, the tag is exactly what the record holds.
    for (const auto& [value, title] : cases) out.push_back({translate ? L(title) : std::string(title), value});
    return out;
}

// Lowers byte by byte, which suits bundle identifiers but not names people read. The `unsigned
// char` parameter matters: `std::tolower` is undefined for negative values, which bytes above 127
// would be as plain `char`.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

}  // namespace

// MARK: - Preview

devices::BatterySnapshot StatusPreview::sample(const devices::BatterySnapshot& live, PreviewState state) {
    // This machine's charge in each of the three looks; what the battery
    // does not say now (the time to full while it drains) stays unsaid.
    auto s = live;
    // Cleared so the three looks differ by power source alone and not by whether the machine
    // happens to be saving power while the form is open.
    s.lowPowerMode = false;
    // An estimate is kept just where it matches what the machine is doing. With a live reading on
    // battery and 180 minutes to empty, the battery look keeps 180, the charging look clears it
    // and has no time to full either, and the plugged-in look has neither.
    switch (state) {
        case PreviewState::battery:
            s.isCharging = false;
            s.onAC = false;
            s.minutesToFull = std::nullopt;
            // On mains power a time to empty would not describe a real drain, so it is dropped
            // instead of being shown as this machine's remaining time.
            if (live.onAC) s.minutesToEmpty = std::nullopt;
            break;
        case PreviewState::charging:
            s.isCharging = true;
            s.onAC = true;
            s.minutesToEmpty = std::nullopt;
            // Plugged in without charging counts as not charging here, so the charging look has no
            // time to full in that case either.
            if (!live.isCharging) s.minutesToFull = std::nullopt;
            break;
        case PreviewState::pluggedIn:
            s.isCharging = false;
            s.onAC = true;
            s.minutesToEmpty = std::nullopt;
            s.minutesToFull = std::nullopt;
            break;
    }
    return s;
}

// Lays out a grid of three power states by two appearances. The order of `states` must match the
// order of the three column titles added to `header`, since nothing else ties a picture to its
// title.
View StatusPreview::body() const {
    const PreviewState states[] = {PreviewState::battery, PreviewState::charging, PreviewState::pluggedIn};
    auto bar = [&](PreviewState state, bool dark) {
        const StatusLabel label(sample(snapshot, state), style);
        // Drawn at twice the shown size's pixels, so the enlarged item
        // stays sharp on a 2x screen.
        constexpr double kPreviewZoom = 1.6;
        const auto image = StatusRenderer::image(label, dark, false, 4);
        // The image is resizable and framed at its own size times the zoom. The outer frame adds
        // 20 to the width for the 10 of padding on each side: an image 60 wide gives 96 + 20 =
        // 116, while one 50 wide gives 80 + 20 = 100 and is raised to the minimum of 110.
        return ui::Image(image.image, image.scale)
            .resizable()
            .frame(image.width * kPreviewZoom, image.height * kPreviewZoom)
            .padding(ui::EdgeInsets{0, 10, 0, 10})
            // At least 110 × 40, the item centred.
            .frame(std::max(110.0, image.width * kPreviewZoom + 20), std::max(40.0, image.height * kPreviewZoom))
            .background(dark ? ui::Color::ofWhite(0.13) : ui::Color::ofWhite(0.93), ui::RoundedRectangle(8));
    };
    auto title = [](const char* text) {
        return ui::Text(L(text)).font(ui::Font::caption()).foregroundStyle(ui::ShapeStyle::secondary());
    };
    // The small clear cell fills the corner above the row titles. Without it the column titles
    // would start one column too early and stand over the wrong pictures. Inside this method the
    // vector also hides the `header` function.
    std::vector<View> header{ui::Fill(ui::Color::clear).frame(1, 1)};
    header.push_back(title("Pilde"));
    header.push_back(title("Şarjda"));
    header.push_back(title("Prizde"));
    std::vector<View> light{title("Açık görünüm")};
    std::vector<View> dark{title("Koyu görünüm")};
    // One pass fills both rows, so the light and dark pictures of a state land in the same column.
    for (auto s : states) {
        light.push_back(bar(s, false));
        dark.push_back(bar(s, true));
    }
    return ui::Grid({.horizontalSpacing = 10, .verticalSpacing = 8},
                    {ui::GridRow(std::move(header)), ui::GridRow(std::move(light)), ui::GridRow(std::move(dark))})
        .frame(ui::FlexFrameOptions{.maxWidth = ui::inf})
        .id("status-preview");
}

// MARK: - Lists

std::vector<std::string> NotificationAppsModel::muting(const std::vector<std::string>& muted,
                                                       const std::string& bundleID, bool on) {
    // `on` means the application may notify, so on removes it from the muted set and off adds it.
    // The set makes the result sorted and free of duplicates: muting "Com.A" with {"com.b"} gives
    // {"com.a", "com.b"}, and muting it again changes nothing. Entries already in `muted` are
    // taken as they are, so they need to be in lower case for the removal to match.
    std::set<std::string> set(muted.begin(), muted.end());
    if (on)
        set.erase(lower(bundleID));
    else
        set.insert(lower(bundleID));
    return {set.begin(), set.end()};
}

// Turns a raw list of families into the one the picker shows: empty names and names starting with
// a dot go first, the rest is sorted, then repeats are dropped. The steps depend on that order.
std::vector<std::string> SettingsView::filterFamilies(std::vector<std::string> families) {
    families.erase(std::remove_if(families.begin(), families.end(),
                                  [](const std::string& f) { return f.empty() || f[0] == '.'; }),
                   families.end());
    // The standard order of names people read: letters without regard to
    // case, runs of digits by their value ("Font 2" before "Font 10").
    // The collator of the process locale does neither under the C locale,
    // so the compare names its own.
    std::stable_sort(families.begin(), families.end(), [](const std::string& a, const std::string& b) {
        // The comparison has to be strictly "less than zero": answering true for equal names would
        // break the ordering the sort relies on.
        return rt::localizedStandardCompare(a, b, "en") < 0;
    });
    // `std::unique` removes repeats that are neighbours, so it relies on the sort above having
    // brought equal names together.
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

// The list is read on the first call and then kept for the life of the process, so fonts installed
// later do not appear until the next start. Qt's font database needs the GUI application object,
// so the first call must come after that object is created.
const std::vector<std::string>& SettingsView::fontFamilies() {
    static const std::vector<std::string> families = [] {
        std::vector<std::string> names;
        for (const auto& f : QFontDatabase::families()) names.push_back(f.toStdString());
        return filterFamilies(std::move(names));
    }();
    return families;
}

// Copied once into strings on first use. The reference stays valid for the rest of the process, so
// callers may keep it.
const std::vector<std::string>& SettingsView::alertSounds() {
    static const std::vector<std::string> sounds(platform::kSystemSoundNames.begin(),
                                                 platform::kSystemSoundNames.end());
    return sounds;
}

// Returns the Turkish key and not the translated text; `islandSection` runs it through `L`. The
// wording is therefore also the lookup key, and an edit here has to be matched in the table.
const char* SettingsView::captureNote(bool recordingsLeaveIslandOut) {
    // Other programs' screenshots, recordings and shared screens see every
    // window: the desktop has no way to keep one from them.
    if (recordingsLeaveIslandOut)
        return "Ada yalnızca Velka Notch'un kendi ekran kayıtlarında görünmez (X sunucusunun Composite eklentisi "
               "bunu sağlar). Başka uygulamaların ekran görüntüleri, kayıtları ve ekran paylaşımı onu gösterir; sen "
               "ekranda görmeye devam edersin.";
    return "Bu X sunucusunda Composite eklentisi yok: ada Velka Notch'un ekran kayıtlarında da görünür, başka "
           "uygulamaların ekran görüntülerinde, kayıtlarında ve ekran paylaşımında olduğu gibi.";
}

// Gives the line under the focus shortcuts row, or nothing when there is none to show. `kind` is
// the numeric value of the installer's state kind, and `count` matters just for the opened state.
std::optional<std::string> SettingsView::focusStatus(int kind, int count) {
    using Kind = focus::FocusShortcutInstaller::State::Kind;
    switch (Kind(kind)) {
        case Kind::idle:
            return std::nullopt;
        case Kind::working:
            return L("Kestirmeler hazırlanıyor (imzalama birkaç saniye sürer)…");
        case Kind::failed:
            return L("Kestirmeler imzalanamadı (internet ya da iCloud oturumu gerekebilir).");
        case Kind::opened:
            // No shortcut was opened because none was missing, so a zero count gets its own
            // sentence in place of "0 shortcuts opened".
            if (count == 0) return L("Tüm kestirmeler zaten var.");
            return L("%@ kestirme Kestirmeler'de açıldı; her birinde “Kestirme Ekle”ye bas.",
                     {std::to_string(count)});
    }
    // Reached for a number that matches none of the enumerators; it is treated like idle, with no
    // status line.
    return std::nullopt;
}

// MARK: - Texts

std::string SettingsView::scaleText(double scale) { return app::Fmt::percent(int64_t(std::llround(scale * 100))); }

// A positive offset gets an explicit plus sign, while a negative one brings its sign from the
// number. The exact comparison with 0 works for the slider, because its steps of 0.5 from -3 are
// exact in binary and six of them land on 0.
std::string SettingsView::offsetText(double offset) {
    if (offset == 0) return L("Orta");
    return (offset > 0 ? "+" : "") + app::Fmt::number(offset, 1) + " pt";
}

// Has no sign handling, unlike `offsetText`, because the font sizes it is used for run from 9 to
// 16.
std::string SettingsView::pointsText(double size) { return app::Fmt::number(size, 1) + " pt"; }

// The number is passed as an argument to the translated pattern, so each language can place and
// spell the unit itself.
std::string SettingsView::secondsText(double seconds) {
    return L("%@ sn", {app::Fmt::number(seconds, 1)});
}

// MARK: - Form

template <class T>
Binding<T> SettingsView::field(T StatusStyle::* member) const {
    // The binding holds the store's address and the member pointer, not this view, so it keeps
    // working after the view value is gone. It requires the store to outlive the controls. The
    // getter reads the record at the time of the call.
    auto* store = &this->store;
    return Binding<T>([store, member] { return store->style.value().*member; },
                      [store, member](const T& v) {
                          // The record is copied when the write happens, not when the row is
                          // built. A copy taken at build time would undo changes other controls
                          // made since. Assigning the whole record back makes it a single change
                          // of `style`.
                          auto next = store->style.value();
                          next.*member = v;
                          store->style = next;
                      });
}

View SettingsView::previewSection() const {
    // A machine without a battery has no battery item to preview.
    if (!battery.value().hasBattery) return View();
    // The live reading goes in unchanged; `StatusPreview::sample` derives the three power states
    // from it, so the previews show this machine's own charge.
    return ui::Section({StatusPreview{store.style.value(), battery.value()}.body()});
}

View SettingsView::batterySection() const {
    using S = StatusStyle::Shape;
    // The size is a factor from 0.8 to 1.3 shown as a percentage. `scaleText` rounds because 1.15
    // * 100 comes out slightly below 115 in floating point, and cutting off the fraction would
    // show 114.
    return ui::Section(
        {.header = header("Pil")},
        {picker("Şekil", field(&StatusStyle::shape),
                    options<S>({{S::filled, "Dolgu"}, {S::classic, "Klasik"}, {S::ring, "Halka"}}))
             .pickerStyle(ui::PickerStyle::segmented),
         toggleRow("Prizdeyken Apple simgesi (pil ve içinde fiş)", field(&StatusStyle::appleGlyphOnAC)),
         sliderRow("Boyut", field(&StatusStyle::scale), 0.8, 1.3, 0.05, scaleText),
         sliderRow("Dikey konum", field(&StatusStyle::verticalOffset), -3, 3, 0.5, offsetText)});
}

View SettingsView::percentSection() const {
    using M = StatusStyle::PercentMode;
    using P = StatusStyle::PercentPosition;
    // Read once for the conditions below. The pickers do not use this reference: their bindings go
    // to the store each time.
    const auto& s = store.style.value();
    std::vector<View> rows{
        picker("Göster", field(&StatusStyle::percentMode),
                   options<M>({{M::onBattery, "Yalnızca pildeyken"}, {M::always, "Her zaman"}, {M::never, "Hiçbir zaman"}}))
            .pickerStyle(ui::PickerStyle::menu),
        picker("Konum", field(&StatusStyle::percentPosition),
                   options<P>({{P::inside, "İçinde"}, {P::leading, "Solda"}, {P::trailing, "Sağda"}}))
            .pickerStyle(ui::PickerStyle::segmented)
            .disabled(s.percentMode == M::never)};
    // The note explains a difference between the stored choice and what is drawn. The stored
    // position is left at inside, so it applies again as soon as another shape is chosen.
    if (s.shape == StatusStyle::Shape::classic && s.percentPosition == P::inside)
        rows.push_back(caption(L("Klasik pilin içi yüzde için dar; yüzde solda gösterilir.")).id("classic-note"));
    return ui::Section({.header = header("Yüzde")}, std::move(rows));
}

View SettingsView::colorsSection() const {
    // The first two fields are optional colours, so `field` yields the optional binding that
    // `colorRow` needs to tell "automatic" from a chosen colour. The other three are plain
    // switches.
    return ui::Section({.header = header("Renkler")},
                       {colorRow("Çerçeve ve yazı", field(&StatusStyle::foregroundColor)),
                        colorRow("Dolgu", field(&StatusStyle::fillColor)),
                        toggleRow("Prize takılıyken yeşil", field(&StatusStyle::greenOnAC)),
                        toggleRow("Pil %20 ve altındayken kırmızı", field(&StatusStyle::redWhenLow)),
                        toggleRow("Düşük Güç Modu'nda sarı", field(&StatusStyle::yellowInLowPowerMode))});
}

View SettingsView::fontSection() const {
    using D = StatusStyle::FontDesign;
    using W = StatusStyle::FontWeight;
    // One picker over two fields: a design of the system font, or a family.
    auto* store = &this->store;
    // The choice is one string with a prefix that tells the field it belongs to. "family:" and
    // "system:" are both seven characters long, which is why `substr(7)` works for either:
    // "family:Font 2" gives "Font 2" and "system:rounded" gives "rounded". A new prefix of another
    // length needs its own cut.
    Binding<std::string> choice(
        [store] {
            // A family takes precedence over the design. While one is set, the design stays in the
            // record but the picker does not show it.
            const auto& s = store->style.value();
            if (s.fontFamily) return "family:" + *s.fontFamily;
            return "system:" + std::string(app::rawValue(s.fontDesign));
        },
        [store](const std::string& tag) {
            // Picking a family leaves the design field alone and returns, so the code below deals
            // with system designs.
            if (tag.rfind("family:", 0) == 0) {
                auto next = store->style.value();
                next.fontFamily = tag.substr(7);
                store->style = next;
                return;
            }
            // The change is made in two writes: after the first the record has no family and still
            // the earlier design, after the second it has the chosen design too. The family must
            // be cleared, or the getter would go on reporting it.
            auto next = store->style.value();
            next.fontFamily = std::nullopt;
            store->style = next;
            // A design name that is not recognised falls back to the standard design, so the field
            // receives a valid value.
            next.fontDesign = app::fromRawValue<D>(tag.substr(7)).value_or(D::standard);
            store->style = next;
        });
    // The words after "system:" must be spelled as `app::rawValue` gives the designs. The getter
    // builds its tag from that function, and an option with another spelling would never be shown
    // as selected.
    std::vector<ui::PickerOption<std::string>> fonts{
        {L("Sistem"), "system:standard"},
        {L("Sistem Yuvarlak"), "system:rounded"},
        {L("Sistem Eş Aralıklı"), "system:monospaced"},
        ui::PickerOption<std::string>::divider()};
    // A family's name is both its label and the rest of its tag, and it is not translated, since
    // it is the name the font is looked up by.
    for (const auto& family : fontFamilies()) fonts.push_back({family, "family:" + family});
    // The English table's "Orta" is the offset's "Center"; a weight reads
    // "Medium".
    std::vector<ui::PickerOption<W>> weights{{L("Normal"), W::regular},
                                             {app::L10n::isEnglish() ? "Medium" : "Orta", W::medium},
                                             {L("Yarı Kalın"), W::semibold},
                                             {L("Kalın"), W::bold}};
    return ui::Section({.header = header("Yazı Tipi")},
                       {picker("Yazı tipi", choice, std::move(fonts)).pickerStyle(ui::PickerStyle::menu),
                        picker("Kalınlık", field(&StatusStyle::fontWeight), std::move(weights))
                            .pickerStyle(ui::PickerStyle::menu),
                        sliderRow("Boyut", field(&StatusStyle::fontSize), 9, 16, 0.5, pointsText)});
}

View SettingsView::extrasSection() const {
    // The footer tells the user that these switches concern the menu bar item: a value switched
    // off there can still be read in the details that open on a click.
    return ui::Section({.header = header("Menü Çubuğunda Ek Bilgi"),
                        .footer = caption(L("Kapalı olanlar yalnızca simgeye tıklayınca açılan ayrıntılarda görünür."))},
                       {toggleRow("Kalan süre", field(&StatusStyle::showTime)),
                        toggleRow("Sıcaklık", field(&StatusStyle::showTemperature)),
                        toggleRow("Güç tüketimi", field(&StatusStyle::showPower)),
                        toggleRow("İki satırlı düzen", field(&StatusStyle::twoLine))});
}

View SettingsView::islandSection() const {
    // The record as it is while the rows are built; it decides which dependent rows exist.
    // Handlers must not capture it: they take bindings or pointers, so they see the record as it
    // is when they run.
    const auto& s = store.style.value();
    using F = bool StatusStyle::*;
    std::vector<View> rows;
    // Appends to `rows`, so the order of the calls is the order on screen. It captures locals by
    // reference and is meant for use within this method alone.
    auto toggle = [&](const char* title, F member) { rows.push_back(toggleRow(title, field(member))); };
    toggle("Tam ekranda gizle", &StatusStyle::hideInFullscreen);
    if (s.hideInFullscreen)
        rows.push_back(caption(L("Video, film, oyun ya da tam ekrana alınmış bir uygulama varken ada gizlenir. Claude "
                                 "Code'un onay istekleri ve soruları ile kısayolla açtığın pano yine görünür.")));
    // The placement is stored as a plain string and the tags are the strings the record holds.
    // Renaming a tag would leave records with the old string without a matching option. The same
    // goes for the theme picker below.
    rows.push_back(picker("Adanın yeri", field(&StatusStyle::islandPlacement),
                              options<std::string>({{"auto", "Otomatik"},
                                                    {"top", "Çentikte, en üstte"},
                                                    {"below", "Menü çubuğunun altında"}})));
    rows.push_back(caption(L("Otomatik: Apple'ın kendi adası olan yeni MacBook Pro'da ada onunla çakışmasın diye menü "
                             "çubuğunun hemen altına iner; diğer Mac'lerde çentikte durur."))
                       .id("placement-note"));
    rows.push_back(picker("Görünüş", field(&StatusStyle::islandTheme),
                              options<std::string>({{"system", "Sistemi takip et"}, {"glass", "Cam"}, {"classic", "Klasik"}})));
    rows.push_back(caption(L("Sistemi takip et: Sistem Ayarları → Görünüş'te simgeler Renksiz ya da Renkli ise ada koyu "
                             "camdan, simgeler tek renk olur; değilse siyah ada ve renkli simgeler. Cam macOS 26 ve "
                             "sonrasında."))
                       .id("theme-note"));
    toggle("Kilit ekranında göster", &StatusStyle::islandOnLockScreen);
    rows.push_back(caption(L("Ekran kilitliyken müzik, zamanlayıcı ve pil kilit ekranında da görünür. Bildirimler, "
                             "pano, takvim ve Claude Code istekleri görünmez."))
                       .id("lock-screen-note"));
    toggle("Ekran kaydında ve paylaşımında gizle", &StatusStyle::hideFromCapture);
    // Asked once, so the note's text and its id cannot disagree. The ids differ by case, which
    // lets a test tell which of the two notes is shown without reading the text.
    const bool leftOut = recordingsLeaveIslandOut();
    rows.push_back(caption(L(captureNote(leftOut))).id(leftOut ? "capture-note" : "capture-note-recorded"));
    toggle("Pil olaylarında göster", &StatusStyle::islandOnEvents);
    toggle("Dikkat ışığı (Claude Code onayı, pil çok azken, şarja takılınca)", &StatusStyle::islandAttentionGlow);
    toggle("Ses seviyesi ve sessiz mod", &StatusStyle::islandVolume);
    toggle("Ekran parlaklığı", &StatusStyle::islandBrightness);
    toggle("Klavye ışığı", &StatusStyle::islandKeyboardBacklight);
    toggle("Klavye dili değişince (TR, EN…)", &StatusStyle::islandInputSource);
    toggle("Dosya rafı (dosyaları çentiğe sürükle)", &StatusStyle::islandShelf);
    toggle("Hava durumu", &StatusStyle::islandWeather);
    // The city matters just while the weather is on, so its field is hidden otherwise and keeps
    // its stored value. An empty city is a valid choice: the placeholder says that the location is
    // used then.
    if (s.islandWeather) {
        rows.push_back(ui::TextField(L("Şehir (boşsa konumun kullanılır)"), field(&StatusStyle::weatherCity))
                           .id("weather-city"));
        rows.push_back(caption(L("Hava verisi: MET Norway (CC BY 4.0)")));
    }
    toggle("Şu an çalan (YouTube, Spotify, Müzik…)", &StatusStyle::islandNowPlaying);
    toggle("Yeni bir şey çalınca öncekini duraklat", &StatusStyle::pauseOtherPlayers);
    if (s.islandNowPlaying) {
        // The record stores "brief" while the row asks "show all the time", so the binding negates
        // both ways. With `nowPlayingBrief` true the switch is off, and switching it on writes
        // false.
        auto brief = field(&StatusStyle::nowPlayingBrief);
        rows.push_back(toggleRow("Çalarken göstergeyi sürekli göster",
                                  Binding<bool>([brief] { return !brief.get(); },
                                                [brief](const bool& v) { brief.set(!v); })));
        // Explains the brief behaviour, so it appears while the switch above it is off.
        if (s.nowPlayingBrief)
            rows.push_back(caption(L("Çalma başlayınca, parça değişince ya da duraklatınca birkaç saniye görünür, "
                                     "sonra çentiğe çekilir. Tam ekranda yalnızca parça değişince görünür."))
                               .id("brief-note"));
    }
    toggle("Şarkı sözleri", &StatusStyle::islandLyrics);
    // The note names the host the lyrics look-up asks.
    if (s.islandLyrics) rows.push_back(caption(L(app::English::lyricsServiceNote())).id("lyrics-note"));
    toggle("Müzik ışığı", &StatusStyle::islandMusicGlow);
    rows.push_back(caption(L("Müzik çalarken adanın çevresi kapak renginde, sesin şiddetine göre parlar. macOS bir kez "
                             "Sistem Sesi Kaydı izni sorar ve dinlerken menü çubuğunda mor bir nokta gösterir: ses "
                             "kaydedilmez, saklanmaz, gönderilmez; yalnızca anlık şiddeti ölçülür."))
                       .id("music-glow-note"));
    toggle("Kamera ve mikrofon kullanımı", &StatusStyle::islandPrivacy);
    toggle("Bluetooth cihazlar (AirPods, kulaklık, klavye…)", &StatusStyle::islandBluetooth);
    toggle("Yaklaşan takvim etkinlikleri", &StatusStyle::islandCalendar);
    if (s.islandCalendar) {
        // The lead times are whole minutes and the tag is that number, so 15 is stored as 15.
        // Adding a choice means adding a number to the list; the label comes from the pattern.
        std::vector<ui::PickerOption<int64_t>> leads;
        for (int64_t m : {1, 5, 10, 15, 30}) leads.push_back({L("%@ dk", {std::to_string(m)}), m});
        rows.push_back(picker("Etkinlikten önce", field(&StatusStyle::calendarLeadMinutes), std::move(leads)));
        rows.push_back(sliderRow("Takvim bildirimi süresi", field(&StatusStyle::calendarAlertSeconds), 2, 30, 1,
                                 secondsText));
        // `calendar` may be null, and then there is no access state to report. Of the states,
        // denied alone brings the row up, so a permission that has not been decided yet shows no
        // complaint.
        if (calendar && calendar->access.value() == focus::CalendarMonitor::Access::denied) {
            auto open = permissions.openCalendarPrivacy;
            rows.push_back(permissionRow(L("Takvim izni verilmemiş."), "İzni Aç", [open] { open(); },
                                         "calendar-permission"));
        }
    }
    toggle("Odak modu (Rahatsız Etme, Uyku, İş…)", &StatusStyle::islandFocus);
    // Without an installer there is nothing the button could run, so the whole row is left out.
    if (s.islandFocus && installer) {
        // Read once, so that the status text, its colour and the disabled button all describe the
        // same state, with the count that belongs to it.
        const auto state = installer->state.value();
        const auto status = focusStatus(int(state.kind), state.count);
        std::vector<View> text{caption(L(
            "Panelden Odak'ı arka planda (Denetim Merkezi açılmadan) açıp kapatmak için her Odak'a bir “Velka Notch "
            "Aç” ve bir “Velka Notch Kapat” kestirmesi gerekir. Velka Notch bunları oluşturur; Kestirmeler her biri "
            "için “Kestirme Ekle” diye sorar.")).id("focus-shortcuts-note")};
        // The status line is added just when there is something to say; in the idle state the
        // explanation stands alone. A failure is red, the other states keep the secondary colour.
        if (status)
            text.push_back(ui::Text(*status)
                               .font(ui::Font::caption())
                               .foregroundStyle(state.kind == focus::FocusShortcutInstaller::State::Kind::failed
                                                    ? ui::ShapeStyle(ui::Color::red)
                                                    : ui::ShapeStyle::secondary())
                               .id("focus-status"));
        // Local copies of the pointers, so the handler does not hold on to this view.
        auto* inst = installer;
        auto* monitor = focus;
        // The button is disabled while the installer is working, which keeps a second press from
        // starting another run during the signing that takes a few seconds.
        rows.push_back(ui::HStack({ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 4},
                                              std::move(text)),
                                   ui::Spacer(),
                                   ui::Button(L("Kestirmeleri Oluştur"),
                                              [inst, monitor] {
                                                  // The focus modes are read at the press and not at
                                                  // the build, so modes that became known in between
                                                  // are included. Without a monitor the installer gets
                                                  // an empty list.
                                                  inst->install(monitor ? monitor->modes.value()
                                                                        : std::vector<focus::FocusMonitor::Mode>{});
                                              })
                                       .disabled(state.kind == focus::FocusShortcutInstaller::State::Kind::working)
                                       .id("focus-shortcuts-button")})
                           .id("focus-shortcuts"));
    }
    // Independent of the installer: reading the active focus needs the disk grant even where the
    // shortcuts row is absent.
    if (s.islandFocus && focus && focus->access.value() == focus::FocusMonitor::Access::denied)
        rows.push_back(fullDiskAccessNote(
            L("macOS açık Odak'ı yalnızca Tam Disk Erişimi olan uygulamalara okutuyor. Gizlilik ve Güvenlik → Tam "
              "Disk Erişimi'nde + ile Uygulamalar klasöründeki Velka Notch'u ekleyip aç; ardından Velka Notch'u "
              "yeniden başlat."),
            permissions, "focus-full-disk-access"));
    toggle("Uygulama bildirimleri (WhatsApp, Mesajlar, Mail…)", &StatusStyle::islandNotifications);
    if (s.islandNotifications) {
        toggle("Gönderen ve mesajı göster", &StatusStyle::notificationContent);
        // The application list lives in the model and not in this view, so what `onAppear` loads
        // below is still there at the next build. Until it has run for the first time, an empty
        // model shows the "no application yet" line.
        auto model = notificationApps;
        std::vector<View> apps;
        if (model->apps.empty())
            apps.push_back(caption(L("Henüz bildirim gönderen uygulama yok.")));
        auto* st = &store;
        for (const auto& app : model->apps) {
            // Copied, because `app` refers into the model's vector, which `onAppear` replaces
            // while the toggles may still be in use.
            const std::string id = app.bundleID;
            std::vector<View> label;
            // The icon is optional; without one the label is the name alone.
            if (app.icon) label.push_back(island::IconView(*app.icon).frame(18, 18).id("app-icon-" + id));
            label.push_back(ui::Text(app.name));
            apps.push_back(ui::Toggle(ui::HStack({.spacing = 6}, std::move(label)), Binding<bool>(
                                                    [st, id] {
                                                        // The switch reads "may notify", the opposite of
                                                        // being in the muted list. The id is lowered before
                                                        // the search because `NotificationAppsModel::muting`
                                                        // stores it lowered; a plain comparison would miss
                                                        // ids with capitals and show a muted application as
                                                        // on.
                                                        const auto& muted = st->style.value().mutedNotificationApps;
                                                        return std::find(muted.begin(), muted.end(), lower(id)) ==
                                                               muted.end();
                                                    },
                                                    [st, id](const bool& on) {
                                                        // Works on a fresh copy of the record, as `field`
                                                        // does, so toggling several applications in a row
                                                        // adds up.
                                                        auto next = st->style.value();
                                                        next.mutedNotificationApps = NotificationAppsModel::muting(
                                                            next.mutedNotificationApps, id, on);
                                                        st->style = next;
                                                    }))
                               .id("app-" + id));
        }
        // Copies for the appear handler, which runs after this method has returned. `known` and
        // `again` may be empty and are tested before use.
        auto known = knownNotificationApps;
        auto info = appInfo;
        auto again = redraw;
        rows.push_back(ui::DisclosureGroup(L("Uygulamalar"),
                                           ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 6},
                                                      std::move(apps)))
                           .id("notification-apps")
                           // Each time the row comes on screen: apps that sent
                           // their first notification meanwhile are listed.
                           .onAppear([model, known, info, again] {
                               // With no source of known applications the model keeps the list it
                               // has.
                               if (!known) return;
                               std::vector<NotificationAppsModel::App> apps;
                               // Where nothing can describe an application, its bundle id stands
                               // in for the name and it gets no icon, so it can still be muted.
                               for (const auto& id : known())
                                   apps.push_back(info ? info(id) : NotificationAppsModel::App{id, id, {}});
                               // The list is stored before the redraw is asked for, since the
                               // rebuilt rows read it from the model.
                               model->apps = std::move(apps);
                               if (again) again();
                           }));
        // Hiding the banners reads them through the accessibility interface:
        // switching it on asks for that permission, switching it off asks
        // nothing.
        auto banners = field(&StatusStyle::hideSystemBanners);
        auto request = permissions.requestAccessibility;
        const bool asks = bannersNeedAccessibility;
        rows.push_back(toggleRow("macOS'un bildirim kutularını gizle",
                                 Binding<bool>([banners] { return banners.get(); },
                                               [banners, request, asks](const bool& on) {
                                                   // The choice is stored first and does not depend on
                                                   // the answer. If the permission is then refused, the
                                                   // switch stays on and the row below tells what is
                                                   // missing.
                                                   banners.set(on);
                                                   if (on && asks) request();
                                               })));
        // The trust check comes last in the condition, so it runs just when the banners are to be
        // hidden and that needs the permission.
        if (asks && s.hideSystemBanners && !permissions.accessibilityTrusted())
            rows.push_back(permissionRow(L("Erişilebilirlik izni gerekiyor."), "İzin Ver", [request] { request(); },
                                         "banner-accessibility"));
        // Uses the same guide as the focus section under its own tag, so the two notes and their
        // buttons keep separate ids when both are shown.
        if (notifications && notifications->access.value() == notifications::NotificationMonitor::Access::denied)
            rows.push_back(fullDiskAccessNote(L("macOS başka uygulamaların bildirimlerini yalnızca Tam Disk Erişimi "
                                                "olan uygulamalara okutuyor. Bildirimler Mac'inde okunur, hiçbir yere "
                                                "gönderilmez."),
                                              permissions, "notifications-full-disk-access"));
    }
    toggle("Ekran görüntüleri ve kayıtları", &StatusStyle::islandScreenshots);
    // The row is a question asked before the first access. It appears while the switch is on, the
    // folder is not approved yet and there is a folder that needs approval.
    if (s.islandScreenshots && !s.screenshotFolderApproved) {
        if (const auto folder = permissions.screenshotFolderToApprove()) {
            // Approving here sets a flag in the record and nothing more. The row is gone at the
            // next build because the condition above no longer holds.
            auto approved = field(&StatusStyle::screenshotFolderApproved);
            // The folder is named by its last part: "/data/Shots" shows as "Shots". A path that
            // ends in a separator has an empty last part, as "/data/Shots/" does, and is then
            // shown in full, so the sentence does not lack its name.
            rows.push_back(permissionRow(
                L("Ekran görüntülerin %@ klasörüne kaydediliyor; macOS bir kez izin isteyecek.",
                  {folder->filename().empty() ? folder->string() : folder->filename().string()}),
                "Erişime İzin Ver", [approved] { approved.set(true); }, "screenshot-folder"));
        }
    }
    if (s.islandScreenshots)
        if (const auto watched = permissions.screenshotFolderWatched())
            // Nothing to grant: only where they land, so a person who sees
            // none of theirs knows which folder the desktop's tool saves to.
            rows.push_back(caption(L("Ekran görüntülerin %@ klasörüne kaydediliyor; macOS bir kez izin isteyecek.",
                                     {*watched}))
                               .id("screenshot-folder"));
    toggle("İndirmeler (Safari, Chrome…)", &StatusStyle::islandDownloads);
    rows.push_back(sliderRow("Bildirim süresi", field(&StatusStyle::islandDuration), 1, 10, 0.5, secondsText));
    toggle("Üzerine gelince ayrıntıları göster", &StatusStyle::islandOnHover);
    {
        std::vector<ui::PickerOption<std::string>> sounds;
        // The name is both label and tag, untranslated, since it is what is stored and what is
        // passed on to be played.
        for (const auto& n : soundChoices) sounds.push_back({n, n});
        // A stored name the machine lacks is still shown as the choice, not
        // a blank.
        const auto& current = s.timerSound;
        // `s.timerSound` is compared with the tags before anything is inserted, so a name the
        // machine has is not listed twice. A missing one goes to the top of the list.
        if (std::none_of(sounds.begin(), sounds.end(), [&](const auto& o) { return o.tag == current; }))
            sounds.insert(sounds.begin(), {current, current});
        auto sound = field(&StatusStyle::timerSound);
        auto play = playSound;
        rows.push_back(picker("Zamanlayıcı bitiş sesi",
                                  Binding<std::string>([sound] { return sound.get(); },
                                                       [sound, play](const std::string& n) {
                                                           // Stored first, then played, so the user hears what
                                                           // was just picked. Without a `playSound` callback
                                                           // the choice is stored silently.
                                                           sound.set(n);
                                                           if (play) play(n);
                                                       }),
                                  std::move(sounds))
                           .pickerStyle(ui::PickerStyle::menu));
    }
    rows.push_back(buttonRow({ui::Button(L("Şimdi Göster"), showIsland).id("show-now")}));
    return ui::Section(
        {.header = header("Çentik Adası"),
         .footer = ui::VStack(
             {.alignment = ui::HorizontalAlignment::leading, .spacing = 4},
             {caption(L("Panelde iki parmakla aşağı kaydırınca önceki bildirimler ve pano geçmişi gelir.")),
              caption(L("Şarj aleti takılınca ya da çıkınca, pil %20 ve %10'a düşünce, dolunca ve şarj beklemeye "
     "geçince; ses düzeyi değişince, ses kapatılınca ya da ses çıkışı değişince çentikten açılır. "
     "Bir şey çalarken çentiğin yanında kapak ve ses dalgası durur; duraklatınca bir dakika sonra "
     "kaybolur. Yeni bir şey çalınca önceki Müzik, Spotify ve TV'de duraklatılır; Safari ve "
     "Chrome'da bunun için tarayıcıda “Apple Events'ten gelen JavaScript'e izin ver” açık olmalı. "
     "Adaya tıklayınca açılır; açıkken tıklayınca ilgili ayarı açar. Yaklaşan toplantı, seçtiğin "
     "süre kadar önce kalan dakikayla görünür; Zoom, Meet, Teams gibi bir bağlantısı varsa “Katıl” "
     "ile açılır. İki parmakla tıklayınca (sağ tık) zamanlayıcı, kronometre, şu an çalan, ses "
     "çıkışı, pil ve sıradaki takvim etkinliği tek bir panelde açılır; mikrofon kullanımdayken "
     "mikrofon adasında ise mikrofon modu seçilir. Yandaki baloncuğa tıklayınca o etkinlik adaya "
     "geçer. Çentiksiz ekranlarda ada ekranın üst ortasından açılır; üzerine gelme yalnızca "
     "çentikli ekranlarda çalışır."))})},
        std::move(rows));
}

View SettingsView::clipboardSection() const {
    const auto& s = store.style.value();
    using C = app::ClipboardShortcut;
    // The history switch is the one row that does not depend on another setting; the rest of this
    // section exists while the history is kept.
    std::vector<View> rows{toggleRow("Kopyalananları sakla", field(&StatusStyle::clipboardHistory))};
    if (s.clipboardHistory) {
        // The retention is stored in hours: a week is 7 * 24 = 168 and a month is counted as 30
        // days, 30 * 24 = 720.
        rows.push_back(picker("Saklama süresi", field(&StatusStyle::clipboardRetentionHours),
                                  options<int64_t>({{1, "1 saat"}, {24, "1 gün"}, {168, "1 hafta"}, {720, "1 ay"}})));
        rows.push_back(picker("Kısayol", field(&StatusStyle::clipboardShortcut),
                                  shortcutOptions<C>({C::shiftCommandV, C::controlCommandV, C::optionCommandV,
                                                      C::controlOptionV})));
        // The warning names the keys, so it needs a combination for the stored shortcut. If there
        // is none, no warning is shown even when the shortcut is reported as taken.
        if (clipboardShortcutTaken())
            if (const auto chosen = tools::combination(s.clipboardShortcut))
                rows.push_back(shortcutTakenRow(chosen->label, "clipboard-shortcut-taken"));
        // With the shortcut off there is nothing the desktop could hold back, so the hint is
        // skipped. It can appear together with the warning above, as the two conditions are
        // separate.
        if (s.clipboardShortcut != C::off && desktopKeepsKeys())
            rows.push_back(desktopKeysRow("velkanotch --clipboard", "clipboard-shortcut-desktop"));
        auto request = permissions.requestAccessibility;
        // Pasting directly follows a choice made through the shortcut, so the row is hidden when
        // the shortcut is off. The stored flag is not changed by that.
        if (s.clipboardShortcut != C::off) {
            // Pasting sends keystrokes to the frontmost application, which
            // needs the accessibility permission: switching it on asks.
            auto direct = field(&StatusStyle::clipboardPasteDirectly);
            rows.push_back(toggleRow("Seçileni doğrudan yapıştır",
                                     Binding<bool>([direct] { return direct.get(); },
                                                   [direct, request](const bool& on) {
                                                       // The flag is stored before the permission is asked
                                                       // for and stays on whatever the answer. The row
                                                       // below then says that the chosen item is copied
                                                       // until the permission is there.
                                                       direct.set(on);
                                                       if (on) request();
                                                   })));
            if (s.clipboardPasteDirectly && !permissions.accessibilityTrusted())
                rows.push_back(permissionRow(
                    L("Yapıştırmak için Erişilebilirlik izni gerekiyor; o zamana kadar seçilen kopyalanır."),
                    "İzin Ver", [request] { request(); }, "paste-accessibility"));
        }
        auto* clip = clipboard;
        // No store counts as allowed, so there is no permission message without one. It also means
        // that `clip` is not null inside the branch below, which uses it without a test.
        const auto access = clip ? clip->access().value() : tools::ClipboardStore::Access::allowed;
        std::vector<View> buttons;
        // Two texts for two situations: the permission is switched off, or the system would still
        // ask at each copy. The button below depends on whether it has ever asked, not on this
        // distinction.
        if (access != tools::ClipboardStore::Access::allowed) {
            rows.push_back(
                ui::Text(access == tools::ClipboardStore::Access::denied
                             ? L("Pano izni kapalı. Gizlilik ve Güvenlik'te Velka Notch için “Her zaman izin ver”i seç.")
                             : L("macOS, kopyalananları okumak için izin istiyor. Gizlilik ve Güvenlik'te Velka Notch "
                                 "için “Her zaman izin ver”i seç; yoksa her kopyada sorar."))
                    .font(ui::Font::caption())
                    .foregroundStyle(ui::Color::orange)
                    .fixedSize(false, true)
                    .id("clipboard-access"));
            auto openPane = permissions.openClipboardPrivacy;
            if (clip->neverAsked().value())
                // The first read is what makes the system ask; the pane
                // only when the answer was not "allow".
                buttons.push_back(ui::Button(L("İzin ver"), [clip, openPane] {
                                      // The order matters: the request makes the system ask, the
                                      // refresh brings the stored access up to date, and then the
                                      // result is tested. Without the refresh the test would see
                                      // the state from before the question and could open the pane
                                      // although the user has just allowed it.
                                      clip->requestAccess();
                                      clip->refreshAccess();
                                      if (clip->access().value() != tools::ClipboardStore::Access::allowed) openPane();
                                  }).id("clipboard-permission"));
            else
                buttons.push_back(
                    ui::Button(L("Gizlilik Ayarlarını Aç"), [openPane] { openPane(); }).id("clipboard-permission"));
        }
        // A missing store is treated like an empty history, and in both cases the clear button is
        // disabled.
        const bool empty = !clip || clip->items().value().empty();
        buttons.push_back(ui::Button(L("Geçmişi Temizle"), [clip] {
                              if (clip) clip->clear();
                          })
                              .disabled(empty)
                              .id("clear-clipboard"));
        rows.push_back(buttonRow(std::move(buttons)));
    }
    auto* clip = clipboard;
    auto* st = &store;
    return ui::Section(
        {.header = header("Pano Geçmişi"),
         .footer = caption(L("Kopyaladığın metin, bağlantı, görsel ve dosyalar Tüm Özellikler panelinde aşağı "
                             "kaydırınca ya da kısayolla görünür; kısayolda yazarak ara, oklarla seç, Return'e bas. "
                             "Yalnızca bu Mac'te saklanır, hiçbir yere gönderilmez. Parola yöneticilerinin gizli "
                             "kopyaları kaydedilmez."))},
        std::move(rows))
        .onAppear([clip, st] {
            // The permission can be changed in the system's settings while this section is off
            // screen, so it is read again on appearing. With the history switched off nothing here
            // depends on it. The record is read at that moment, not at the build.
            if (clip && st->style.value().clipboardHistory) clip->refreshAccess();
        });
}

// Shared by the clipboard and search sections. `label` is the combination as shown in the picker,
// and `id` tells the two places apart.
View SettingsView::shortcutTakenRow(const std::string& label, const std::string& id) {
    return ui::Text(L("%@ başka bir uygulamada kullanılıyor; başka bir kısayol seç.", {label}))
        .font(ui::Font::caption())
        .foregroundStyle(ui::Color::orange)
        .fixedSize(false, true)
        .id(id);
}

// `command` is text for the user to bind to a key in the desktop's own settings; nothing here runs
// it.
View SettingsView::desktopKeysRow(const std::string& command, const std::string& id) {
    return caption(L("Bu masaüstü tuşları uygulamalara bırakmıyor: kısayol yalnızca bir X penceresi öndeyken "
                     "çalışır. Her pencerede çalışması için masaüstünün ayarlarında bir tuşa “%@” komutunu bağla.",
                     {command}))
        .id(id);
}

View SettingsView::searchSection() const {
    using S = app::SearchShortcut;
    std::vector<View> rows{picker("Kısayol", field(&StatusStyle::searchShortcut),
                                  shortcutOptions<S>({S::optionSpace, S::controlOptionSpace, S::shiftCommandSpace}))};
    // Works like the clipboard section: the warning needs a combination to name, while the desktop
    // hint depends on the shortcut being on.
    if (searchShortcutTaken())
        if (const auto chosen = tools::combination(store.style.value().searchShortcut))
            rows.push_back(shortcutTakenRow(chosen->label, "search-shortcut-taken"));
    if (store.style.value().searchShortcut != S::off && desktopKeepsKeys())
        rows.push_back(desktopKeysRow("velkanotch --search", "search-shortcut-desktop"));
    return ui::Section(
        {.header = header("Arama"),
         .footer = caption(L("Çentikte uygulama başlat, dosya bul, hesap yap ya da “5 dk” yazıp zamanlayıcı kur. "
                             "Panelin üstündeki büyüteçle de açılır. Aranan hiçbir şey Mac’inden çıkmaz; “Web’de "
                             "ara” yalnızca seçince tarayıcını açar."))},
        std::move(rows));
}

View SettingsView::dataSection() const {
    std::vector<View> rows{
        toggleRow("Wi-Fi'ye göre veri kullanımını kaydet", field(&StatusStyle::networkUsage))};
    auto* net = network;
    // The clear button is offered while recording is on. Switching recording off sets the flag and
    // hides the button; this section does not erase what was counted before.
    if (store.style.value().networkUsage)
        rows.push_back(buttonRow({ui::Button(L("Geçmişi Temizle"), [net] {
            // `network` may be null, and then the press does nothing.
            if (net) net->clear();
        })}));
    return ui::Section(
        {.header = header("Veri Kullanımı"),
         .footer = caption(L("Hangi Wi-Fi'de, kablolu ağda ya da iPhone erişim noktasında bugün ve bu ay ne kadar "
                             "veri kullandığın Tüm Özellikler panelinin Veri sekmesinde görünür; yalnızca Velka "
                             "Notch açıkken sayılır. Wi-Fi adları için macOS Konum izni ister. Yalnızca bu Mac'te, 90 "
                             "gün saklanır; hiçbir yere gönderilmez."))},
        std::move(rows));
}

View SettingsView::generalSection() const {
    using A = app::AppLanguage;
    auto* st = &store;
    auto again = relaunch;
    Binding<A> language([st] { return st->style.value().language; },
                        [st, again](const A& v) {
                            // Picking the language that is already set must not relaunch the
                            // application, so an unchanged value ends here.
                            if (st->style.value().language == v) return;
                            auto next = st->style.value();
                            next.language = v;
                            // The new language is stored before the relaunch is asked for, so the
                            // next start can find it.
                            st->style = next;
                            if (again) again();
                        });
    auto* lg = &login;
    // The names of the two languages are not translated, so people can find their own even when
    // the form is in a language they cannot read. The login switch does not belong to the record:
    // it reads and sets the login object, whose error is shown further down.
    std::vector<View> rows{
        picker("Dil", language, {{L("Sistem"), A::system}, {"English", A::english}, {"Türkçe", A::turkish}}),
        toggleRow("Girişte aç",
                   Binding<bool>([lg] { return lg->isEnabled.value(); }, [lg](const bool& v) { lg->set(v); }))};
    // The update rows exist only while the updater object runs.
    if (updater && updater->updater()) {
        // The host is captured instead of the updater object it runs, because the host is what the
        // rows were built from and the running object can change.
        auto* host = updater;
        rows.push_back(toggleRow("Güncellemeleri otomatik denetle",
                                 Binding<bool>([host] { return host->automaticallyChecks().value(); },
                                               [host](const bool& on) { host->setAutomaticallyChecks(on); })));
        rows.push_back(buttonRow({ui::Button(L("Şimdi Denetle"), [host] {
                                      // The running updater is fetched again at the press, since
                                      // it may have stopped after the row was built; then nothing
                                      // happens.
                                      if (auto* running = host->updater()) running->checkForUpdates();
                                  })
                                      .disabled(!updater->canCheck().value())
                                      .id("check-now")}));
    }
    // The error is an optional text, and the row exists just while there is one. It stands below
    // the switches because it reports a failed change of launch at login.
    if (const auto& error = login.error.value())
        rows.push_back(ui::Text(*error)
                           .font(ui::Font::caption())
                           .foregroundStyle(ui::Color::red)
                           .fixedSize(false, true)
                           .id("login-error"));
    // Only the record: the clipboard history, the data-use ledger, the
    // agents' own files and launch at login stay as they are.
    rows.push_back(buttonRow({ui::Button(L("Varsayılanlara Dön"), [st] { st->style = StatusStyle::defaults(); })
                                  .disabled(store.style.value() == StatusStyle::defaults())
                                  .id("restore-defaults")}));
    return ui::Section(std::move(rows));
}

// Sets the order of the sections on screen. An empty view from `previewSection` keeps its place in
// the list.
std::vector<View> SettingsView::sections() const {
    std::vector<View> all{previewSection(), batterySection(), percentSection(), colorsSection(),
                          fontSection(),    extrasSection(),  islandSection(),  clipboardSection(),
                          searchSection(),  dataSection()};
    // The agent section is supplied from outside and may be absent. It goes in after the data
    // section, and the general section, with the button that restores the defaults, stays last.
    if (agentSection) all.push_back(agentSection());
    all.push_back(generalSection());
    return all;
}

// The login state is not part of the record and can be changed outside the application, so it is
// read again when the form appears. The form may grow freely but does not shrink below 460 by 480.
View SettingsView::body() const {
    auto* lg = &login;
    return ui::Form(sections())
        .frame(ui::FlexFrameOptions{.minWidth = 460, .maxWidth = ui::inf, .minHeight = 480, .maxHeight = ui::inf})
        .onAppear([lg] { lg->refresh(); });
}

}  // namespace statusitem
