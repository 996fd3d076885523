#include "mapper.h"

#include "arengine/recording.h"
#include "vision.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace halvane_place {

namespace {

struct View {
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    cv::Mat R, t;  // OpenCV camera from (y-flipped) world
    cv::Mat P;     // K [R | t]
    cv::Point3d center;  // camera position, y-flipped world
    std::vector<bool> used;
    // Keypoints by 4-pixel cell, to find the one near a projection.
    std::unordered_map<long, std::vector<int>> cells;
};

constexpr int kCell = 4;
long CellKey(int cx, int cy) { return static_cast<long>(cy) * 100000 + cx; }

cv::Point2d Project(const View& v, const cv::Mat& K, const cv::Point3d& X, double& depth) {
    const cv::Mat x = v.R * (cv::Mat_<double>(3, 1) << X.x, X.y, X.z) + v.t;
    depth = x.at<double>(2);
    const double u = K.at<double>(0, 0) * x.at<double>(0) / depth + K.at<double>(0, 2);
    const double w = K.at<double>(1, 1) * x.at<double>(1) / depth + K.at<double>(1, 2);
    return {u, w};
}

}  // namespace

vistrel::Result<PlaceMap> BuildPlaceMap(const std::filesystem::path& recording, const std::string& blockId,
                                        const MapperOptions& o) {
    using R = vistrel::Result<PlaceMap>;
    auto opened = vistrel::RecordingReader::Open(recording);
    if (!opened) return R::Fail(opened.Error());
    const vistrel::RecordingReader& rec = *opened.Value();
    const auto& header = rec.header();
    if (!header.hasGroundTruth) return R::Fail(recording.string() + ": the recording has no ground-truth block poses");
    if (header.pixelFormat != vistrel::PixelFormat::Jpeg && header.pixelFormat != vistrel::PixelFormat::Gray)
        return R::Fail(recording.string() + ": only grey and JPEG recordings can be mapped");
    std::optional<vistrel::RecordedBlockPose> block;
    for (std::size_t i = 0; i < rec.frameCount() && !block; ++i)
        for (const auto& b : rec.info(i).groundTruth)
            if (b.id == blockId) block = b;
    if (!block) return R::Fail(recording.string() + ": no block \"" + blockId + "\" in its ground truth");

    cv::setNumThreads(1);
    const cv::Mat K = CameraMatrix(header.intrinsics);
    const auto orb = cv::ORB::create(o.orbFeatures);
    std::vector<View> views(rec.frameCount());
    std::string data;
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (auto r = rec.ReadData(i, data); !r) return R::Fail(r.Error());
        cv::Mat grey;
        if (header.pixelFormat == vistrel::PixelFormat::Jpeg) {
            std::string error;
            grey = DecodeGreyJpeg(data, &error);
            if (grey.empty()) return R::Fail(recording.string() + ": frame " + std::to_string(i) + ": " + error);
        } else {
            grey = cv::Mat(header.height, header.width, CV_8UC1, data.data()).clone();
        }
        View& v = views[i];
        orb->detectAndCompute(grey, cv::noArray(), v.keypoints, v.descriptors);
        cv::Mat rvec, tvec;
        PoseToCv(vistrel::Inverse(rec.info(i).devicePose), rvec, tvec);
        cv::Rodrigues(rvec, v.R);
        v.t = tvec;
        cv::Mat Rt;
        cv::hconcat(v.R, v.t, Rt);
        v.P = K * Rt;
        const cv::Mat c = -v.R.t() * v.t;
        v.center = {c.at<double>(0), c.at<double>(1), c.at<double>(2)};
        v.used.assign(v.keypoints.size(), false);
        for (int k = 0; k < static_cast<int>(v.keypoints.size()); ++k) {
            const auto& pt = v.keypoints[static_cast<std::size_t>(k)].pt;
            v.cells[CellKey(static_cast<int>(pt.x) / kCell, static_cast<int>(pt.y) / kCell)].push_back(k);
        }
    }

    // World points (y-flipped) with the views' descriptors they were seen with.
    struct Track {
        cv::Point3d X;
        std::vector<std::pair<int, int>> seen;  // view, keypoint
    };
    std::vector<Track> tracks;
    cv::BFMatcher matcher(cv::NORM_HAMMING);
    const double minCos = std::cos(o.minParallaxDeg * CV_PI / 180);
    const int n = static_cast<int>(views.size());
    for (int i = 0; i < n; ++i)
        for (const int gap : {3, 6}) {
            const int j = i + gap;
            if (j >= n || views[i].descriptors.empty() || views[j].descriptors.empty()) continue;
            std::vector<std::vector<cv::DMatch>> knn;
            matcher.knnMatch(views[i].descriptors, views[j].descriptors, knn, 2);
            std::vector<cv::Point2d> a, b;
            std::vector<std::pair<int, int>> pairs;
            for (const auto& m : knn) {
                if (m.size() < 2 || m[0].distance > 0.75f * m[1].distance) continue;
                if (views[i].used[static_cast<std::size_t>(m[0].queryIdx)] || views[j].used[static_cast<std::size_t>(m[0].trainIdx)]) continue;
                a.push_back(views[i].keypoints[static_cast<std::size_t>(m[0].queryIdx)].pt);
                b.push_back(views[j].keypoints[static_cast<std::size_t>(m[0].trainIdx)].pt);
                pairs.emplace_back(m[0].queryIdx, m[0].trainIdx);
            }
            if (a.empty()) continue;
            cv::Mat X4;
            cv::triangulatePoints(views[i].P, views[j].P, a, b, X4);
            X4.convertTo(X4, CV_64F);
            for (std::size_t m = 0; m < pairs.size(); ++m) {
                const double w = X4.at<double>(3, static_cast<int>(m));
                if (std::fabs(w) < 1e-12) continue;
                const cv::Point3d X(X4.at<double>(0, static_cast<int>(m)) / w, X4.at<double>(1, static_cast<int>(m)) / w,
                                    X4.at<double>(2, static_cast<int>(m)) / w);
                const cv::Point3d ra = X - views[i].center, rb = X - views[j].center;
                const double cosAngle = ra.dot(rb) / (cv::norm(ra) * cv::norm(rb));
                if (!(cosAngle < minCos)) continue;
                double da = 0, db = 0;
                const cv::Point2d pa = Project(views[i], K, X, da), pb = Project(views[j], K, X, db);
                if (da < 0.1 || db < 0.1 || cv::norm(pa - a[m]) > o.maxErrorPx || cv::norm(pb - b[m]) > o.maxErrorPx) continue;
                Track track{X, {{i, pairs[m].first}, {j, pairs[m].second}}};
                const cv::Mat d0 = views[i].descriptors.row(pairs[m].first);
                // Confirmed by the other views: a keypoint near its projection with a close
                // descriptor.
                for (int k = 0; k < n; ++k) {
                    if (k == i || k == j) continue;
                    double depth = 0;
                    const cv::Point2d p = Project(views[k], K, X, depth);
                    if (depth < 0.1 || p.x < 0 || p.y < 0 || p.x >= header.width || p.y >= header.height) continue;
                    int bestKp = -1;
                    double bestDist = 41;
                    for (int cy = static_cast<int>(p.y) / kCell - 1; cy <= static_cast<int>(p.y) / kCell + 1; ++cy)
                        for (int cx = static_cast<int>(p.x) / kCell - 1; cx <= static_cast<int>(p.x) / kCell + 1; ++cx) {
                            const auto cell = views[k].cells.find(CellKey(cx, cy));
                            if (cell == views[k].cells.end()) continue;
                            for (const int kp : cell->second) {
                                if (views[k].used[static_cast<std::size_t>(kp)]) continue;
                                if (cv::norm(cv::Point2d(views[k].keypoints[static_cast<std::size_t>(kp)].pt) - p) > o.maxErrorPx) continue;
                                const double dist = cv::norm(d0, views[k].descriptors.row(kp), cv::NORM_HAMMING);
                                if (dist < bestDist) {
                                    bestDist = dist;
                                    bestKp = kp;
                                }
                            }
                        }
                    if (bestKp >= 0) track.seen.emplace_back(k, bestKp);
                }
                if (static_cast<int>(track.seen.size()) < o.minViews) continue;
                for (const auto& [v, kp] : track.seen) views[static_cast<std::size_t>(v)].used[static_cast<std::size_t>(kp)] = true;
                tracks.push_back(std::move(track));
            }
        }

    PlaceMap map;
    map.blockId = block->id;
    map.blockName = block->name;
    const vistrel::Pose blockFromWorld = vistrel::Inverse(block->pose);
    for (Track& track : tracks) {
        std::sort(track.seen.begin(), track.seen.end());
        // Triangulated again from every view it was seen in: less noise than from two.
        cv::Mat A(static_cast<int>(track.seen.size()) * 2, 4, CV_64F);
        for (std::size_t s = 0; s < track.seen.size(); ++s) {
            const View& v = views[static_cast<std::size_t>(track.seen[s].first)];
            const cv::Point2f x = v.keypoints[static_cast<std::size_t>(track.seen[s].second)].pt;
            for (int c = 0; c < 4; ++c) {
                A.at<double>(static_cast<int>(2 * s), c) = x.x * v.P.at<double>(2, c) - v.P.at<double>(0, c);
                A.at<double>(static_cast<int>(2 * s + 1), c) = x.y * v.P.at<double>(2, c) - v.P.at<double>(1, c);
            }
        }
        cv::Mat w, u, vt;
        cv::SVD::compute(A, w, u, vt);
        const double h = vt.at<double>(3, 3);
        if (std::fabs(h) > 1e-12) {
            const cv::Point3d X(vt.at<double>(3, 0) / h, vt.at<double>(3, 1) / h, vt.at<double>(3, 2) / h);
            bool fits = true;
            for (const auto& [vi, kp] : track.seen) {
                double depth = 0;
                const cv::Point2d p = Project(views[static_cast<std::size_t>(vi)], K, X, depth);
                if (depth < 0.1 || cv::norm(p - cv::Point2d(views[static_cast<std::size_t>(vi)].keypoints[static_cast<std::size_t>(kp)].pt)) > o.maxErrorPx)
                    fits = false;
            }
            if (fits) track.X = X;
        }
        const engine::Vector3 world = FromCv(track.X);
        MapPoint p;
        p.position = vistrel::Compose(blockFromWorld, vistrel::Pose{world, engine::IdentityRotation()}).position;
        // Up to three descriptors from views spread over the track: seen from other
        // distances and angles, a point is matched more often.
        const std::size_t count = track.seen.size();
        std::vector<std::size_t> picks = {count / 2};
        picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
        for (const std::size_t s : picks) {
            const auto& [v, kp] = track.seen[s];
            const cv::Mat d = views[static_cast<std::size_t>(v)].descriptors.row(kp);
            std::copy(d.ptr(), d.ptr() + kDescriptorBytes, p.descriptor.begin());
            map.points.push_back(p);
        }
    }
    return R::Ok(std::move(map));
}

}  // namespace halvane_place
