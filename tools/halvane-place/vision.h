#pragma once
// OpenCV helpers shared by this library's sources (never included by a public header).
#include "engine/math.h"
#include "arengine/camera_parameters.h"
#include "arengine/pose.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace halvane_place {

// Reads a JPEG's size without decoding it; false when it is not a JPEG.
bool JpegSize(std::string_view jpeg, int& width, int& height);
// Decodes a JPEG to grey; an empty Mat and `error` when it fails.
cv::Mat DecodeGreyJpeg(std::string_view jpeg, std::string* error = nullptr);

cv::Mat CameraMatrix(const vistrel::Intrinsics& in);

// OpenCV's camera looks along +z with y down; the engine's along +z with y up. Both the
// engine's camera and block frames are left-handed, so flipping y of a block-frame point
// gives the right-handed frame whose pose OpenCV solves for.
inline cv::Point3f ToCv(const engine::Vector3& v) { return {v.x, -v.y, v.z}; }
inline engine::Vector3 FromCv(const cv::Point3d& v) {
    return {static_cast<float>(v.x), static_cast<float>(-v.y), static_cast<float>(v.z)};
}
// Engine pose of "camera from block" from OpenCV's rvec/tvec of flipped block points.
vistrel::Pose PoseFromCv(const cv::Mat& rvec, const cv::Mat& tvec);
// The reverse: rvec/tvec (CV_64F) of an engine "camera from world" pose.
void PoseToCv(const vistrel::Pose& cameraFromWorld, cv::Mat& rvec, cv::Mat& tvec);

}  // namespace halvane_place
