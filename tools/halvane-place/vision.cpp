/*
 * Decodes grey JPEGs into OpenCV images and converts intrinsics and poses between the engine and
 * OpenCV. The two pose conversions undo each other up to rounding, so a sign changed in one must
 * change in the other.
 */
#include "vision.h"

#include "arengine/frame_upload.h"

#include <opencv2/calib3d.hpp>

namespace halvane_place {

namespace {
// The cloud's workers each decode with their own.
thread_local vistrel::GreyJpegDecoder decoder;
}  // namespace

bool JpegSize(std::string_view jpeg, int& width, int& height) { return decoder.Header(jpeg, width, height); }

cv::Mat DecodeGreyJpeg(std::string_view jpeg, std::string* error) {
    int w = 0, h = 0;
    if (!decoder.Size(jpeg, w, h, error)) return {};
    // A newly allocated Mat has no gaps between its rows, so the decoder can fill it as one block.
    cv::Mat grey(h, w, CV_8UC1);
    if (!decoder.DecodeInto(jpeg, w, h, grey.data, error)) return {};
    return grey;
}

cv::Mat CameraMatrix(const vistrel::Intrinsics& in) {
    return (cv::Mat_<double>(3, 3) << in.fx, 0, in.cx, 0, in.fy, in.cy, 0, 0, 1);
}

vistrel::Pose PoseFromCv(const cv::Mat& rvec, const cv::Mat& tvec) {
    cv::Mat R;
    cv::Rodrigues(rvec, R);
    // Engine = F * cv * F with F = diag(1, -1, 1).
    glm::mat3 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Negative when exactly one of r and c is 1; entry (1, 1) is flipped twice and keeps
            // its sign. glm indexes the column first, hence m[c][r].
            const double s = (r == 1 ? -1 : 1) * (c == 1 ? -1 : 1);
            m[c][r] = static_cast<float>(s * R.at<double>(r, c));
        }
    vistrel::Pose p;
    p.rotation = glm::normalize(glm::quat_cast(m));
    p.position = FromCv({tvec.at<double>(0), tvec.at<double>(1), tvec.at<double>(2)});
    return p;
}

void PoseToCv(const vistrel::Pose& cameraFromWorld, cv::Mat& rvec, cv::Mat& tvec) {
    const glm::mat3 m = glm::mat3_cast(cameraFromWorld.rotation);
    cv::Mat R(3, 3, CV_64F);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) R.at<double>(r, c) = (r == 1 ? -1 : 1) * (c == 1 ? -1 : 1) * m[c][r];
    cv::Rodrigues(R, rvec);
    const cv::Point3f t = ToCv(cameraFromWorld.position);
    tvec = (cv::Mat_<double>(3, 1) << t.x, t.y, t.z);
}

}  // namespace halvane_place
