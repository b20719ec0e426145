#include "tools/ShelfStore.h"

#include <QUrl>
#include <algorithm>

#include "platform/Defaults.h"

namespace tools {

ShelfStore::ShelfStore(platform::DefaultsStore& defaults) : defaults_(defaults) {
    std::vector<Item> items;
    for (const auto& p : defaults_.stringArray(defaultsKey).value_or(std::vector<std::string>()))
        items.push_back({p});
    items_ = std::move(items);
    prune();
}

std::optional<std::filesystem::path> ShelfStore::filePath(const std::string& url) {
    if (!url.empty() && url.front() == '/') return std::filesystem::path(url);
    QUrl u(QString::fromStdString(url));
    if (!u.isValid() || !u.isLocalFile()) return std::nullopt;
    const std::string path = u.toLocalFile().toStdString();
    if (path.empty()) return std::nullopt;
    return std::filesystem::path(path);
}

void ShelfStore::add(const std::vector<std::string>& urls) {
    const auto& current = *items_;
    std::vector<Item> added;
    for (const auto& url : urls) {
        auto path = filePath(url);
        if (!path) continue;
        Item item{*path};
        if (std::find(current.begin(), current.end(), item) != current.end()) continue;
        // One drop may name a file twice (several providers for one file).
        if (std::find(added.begin(), added.end(), item) != added.end()) continue;
        added.push_back(std::move(item));
    }
    if (added.empty()) return;
    added.insert(added.end(), current.begin(), current.end());
    if (added.size() > maxItems) added.resize(maxItems);
    items_ = std::move(added);
    save();
}

void ShelfStore::remove(const Item& item) {
    auto items = *items_;
    std::erase(items, item);
    items_ = std::move(items);
    save();
}

void ShelfStore::clear() {
    items_ = std::vector<Item>();
    save();
}

void ShelfStore::override(const std::vector<std::filesystem::path>& files) {
    std::vector<Item> items;
    for (const auto& f : files) items.push_back({f});
    items_ = std::move(items);
}

void ShelfStore::prune() {
    std::vector<Item> kept;
    for (const auto& item : *items_) {
        std::error_code ec;
        if (std::filesystem::exists(item.url, ec)) kept.push_back(item);
    }
    if (kept == *items_) return;
    items_ = std::move(kept);
    save();
}

void ShelfStore::save() {
    std::vector<std::string> paths;
    for (const auto& item : *items_) paths.push_back(item.url.string());
    defaults_.set(defaultsKey, platform::DefaultsValue(paths));
}

}  // namespace tools
