#pragma once
// What a frame's camera is: pixel layout, size and pinhole intrinsics.
#include <cstddef>
#include <string_view>

namespace vistrel {

// How a frame's bytes are laid out.
//   Gray: width*height bytes, one per pixel, rows top to bottom.
//   I420: the Gray plane, then U and V planes of ceil(w/2)*ceil(h/2) bytes each.
//   Jpeg: one JPEG stream (any size); decodes to the frame's width and height.
enum class PixelFormat : unsigned { Gray = 0, I420 = 1, Jpeg = 2 };

std::string_view PixelFormatName(PixelFormat f);
// Bytes of one raw frame; 0 for Jpeg (its size varies).
std::size_t RawFrameBytes(PixelFormat f, int width, int height);

// Pinhole intrinsics in pixels of the frame they belong to (principal point from the
// top-left pixel corner).
struct Intrinsics {
    double fx = 0, fy = 0, cx = 0, cy = 0;

    // The intrinsics of the same camera after the image was scaled by (sx, sy).
    Intrinsics Scaled(double sx, double sy) const { return {fx * sx, fy * sy, cx * sx, cy * sy}; }
    friend bool operator==(const Intrinsics&, const Intrinsics&) = default;
};

enum class CameraDeviceType { Unknown = 0, Back = 1, Front = 2 };

// A camera as the session sees it: the image size its frames have, its intrinsics and
// which way it faces. Copyable value.
class CameraParameters {
public:
    CameraParameters() = default;
    CameraParameters(int width, int height, Intrinsics intrinsics,
                     CameraDeviceType type = CameraDeviceType::Back, int orientation = 0)
        : width_(width), height_(height), intrinsics_(intrinsics), type_(type), orientation_(orientation) {}

    int width() const { return width_; }
    int height() const { return height_; }
    const Intrinsics& intrinsics() const { return intrinsics_; }
    CameraDeviceType cameraDeviceType() const { return type_; }
    // Clockwise degrees the image must turn to be upright (0, 90, 180, 270).
    int cameraOrientation() const { return orientation_; }
    // The same camera at another image size: the intrinsics scale with the image.
    CameraParameters Scaled(int width, int height) const;

    friend bool operator==(const CameraParameters&, const CameraParameters&) = default;

private:
    int width_ = 0, height_ = 0;
    Intrinsics intrinsics_;
    CameraDeviceType type_ = CameraDeviceType::Back;
    int orientation_ = 0;
};

}  // namespace vistrel
