// The visual localizer's service time per query (request body decoded, frame localized,
// answer encoded) against the job done directly at its limit on the same frames, in the
// same run, interleaved frame by frame: decode, ORB, a plain k=2 popcount scan of every map
// descriptor (not OpenCV's brute-force matcher, 8 times slower), RANSAC PnP and refinement.
// Frames: the sample plaza's near and far walks. Counter "ratio" = service time / direct
// time (goal <= 1.3). The service answers Found on fewer frames than a bare pose count
// would (its checks for a rival pose and for uncertainty): "found" and "direct_found".
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <turbojpeg.h>

#include <chrono>
#include <cmath>
#include <unordered_map>

#include "arengine/recorded_request.h"
#include "arengine/localization_protocol.h"
#include "arengine/recording.h"
#include "eval.h"
#include "plain_scan.h"
#include "visual_localizer.h"

namespace {

// The frame's features as the localizer finds them (its count and pyramid).
cv::Ptr<cv::ORB> OrbAsTheLocalizer(const cv::Mat& frame) {
    const halvane_place::VisualLocalizerOptions o;
    // The level count and first level depend on the frame's size, so the detector is built for
    // each frame and not once for the run.
    const auto pyramid = halvane_place::PyramidFor(frame.cols, frame.rows, o);
    return cv::ORB::create(o.orbFeatures, 1.2f, pyramid.levels, 31, pyramid.firstLevel);
}

const std::string kPlaces = HALVANE_SOURCE_DIR "/assets/SamplePlaces/Places/plaza";

// `bodies` and `requests` run in parallel: the same index is the same frame, encoded for the
// service and already decoded for the direct steps.
struct Frames {
    std::vector<std::string> bodies;
    std::vector<vistrel::LocalizationRequest> requests;
    halvane_place::PlaceMap map;
};

// The frames are read once, on the first call, and every later call returns the same object, so a
// caller that asks before its timed loop keeps the loading out of the figures.
const Frames& LoadFrames() {
    static const Frames frames = [] {
        Frames f;
        f.map = halvane_place::ReadPlaceMapAt(kPlaces + "/maps").Value();
        for (const char* walk : {"near", "far"}) {
            auto rec = vistrel::RecordingReader::Open(kPlaces + "/walks/" + walk + ".hvrec").Value();
            for (std::size_t i = 0; i < rec->frameCount(); ++i) {
                vistrel::LocalizationRequest r = vistrel::RecordedRequest(*rec, i).Value();
                // Encoding comes before the move on the next line, which empties `r`.
                f.bodies.push_back(vistrel::EncodeLocalizationRequestBody(r));
                f.requests.push_back(std::move(r));
            }
        }
        return f;
    }();
    return frames;
}

// The localizer's steps with the same settings, without the service around them.
class DirectSteps {
public:
    // Flattens the map for the scan: `descriptors_` and `pointOf_` grow together, one entry per
    // descriptor, while `points_` has one entry per map point, even one without descriptors, so
    // that a value from `pointOf_` can index it directly.
    explicit DirectSteps(const halvane_place::PlaceMap& map) {
        for (std::size_t i = 0; i < map.points.size(); ++i) {
            for (std::size_t d = 0; d < map.points[i].descriptorCount; ++d) {
                descriptors_.push_back(bench_place::BitsOf(map.points[i].descriptors[d].data()));
                pointOf_.push_back(static_cast<int>(i));
            }
            // Negating y flips the handedness of the map's axes. The pose solved below and the
            // depth check both live in these flipped coordinates, so each point needs the same
            // sign.
            points_.emplace_back(map.points[i].position.x, -map.points[i].position.y, map.points[i].position.z);
        }
    }
    ~DirectSteps() { tjDestroy(tj_); }

