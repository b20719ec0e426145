/*
 * Draws the application's surfaces off screen and saves them as PNG files. `run` first proves that
 * the folder takes files, then sets the process-wide preview switches, makes one `PreviewRun` and
 * fills its battery columns, which the groups after it index without checking. Each group builds
 * its models, renders a view and hands the image to `write`, whose answer feeds the count on the
 * group's progress line. The island groups go through `previewRenderIsland`, which moves the one
 * virtual clock that the whole run shares and then puts its wall time back.
 */
#include "preview/PreviewExporter.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>

#include "app/L10n.h"
#include "app/StatusStyle.h"
#include "devices/BatteryMonitor.h"
#include "devices/BatteryReader.h"
#include "hub/HubIsland.h"
#include "island/IslandModel.h"
#include "island/IslandView.h"
#include "island/LevelMeter.h"
#include "agents/ClawdAnimation.h"
#include "preview/PreviewKit.h"
#include "preview/PreviewSamples.h"
#include "preview/PreviewStates.h"
#include "rt/Files.h"
#include "rt/LocaleFormat.h"
#include "app/Services.h"
#include "app/SettingsStore.h"
#include "focus/CalendarMonitor.h"
#include "focus/FocusMonitor.h"
#include "focus/FullDiskAccessHelper.h"
#include "notifications/PermissionGuides.h"
#include "platform/XdgFolders.h"
#include "platform/sim/SimScreens.h"
#include "statusitem/LaunchAtLogin.h"
#include "statusitem/MenuContentView.h"
#include "statusitem/SettingsView.h"
#include "tools/ClipboardStore.h"
#include "statusitem/StatusLabel.h"
#include "statusitem/StatusRenderer.h"
#include "tools/SearchIsland.h"
#include "tools/ShelfIsland.h"
#include "ui/core/Layout.h"
#include "ui/drawing/Renderer.h"
#include "ui/drawing/Shape.h"
#include "ui/hosting/Scene.h"
#include "ui/stacks/Stack.h"

