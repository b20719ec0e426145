/*
 * Keeps, per row of a 32-bit image, the column runs whose alpha is at least 128, and turns them
 * into rectangles. update() refreshes the stored rows and tells whether the shape may have
 * changed; rects() joins neighbouring rows with equal runs into bands, top to bottom.
 */
#include "ui/hosting/WindowShape.h"

namespace ui {

namespace {

void windowShapeRuns(const QRgb* row, int width, std::vector<std::pair<int, int>>& runs) {
    runs.clear();
    int start = -1;
    for (int x = 0; x < width; ++x) {
        const bool drawn = qAlpha(row[x]) >= 128;
        if (drawn && start < 0) start = x;
        if (!drawn && start >= 0) {
            runs.emplace_back(start, x);
            start = -1;
        }
    }
    if (start >= 0) runs.emplace_back(start, width);
}

}  // namespace

bool WindowShape::update(const QImage& image, const QRect& damage) {
    if (image.isNull() || image.depth() != 32) {
        const bool changed = !rows_.empty();
        rows_.clear();
        return changed;
    }
    // Stored rows are reused only at an unchanged size. A whole read reports a change even if the
    // runs come out equal.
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
        windowShapeRuns(reinterpret_cast<const QRgb*>(image.constScanLine(y)), image.width(),
                        runs);
        auto& row = rows_[size_t(y)];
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
        // Rows 0 to 2 each holding the run 4 to 10 give one rectangle at (4, 0), 6 wide and 3
        // high; rows without runs give none.
        int end = y + 1;
        while (end < height && rows_[size_t(end)] == rows_[size_t(y)]) ++end;
        for (const auto& [from, to] : rows_[size_t(y)]) rects.emplace_back(from, y, to - from, end - y);
        y = end;
    }
    return rects;
}

}  // namespace ui
