#include "visual_localizer.h"

#include "vision.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

namespace halvane_place {

using vistrel::LocalizationAnswer;
using vistrel::VastaTrackerLocalizationStatus;

namespace {

struct BlockMap {
    std::string id, name;
    cv::Mat descriptors;               // CV_8U, one row of 32 bytes per point
    std::vector<cv::Point3f> points;   // OpenCV-handed block frame (y flipped)
};

// How far one block got; the answer's reason is the furthest any block got.
enum class Stage { NoMatches = 0, PoseRejected = 1, Found = 2 };

struct BlockResult {
    Stage stage = Stage::NoMatches;
    std::string why;
    vistrel::Pose cameraFromBlock;
};

// Refines the RANSAC pose on its inliers, then gathers every match within the threshold of
// the refined pose (the sample's pose misses some) and refines again on those.
void Refine(const std::vector<cv::Point3f>& object, const std::vector<cv::Point2f>& image, const cv::Mat& K,
            double thresholdPx, std::vector<cv::Point3f>& inObject, std::vector<cv::Point2f>& inImage, cv::Mat& rvec,
            cv::Mat& tvec) {
    cv::solvePnPRefineLM(inObject, inImage, K, cv::noArray(), rvec, tvec);
    std::vector<cv::Point2f> all;
    cv::projectPoints(object, rvec, tvec, K, cv::noArray(), all);
    std::vector<cv::Point3f> moreObject;
    std::vector<cv::Point2f> moreImage;
    for (std::size_t i = 0; i < object.size(); ++i)
        if (std::hypot(all[i].x - image[i].x, all[i].y - image[i].y) <= thresholdPx) {
            moreObject.push_back(object[i]);
            moreImage.push_back(image[i]);
        }
    if (moreObject.size() < inObject.size()) return;
    inObject = std::move(moreObject);
    inImage = std::move(moreImage);
    cv::solvePnPRefineLM(inObject, inImage, K, cv::noArray(), rvec, tvec);
}

}  // namespace

struct VisualLocalizer::Impl {
    VisualLocalizerOptions options;
    std::map<std::string, std::vector<BlockMap>> places;
    std::mutex mutex;
    std::condition_variable turn;
    int running = 0;

    BlockResult Match(const BlockMap& block, const std::vector<cv::KeyPoint>& keypoints, const cv::Mat& descriptors,
                      const cv::Mat& K) const;
};

VisualLocalizer::VisualLocalizer(std::map<std::string, std::vector<PlaceMap>> maps, VisualLocalizerOptions options)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
    impl_->options.maxConcurrent = std::max(1, options.maxConcurrent);
    // One request is one thread's work: the pool bound is what keeps the machine busy, not
    // OpenCV's own threads competing with it.
    cv::setNumThreads(1);
    for (auto& [label, list] : maps)
        for (PlaceMap& m : list) {
            BlockMap b;
            b.id = m.blockId;
            b.name = m.blockName;
            b.descriptors.create(static_cast<int>(m.points.size()), static_cast<int>(kDescriptorBytes), CV_8U);
            b.points.reserve(m.points.size());
            for (std::size_t i = 0; i < m.points.size(); ++i) {
                std::copy(m.points[i].descriptor.begin(), m.points[i].descriptor.end(), b.descriptors.ptr(static_cast<int>(i)));
                b.points.push_back(ToCv(m.points[i].position));
            }
            impl_->places[label].push_back(std::move(b));
        }
}

VisualLocalizer::~VisualLocalizer() = default;

std::vector<std::string> VisualLocalizer::places() const {
    std::vector<std::string> out;
    for (const auto& [label, _] : impl_->places) out.push_back(label);
    return out;
}

