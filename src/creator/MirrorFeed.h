#pragma once
// The views of the camera's picture: `MirrorFeed` shows the stand-in when
// there is one, else the newest camera frame filling the space it is given
// (cropped, never letterboxed), magnified by `zoom` about its centre,
// mirrored as the mirror camera says and clipped to `clip`. The feed alone
// is rebuilt with every frame (it observes `MirrorCamera::frames`).
//
// Where the feed is drawn unrotated and unstretched, the capture makes each
// frame at the feed's size in device pixels, mirrored and clipped, and the
// feed only copies it; else (the first frame, a zoom on its way) it draws
// the frame itself. An animation in effect for the feed animates its zoom.
#include <QImage>

#include "creator/MirrorCamera.h"
#include "ui/core/View.h"
#include "ui/drawing/Shape.h"

namespace creator {

struct MirrorFeed {
    const MirrorCamera& mirror;
    ui::Shape clip = ui::Rectangle();
    double zoom = 1;

    ui::View body() const;
};

// A frame as an image, sharing its pixels (no copy).
QImage frameImage(const platform::VideoFrame& frame);

}  // namespace creator
