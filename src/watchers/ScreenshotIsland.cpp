/*
 * Builds the alerts a new shot puts on the island and makes the small picture they show. A file
 * added to the thumbnail maker goes to a worker on a shared queue, is decoded there by the
 * thumbnail function unless another maker was given, and comes back through the loop to the done
 * callback. The picture and a set of actions then go into activity(), whose expanded view lays out
 * the preview beside the buttons. The alerts are plain values; the one state shared between
 * threads is the worker's waiting file and its working flag, both kept under its mutex.
 */
#include "watchers/ScreenshotIsland.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <mutex>
#include <utility>

#include "app/L10n.h"
#include "island/Thumbnails.h"
#include "rt/Files.h"
#include "rt/SerialQueue.h"
#include "rt/Text.h"
#include "ui/controls/Button.h"
#include "ui/controls/ControlStyle.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/ImageFormats.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace watchers {

namespace {

ui::View button(const std::string& title, const char* symbol, std::function<void()> action,
                const char* id) {
    using namespace ui;
    return Button(HStack({.spacing = 4}, {Image(symbol), Text(title)})
                      .font(11, FontWeight::semibold)
                      .padding(Edges::horizontal, 10)
                      .frame({.height = 24})
                      .background(Capsule().fill(Color::white.opacity(0.14)))
                      .contentShape(Capsule()),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain)
        .id(id);
}

// The round, symbol-only counterpart of button(): with no title to read, the meaning is given by
// the help text instead.
ui::View icon(const char* symbol, const std::string& help, std::function<void()> action,
              const char* id) {
    using namespace ui;
    return Button(Image(symbol)
                      .font(11, FontWeight::semibold)
                      .frame(24, 24)
                      .background(Circle().fill(Color::white.opacity(0.14)))
                      .contentShape(Circle()),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain)
        .help(help)
        .id(id);
}

struct ScreenshotView {
    ScreenshotWatcher::Shot shot;
    std::optional<QImage> thumbnail;
    ScreenshotIsland::Actions actions;

    ui::View body() const {
        using namespace ui;
        // The file's extension alone decides this, so a movie keeps its own title and symbol even
        // when no thumbnail could be made.
        const bool recording = ScreenshotWatcher::isRecording(shot.url);
        // The 2 is the picture's scale: 384 × 240 pixels count as 192 × 120 points, which are then
        // fitted into the 96 × 60 frame below. Without a thumbnail a symbol takes the same frame,
        // so the layout does not shift.
        View preview = thumbnail ? View(Image(*thumbnail, 2).resizable().scaledToFit())
                                 : View(Image(recording ? "film" : "photo")
                                            .font(22)
                                            .foregroundColor(Color::white.opacity(0.6)));
        preview = preview.frame(96, 60)
                      .clipShape(RoundedRectangle(7))
                      .overlay(RoundedRectangle(7).strokeBorder(Color::white.opacity(0.15), 1))
                      .contentShape(RoundedRectangle(7))
                      .onTapGesture(actions.open)
                      .help(app::L("Sürükle ya da aç"))
                      .id("preview");
        return HStack(
                   {.alignment = VerticalAlignment::center, .spacing = 12},
                   {preview,
                    VStack({.alignment = HorizontalAlignment::leading, .spacing = 8},
                           {Text(recording ? app::L("Ekran kaydı") : app::L("Ekran görüntüsü"))
                                .font(12.5, FontWeight::semibold),
                            HStack({.alignment = VerticalAlignment::center, .spacing = 6},
                                   {button(app::L("Kopyala"), "doc.on.doc", actions.copy, "copy"),
                                    button(app::L("Rafa koy"), "tray.and.arrow.down",
                                           actions.shelve, "shelve"),
                                    icon("folder", app::L("Finder'da göster"), actions.reveal,
                                         "reveal"),
                                    icon("trash", app::L("Çöp Sepeti'ne taşı"), actions.trash,
                                         "trash")})}),
                    Spacer(0)})
            .frame(FlexFrameOptions{
                .maxWidth = inf, .maxHeight = inf, .alignment = Alignment::leading});
    }
};

}  // namespace

