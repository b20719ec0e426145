#include "island/IconView.h"

#include <sys/stat.h>

#include <QImage>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "rt/Files.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/ImageFormats.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"

namespace island {

namespace {

// Icon files are small; a file this large is not an icon and is not read.
constexpr std::uintmax_t kMaxIconBytes = 4u << 20;
constexpr size_t kMaxCached = 256;

const QImage* cachedImage(const std::filesystem::path& file) {
    struct Entry {
        struct timespec modified {};
        QImage image;
    };
    static std::map<std::string, Entry> cache;
    // One look at the file per draw: views that redraw every frame ask often.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxIconBytes) return nullptr;
    auto it = cache.find(file.string());
    if (it == cache.end() || it->second.modified.tv_sec != info.st_mtim.tv_sec ||
        it->second.modified.tv_nsec != info.st_mtim.tv_nsec) {
        if (cache.size() >= kMaxCached) cache.clear();
        // Read through the placed-file reader, not by name: what is there
        // may have become a pipe since the look above, and opening that
        // for an image decoder would stall the drawing.
        QImage image;
        if (const auto bytes = rt::readPlacedFile(file, kMaxIconBytes)) image = ui::decodeImage(*bytes);
        it = cache.insert_or_assign(file.string(), Entry{info.st_mtim, std::move(image)}).first;
    }
    return it->second.image.isNull() ? nullptr : &it->second.image;
}

}  // namespace

std::optional<ui::Image> iconImage(const std::filesystem::path& file) {
    if (file.empty()) return std::nullopt;
    if (const QImage* image = cachedImage(file)) return ui::Image(*image);
    return std::nullopt;
}

ui::View IconView(const platform::Icon& icon) {
    using namespace ui;
    if (auto image = iconImage(icon.imageFile)) return image->resizable().scaledToFit();
    return ZStack({RoundedRectangle(5).fill(Color::white.opacity(0.18)),
                   Image("doc.fill").font(11).foregroundColor(Color::white.opacity(0.8))});
}

}  // namespace island
