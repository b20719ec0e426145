#pragma once
// The media module's `PipeWireFrames`, over libpipewire.
#include "platform/desktop/capture/PipeWireFrames.h"

namespace platform {

std::unique_ptr<PipeWireFrames> openPipeWireScreenFrames(int fd, uint32_t node, int maxFrameRate,
                                                         PipeWireFrames::Events events,
                                                         std::string* error);

}  // namespace platform
