#pragma once
// Images kept from one frame to the next by a key: the most recently used
// first, within a memory budget and a number of entries. Safe from any
// thread.
#include <QImage>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>

namespace ui {

template <class Key>
class KeptImages {
public:
    KeptImages(size_t budget, size_t maxEntries) : budget_(budget), maxEntries_(maxEntries) {}

    std::optional<QImage> find(const Key& key) {
        std::lock_guard lock(mutex_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (it->key == key) {
                kept_.splice(kept_.begin(), kept_, it);  // most recent first
                return kept_.front().image;
            }
        }
        return std::nullopt;
    }
    // An image of more than a quarter of the budget is not kept.
    void keep(const Key& key, const QImage& image) {
        const size_t bytes = static_cast<size_t>(image.sizeInBytes());
        if (bytes > budget_ / 4) return;
        std::lock_guard lock(mutex_);
        kept_.push_front({key, image});
        bytes_ += bytes;
        while (bytes_ > budget_ || kept_.size() > maxEntries_) {
            bytes_ -= static_cast<size_t>(kept_.back().image.sizeInBytes());
            kept_.pop_back();
        }
    }

private:
    struct Entry {
        Key key;
        QImage image;
    };
    const size_t budget_;
    const size_t maxEntries_;
    std::mutex mutex_;
    std::list<Entry> kept_;
    size_t bytes_ = 0;
};

}  // namespace ui