BlockResult VisualLocalizer::Impl::Match(const BlockMap& block, const std::vector<cv::KeyPoint>& keypoints,
                                         const cv::Mat& descriptors, const cv::Mat& K) const {
    BlockResult out;
    if (block.points.size() < 4) {
        out.why = "too few matches (the map has " + std::to_string(block.points.size()) + " points)";
        return out;
    }
    cv::BFMatcher matcher(cv::NORM_HAMMING);
    std::vector<std::vector<cv::DMatch>> knn;
    matcher.knnMatch(descriptors, block.descriptors, knn, 2);
    std::vector<cv::Point3f> object;
    std::vector<cv::Point2f> image;
    // One match per map point, the closest: on a repeating pattern many features pick the
    // same point, which tells nothing and can leave the solver without a pose.
    std::unordered_map<int, const cv::DMatch*> best;
    for (const auto& m : knn) {
        if (m.size() < 2 || m[0].distance > 64 || m[0].distance > 0.8f * m[1].distance) continue;
        auto [it, fresh] = best.emplace(m[0].trainIdx, &m[0]);
        if (!fresh && m[0].distance < it->second->distance) it->second = &m[0];
    }
    for (const auto& m : knn) {
        if (m.empty()) continue;
        const auto it = best.find(m[0].trainIdx);
        if (it == best.end() || it->second != &m[0]) continue;
        object.push_back(block.points[static_cast<std::size_t>(m[0].trainIdx)]);
        image.push_back(keypoints[static_cast<std::size_t>(m[0].queryIdx)].pt);
    }
    if (static_cast<int>(object.size()) < options.minMatches) {
        out.why = "too few matches (" + std::to_string(object.size()) + ", at least " + std::to_string(options.minMatches) +
                  " needed)";
        return out;
    }
    out.stage = Stage::PoseRejected;
    cv::Mat rvec, tvec;
    std::vector<int> inliers;
    bool solved = false;
    try {
        solved = cv::solvePnPRansac(object, image, K, cv::noArray(), rvec, tvec, false, 300,
                                    static_cast<float>(options.ransacThresholdPx), 0.999, inliers, cv::SOLVEPNP_SQPNP);
    } catch (const cv::Exception& e) {
        // Degenerate samples (many matches on the same few points) make the solver assert.
        out.why = std::string("pose rejected: the solver failed on these matches (") + e.err + ")";
        return out;
    }
    if (!solved || static_cast<int>(inliers.size()) < options.minInliers) {
        out.why = "pose rejected: " + std::to_string(inliers.size()) + " inliers of " + std::to_string(object.size()) +
                  " matches, at least " + std::to_string(options.minInliers) + " needed";
        return out;
    }
    std::vector<cv::Point3f> inObject;
    std::vector<cv::Point2f> inImage;
    for (const int i : inliers) {
        inObject.push_back(object[static_cast<std::size_t>(i)]);
        inImage.push_back(image[static_cast<std::size_t>(i)]);
    }
    try {
        Refine(object, image, K, options.ransacThresholdPx, inObject, inImage, rvec, tvec);
    } catch (const cv::Exception& e) {
        out.why = std::string("pose rejected: the refinement failed (") + e.err + ")";
        return out;
    }
    cv::Mat R;
    cv::Rodrigues(rvec, R);
    std::vector<cv::Point2f> projected;
    cv::projectPoints(inObject, rvec, tvec, K, cv::noArray(), projected);
    double sum = 0;
    int behind = 0;
    for (std::size_t i = 0; i < inObject.size(); ++i) {
        sum += std::hypot(projected[i].x - inImage[i].x, projected[i].y - inImage[i].y);
        const cv::Mat X = R * (cv::Mat_<double>(3, 1) << inObject[i].x, inObject[i].y, inObject[i].z) + tvec;
        if (X.at<double>(2) <= 0.05) ++behind;
    }
    const double mean = sum / static_cast<double>(inObject.size());
    if (!std::isfinite(mean) || mean > options.maxMeanReprojectionPx) {
        out.why = "pose rejected: mean reprojection error " + std::to_string(mean) + " px over " +
                  std::to_string(options.maxMeanReprojectionPx);
        return out;
    }
    // A mirrored pose reprojects a plane's points just as well, with the points behind the
    // camera: only a pose with every inlier in front is real.
    if (behind > 0) {
        out.why = "pose rejected: " + std::to_string(behind) + " inliers behind the camera";
        return out;
    }
    out.stage = Stage::Found;
    out.cameraFromBlock = PoseFromCv(rvec, tvec);
    return out;
}

