#include "creator/MirrorFeed.h"

#include <QPainter>
#include <cmath>

#include "island/Observing.h"
#include "ui/core/Node.h"
#include "ui/drawing/Color.h"
#include "ui/drawing/Raster.h"

namespace creator {

namespace {

// Drops the one reference `frameImage` put on the heap; the pixels go once no other holder is
// left.
void releaseFrame(void* holder) {
    delete static_cast<std::shared_ptr<const std::vector<uint8_t>>*>(holder);
}

class LivePictureNode final : public ui::Node {
public:
    // Mirroring is read once here, so a change shows only because `body` observes it and builds a
    // new node. The camera is held by reference and must outlive the node.
    LivePictureNode(const MirrorCamera& mirror, ui::Shape clip, double zoom)
        : mirror_(mirror), clip_(std::move(clip)), zoom_(zoom), mirrored_(*mirror.mirrored) {}

    ui::Size sizeThatFits(ui::Element&, ui::ProposedSize p, ui::LayoutContext&) const override {
        return p.replacingUnspecified({10, 10});
    }
    bool hitsSelf(const ui::Element& e, ui::Point pt) const override {
        return e.frame.contains(pt);
    }

    void draw(const ui::Element& e, ui::DrawContext& dc) const override {
        // An empty frame would also make the clip scale below divide by zero.
        if (e.frame.isEmpty()) return;
        QPainter& p = dc.painter;
        const double zoom = dc.animated(e, ui::customSlot, zoom_);
        const QTransform world = p.worldTransform();
        // Copying pixels works only without rotation, shear or flip; other transforms go to
        // `drawFrame`.
        if (world.type() <= QTransform::TxScale && world.m11() > 0 && world.m22() > 0) {
            const QRectF device =
                world.mapRect(QRectF(e.frame.x, e.frame.y, e.frame.width, e.frame.height));
            // The edges are rounded, not the width: 10.4 to 20.6 becomes 10 to 21, 11 pixels,
            // where rounding the width of 10.2 would give 10.
            const QPoint topLeft(int(std::lround(device.left())), int(std::lround(device.top())));
            const QSize size(int(std::lround(device.right())) - topLeft.x(),
                             int(std::lround(device.bottom())) - topLeft.y());
            if (size.isEmpty()) return;
            MirrorCamera::PreviewPlace place{size, zoom, mirrored_, {}};
            // The clip is scaled to the rounded size, so it ends exactly at the picture's edges.
            place.clip = QTransform::fromScale(size.width() / e.frame.width,
                                               size.height() / e.frame.height)
                             .map(clip_.path({0, 0, e.frame.width, e.frame.height}).qt());
            const QImage picture = mirror_.preview(place);
            // A null image, when none is made for this place yet, fails this test and falls
            // through to `drawFrame`.
            if (picture.size() == size) {
                p.save();
                p.resetTransform();
                ui::drawImageInBands(p, QPointF(topLeft), picture);
                p.restore();
                return;
            }
        }
        drawFrame(e, p, zoom);
    }

private:
    // The frame drawn through the painter: filled, magnified, mirrored and
    // clipped as the made picture would be.
    void drawFrame(const ui::Element& e, QPainter& p, double zoom) const {
        QImage image = mirror_.previewImage();
        if (image.isNull()) {
            if (auto frame = mirror_.latestFrame()) image = frameImage(*frame);
        }
        const QRectF box(e.frame.x, e.frame.y, e.frame.width, e.frame.height);
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setClipPath(clip_.path(e.frame).qt(), Qt::IntersectClip);
        if (image.isNull()) {
            p.fillRect(box, Qt::black);
        } else {
            const QPointF c = box.center();
            p.translate(c);
            p.scale(mirrored_ ? -zoom : zoom, zoom);
            // The larger ratio fills the box: 1280x720 in 200x200 gives 0.278, so about 356x200 is
            // drawn and 78 are cut from each side.
            const double fill = std::max(box.width() / image.width(), box.height() / image.height());
            const QSizeF shown(image.width() * fill, image.height() * fill);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawImage(QRectF(QPointF(-shown.width() / 2, -shown.height() / 2), shown), image);
        }
        p.restore();
    }

    const MirrorCamera& mirror_;
    ui::Shape clip_;
    double zoom_;
    bool mirrored_;
};

}  // namespace

QImage frameImage(const platform::VideoFrame& frame) {
    if (!frame.valid()) return {};
    // The image only points at the pixels, so this extra reference keeps them alive until Qt calls
    // `releaseFrame`.
    auto* holder = new std::shared_ptr<const std::vector<uint8_t>>(frame.pixels);
    return QImage(frame.pixels->data(), frame.width, frame.height, frame.stride,
                  QImage::Format_RGB32, releaseFrame, holder);
}

ui::View MirrorFeed::body() const {
    const double z = zoom;
    if (mirror.standIn) {
        return ui::View(*mirror.standIn)
            .scaleEffect(*mirror.mirrored ? -z : z, z)
            .frame(ui::FlexFrameOptions{.maxWidth = ui::inf, .maxHeight = ui::inf})
            .clipShape(clip);
    }
    // Only the picture is rebuilt with every frame, not what embeds it.
    const MirrorCamera* m = &mirror;
    return island::observing({mirror.frames.objectWillChange(), mirror.mirrored.objectWillChange()},
                             [m, shape = clip, z] {
                                 return ui::View(std::make_shared<LivePictureNode>(*m, shape, z));
                             });
}

}  // namespace creator
