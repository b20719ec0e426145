#pragma once
// A cache that keeps what was used lately, in two generations of at most
// `generation` entries each.
//
// A cache emptied whole when it reaches its size has to be sized for
// everything that passes through it between two emptyings: texts that each
// show once (a new notification's title and body every few seconds) fill
// it to that size before it empties, and hold memory the screen never asks
// for again. Two generations bound it by how recently an entry was used.
//
// Guarantees:
// - New entries go into the current generation. Adding one to a full
//   current generation first drops the previous generation and makes the
//   current one the previous.
// - Finding an entry of the previous generation moves it into the current
//   one (which may make the current one the previous, as adding does). An
//   entry found or added at least once every `generation` additions is
//   therefore never dropped, and at most 2 × `generation` entries are kept.
// - Entries do not move in memory while kept: the pointer `find` answers and
//   the reference `emplace` answers stay valid until the entry is dropped,
//   which takes at least `generation` later additions or moves.
// - Not thread-safe: one thread at a time.
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>

namespace ui {

template <class Key, class Value, class Hash = std::hash<Key>>
class RecentCache {
public:
    explicit RecentCache(size_t generation) : generation_(generation > 0 ? generation : 1) {}

    Value* find(const Key& key) {
        if (auto it = current_.find(key); it != current_.end()) return &it->second;
        auto it = previous_.find(key);
        if (it == previous_.end()) return nullptr;
        auto node = previous_.extract(it);
        makeRoom();
        return &current_.insert(std::move(node)).position->second;
    }

    // Adds `key` (replacing what either generation kept for it).
    Value& emplace(Key key, Value value) {
        previous_.erase(key);
        makeRoom();
        return current_.insert_or_assign(std::move(key), std::move(value)).first->second;
    }

    size_t size() const { return current_.size() + previous_.size(); }
    size_t generation() const { return generation_; }

private:
    void makeRoom() {
        if (current_.size() < generation_) return;
        // The swap keeps both bucket arrays: the generations turn over
        // without growing a new table each time.
        previous_.swap(current_);
        current_.clear();
    }

    size_t generation_;
    std::unordered_map<Key, Value, Hash> current_;
    std::unordered_map<Key, Value, Hash> previous_;
};

}  // namespace ui
