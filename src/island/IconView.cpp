#include "island/IconView.h"

#include <QImage>
#include <QImageReader>
#include <filesystem>
#include <map>
#include <string>

#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"

namespace island {

namespace {

// Icon files are small; a file this large is not an icon and is not read.
constexpr std::uintmax_t kMaxIconBytes = 4u << 20;
constexpr size_t kMaxCached = 256;

const QImage* cachedImage(const std::filesystem::path& file) {
    struct Entry {
        std::filesystem::file_time_type modified;
        QImage image;
    };
    static std::map<std::string, Entry> cache;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxIconBytes) return nullptr;
    const auto modified = std::filesystem::last_write_time(file, ec);
    auto it = cache.find(file.string());
    if (it == cache.end() || it->second.modified != modified) {
        if (cache.size() >= kMaxCached) cache.clear();
        QImageReader reader(QString::fromStdString(file.string()));
        it = cache.insert_or_assign(file.string(), Entry{modified, reader.read()}).first;
    }
    return it->second.image.isNull() ? nullptr : &it->second.image;
}

}  // namespace

ui::View IconView(const platform::Icon& icon) {
    using namespace ui;
    if (!icon.imageFile.empty())
        if (const QImage* image = cachedImage(icon.imageFile))
            return Image(*image).resizable().scaledToFit();
    return ZStack({RoundedRectangle(5).fill(Color::white.opacity(0.18)),
                   Image("doc.fill").font(11).foregroundColor(Color::white.opacity(0.8))});
}

}  // namespace island
