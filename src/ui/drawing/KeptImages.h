#pragma once
// Images kept from one frame to the next by a key: the most recently used
// first, within a memory budget and a number of entries. Safe from any
// thread.
//
// Every store of kept images is known by name to the process, so that a host
// whose screens changed (an island collapsing, a hub closing) can let go of
// what no frame since has asked for, and hand the memory back.
#include <QImage>
#include <atomic>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>

namespace ui {

// The moment a host marks before its screens change; images asked for after
// it are the ones the new screens need.
uint64_t keptImagesMark();
// Drops, from every store, the images no frame asked for since `mark`, then
// returns freed memory to the system. Returns the bytes still kept.
size_t releaseKeptImagesUnusedSince(uint64_t mark);
// The bytes all stores keep.
size_t keptImagesBytes();

namespace keptimages {
// The counter marks are taken from; every use of an image is stamped with it.
std::atomic<uint64_t>& clock();
struct Store {
    virtual size_t dropUnusedSince(uint64_t mark) = 0;  // returns the bytes left
    virtual size_t bytes() = 0;

protected:
    ~Store() = default;
};
// Stores live for the process (static locals): they register once.
void enrol(Store* store);
}  // namespace keptimages

template <class Key>
class KeptImages final : keptimages::Store {
public:
    KeptImages(size_t budget, size_t maxEntries) : budget_(budget), maxEntries_(maxEntries) {
        keptimages::enrol(this);
    }

    std::optional<QImage> find(const Key& key) {
        std::lock_guard lock(mutex_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (it->key == key) {
                kept_.splice(kept_.begin(), kept_, it);  // most recent first
                kept_.front().used = keptimages::clock().load(std::memory_order_relaxed);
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
        kept_.push_front({key, image, keptimages::clock().load(std::memory_order_relaxed)});
        bytes_ += bytes;
        while (bytes_ > budget_ || kept_.size() > maxEntries_) {
            bytes_ -= static_cast<size_t>(kept_.back().image.sizeInBytes());
            kept_.pop_back();
        }
    }

    size_t dropUnusedSince(uint64_t mark) override {
        std::lock_guard lock(mutex_);
        for (auto it = kept_.begin(); it != kept_.end();) {
            if (it->used >= mark) {
                ++it;
                continue;
            }
            bytes_ -= static_cast<size_t>(it->image.sizeInBytes());
            it = kept_.erase(it);
        }
        return bytes_;
    }
    size_t bytes() override {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

private:
    struct Entry {
        Key key;
        QImage image;
        uint64_t used = 0;  // the clock at its last use
    };
    const size_t budget_;
    const size_t maxEntries_;
    std::mutex mutex_;
    std::list<Entry> kept_;
    size_t bytes_ = 0;
};

}  // namespace ui