LocalizationAnswer VisualLocalizer::Localize(const std::string& place, const vistrel::LocalizationRequest& request) {
    const auto started = std::chrono::steady_clock::now();
    const VisualLocalizerOptions& o = impl_->options;
    // Checks that need no decoding come first, so a refused request costs nothing.
    const auto& in = request.intrinsics;
    if (!std::isfinite(in.fx) || !std::isfinite(in.fy) || !std::isfinite(in.cx) || !std::isfinite(in.cy) || in.fx <= 0 ||
        in.fy <= 0)
        throw BadLocalizationRequest("intrinsics must be finite with fx and fy above 0");
    if (request.jpeg.size() > o.maxJpegBytes)
        throw BadLocalizationRequest("image of " + std::to_string(request.jpeg.size()) + " bytes is over the limit of " +
                                     std::to_string(o.maxJpegBytes));
    int w = 0, h = 0;
    if (!JpegSize(request.jpeg, w, h)) throw BadLocalizationRequest("the image is not a JPEG");
    if (static_cast<std::size_t>(w) * static_cast<std::size_t>(h) > o.maxPixels)
        throw BadLocalizationRequest("image of " + std::to_string(w) + "x" + std::to_string(h) + " pixels is over the limit of " +
                                     std::to_string(o.maxPixels) + " pixels");
    if (w != request.width || h != request.height)
        throw BadLocalizationRequest("the JPEG is " + std::to_string(w) + "x" + std::to_string(h) + " but the request says " +
                                     std::to_string(request.width) + "x" + std::to_string(request.height));
    if (in.cx < 0 || in.cx > w || in.cy < 0 || in.cy > h)
        throw BadLocalizationRequest("the principal point lies outside the image");

    LocalizationAnswer answer;
    answer.timestampNs = request.timestampNs;
    answer.status = VastaTrackerLocalizationStatus::NotFound;
    const auto finish = [&]() -> LocalizationAnswer& {
        answer.calculationDuration = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return answer;
    };
    const auto it = impl_->places.find(place);
    if (it == impl_->places.end() || it->second.empty()) {
        answer.errorMessage = "no place maps for this place";
        return finish();
    }

    // The bounded pool: at most maxConcurrent requests compute at once.
    {
        std::unique_lock lock(impl_->mutex);
        impl_->turn.wait(lock, [&] { return impl_->running < o.maxConcurrent; });
        ++impl_->running;
    }
    struct Release {
        Impl& impl;
        ~Release() {
            {
                std::lock_guard lock(impl.mutex);
                --impl.running;
            }
            impl.turn.notify_one();
        }
    } release{*impl_};

    std::string error;
    const cv::Mat grey = DecodeGreyJpeg(request.jpeg, &error);
    if (grey.empty()) throw BadLocalizationRequest("the image " + error);
    const auto orb = cv::ORB::create(o.orbFeatures);
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    try {
        orb->detectAndCompute(grey, cv::noArray(), keypoints, descriptors);
    } catch (const cv::Exception& e) {
        answer.status = VastaTrackerLocalizationStatus::UnknownError;
        answer.errorMessage = std::string("feature detection failed (") + e.err + ")";
        return finish();
    }
    if (static_cast<int>(keypoints.size()) < o.minFeatures) {
        answer.errorMessage = "too few features (" + std::to_string(keypoints.size()) + ", at least " +
                              std::to_string(o.minFeatures) + " needed)";
        return finish();
    }
    const cv::Mat K = CameraMatrix(in);
    BlockResult best;
    for (const BlockMap& block : it->second) {
        BlockResult r = impl_->Match(block, keypoints, descriptors, K);
        if (r.stage == Stage::Found) answer.blocks.push_back({block.id, block.name, "", r.cameraFromBlock});
        else if (r.stage >= best.stage && (r.stage > best.stage || best.why.empty())) best = std::move(r);
    }
    if (!answer.blocks.empty()) answer.status = VastaTrackerLocalizationStatus::Found;
    else answer.errorMessage = best.why;
    return finish();
}

vistrel::Result<std::map<std::string, std::vector<PlaceMap>>> ReadPackMaps(const std::filesystem::path& packDir,
                                                                          const std::vector<std::string>& labels) {
    using R = vistrel::Result<std::map<std::string, std::vector<PlaceMap>>>;
    std::map<std::string, std::vector<PlaceMap>> out;
    for (const auto& label : labels) {
        const auto dir = packDir / "Places" / label / "maps";
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec)) continue;
        auto maps = ReadPlaceMaps(dir);
        if (!maps) return R::Fail(maps.Error());
        out[label] = std::move(maps).Value();
    }
    return R::Ok(std::move(out));
}

}  // namespace halvane_place
