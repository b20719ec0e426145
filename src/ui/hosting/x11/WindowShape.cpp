#include "ui/hosting/x11/WindowShape.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ui {

namespace {

bool windowShapeSpanIs(const QRgb* row, int from, int to, bool drawn);

void windowShapeRuns(const QRgb* row, int width, std::vector<std::pair<int, int>>& runs) {
    runs.clear();
    int start = -1;
    for (int x = 0; x < width;) {
        // Long stretches of one kind (inside the island, beside it) a block
        // at a time.
        if (x + 32 <= width && windowShapeSpanIs(row, x, x + 32, start >= 0)) {
            x += 32;
            continue;
        }
        const bool drawn = (row[x] >> 31) != 0;
        if (drawn && start < 0) start = x;
        if (!drawn && start >= 0) {
            runs.emplace_back(start, x);
            start = -1;
        }
        ++x;
    }
    if (start >= 0) runs.emplace_back(start, width);
}

// Whether pixels [from, to) of `row` are all drawn (`drawn`) or all not:
// alpha at least one half is the word's top bit. Eight pixels a step in
// independent 64-bit words, so a frame that keeps its outline pays little
// more than a read of the pixels it drew.
bool windowShapeSpanIs(const QRgb* row, int from, int to, bool drawn) {
    if (from >= to) return true;
    constexpr uint64_t kTopBits = 0x8000000080000000ull;
    uint64_t a = drawn ? ~0ull : 0, b = a, c = a, d = a;
    int x = from;
    for (; x + 8 <= to; x += 8) {
        uint64_t w[4];
        std::memcpy(w, row + x, sizeof w);
        if (drawn) {
            a &= w[0], b &= w[1], c &= w[2], d &= w[3];
        } else {
            a |= w[0], b |= w[1], c |= w[2], d |= w[3];
        }
    }
    uint64_t all = drawn ? (a & b & c & d) : (a | b | c | d);
    for (; x < to; ++x) {
        const uint64_t w = uint64_t(row[x]) | (drawn ? 0xffffffff00000000ull : 0);
        all = drawn ? (all & w) : (all | w);
    }
    return drawn ? (all & kTopBits) == kTopBits : (all & kTopBits) == 0;
}

// Whether pixels [from, to) of `row` still match `runs`.
bool windowShapeRowHolds(const QRgb* row, int from, int to,
                         const std::vector<std::pair<int, int>>& runs) {
    int x = from;
    for (const auto& [start, end] : runs) {
        if (end <= x) continue;
        if (start >= to) break;
        if (!windowShapeSpanIs(row, x, std::min(start, to), false)) return false;
        x = std::max(x, start);
        if (!windowShapeSpanIs(row, x, std::min(end, to), true)) return false;
        x = std::min(end, to);
    }
    return windowShapeSpanIs(row, x, to, false);
}

}  // namespace

bool WindowShape::update(const QImage& image, const QRect& damage) {
    if (image.isNull() || image.depth() != 32) {
        const bool changed = !rows_.empty();
        rows_.clear();
        return changed;
    }
    const bool whole = damage.isNull() || int(rows_.size()) != image.height() ||
                       width_ != image.width();
    if (whole) {
        rows_.assign(size_t(image.height()), {});
        width_ = image.width();
    }
    const QRect read = whole ? image.rect() : damage.intersected(image.rect());
    bool changed = whole;
    std::vector<std::pair<int, int>> runs;
    for (int y = read.top(); y <= read.bottom(); ++y) {
        const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        auto& row = rows_[size_t(y)];
        // Only the drawn columns can differ from what the row held.
        if (!whole && windowShapeRowHolds(pixels, read.left(), read.right() + 1, row)) continue;
        windowShapeRuns(pixels, image.width(), runs);
        if (runs != row) {
            row.swap(runs);
            changed = true;
        }
    }
    return changed;
}

std::vector<QRect> WindowShape::rects() const {
    std::vector<QRect> rects;
    const int height = int(rows_.size());
    for (int y = 0; y < height;) {
        int end = y + 1;
        while (end < height && rows_[size_t(end)] == rows_[size_t(y)]) ++end;
        for (const auto& [from, to] : rows_[size_t(y)]) rects.emplace_back(from, y, to - from, end - y);
        y = end;
    }
    return rects;
}

}  // namespace ui
