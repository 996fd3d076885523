#include "vision.h"

#include <opencv2/calib3d.hpp>
#include <turbojpeg.h>

namespace halvane_place {

namespace {
struct Decompressor {
    tjhandle handle = tjInitDecompress();
    ~Decompressor() {
        if (handle) tjDestroy(handle);
    }
};
thread_local Decompressor decompressor;
}  // namespace

bool JpegSize(std::string_view jpeg, int& width, int& height) {
    int subsamp = 0, colorspace = 0;
    if (!decompressor.handle || jpeg.empty()) return false;
    return tjDecompressHeader3(decompressor.handle, reinterpret_cast<const unsigned char*>(jpeg.data()),
                               static_cast<unsigned long>(jpeg.size()), &width, &height, &subsamp, &colorspace) == 0;
}

cv::Mat DecodeGreyJpeg(std::string_view jpeg, std::string* error) {
    int w = 0, h = 0;
    if (!JpegSize(jpeg, w, h)) {
        if (error) *error = "not a JPEG";
        return {};
    }
    cv::Mat grey(h, w, CV_8UC1);
    if (tjDecompress2(decompressor.handle, reinterpret_cast<const unsigned char*>(jpeg.data()),
                      static_cast<unsigned long>(jpeg.size()), grey.data, w, w, h, TJPF_GRAY, 0) != 0) {
        if (error) *error = std::string("JPEG does not decode: ") + tjGetErrorStr2(decompressor.handle);
        return {};
    }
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