    // True when a pose is found that enough matches support; the pose itself is dropped. A frame
    // without features gives an empty `query` and so no matches, and ends at the check for 20.
    bool Localize(const vistrel::LocalizationRequest& r) {
        int w = 0, h = 0, sub = 0, cs = 0;
        const auto* data = reinterpret_cast<const unsigned char*>(r.jpeg.data());
        if (tjDecompressHeader3(tj_, data, r.jpeg.size(), &w, &h, &sub, &cs) != 0) return false;
        // A newly allocated Mat has no padding between rows, so `w` is also the pitch in bytes for
        // one grey channel.
        cv::Mat grey(h, w, CV_8UC1);
        if (tjDecompress2(tj_, data, r.jpeg.size(), grey.data, w, w, h, TJPF_GRAY, 0) != 0) return false;
        std::vector<cv::KeyPoint> keypoints;
        cv::Mat descriptors;
        OrbAsTheLocalizer(grey)->detectAndCompute(grey, cv::noArray(), keypoints, descriptors);
        std::vector<bench_place::Bits> query(static_cast<std::size_t>(descriptors.rows));
        for (int i = 0; i < descriptors.rows; ++i) query[static_cast<std::size_t>(i)] = bench_place::BitsOf(descriptors.ptr(i));
        std::vector<bench_place::PlainMatch> knn;
        bench_place::PlainScan(query, descriptors_, pointOf_, knn);
        std::vector<cv::Point3f> object;
        std::vector<cv::Point2f> image;
        std::unordered_map<int, std::size_t> best;
        // A match must be close and clearly better than the nearest descriptor of another point:
        // 40 against 60 passes (limit 48), 40 against 45 does not (limit 36). An unmatched query
        // has distance 257, so its index of -1 never reaches `pointOf_`.
        for (std::size_t q = 0; q < knn.size(); ++q)
            if (knn[q].bestDistance <= 64 && knn[q].bestDistance <= 0.8f * knn[q].secondDistance) {
                // Keeps one keypoint per map point, the closest; on a tie the earlier one stays.
                auto [it, fresh] = best.emplace(pointOf_[static_cast<std::size_t>(knn[q].best)], q);
                if (!fresh && knn[q].bestDistance < knn[it->second].bestDistance) it->second = q;
            }
        // Collecting in keypoint order, not by walking `best`, keeps the order of the pairs
        // independent of the hash map's.
        for (std::size_t q = 0; q < knn.size(); ++q)
            if (knn[q].best < 0) continue;
            else if (const auto it = best.find(pointOf_[static_cast<std::size_t>(knn[q].best)]); it != best.end() && it->second == q) {
                object.push_back(points_[static_cast<std::size_t>(pointOf_[static_cast<std::size_t>(knn[q].best)])]);
                image.push_back(keypoints[q].pt);
            }
        const cv::Mat K = (cv::Mat_<double>(3, 3) << r.intrinsics.fx, 0, r.intrinsics.cx, 0, r.intrinsics.fy, r.intrinsics.cy, 0, 0, 1);
        cv::Mat rvec, tvec;
        std::vector<int> inliers;
        // With fewer than 20 pairs the solver is not run at all. `inliers` receives indexes into
        // `object` and `image`.
        if (object.size() < 20 ||
            !cv::solvePnPRansac(object, image, K, cv::noArray(), rvec, tvec, false, 300, 3.0f, 0.999, inliers, cv::SOLVEPNP_SQPNP))
            return false;
        std::vector<cv::Point3f> inObject;
        std::vector<cv::Point2f> inImage;
        for (const int i : inliers) {
            inObject.push_back(object[static_cast<std::size_t>(i)]);
            inImage.push_back(image[static_cast<std::size_t>(i)]);
        }
        cv::solvePnPRefineLM(inObject, inImage, K, cv::noArray(), rvec, tvec);
        std::vector<cv::Point2f> all;
        // All pairs are projected with the refined pose, not just the RANSAC inliers, so pairs it
        // left out can join and ones that no longer fit drop out. An error of (2, 2) pixels, 2.83,
        // stays; (3, 1), 3.16, goes.
        cv::projectPoints(object, rvec, tvec, K, cv::noArray(), all);
        inObject.clear();
        inImage.clear();
        for (std::size_t i = 0; i < object.size(); ++i)
            if (std::hypot(all[i].x - image[i].x, all[i].y - image[i].y) <= 3.0) {
                inObject.push_back(object[i]);
                inImage.push_back(image[i]);
            }
        cv::solvePnPRefineLM(inObject, inImage, K, cv::noArray(), rvec, tvec);
        cv::Mat R;
        cv::Rodrigues(rvec, R);
        int behind = 0;
        for (std::size_t i = 0; i < inObject.size(); ++i) {
            const cv::Mat X = R * (cv::Mat_<double>(3, 1) << inObject[i].x, inObject[i].y, inObject[i].z) + tvec;
            // The third coordinate is the depth in front of the camera; one supporting point at
            // 0.05 or less rejects the pose.
            behind += X.at<double>(2) <= 0.05;
        }
        return inObject.size() >= 25 && behind == 0;
    }

private:
    // Made once per object and reused for every frame, so creating it is not part of the timed
    // work.
    tjhandle tj_ = tjInitDecompress();
    std::vector<bench_place::Bits> descriptors_;
    std::vector<cv::Point3f> points_;
    std::vector<int> pointOf_;  // the point of each descriptor
};

void BM_LocalizeQuery(benchmark::State& state) {
    const Frames& frames = LoadFrames();
    halvane_place::VisualLocalizer service({{"plaza", frames.map}});
    DirectSteps direct(frames.map);
    using Clock = std::chrono::steady_clock;
    Clock::duration serviceTime{}, directTime{};
    std::size_t i = 0, queries = 0, found = 0, directFound = 0;
    for (auto _ : state) {
        const std::size_t k = i++ % frames.bodies.size();
        // `t1` ends the service's time and starts the direct one's, so nothing may be added
        // between the two without being charged to one of them.
        const auto t0 = Clock::now();
        auto request = vistrel::DecodeLocalizationRequestBody(frames.bodies[k]);
        const auto answer = service.Localize("plaza", request.Value());
        std::string json = vistrel::EncodeLocalizationAnswer(answer);
        benchmark::DoNotOptimize(json);
        const auto t1 = Clock::now();
        const bool ok = direct.Localize(frames.requests[k]);
        const auto t2 = Clock::now();
        serviceTime += t1 - t0;
        directTime += t2 - t1;
        ++queries;
        found += answer.status == vistrel::VastaTrackerLocalizationStatus::Found;
        directFound += ok;
    }
    const double n = static_cast<double>(queries);
    // A ratio of the sums, so slow frames weigh more: 30 and 10 ms against 20 and 10 ms gives
    // 1.33, where the mean of the two ratios would be 1.25.
    state.counters["ratio"] = std::chrono::duration<double>(serviceTime) / std::chrono::duration<double>(directTime);
    state.counters["service_ms"] = std::chrono::duration<double, std::milli>(serviceTime).count() / n;
    state.counters["direct_ms"] = std::chrono::duration<double, std::milli>(directTime).count() / n;
    // A share of the queries from 0 to 1, not a count.
    state.counters["found"] = static_cast<double>(found) / n;
    state.counters["direct_found"] = static_cast<double>(directFound) / n;
}
// The fixed count makes each run cover the same frames, from the near walk's first, wrapping round
// if there are fewer than 68.
BENCHMARK(BM_LocalizeQuery)->Unit(benchmark::kMillisecond)->Iterations(68);

}  // namespace