std::optional<QImage> ScreenshotIsland::thumbnail(const std::filesystem::path& file) {
    // Read through the reader of placed files: a FIFO given a screenshot's
    // name would otherwise hold a worker of the shared pool for good.
    auto bytes = rt::readPlacedFile(file, maximumShotBytes);
    if (!bytes) return std::nullopt;
    // fromRawData does not copy: the array, the buffer and the reader all work on `bytes`, which
    // therefore has to stay alive and unchanged until the image is read.
    QByteArray data = QByteArray::fromRawData(bytes->data(), qsizetype(bytes->size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Comes before any question about size or pixels, so a file turned down here goes no further
    // into the decoder.
    if (!ui::readKnownFormatOnly(reader)) return std::nullopt;
    // The size is asked for before read(), so a picture with too many pixels is refused before
    // memory is spent on decoding it.
    const QSize size = reader.size();
    if (size.isValid() && !island::Thumbnails::decodable(size, "ekran görüntüsü")) return std::nullopt;
    // Must be set before read() to have any effect. The box is 384 × 240 pixels and the aspect is
    // kept: 2880 × 1800 becomes 384 × 240, while a tall 1000 × 2000 becomes 120 × 240. A picture
    // smaller than the box is enlarged to it.
    if (size.isValid())
        reader.setScaledSize(size.scaled(QSize(192 * 2, 120 * 2), Qt::KeepAspectRatio));
    QImage image = reader.read();
    // A file that is cut short or damaged can pass the checks above and still fail here; the
    // caller gets none, and the view falls back to its symbol.
    if (image.isNull()) return std::nullopt;
    return image;
}

island::IslandActivity ScreenshotIsland::activity(const ScreenshotWatcher::Shot& shot,
                                                  std::optional<QImage> thumbnail,
                                                  Actions actions) {
    using namespace ui;
    const bool recording = ScreenshotWatcher::isRecording(shot.url);
    const char* symbol = recording ? "record.circle" : "camera.viewfinder";
    island::IslandActivity a;
    // Made from the file name without its folder, so two shots with the same name share one id.
    a.id = "screenshot-" + shot.url.filename().string();
    a.priority = 6;
    a.leading = Image(symbol).font(13, FontWeight::semibold);
    a.trailing = Text(recording ? app::L("Kayıt") : app::L("Görüntü"))
                     .font(11.5, FontWeight::semibold)
                     .foregroundColor(Color::white.opacity(0.6));
    a.minimal = Image(symbol);
    // The thumbnail is moved but the actions are copied, because `actions.open` is needed again
    // just below.
    a.expanded = ScreenshotView{shot, std::move(thumbnail), actions};
    a.expandedHeight = 78;
    a.action = actions.open;
    a.showsLeadingWhenExpanded = true;
    a.bubbleOnLeading = false;
    return a;
}

// Uses the priority of a shot's alert but sets no action, so the alert itself offers nothing to
// open.
island::IslandActivity ScreenshotIsland::notTrashedActivity(const std::filesystem::path& file) {
    using namespace ui;
    island::IslandActivity a;
    // A fixed id, unlike a shot's: failures for different files share it.
    a.id = "screenshot-not-trashed";
    a.priority = 6;
    a.leading = Image("exclamationmark.triangle.fill").foregroundColor(Color::orange);
    a.trailing = Image("trash").font(12, FontWeight::semibold).foregroundColor(Color::white.opacity(0.6));
    a.minimal = Image("exclamationmark.triangle.fill").foregroundColor(Color::orange);
    a.expanded = HStack({.alignment = VerticalAlignment::center, .spacing = 10},
                        {Image("trash").font(18, FontWeight::semibold).foregroundColor(Color::white.opacity(0.8)),
                         VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                                {Text(app::L("Çöp Sepeti'ne taşınamadı")).font(13, FontWeight::semibold),
                                 // A name is anyone's bytes: a line's worth, mended.
                                 Text(rt::graphemePrefix(rt::toValidUtf8(file.filename().string()), 80))
                                     .font(11)
                                     .foregroundColor(Color::white.opacity(0.6))
                                     .lineLimit(1)}),
                         Spacer(0)});
    a.expandedHeight = 44;
    a.showsLeadingWhenExpanded = true;
    a.bubbleOnLeading = false;
    return a;
}

// Held by shared pointer because a running drain can outlive the ScreenshotThumbnails that made
// it. The mutex guards `waiting` and `working`; the other fields are set in the constructor before
// the first add() and not changed afterwards, so drain() reads them without the lock.
struct ScreenshotThumbnails::Worker : std::enable_shared_from_this<Worker> {
    Make make;
    std::shared_ptr<rt::LoopPoster> loop;
    std::function<void(std::filesystem::path, std::optional<QImage>)> deliver;
    std::mutex mutex;
    std::optional<std::filesystem::path> waiting;
    bool working = false;

    void add(std::filesystem::path file) {
        std::lock_guard lock(mutex);
        // Overwrites a file not yet taken. With A being decoded, adding B and then C leaves only C
        // waiting, so A and C are delivered and B is skipped.
        waiting = std::move(file);
        // The exchange returns the old value: true means a drain is already running, and it will
        // find the new file when it next takes the lock. Otherwise this call has claimed the work
        // and must start a drain.
        if (std::exchange(working, true)) return;
        rt::globalQueue(rt::QoS::userInitiated).async([self = shared_from_this()] { self->drain(); });
    }

    // One drain at a time, so the results are posted in the order taken.
    void drain() {
        for (;;) {
            std::filesystem::path file;
            {
                std::lock_guard lock(mutex);
                if (!waiting) {
                    // Cleared under the same lock that found nothing waiting. If the lock were
                    // released in between, an add() could still see `working` as true, start no
                    // drain, and leave its file lying.
                    working = false;
                    return;
                }
                file = std::move(*waiting);
                // Moving out of an optional leaves it engaged, so without the reset the next turn
                // would take the emptied path as another file.
                waiting.reset();
            }
            // Runs without the lock, so add() on the main thread does not wait for a decode.
            auto thumbnail = make(file);
            // `deliver` is copied, since the next turn of the loop needs it again; the file and
            // the picture are moved, which the mutable lambda allows.
            loop->post([deliver = deliver, file = std::move(file),
                        thumbnail = std::move(thumbnail)]() mutable {
                deliver(std::move(file), std::move(thumbnail));
            });
        }
    }
};

ScreenshotThumbnails::ScreenshotThumbnails(rt::MainLoop& loop, Done done, Make make)
    : worker_(std::make_shared<Worker>()), done_(std::move(done)) {
    worker_->make = std::move(make);
    worker_->loop = loop.poster();
    // The guard ties the call to `lifetime_`, which makes it fine to capture `this` in a function
    // the worker keeps. `lifetime_` is the last member and so is destroyed first, before `done_`.
    worker_->deliver = lifetime_.guard([this](std::filesystem::path file, std::optional<QImage> thumbnail) {
        done_(file, std::move(thumbnail));
    });
}

// Does not wait for a drain in progress: the drain keeps its worker alive, finishes, and its
// results are dropped by the guard.
ScreenshotThumbnails::~ScreenshotThumbnails() = default;

void ScreenshotThumbnails::add(std::filesystem::path file) { worker_->add(std::move(file)); }

}  // namespace watchers
