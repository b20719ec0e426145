#pragma once
// The views of the camera's picture: `MirrorFeed` shows the stand-in when
// there is one, else the newest camera frame filling the space it is given
// (cropped, never letterboxed). Mirroring, zoom and clipping are the
// embedding view's. Reading the feed in a body makes that body redraw with
// every frame (it observes `MirrorCamera::frames` through its host).
#include <QImage>

#include "creator/MirrorCamera.h"
#include "ui/core/View.h"

namespace creator {

struct MirrorFeed {
    const MirrorCamera& mirror;

    ui::View body() const;
};

// A frame as an image, sharing its pixels (no copy).
QImage frameImage(const platform::VideoFrame& frame);

}  // namespace creator
