#include "creator/MirrorFeed.h"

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
    const auto frame = mirror.latestFrame();
    if (!frame) return ui::Fill(ui::Color::black);
    const double aspect = double(frame->width) / double(frame->height);
    return ui::Fill(ui::Color::black)
        .overlay(ui::View(ui::Image(frameImage(*frame)).resizable())
                     .aspectRatio(aspect, ui::ContentMode::fill))
        .clipped();
}

}  // namespace creator
