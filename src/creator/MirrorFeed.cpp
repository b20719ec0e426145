#include "creator/MirrorFeed.h"

#include "island/Observing.h"
#include "ui/drawing/Color.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"

namespace creator {

namespace {

void releaseFrame(void* holder) {
    delete static_cast<std::shared_ptr<const std::vector<uint8_t>>*>(holder);
}

}  // namespace

QImage frameImage(const platform::VideoFrame& frame) {
    if (!frame.valid()) return {};
    auto* holder = new std::shared_ptr<const std::vector<uint8_t>>(frame.pixels);
    return QImage(frame.pixels->data(), frame.width, frame.height, frame.stride,
                  QImage::Format_RGB32, releaseFrame, holder);
}

ui::View MirrorFeed::body() const {
    if (mirror.standIn) return *mirror.standIn;
    // Only the picture is rebuilt with every frame, not what embeds it.
    const MirrorCamera* m = &mirror;
    return island::observing({mirror.frames.objectWillChange()}, [m] { return picture(*m); });
}

ui::View MirrorFeed::picture(const MirrorCamera& mirror) {
    QImage image = mirror.previewImage();
    if (image.isNull()) return ui::Fill(ui::Color::black);
    const double aspect = double(image.width()) / double(image.height());
    // The picture covers the whole space: what lies beneath only gives it
    // its size, and is clear, so nothing is painted under every frame.
    return ui::Fill(ui::Color::clear)
        .overlay(ui::View(ui::Image(std::move(image)).resizable())
                     .aspectRatio(aspect, ui::ContentMode::fill))
        .clipped();
}

}  // namespace creator
