/*
 * Gives pixel formats their names, works out uncompressed image sizes and adapts camera parameters
 * to another image size.
 */
#include "arengine/camera_parameters.h"

namespace vistrel {

std::string_view PixelFormatName(PixelFormat f) {
    switch (f) {
    case PixelFormat::Gray: return "grey";
    case PixelFormat::I420: return "I420";
    case PixelFormat::Jpeg: return "JPEG";
    }
    return "unknown";
}

std::size_t RawFrameBytes(PixelFormat f, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    switch (f) {
    case PixelFormat::Gray: return luma;
    case PixelFormat::I420: {
        // Chroma sizes round up for odd images: 5x3 has 15 luma bytes and two 3x2 planes, 27 in
        // all.
        const std::size_t cw = (static_cast<std::size_t>(width) + 1) / 2;
        const std::size_t ch = (static_cast<std::size_t>(height) + 1) / 2;
        return luma + 2 * cw * ch;
    }
    // Compressed size does not follow from the dimensions.
    case PixelFormat::Jpeg: return 0;
    }
    return 0;
}

CameraParameters CameraParameters::Scaled(int width, int height) const {
    // Avoids dividing by zero; the intrinsics stay unscaled.
    if (width_ <= 0 || height_ <= 0) return CameraParameters(width, height, intrinsics_, type_, orientation_);
    const double sx = static_cast<double>(width) / width_;
    // Axes scale separately: 1280x720 to 640x480 gives 0.5 and about 0.667.
    const double sy = static_cast<double>(height) / height_;
    return CameraParameters(width, height, intrinsics_.Scaled(sx, sy), type_, orientation_);
}

}  // namespace vistrel
