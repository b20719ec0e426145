/*
 * Holds the shelf's list in memory as a published value and mirrors it to the user defaults. A
 * change builds a new vector and assigns it whole, so observers do not meet a half-edited list,
 * and then saves; `override` is the exception and skips the saving. Telling files apart and
 * applying the limit on a drop is left to `shelfAfterDrop`. Icons are kept apart from the list,
 * keyed by path.
 */
#include "tools/ShelfStore.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "island/IconView.h"
#include "platform/Defaults.h"
#include "platform/Sharing.h"
#include "platform/Workspace.h"
#include "tools/ShelfFiles.h"

namespace tools {

ShelfStore::ShelfStore(platform::DefaultsStore& defaults, platform::Workspace& workspace,
                       platform::Sharing& sharing)
    : defaults_(defaults), workspace_(workspace), sharing_(sharing) {
    // The saved paths are taken as they are, without a check for repeats or the limit. They must
    // be in `items_` before `prune` runs, since it reads them from there.
    std::vector<Item> items;
    for (const auto& p : defaults_.stringArray(defaultsKey).value_or(std::vector<std::string>()))
        items.push_back({p});
    items_ = std::move(items);
    prune();
}

std::optional<std::filesystem::path> ShelfStore::filePath(const std::string& url) {
    return localFilePath(url);
}

// With 23 files parked and three new ones dropped, the result is the three followed by the first
// 21, so the two oldest fall off. A drop that adds nothing returns before anything is published or
// saved.
void ShelfStore::add(const std::vector<std::string>& urls) {
    std::vector<std::filesystem::path> current;
    current.reserve(items_->size());
    for (const auto& item : *items_) current.push_back(item.url);
    auto after = shelfAfterDrop(current, urls, maxItems);
    if (!after) return;
    std::vector<Item> items;
    items.reserve(after->size());
    for (auto& p : *after) items.push_back({std::move(p)});
    items_ = std::move(items);
    save();
}

void ShelfStore::remove(const Item& item) {
    // Erasing from a copy lets `item` be a reference into the published list itself.
    auto items = *items_;
    std::erase(items, item);
    items_ = std::move(items);
    save();
}

void ShelfStore::clear() {
    items_ = std::vector<Item>();
    save();
}

// Replaces the list for the running session only. A later `add`, `remove` or `clear` does save,
// and then writes what came from here.
void ShelfStore::override(const std::vector<std::filesystem::path>& files) {
    std::vector<Item> items;
    for (const auto& f : files) items.push_back({f});
    items_ = std::move(items);
}

void ShelfStore::prune() {
    std::vector<Item> kept;
    for (const auto& item : *items_) {
        std::error_code ec;
        // The overload with an error code does not throw. It follows links, so a link whose target
        // is gone is dropped as well.
        if (std::filesystem::exists(item.url, ec)) kept.push_back(item);
    }
    if (kept == *items_) return;
    items_ = std::move(kept);
    save();
}

// A missing icon is cached too, so it is not looked up again. The returned reference stays valid
// as the cache grows, because a map does not move its entries.
const std::optional<ui::Image>& ShelfStore::icon(const Item& item) {
    const std::string key = item.id();
    if (auto cached = icons_.find(key); cached != icons_.end()) return cached->second;
    std::optional<ui::Image> drawn;
    if (auto image = island::iconImage(workspace_.iconForFile(item.url).imageFile)) {
        // Drawn once at twice the size it is shown, so the grid's frequent
        // redraws neither read nor scale the icon again.
        constexpr int kPixels = 96;
        const QImage& source = image->data().bitmap;
        QImage bitmap(kPixels, kPixels, QImage::Format_ARGB32_Premultiplied);
        bitmap.fill(Qt::transparent);
        // Fits the icon into the square and keeps its proportions: 200 × 100 becomes 96 × 48,
        // drawn 24 pixels from the top. A very thin source can round to zero height, which counts
        // as empty, and is then used unscaled.
        const QSize fitted = source.size().scaled(kPixels, kPixels, Qt::KeepAspectRatio);
        if (!fitted.isEmpty()) {
            QPainter painter(&bitmap);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRect((kPixels - fitted.width()) / 2,
                                    (kPixels - fitted.height()) / 2, fitted.width(),
                                    fitted.height()),
                              source);
            drawn = ui::Image(std::move(bitmap), 2);
        } else {
            drawn = *image;
        }
    }
    return icons_.emplace(key, std::move(drawn)).first->second;
}

void ShelfStore::airDrop(const std::optional<std::vector<Item>>& items) {
    std::vector<std::filesystem::path> files;
    // No list means the whole shelf, whereas a given but empty list sends nothing.
    for (const auto& item : items ? *items : *items_) files.push_back(item.url);
    if (files.empty()) return;
    if (auto* service = sharing_.service(platform::SharingServiceName::sendViaAirDrop))
        service->perform(files);
}

bool ShelfStore::canShare() const {
    return sharing_.service(platform::SharingServiceName::sendViaAirDrop) != nullptr;
}

void ShelfStore::save() {
    std::vector<std::string> paths;
    for (const auto& item : *items_) paths.push_back(item.url.string());
    defaults_.set(defaultsKey, platform::DefaultsValue(paths));
}

}  // namespace tools
