/*
 * Turns image files and downloaded bytes into small pictures on a worker queue and hands the
 * results back through the main loop. `image` answers from a process-wide store of finished,
 * pending and failed keys; on a miss it queues a decode whose posted result updates the store and
 * then signals `changes`. The two later-decoding functions share the queue but bypass the store.
 * All paths end in the `decode` that takes bytes, which checks size and format before any pixel is
 * read.
 */
#include "island/Thumbnails.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>

#include "app/Log.h"
#include "rt/Files.h"
#include "rt/SerialQueue.h"
#include "ui/drawing/ImageFormats.h"

namespace island {

namespace {

// What a file was like when it failed: a change means it is worth another
// try.
struct ThumbnailStamp {
    bool exists = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
    bool operator==(const ThumbnailStamp&) const = default;
};

// Any error gives the default stamp. Two stamps of a missing file therefore compare equal, and the
// file is not tried again until it can be examined.
ThumbnailStamp thumbnailStampOf(const std::filesystem::path& file) {
    std::error_code ec;
    ThumbnailStamp s;
    s.size = std::filesystem::file_size(file, ec);
    if (ec) return {};
    s.modified = std::filesystem::last_write_time(file, ec);
    if (ec) return {};
    s.exists = true;
    return s;
}

// Has no lock: the worker receives copies and its results return through the loop, so these
// members must be touched on the main thread only.
struct ThumbnailStore {
    std::map<std::string, QImage> cache;
    std::map<std::string, ThumbnailStamp> unreadable;
    std::set<std::string> pending;
    rt::Subject<rt::Unit> changes;
    int generation = 0;
};

ThumbnailStore& thumbnailStore() {
    static ThumbnailStore* s = new ThumbnailStore();  // lives until the process ends
    return *s;
}

rt::SerialQueue& thumbnailQueue() {
    static rt::SerialQueue* q = new rt::SerialQueue("app.velkanotch.thumbnails");
    return *q;
}

}  // namespace

std::optional<QImage> Thumbnails::decode(const std::filesystem::path& file, double side) {
    // Read through the reader of placed files: a FIFO named like an image
    // would otherwise hold the worker, and every later thumbnail, for good.
    auto bytes = rt::readPlacedFile(file, maximumFileBytes);
    if (!bytes) return std::nullopt;
    return decode(std::string_view(*bytes), side);
}

std::optional<QImage> Thumbnails::decode(std::string_view bytes, double side) {
    if (bytes.empty() || bytes.size() > maximumFileBytes) return std::nullopt;
    // Wraps the caller's bytes without copying them, so they must stay alive until `read` has
    // returned.
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!ui::readKnownFormatOnly(reader)) return std::nullopt;
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0) return std::nullopt;
    if (!decodable(size, "küçük resim")) return std::nullopt;
    double w = size.width(), h = size.height();
    // The orientation swaps the edges the thumbnail ends up with.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) std::swap(w, h);
    // Choosing the long edge this way makes the short edge `side` × 2. With side 40, a 400 × 300
    // picture gets a long edge of 106.7 and becomes 107 × 80; a 3000 × 300 one would need 800, is
    // capped at 512 and becomes 512 × 51.
    const double longest =
        std::min<double>(maximumPixels, side * 2 * std::max(w, h) / std::min(w, h));
    // Capped at 1, so a small picture keeps its own size instead of being enlarged.
    const double scale = std::min(1.0, longest / std::max(w, h));
    // Uses the stored width and height, since the reader scales before it applies the orientation.
    // The lower bound of 1 keeps a very thin picture from rounding to an empty size.
    QSize scaled(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
    reader.setScaledSize(scaled);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    image.setDevicePixelRatio(2);
    return image;
}

bool Thumbnails::decodable(const QSize& size, std::string_view what) {
    // Widened before multiplying: 100000 × 100000 would overflow a 32-bit int.
    const int64_t pixels = int64_t(std::max(0, size.width())) * int64_t(std::max(0, size.height()));
    if (pixels <= maximumSourcePixels) return true;
    app::Log::write(std::string(what) + ": " + std::to_string(size.width()) + " × " +
                    std::to_string(size.height()) + " piksellik bir resim çözülmedi (en çok " +
                    std::to_string(maximumSourcePixels) + " piksel)");
    return false;
}

std::optional<QImage> Thumbnails::image(const std::filesystem::path& file, double side,
                                        rt::MainLoop& loop) {
    ThumbnailStore& s = thumbnailStore();
    const std::string key = std::to_string(int(side)) + "|" + file.string();
    if (auto found = s.cache.find(key); found != s.cache.end()) return found->second;
    if (s.pending.contains(key)) return std::nullopt;
    if (auto failed = s.unreadable.find(key); failed != s.unreadable.end()) {
        // An unchanged stamp means the same failure would follow; a different one drops the record
        // and falls through to a new decode.
        if (failed->second == thumbnailStampOf(file)) return std::nullopt;
        s.unreadable.erase(failed);
    }
    s.pending.insert(key);
    thumbnailQueue().async([key, file, side, loop = loop.poster()] {
        // Taken before the decode, so a file that changes while being read no longer matches the
        // recorded stamp and gets another try.
        const ThumbnailStamp before = thumbnailStampOf(file);
        auto made = decode(file, side);
        loop->post([key, before, made = std::move(made)] {
            ThumbnailStore& s = thumbnailStore();
            s.pending.erase(key);
            if (made)
                s.cache[key] = *made;
            else
                s.unreadable[key] = before;
            // The result and the new count are in place before the signal, so a view that asks
            // again from its handler finds both.
            ++s.generation;
            s.changes.send({});
        });
    });
    return std::nullopt;
}

void Thumbnails::decodeLater(std::string bytes, double side, rt::MainLoop& loop,
                             std::function<void(std::optional<QImage>)> done) {
    thumbnailQueue().async([bytes = std::move(bytes), side, loop = loop.poster(),
                   done = std::move(done)]() mutable {
        auto made = decode(std::string_view(bytes), side);
        loop->post([done = std::move(done), made = std::move(made)]() mutable {
            done(std::move(made));
        });
    });
}

void Thumbnails::decodeFileLater(std::filesystem::path file, double side, rt::MainLoop& loop,
                                 std::function<void(std::optional<QImage>)> done) {
    thumbnailQueue().async([file = std::move(file), side, loop = loop.poster(),
                            done = std::move(done)]() mutable {
        auto made = decode(file, side);
        loop->post([done = std::move(done), made = std::move(made)]() mutable {
            done(std::move(made));
        });
    });
}

rt::Subject<rt::Unit>& Thumbnails::changes() {
    return thumbnailStore().changes;
}

int Thumbnails::generation() {
    return thumbnailStore().generation;
}

}  // namespace island
