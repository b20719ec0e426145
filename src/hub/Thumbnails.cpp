/*
 * Makes small images from image files on a background queue and keeps them for the life of the
 * process. A request is answered from the cache, or returns nothing and queues a decode unless one
 * is pending or the unchanged file has already failed. The result is posted to the main loop,
 * which files it as image or failure, raises the generation and tells subscribers. The shared
 * store has no lock: the worker never touches it, and requests must come from the loop's thread.
 */
#include "hub/Thumbnails.h"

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

#include "rt/Files.h"
#include "rt/SerialQueue.h"

namespace hub {

namespace {

// What a file was like when it failed: a change means it is worth another
// try.
struct Stamp {
    bool exists = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
    bool operator==(const Stamp&) const = default;
};

// Any error yields the default stamp, so a missing file equals its earlier missing self and is not
// retried until it appears.
Stamp stampOf(const std::filesystem::path& file) {
    std::error_code ec;
    Stamp s;
    s.size = std::filesystem::file_size(file, ec);
    if (ec) return {};
    s.modified = std::filesystem::last_write_time(file, ec);
    if (ec) return {};
    s.exists = true;
    return s;
}

struct Store {
    std::map<std::string, QImage> cache;
    std::map<std::string, Stamp> unreadable;
    std::set<std::string> pending;
    rt::Subject<rt::Unit> changes;
    int generation = 0;
};

Store& store() {
    static Store* s = new Store();  // lives until the process ends
    return *s;
}

rt::SerialQueue& queue() {
    static rt::SerialQueue* q = new rt::SerialQueue("app.velkanotch.thumbnails");
    return *q;
}

}  // namespace

std::optional<QImage> Thumbnails::decode(const std::filesystem::path& file, double side) {
    // Read through the reader of placed files: a FIFO named like an image
    // would otherwise hold the worker, and every later thumbnail, for good.
    auto bytes = rt::readPlacedFile(file, maximumFileBytes);
    if (!bytes) return std::nullopt;
    QByteArray data = QByteArray::fromStdString(*bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Both edges must be positive because the shorter one is a divisor below.
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0) return std::nullopt;
    double w = size.width(), h = size.height();
    // The orientation swaps the edges the thumbnail ends up with.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) std::swap(w, h);
    // Aims the shorter edge at two pixels per point of side: 4000 x 3000 at side 60 gives 120 *
    // 4000 / 3000 = 160 and a result of 160 x 120, if maximumPixels allows 160.
    const double longest =
        std::min<double>(maximumPixels, side * 2 * std::max(w, h) / std::min(w, h));
    const double scale = std::min(1.0, longest / std::max(w, h));
    // The scaled size applies before the orientation does, so it is built from the stored size; a
    // very thin image keeps at least one pixel.
    QSize scaled(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
    reader.setScaledSize(scaled);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    image.setDevicePixelRatio(2);
    return image;
}

std::optional<QImage> Thumbnails::image(const std::filesystem::path& file, double side,
                                        rt::MainLoop& loop) {
    Store& s = store();
    const std::string key = std::to_string(int(side)) + "|" + file.string();
    if (auto found = s.cache.find(key); found != s.cache.end()) return found->second;
    if (s.pending.contains(key)) return std::nullopt;
    if (auto failed = s.unreadable.find(key); failed != s.unreadable.end()) {
        if (failed->second == stampOf(file)) return std::nullopt;
        s.unreadable.erase(failed);
    }
    s.pending.insert(key);
    queue().async([key, file, side, loop = loop.poster()] {
        // Stamped before decoding, so a file that changes meanwhile no longer matches and gets
        // another try.
        const Stamp before = stampOf(file);
        auto made = decode(file, side);
        loop->post([key, before, made = std::move(made)] {
            Store& s = store();
            s.pending.erase(key);
            if (made)
                s.cache[key] = *made;
            else
                s.unreadable[key] = before;
            ++s.generation;
            s.changes.send({});
        });
    });
    return std::nullopt;
}

rt::Subject<rt::Unit>& Thumbnails::changes() {
    return store().changes;
}

int Thumbnails::generation() {
    return store().generation;
}

}  // namespace hub
