#pragma once
// Makes the simulated glasses replay a recorded walk: the RGB camera delivers the
// recording's frames (as YUV_420_888, looping, at the recorded rate) and the head moves
// along its device poses, with the RGB camera at the head's own pose, so that the glasses
// frame source hands over the frames with the poses they were recorded with.
#include "arengine/recording.h"

#include <memory>

namespace vistrel {

// JPEG walks play as their luminance with neutral colour. False (nothing changed) for a
// recording without frames.
bool ReplayOnGlasses(std::shared_ptr<const RecordingReader> recording);

}  // namespace vistrel