namespace preview {

namespace {

namespace fs = std::filesystem;

// Writes one image; a file that cannot be written is left out, as one
// missing picture should not end the run.
bool previewWrite(const fs::path& file, const QImage& image) {
    if (image.isNull()) return false;
    // The PNG is encoded in memory first, so a failed encoding leaves the folder as it was and the
    // atomic write gets the whole file at once.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return false;
    return rt::writeFileAtomic(file, std::string_view(bytes.constData(), size_t(bytes.size())), 0644).ok();
}

// An unset variable gives none, while one set to nothing gives an empty string. `selected` depends
// on the difference: none draws every island state, an empty string draws none of them.
std::optional<std::string> previewEnv(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

// The five looks of the menu-bar grid's rows.
std::vector<app::StatusStyle> previewStyleRows() {
    using S = app::StatusStyle;
    // Every row starts from the defaults and changes just what is listed for it, so row 0 shows
    // the defaults themselves.
    std::vector<S> rows(5, S::defaults());
    rows[1].shape = S::Shape::classic;
    rows[1].appleGlyphOnAC = false;
    rows[1].percentPosition = S::PercentPosition::leading;
    rows[2].shape = S::Shape::ring;
    rows[2].appleGlyphOnAC = false;
    rows[3].percentPosition = S::PercentPosition::trailing;
    rows[3].fontDesign = S::FontDesign::rounded;
    rows[3].fontWeight = S::FontWeight::semibold;
    rows[3].showTime = true;
    rows[3].showTemperature = true;
    // Colour parts run from 0 to 1, so the 8-bit values are divided by 255: about 0.20, 0.78 and
    // 0.35, a green.
    rows[3].fillColor = app::RGBAColor{52 / 255.0, 199 / 255.0, 89 / 255.0, 1};
    rows[4].scale = 1.25;
    rows[4].verticalOffset = 2.0;
    rows[4].percentMode = S::PercentMode::always;
    rows[4].fontFamily = "Menlo";
    return rows;
}

// The grid: light cells on the left half, dark on the right, each image
// right-aligned in its 96-pt cell with an 8-pt margin, rows 28 pt high.
QImage previewBarGrid(const std::vector<std::vector<std::pair<statusitem::StatusImage, statusitem::StatusImage>>>& rows) {
    // The same 3 that `menuBar` passes to the status renderer. Change both together, or the images
    // are resampled when they are drawn into the grid.
    constexpr double kScale = 3;
    // The first row sets the width for all rows; a longer row would run its light images into the
    // dark half. Five columns and five rows give 960 by 140 points, or 2880 by 420 pixels.
    const size_t columns = rows.empty() ? 0 : rows.front().size();
    const double w = double(columns) * 96 * 2, h = double(rows.size()) * 28;
    QImage grid(int(w * kScale), int(h * kScale), QImage::Format_ARGB32_Premultiplied);
    // No rows or no columns give an empty size and so a null image, which cannot be painted on;
    // `previewWrite` refuses it later.
    if (grid.isNull()) return grid;
    QPainter p(&grid);
    p.scale(kScale, kScale);
    // A new QImage holds undefined pixels. The two fills together cover the whole grid, so nothing
    // undefined shows between the cells.
    p.fillRect(QRectF(0, 0, w / 2, h), QColor::fromRgbF(0.93f, 0.93f, 0.93f));
    p.fillRect(QRectF(w / 2, 0, w / 2, h), QColor::fromRgbF(0.13f, 0.13f, 0.13f));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (size_t k = 0; k < rows.size(); ++k) {
        const double top = 28.0 * double(k) + 3;  // 22-pt images centred in 28-pt rows
        for (size_t m = 0; m < rows[k].size(); ++m) {
            const auto& [light, dark] = rows[k][m];
            // The right edge of the image, not of the cell: 88 for the first column and 472 for
            // the fifth. The dark twin sits w / 2 further on, at 568 for the first of five
            // columns.
            const double right = 96.0 * double(m + 1) - 8;
            p.drawImage(QRectF(right - light.width, top, light.width, light.height), light.image);
            p.drawImage(QRectF(w / 2 + right - dark.width, top, dark.width, dark.height), dark.image);
        }
    }
    return grid;
}

// The island over the desktop: a gradient, the menu bar's strip and the
// notch, unless plain.
ui::View previewStage(island::IslandModel& model, island::IslandGlow* glow, ui::Size size, bool plain,
                      ui::Size notch, double islandTop) {
    // Layers go from back to front, with the island last so that it covers the housing. Plain
    // leaves out just the gradient and the strip; the notch or the capsule is drawn either way.
    std::vector<ui::View> layers;
    if (!plain) {
        layers.push_back(ui::Fill(ui::LinearGradient{
            ui::Gradient::colors({ui::Color{0.25, 0.35, 0.55, 1}, ui::Color{0.55, 0.40, 0.50, 1}}),
            ui::UnitPoint::top, ui::UnitPoint::bottom}));
        layers.push_back(ui::VStack({ui::Rectangle().fill(ui::Color{0, 0, 0, 0.35}).frame(size.width, 32),
                                     ui::Spacer()}));
    }
    // A width of 0 marks a floating island, which is how `previewRenderIsland` passes it.
    if (notch.width > 0) {
        layers.push_back(ui::UnevenRoundedRectangle(ui::CornerRadii{0, 9, 9, 0})
                             .fill(ui::Color::black)
                             .frame(notch.width, notch.height)
                             .frame(ui::FlexFrameOptions{.maxWidth = ui::inf, .maxHeight = ui::inf,
                                                         .alignment = ui::Alignment::top}));
    } else {
        // The floating island's stand-in for a camera housing.
        layers.push_back(ui::Capsule()
                             .fill(ui::Color::black)
                             .frame(110, 26)
                             .padding(ui::Edges::top, 3)
                             .frame(ui::FlexFrameOptions{.maxWidth = ui::inf, .maxHeight = ui::inf,
                                                         .alignment = ui::Alignment::top}));
    }
    // `islandTop` is 0 for an island at the notch and 38 for a floating one. The capsule above
    // spans 3 to 29 points, so 38 leaves a gap of 9 below it.
    layers.push_back(ui::View(island::IslandView(model, glow))
                         .padding(ui::Edges::top, islandTop)
                         .frame(ui::FlexFrameOptions{.maxWidth = ui::inf, .maxHeight = ui::inf,
                                                     .alignment = ui::Alignment::top}));
    return ui::ZStack(ui::ZStackOptions{.alignment = ui::Alignment::top}, std::move(layers))
        .frame(size.width, size.height);
}

// Draws the island of one state once its springs have come to rest.
QImage previewRenderIsland(PreviewKit& kit, island::IslandModel& model, island::IslandGlow* glow, ui::Size size,
                           bool plain, double scale, double islandTop,
                           const std::function<void(const ui::LayoutResult&)>& drawn) {
    // A floating model still has a notch height (30 in `floating`), so the flag decides here and
    // the stage gets an empty size.
    const ui::Size notch = model.floating.value() ? ui::Size{0, 0} : model.notchSize.value();
    ui::Scene scene(kit.loop, [&] { return previewStage(model, glow, size, plain, notch, islandTop); }, size,
                    {.scale = scale});
    // The first frame comes before the clock moves, so animations that begin when the view appears
    // are under way when time advances.
    scene.renderNow();
    // Hidden, the scene draws no frames while the clock runs on; shown
    // again, it draws the state where its animations end. The wall clock is
    // then put back: the samples' times (a countdown's 12:34 left, a track
    // 1:14 in) are those of the moment the state was set up, not of the
    // springs' rest.
    scene.setVisible(false);
    // One duration serves both the advance and the jump back. If they differed, the wall clock
    // would drift by the difference with each state, since the loop outlives the scene.
    const auto settle = rt::seconds(previewStatesSettleSeconds());
    kit.loop.advance(settle);
    kit.loop.jumpWall(-settle);
    scene.setVisible(true);
    scene.renderNow();
    // The layout reported belongs to the same frame as the image returned below, so the listener
    // learns what the picture shows. Without a listener or a layout the step is skipped.
    if (drawn && scene.layout()) drawn(*scene.layout());
    return scene.image();
}

// What the groups of one run share. `run` fills it by position, so the order of the fields is part
// of its use, and the output stream, held by reference, must outlive it.
struct PreviewRun {
    fs::path folder;
    // Progress, one line per group (the result line goes to standard output).
    std::ostream& progressOut;
    PreviewKit kit;
    // The snapshots of `PreviewSamples::batteryColumns`, in its order: on battery, charging,
    // plugged in, low, low-power mode. The groups pick them by index, so they must be filled
    // before the first group runs.
    std::vector<devices::BatterySnapshot> columns;
    PreviewExporter::Drawn drawn;
    int written = 0;

    // Tells the caller what the island image `file` shows.
    std::function<void(const ui::LayoutResult&)> seen(const std::string& file) const {
        // Without a listener an empty function goes back, which `previewRenderIsland` tests for.
        // Otherwise the function holds `this` and a copy of the name, so it must be called while
        // the run exists.
        if (!drawn) return {};
        return [this, file](const ui::LayoutResult& layout) { drawn(file, layout); };
    }

    // The answer tells whether the file was written. Callers add it to their count, so a failed
    // image lowers the number on the progress line and the run goes on.
    bool write(const std::string& name, const QImage& image) {
        const bool ok = previewWrite(folder / name, image);
        if (ok) ++written;
        return ok;
    }
    // `text` is the key that `app::L` looks up, and the count takes the place of its %@. The flush
    // shows the line at once, before the next group's slow drawing.
    void progress(const char* text, int count) {
        progressOut << app::L(text, {std::to_string(count)}) << '\n' << std::flush;
    }

    // One row per style, one column per battery snapshot. Each label is rendered twice, with just
    // the second argument of `image` changed: false for the light half, true for the dark one.
    // Five styles and five snapshots make 50 small images but one file, hence a count of 1 or 0.
    void menuBar() {
        const auto styles = previewStyleRows();
        std::vector<std::vector<std::pair<statusitem::StatusImage, statusitem::StatusImage>>> rows;
        for (const auto& style : styles) {
            auto& row = rows.emplace_back();
            for (const auto& snapshot : columns) {
                const statusitem::StatusLabel label(snapshot, style);
                row.emplace_back(statusitem::StatusRenderer::image(label, false, false, 3),
                                 statusitem::StatusRenderer::image(label, true, false, 3));
            }
        }
        progress("Menü çubuğu: %@ görüntü", write("menubar.png", previewBarGrid(rows)) ? 1 : 0);
    }

    void menus() {
        std::vector<double> history;
        // A wave made by formula, so the curve is the same in every run. Its values stay between 4
        // (9 - 5) and 16.4 (9 + 5 + 0.4 * 6).
        for (int i = 0; i < 60; ++i) history.push_back(9 + 5 * std::sin(i / 6.0) + 0.4 * (i % 7));
        // Starts from the plugged-in column, on AC and not charging, and lifts the level to 89
        // above a limit of 80, with a negative current.
        auto limit = columns[2];
        limit.percent = 89;
        limit.amperage = -1547;
        limit.chargeLimit = 80;
        int count = 0;
        // Two snapshots in two colour schemes give four files: menu-acik, menu-koyu,
        // menu-sinir-acik and menu-sinir-koyu.
        for (const auto& [suffix, snapshot] : {std::pair<std::string, devices::BatterySnapshot>{"", columns[0]},
                                               std::pair<std::string, devices::BatterySnapshot>{"-sinir", limit}}) {
            for (bool dark : {false, true}) {
                const double grey = dark ? 0.16 : 0.96;
                const ui::View view = ui::View(statusitem::MenuContentView{snapshot, history, [] {}, kit.loop.wallNow()})
                                          .padding(ui::Edges::vertical, 6)
                                          .background(ui::Color{grey, grey, grey, 1})
                                          .colorScheme(dark ? ui::ColorScheme::dark : ui::ColorScheme::light);
                // Measured on the finished view, so the picture is as large as the menu with its 6
                // points of padding above and below.
                const ui::Size size = ui::fittingSize(view);
                count += write("menu" + suffix + (dark ? "-koyu" : "-acik") + ".png", ui::renderView(view, size, 2)) ? 1 : 0;
            }
        }
        progress("Menüler: %@ görüntü", count);
    }

    // These two switches live outside the model, so a new model does not clear them.
    // `PreviewSamples::dance` sets the first and `PreviewSamples::glow` the second; left alone,
    // they would show up in the next state's picture.
    void resetStateSwitches() {
        agents::ClawdAnimation::music = std::nullopt;
        island::LevelMeter::shared().fixed.reset();
    }

    void islandStates(const std::optional<std::string>& only) {
        devices::BatteryMonitor battery(kit.loop, nullptr);
        // The charging column, 47 percent on AC, set by hand because the monitor was given no
        // source.
        battery.snapshot = columns[1];
        int count = 0;
        for (const auto& state : previewIslandStates()) {
            // Tested on the bare state name, before the "ada-" of the file name is added and
            // before anything is made for the state.
            if (!PreviewExporter::selected(state.name, only)) continue;
            // Must come before `configure`, which may set these switches for this state.
            resetStateSwitches();
            island::IslandModel model(kit.loop);
            model.notchSize = ui::Size{185, 32};
            // The context refers to the model, the battery and the columns and starts without a
            // glow. `configure` may put one in, and the context then owns it while the image is
            // drawn.
            PreviewStateContext context{kit, model, battery, columns, nullptr};
            state.configure(context);
            // The stage is 120 points wider than the model's largest size, 60 on either side, and
            // 10 higher. A maximum of 600 by 250 becomes 720 by 260 points, or 1440 by 520 pixels
            // at scale 2.
            const ui::Size max = model.maximumSize();
            const bool plain = previewEnv("VELKA_PREVIEW_PLAIN") == "1";
            const auto scaleText = previewEnv("VELKA_PREVIEW_SCALE");
            const double scale = PreviewExporter::scaleFrom(scaleText ? scaleText->c_str() : nullptr);
            const std::string file = "ada-" + state.name + ".png";
            const QImage image = previewRenderIsland(kit, model, context.glow.get(),
                                                     {max.width + 120, max.height + 10}, plain, scale, 0, seen(file));
            count += write(file, image) ? 1 : 0;
            model.clearAlert();
            // The scene ended inside `previewRenderIsland`, so no view reads the state's models
            // any more and the kit can let them go before the next state.
            kit.release();
        }
        // The last state may have set the switches too, and `floating` does not reset them itself.
        resetStateSwitches();
        progress("Ada durumları: %@ görüntü", count);
    }

    // Like `islandStates`, but always at scale 2, with the backdrop and without a glow; the plain
    // and scale variables have no effect here.
    void floating(const std::optional<std::string>& only) {
        devices::BatteryMonitor battery(kit.loop, nullptr);
        battery.snapshot = columns[1];
        int count = 0;
        for (const auto& state : previewFloatingStates()) {
            const std::string name = "ada-havada-" + state.name;
            // Here the filter sees the full name, so a prefix must begin with "ada-havada-" or a
            // part of it. "ada-" selects every floating state.
            if (!PreviewExporter::selected(name, only)) continue;
            island::IslandModel model(kit.loop);
            model.notchSize = ui::Size{0, 30};
            model.floating = true;
            PreviewStateContext context{kit, model, battery, columns, nullptr};
            state.configure(context);
            const ui::Size max = model.maximumSize();
            // Of the 50 extra points of height, 38 go above the island, which leaves 12 below it
            // at its largest.
            const QImage image = previewRenderIsland(kit, model, nullptr, {max.width + 120, max.height + 50}, false,
                                                     2, 38, seen(name + ".png"));
            count += write(name + ".png", image) ? 1 : 0;
            kit.release();
        }
        progress("Havadaki ada: %@ görüntü", count);
    }

    // The windows' content as a Retina screen shows it.
    static constexpr double kWindowScale = 2;

    // Each window has a block of its own, so its monitors end before the next window is built.
    // Inside a block, what a form or a guide refers to is declared before it and so outlives it.
    void windows() {
        int count = 0;
        {
            devices::BatteryMonitor battery(kit.loop, nullptr);
            battery.snapshot = devices::BatteryReader::read(kit.power);
            statusitem::LaunchAtLoginModel login(platform::XdgFolders().configHome(),
                                                 statusitem::LaunchAtLogin::currentExecutable());
            focus::CalendarMonitor calendar(kit.loop, kit.calendar);
            focus::FocusMonitor focus(kit.loop, app::services().folders->temporary() / "velka-preview-home");
            tools::ClipboardStore clipboard(kit.loop, kit.pasteboard,
                                            app::services().folders->temporary() / "velka-preview-clipboard");
            statusitem::SettingsView form{app::SettingsStore::shared(), battery.snapshot, login};
            form.calendar = &calendar;
            form.focus = &focus;
            form.clipboard = &clipboard;
            const ui::View view = form.body().background(ui::Color::ofWhite(0.94));
            // A fixed page of 500 by 1500 points, 1000 by 3000 pixels, while the two helper
            // windows below are measured to fit.
            count += write("ayarlar.png", ui::renderView(view, {500, 1500}, kWindowScale)) ? 1 : 0;
        }
        const ui::Color background = ui::Color::ofWhite(0.16);
        {
            // Only the helper's view is used, so its callbacks do nothing and the one asked for a
            // rectangle answers none.
            focus::FullDiskAccessHelper helper({kit.loop, kit.defaults, kit.workspace, "/Applications/Velka Notch.app",
                                                {}, [] { return std::optional<rt::Rect>(); }, [] {}});
            const ui::View view = helper.view().background(background).colorScheme(ui::ColorScheme::dark);
            count += write("tam-disk.png", ui::renderView(view, ui::fittingSize(view), kWindowScale)) ? 1 : 0;
        }
        {
            platform::SimScreens screens;
            notifications::AccessibilityHelper accessibility(kit.loop, kit.accessibility, kit.workspace, screens);
            notifications::NotificationBannerGuide guide(kit.loop, kit.defaults, app::SettingsStore::shared(),
                                                         accessibility, screens);
            const ui::View view = guide.view().background(background).colorScheme(ui::ColorScheme::dark);
            count += write("bildirim-rehberi.png", ui::renderView(view, ui::fittingSize(view), kWindowScale)) ? 1 : 0;
        }
        progress("Pencereler: %@ görüntü", count);
    }
};

}  // namespace

// Matches by prefix, piece by piece and without trimming blanks. With "hub,,timer" the name
// "timer-done" fails on "hub", skips the empty piece and matches "timer". For an empty string the
// loop runs once, on an empty piece, and answers false.
bool PreviewExporter::selected(const std::string& name, const std::optional<std::string>& only) {
    if (!only) return true;
    size_t from = 0;
    while (from <= only->size()) {
        size_t comma = only->find(',', from);
        if (comma == std::string::npos) comma = only->size();
        const std::string prefix = only->substr(from, comma - from);
        if (!prefix.empty() && name.compare(0, prefix.size(), prefix) == 0) return true;
        from = comma + 1;
    }
    return false;
}

double PreviewExporter::scaleFrom(const char* value) {
    if (!value) return 2;
    // A value out of range gives 2 and is not clamped: "0.25" and "8" are taken, "9" and "abc"
    // give 2. The finite test is needed because NaN passes both range comparisons.
    const auto parsed = rt::parseDouble(value);
    // A scale outside this range draws nothing useful (or runs out of memory).
    if (!parsed || !std::isfinite(*parsed) || *parsed < 0.25 || *parsed > 8) return 2;
    return *parsed;
}

int PreviewExporter::run(const fs::path& requested, std::ostream& out, std::ostream& err, Drawn drawn) {
    // Made absolute at once, so the messages name the full folder and later writes do not depend
    // on the current directory.
    const fs::path folder = requested.is_absolute() ? requested : fs::current_path() / requested;
    // The folder must take our files: made when missing, then tried with a
    // file of our own (removed again).
    auto made = rt::createDirectories(folder);
    std::string reason = made.message;
    if (made) {
        // A folder that already exists may still refuse files, so writing one is the real test. It
        // runs before anything is drawn.
        const fs::path probe = folder / ".velka-preview-probe";
        auto probed = rt::writeFileAtomic(probe, "", 0644);
        // With an error code the removal does not throw. Its outcome is ignored, as the probe may
        // not exist.
        std::error_code ec;
        fs::remove(probe, ec);
        if (!probed) {
            // The probe's failure replaces the folder's success, so the one test below covers
            // both.
            made = probed;
            reason = probed.message;
        }
    }
    if (!made) {
        err << app::L("Önizleme klasörü yazılamıyor: %@ (%@)", {folder.string(), reason}) << '\n';
        return 2;
    }

    PreviewRun run{folder, err, {}, {}, std::move(drawn), 0};
    // These switches are static and are not set back when the run ends. They come before the first
    // group so that every view is built with them.
    tools::ShelfIsland::acceptsDrags = false;
    hub::HubIsland::flatForPreview = true;
    tools::SearchIsland::flatForPreview = true;
    if (previewEnv("VELKA_PREVIEW_TILE_BACKGROUNDS") == "1") hub::HubIsland::tileBackgrounds = true;
    // Needs the kit's simulated power, so it follows the making of `run`, and it must precede
    // `menuBar`, the first group to read the columns.
    run.columns = PreviewSamples::batteryColumns(devices::BatteryReader::read(run.kit.power));

    run.menuBar();
    run.menus();
    // Read once for both island groups. The menu bar, the menus and the windows are drawn whatever
    // it says.
    const auto only = previewEnv("VELKA_PREVIEW_ONLY");
    run.islandStates(only);
    run.floating(only);
    run.windows();
    out << app::L("Önizlemeler: %@", {folder.string()}) << '\n' << std::flush;
    return 0;
}

}  // namespace preview
