#include "engine/camera_background.h"

namespace engine {

// Checks a picture's byte count against its format and size: a 3x3 I420 picture needs 9 + 2 * 4 =
// 17 bytes.
bool CameraImage::IsComplete() const {
    if (width <= 0 || height <= 0) return false;
    const size_t y = size_t(width) * size_t(height);
    const size_t c = size_t((width + 1) / 2) * size_t((height + 1) / 2);
    return pixels.size() == (format == Format::Grey ? y : y + 2 * c);
}

}  // namespace engine
