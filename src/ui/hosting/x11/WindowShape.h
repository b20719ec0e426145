#pragma once
// The part of a window's pixels that is drawn (alpha at least one half), as
// X shape rectangles in device pixels, followed frame by frame: a frame
// looks only at the rows it drew and says whether the outline changed, so a
// window resends its shape only then.
#include <QImage>
#include <QRect>
#include <utility>
#include <vector>

namespace ui {

class WindowShape {
public:
    // Reads the rows of `image` (premultiplied ARGB) that `damage` touches
    // (every row when `damage` is null, the image's size changed or nothing
    // was read yet); true when the drawn part differs from before.
    bool update(const QImage& image, const QRect& damage);
    // The drawn part: rows with the same runs make one band.
    std::vector<QRect> rects() const;
    void reset() { rows_.clear(); }

private:
    std::vector<std::vector<std::pair<int, int>>> rows_;  // per row: runs [from, to)
    int width_ = 0;
};

}  // namespace ui
