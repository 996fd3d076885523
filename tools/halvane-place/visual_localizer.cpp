#include "visual_localizer.h"

#include "binary_index.h"
#include "vision.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

namespace halvane_place {

using vistrel::LocalizationAnswer;
using vistrel::VastaTrackerLocalizationStatus;

namespace {

// A place's map as the query side uses it: one map, shared by the place's blocks.
struct BlockMap {
    std::vector<MapBlock> blocks;
    RegionIndex index;
    std::vector<cv::Point3f> points;  // the index's points, OpenCV-handed map frame (y flipped)
    // Points with a look-alike elsewhere in the map (a repeated pattern): a feature matched
    // to one cannot tell which copy it sees.
    std::vector<bool> repeated;
};

// Descriptors this close belong to the same pattern (matches of one point across views
// fall well inside; unrelated ORB descriptors lie near 128 bits apart).
constexpr int kLookAlikeBits = 40;

BlockMap IndexMap(const PlaceMap& m) {
    BlockMap b;
    b.blocks = m.blocks;
    std::vector<Descriptor> descriptors;
    std::vector<std::array<float, 3>> positions;
    // Each of a point's descriptors is an entry at its position: the index takes entries at
    // one position as one point.
    for (const MapPoint& p : m.points)
        for (std::size_t d = 0; d < std::clamp<std::size_t>(p.descriptorCount, 1, kMaxDescriptors); ++d) {
            descriptors.push_back(DescriptorFromBytes(p.descriptors[d].data()));
            positions.push_back({p.position.x, p.position.y, p.position.z});
        }
    b.index = RegionIndex::Build(descriptors, positions);
    for (const auto& p : b.index.points) b.points.push_back(ToCv({p[0], p[1], p[2]}));
    const RegionIndex& x = b.index;
    b.repeated.assign(b.points.size(), false);
    for (std::size_t e = 0; e < x.entries.size(); ++e) {
        const std::uint32_t p = x.pointOf[e];
        if (b.repeated[p]) continue;
        for (const std::uint32_t other : x.words.Leaf(x.entries[e])) {
            const std::uint32_t q = x.pointOf[other];
            if (q != p && Hamming(x.entries[e], x.entries[other]) <= kLookAlikeBits && cv::norm(b.points[p] - b.points[q]) > 0.3) {
                b.repeated[p] = b.repeated[q] = true;
                break;
            }
        }
    }
    return b;
}

// How far the search of the map got; the answer's reason when not Found.
enum class Stage { NoMatches = 0, NoPose = 1, PoseRejected = 2, Found = 3 };

struct BlockResult {
    Stage stage = Stage::NoMatches;
    std::string why;
    vistrel::Pose cameraFromMap;
    // When the view is ambiguous: the first pose and its rival, camera from map.
    std::vector<vistrel::Pose> rivals;
};

struct Correspondences {
    std::vector<cv::Point3f> object;
    std::vector<cv::Point2f> image;
    std::vector<int> feature;  // the frame's keypoint each comes from

    void Add(const cv::Point3f& X, const cv::Point2f& x, int f) {
        object.push_back(X);
        image.push_back(x);
        feature.push_back(f);
    }
};

// Refines the RANSAC pose on its inliers, then gathers every match within the threshold of
// the refined pose (the sample's pose misses some) and refines again on those.
void Refine(const Correspondences& all, const cv::Mat& K, double thresholdPx, Correspondences& in, cv::Mat& rvec,
            cv::Mat& tvec) {
    cv::solvePnPRefineLM(in.object, in.image, K, cv::noArray(), rvec, tvec);
    std::vector<cv::Point2f> projected;
    cv::projectPoints(all.object, rvec, tvec, K, cv::noArray(), projected);
    Correspondences more;
    for (std::size_t i = 0; i < all.object.size(); ++i)
        if (std::hypot(projected[i].x - all.image[i].x, projected[i].y - all.image[i].y) <= thresholdPx)
            more.Add(all.object[i], all.image[i], all.feature[i]);
    if (more.object.size() < in.object.size()) return;
    in = std::move(more);
    cv::solvePnPRefineLM(in.object, in.image, K, cv::noArray(), rvec, tvec);
}

struct PoseFit {
    bool solved = false;
    std::string failure;  // the solver's own complaint
    cv::Mat rvec, tvec;
    Correspondences inliers;
};

PoseFit SolvePose(const Correspondences& c, const cv::Mat& K, double thresholdPx, int method = cv::SOLVEPNP_SQPNP,
                  int iterations = 300) {
    PoseFit fit;
    if (c.object.size() < 4) return fit;
    std::vector<int> inliers;
    try {
        fit.solved = cv::solvePnPRansac(c.object, c.image, K, cv::noArray(), fit.rvec, fit.tvec, false, iterations,
                                        static_cast<float>(thresholdPx), 0.999, inliers, method);
    } catch (const cv::Exception& e) {
        // Degenerate samples (many matches on the same few points) make the solver assert.
        fit.solved = false;
        fit.failure = e.err;
        return fit;
    }
    if (!fit.solved) return fit;
    for (const int i : inliers) {
        const auto k = static_cast<std::size_t>(i);
        fit.inliers.Add(c.object[k], c.image[k], c.feature[k]);
    }
    return fit;
}

// The rigid move (Y = R X + t) that most of the pairs agree on within `tolerance` metres,
// from samples of three pairs (a fixed sequence: the same pairs give the same move), refit
// on those that agree.
bool RigidMoveRansac(const std::vector<std::pair<cv::Point3f, cv::Point3f>>& pairs, double tolerance, cv::Matx33d& R,
                     cv::Vec3d& t, std::vector<int>& agree) {
    const auto fit = [&](const std::vector<int>& use, cv::Matx33d& Rout, cv::Vec3d& tout) {
        cv::Vec3d ca(0, 0, 0), cb(0, 0, 0);
        for (const int i : use) {
            const auto& [a, b] = pairs[static_cast<std::size_t>(i)];
            ca += cv::Vec3d(a.x, a.y, a.z);
            cb += cv::Vec3d(b.x, b.y, b.z);
        }
        ca *= 1.0 / static_cast<double>(use.size());
        cb *= 1.0 / static_cast<double>(use.size());
        cv::Matx33d H = cv::Matx33d::zeros();
        for (const int i : use) {
            const auto& [a, b] = pairs[static_cast<std::size_t>(i)];
            H += (cv::Vec3d(a.x, a.y, a.z) - ca) * (cv::Vec3d(b.x, b.y, b.z) - cb).t();
        }
        cv::Mat w, u, vt;
        cv::SVD::compute(cv::Mat(H), w, u, vt);
        cv::Mat Rm = vt.t() * u.t();
        if (cv::determinant(Rm) < 0) {
            cv::Mat fix = cv::Mat::eye(3, 3, CV_64F);
            fix.at<double>(2, 2) = -1;
            Rm = vt.t() * fix * u.t();
        }
        Rout = cv::Matx33d(Rm);
        tout = cb - Rout * ca;
    };
    const auto count = [&](const cv::Matx33d& Rt, const cv::Vec3d& tt, std::vector<int>* out) {
        int n = 0;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const auto& [a, b] = pairs[i];
            if (cv::norm(Rt * cv::Vec3d(a.x, a.y, a.z) + tt - cv::Vec3d(b.x, b.y, b.z)) <= tolerance) {
                ++n;
                if (out) out->push_back(static_cast<int>(i));
            }
        }
        return n;
    };
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    const auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>(state >> 33) % pairs.size();
    };
    int best = 0;
    for (int iteration = 0; iteration < 200; ++iteration) {
        const std::vector<int> sample = {static_cast<int>(next()), static_cast<int>(next()), static_cast<int>(next())};
        if (sample[0] == sample[1] || sample[1] == sample[2] || sample[0] == sample[2]) continue;
        cv::Matx33d Rt;
        cv::Vec3d tt;
        fit(sample, Rt, tt);
        if (const int n = count(Rt, tt, nullptr); n > best) {
            best = n;
            R = Rt;
            t = tt;
        }
    }
    if (best < 3) return false;
    agree.clear();
    count(R, t, &agree);
    fit(agree, R, t);
    agree.clear();
    count(R, t, &agree);
    return true;
}

// Camera position (y-flipped block frame) of an OpenCV pose.
cv::Vec3d CameraCentre(const cv::Mat& rvec, const cv::Mat& tvec) {
    cv::Mat R;
    cv::Rodrigues(rvec, R);
    const cv::Mat c = -R.t() * tvec;
    return {c.at<double>(0), c.at<double>(1), c.at<double>(2)};
}

double AngleBetweenDeg(const cv::Mat& rvecA, const cv::Mat& rvecB) {
    cv::Mat Ra, Rb, d;
    cv::Rodrigues(rvecA, Ra);
    cv::Rodrigues(rvecB, Rb);
    cv::Rodrigues(Ra * Rb.t(), d);
    return cv::norm(d) * 180 / CV_PI;
}

// One standard deviation of the pose along its worst position and rotation directions: the
// inverse of JᵀJ of the reprojection (rotation about the camera, camera centre), scaled by
// the inliers' own residual variance.
struct Uncertainty {
    double positionM = 0, rotationDeg = 0, medianDepthM = 0;
};

Uncertainty PoseUncertainty(const Correspondences& in, const cv::Mat& rvec, const cv::Mat& tvec, const cv::Mat& K,
                            double mapNoiseM) {
    Uncertainty u;
    cv::Mat R;
    cv::Rodrigues(rvec, R);
    const cv::Matx33d Rm(R);
    const cv::Vec3d t(tvec.at<double>(0), tvec.at<double>(1), tvec.at<double>(2));
    const double fx = K.at<double>(0, 0), fy = K.at<double>(1, 1), cx = K.at<double>(0, 2), cy = K.at<double>(1, 2);
    std::vector<cv::Vec3d> inCamera;
    double squared = 0;
    for (std::size_t i = 0; i < in.object.size(); ++i) {
        const cv::Vec3d p = Rm * cv::Vec3d(in.object[i].x, in.object[i].y, in.object[i].z) + t;
        inCamera.push_back(p);
        const double du = fx * p[0] / p[2] + cx - in.image[i].x, dv = fy * p[1] / p[2] + cy - in.image[i].y;
        squared += du * du + dv * dv;
    }
    std::vector<double> depths;
    for (const auto& p : inCamera) depths.push_back(p[2]);
    std::nth_element(depths.begin(), depths.begin() + static_cast<std::ptrdiff_t>(depths.size() / 2), depths.end());
    u.medianDepthM = depths[depths.size() / 2];
    const double dof = std::max(1.0, 2.0 * static_cast<double>(in.object.size()) - 6);
    // Residuals are cut at the RANSAC threshold, so their scatter understates the noise a
    // little; a floor keeps a handful of perfect inliers from reading as certainty. The
    // map's own error does not show in the residuals (the inliers were picked to fit): it
    // is added as a noise of the points, which weighs most on near ones.
    const double pixel2 = std::max(squared / dof, 0.25);
    cv::Matx<double, 6, 6> JtWJ = cv::Matx<double, 6, 6>::zeros();
    for (const cv::Vec3d& p : inCamera) {
        const double z = p[2];
        const double mapPx = fx * mapNoiseM / z;
        const double weight = 1 / (pixel2 + mapPx * mapPx);
        // d(u,v)/dp, then dp/dω = -[p]x (rotation applied on the camera side) and dp/dc = -R.
        const cv::Matx23d dproj(fx / z, 0, -fx * p[0] / (z * z), 0, fy / z, -fy * p[1] / (z * z));
        const cv::Matx33d skew(0, -p[2], p[1], p[2], 0, -p[0], -p[1], p[0], 0);
        const cv::Matx23d dw = dproj * (-skew), dc = dproj * (-Rm);
        for (int r = 0; r < 2; ++r) {
            const double row[6] = {dw(r, 0), dw(r, 1), dw(r, 2), dc(r, 0), dc(r, 1), dc(r, 2)};
            for (int a = 0; a < 6; ++a)
                for (int c = 0; c < 6; ++c) JtWJ(a, c) += weight * row[a] * row[c];
        }
    }
    cv::Matx<double, 6, 6> cov;
    if (cv::invert(JtWJ, cov, cv::DECOMP_SVD) == 0) {
        u.positionM = u.rotationDeg = std::numeric_limits<double>::infinity();
        return u;
    }
    const auto worst = [&](int first) {
        const cv::Matx33d block(cov(first, first), cov(first, first + 1), cov(first, first + 2), cov(first + 1, first),
                                cov(first + 1, first + 1), cov(first + 1, first + 2), cov(first + 2, first),
                                cov(first + 2, first + 1), cov(first + 2, first + 2));
        cv::Vec3d values;
        cv::eigen(block, values);
        return std::sqrt(std::max(0.0, values[0]));
    };
    u.rotationDeg = worst(0) * 180 / CV_PI;
    u.positionM = worst(3);
    return u;
}

// The share of the image's 8 x 6 cells that hold an inlier.
double Coverage(const std::vector<cv::Point2f>& image, int width, int height) {
    constexpr int kX = 8, kY = 6;
    std::array<bool, kX * kY> cells{};
    for (const auto& p : image) {
        const int x = std::clamp(static_cast<int>(p.x * kX / width), 0, kX - 1);
        const int y = std::clamp(static_cast<int>(p.y * kY / height), 0, kY - 1);
        cells[static_cast<std::size_t>(y * kX + x)] = true;
    }
    return static_cast<double>(std::count(cells.begin(), cells.end(), true)) / (kX * kY);
}

// For each of the frame's features, the scanned map point that explains it under a pose
// (projects within the threshold of the feature, the closest descriptor as close as a match
// needs), or -1.
std::vector<int> Support(const BlockMap& block, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& spans,
                          const std::vector<cv::KeyPoint>& keypoints, const std::vector<Descriptor>& query, const cv::Mat& rvec,
                          const cv::Mat& tvec, const cv::Mat& K, int width, int height, double thresholdPx) {
    constexpr int kCell = 8;
    const int cellsX = width / kCell + 1, cellsY = height / kCell + 1;
    std::vector<std::vector<std::uint32_t>> cells(static_cast<std::size_t>(cellsX * cellsY));
    cv::Mat R;
    cv::Rodrigues(rvec, R);
    const cv::Matx33d Rm(R);
    const cv::Vec3d t(tvec.at<double>(0), tvec.at<double>(1), tvec.at<double>(2));
    const double fx = K.at<double>(0, 0), fy = K.at<double>(1, 1), cx = K.at<double>(0, 2), cy = K.at<double>(1, 2);
    std::vector<cv::Point2f> at(block.index.entries.size());
    for (const auto& [begin, end] : spans)
        for (std::uint32_t e = begin; e < end; ++e) {
            const cv::Point3f& X = block.points[block.index.pointOf[e]];
            const cv::Vec3d p = Rm * cv::Vec3d(X.x, X.y, X.z) + t;
            if (p[2] <= 0.05) continue;
            const double u = fx * p[0] / p[2] + cx, v = fy * p[1] / p[2] + cy;
            if (!(u >= 0 && v >= 0 && u < width && v < height)) continue;
            at[e] = cv::Point2f(static_cast<float>(u), static_cast<float>(v));
            cells[static_cast<std::size_t>(static_cast<int>(v) / kCell * cellsX + static_cast<int>(u) / kCell)].push_back(e);
        }
    std::vector<int> out(keypoints.size(), -1);
    for (std::size_t f = 0; f < keypoints.size(); ++f) {
        const cv::Point2f& x = keypoints[f].pt;
        const int gx = static_cast<int>(x.x) / kCell, gy = static_cast<int>(x.y) / kCell;
        int closest = 65;
        for (int y = std::max(0, gy - 1); y <= std::min(cellsY - 1, gy + 1); ++y)
            for (int c = std::max(0, gx - 1); c <= std::min(cellsX - 1, gx + 1); ++c)
                for (const std::uint32_t e : cells[static_cast<std::size_t>(y * cellsX + c)])
                    if (std::hypot(at[e].x - x.x, at[e].y - x.y) <= thresholdPx)
                        if (const int h = Hamming(query[f], block.index.entries[e]); h < closest) {
                            closest = h;
                            out[f] = static_cast<int>(block.index.pointOf[e]);
                        }
    }
    return out;
}

std::string Fixed(double v, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

}  // namespace

struct VisualLocalizer::Impl {
    VisualLocalizerOptions options;
    std::map<std::string, BlockMap> places;

    BlockResult Match(const BlockMap& block, const std::vector<cv::KeyPoint>& keypoints, const std::vector<Descriptor>& query,
                      const cv::Mat& K, int width, int height) const;
};

VisualLocalizer::VisualLocalizer(std::map<std::string, PlaceMap> maps, VisualLocalizerOptions options)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
    // One request is one thread's work: the cloud's bound on concurrent requests is what
    // keeps the machine busy, not OpenCV's own threads competing with it.
    cv::setNumThreads(1);
    for (auto& [label, m] : maps) impl_->places[label] = IndexMap(m);
}

VisualLocalizer::~VisualLocalizer() = default;

std::vector<std::string> VisualLocalizer::places() const {
    std::vector<std::string> out;
    for (const auto& [label, _] : impl_->places) out.push_back(label);
    return out;
}

BlockResult VisualLocalizer::Impl::Match(const BlockMap& block, const std::vector<cv::KeyPoint>& keypoints,
                                         const std::vector<Descriptor>& query, const cv::Mat& K, int width, int height) const {
    const VisualLocalizerOptions& o = options;
    BlockResult out;
    if (block.points.size() < 4) {
        out.why = "too few matches (the map has " + std::to_string(block.points.size()) + " points)";
        return out;
    }
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> spans = block.index.Retrieve(query, o.retrievalBudget);
    std::vector<TwoNearest> nearest;
    ScanTwoNearest(query, block.index.entries, block.index.pointOf, spans, nearest);

    // One match per map point, the closest: on a repeating pattern many features pick the
    // same point, which tells nothing and can leave the solver without a pose. A feature
    // that fails the ratio test between two points far apart may be seeing either of two
    // look-alikes: both stay candidates for a rival pose.
    std::unordered_map<std::uint32_t, std::size_t> best;
    Correspondences alike;
    for (std::size_t q = 0; q < nearest.size(); ++q) {
        const TwoNearest& n = nearest[q];
        if (n.bestEntry < 0 || n.bestDistance > 64) continue;
        const std::uint32_t point = block.index.pointOf[static_cast<std::size_t>(n.bestEntry)];
        const bool distinct = n.bestDistance <= 0.8 * n.secondDistance;
        if (!distinct && n.secondEntry >= 0) {
            const std::uint32_t other = block.index.pointOf[static_cast<std::size_t>(n.secondEntry)];
            if (cv::norm(block.points[point] - block.points[other]) > 0.3) {
                alike.Add(block.points[point], keypoints[q].pt, static_cast<int>(q));
                alike.Add(block.points[other], keypoints[q].pt, static_cast<int>(q));
            }
        }
        if (!distinct) continue;
        auto [it, fresh] = best.emplace(point, q);
        if (!fresh && n.bestDistance < nearest[it->second].bestDistance) it->second = q;
    }
    Correspondences matches;
    for (std::size_t q = 0; q < nearest.size(); ++q) {
        if (nearest[q].bestEntry < 0) continue;
        const std::uint32_t point = block.index.pointOf[static_cast<std::size_t>(nearest[q].bestEntry)];
        const auto it = best.find(point);
        if (it == best.end() || it->second != q) continue;
        matches.Add(block.points[point], keypoints[q].pt, static_cast<int>(q));
    }
    const std::string matchCount = std::to_string(matches.object.size());
    if (static_cast<int>(matches.object.size()) < o.minMatches) {
        out.why = "too few matches (" + matchCount + ", at least " + std::to_string(o.minMatches) + " needed)";
        return out;
    }
    out.stage = Stage::NoPose;
    PoseFit fit = SolvePose(matches, K, o.ransacThresholdPx);
    if (!fit.solved || fit.inliers.object.empty()) {
        out.why = "no pose: no camera pose agrees with the " + matchCount + " matches" +
                  (fit.failure.empty() ? "" : " (the solver failed: " + fit.failure + ")");
        return out;
    }
    out.stage = Stage::PoseRejected;
    if (static_cast<int>(fit.inliers.object.size()) < o.minInliers) {
        out.why = "pose rejected: only " + std::to_string(fit.inliers.object.size()) + " of " + matchCount +
                  " matches agree on a pose, at least " + std::to_string(o.minInliers) + " needed";
        return out;
    }
    try {
        Refine(matches, K, o.ransacThresholdPx, fit.inliers, fit.rvec, fit.tvec);
    } catch (const cv::Exception& e) {
        out.why = std::string("pose rejected: the refinement failed (") + e.err + ")";
        return out;
    }
    // A rival: the matches this pose does not explain, with every look-alike candidate,
    // solved again. Each pose's support is the set of the frame's features that a scanned
    // map point explains under it (near in the image, close in descriptor): the same
    // measure for both, whatever the ratio test kept. A pose stands only on enough telling
    // features (no look-alike in the map) that the other pose does not explain; when
    // neither stands, the view cannot tell the two places apart; when only the rival
    // stands, it is the better pose.
    {
        Correspondences pool = matches;
        for (std::size_t i = 0; i < alike.object.size(); ++i) pool.Add(alike.object[i], alike.image[i], alike.feature[i]);
        std::vector<cv::Point2f> projected;
        cv::projectPoints(pool.object, fit.rvec, fit.tvec, K, cv::noArray(), projected);
        std::vector<bool> explained(keypoints.size(), false);
        for (std::size_t i = 0; i < pool.object.size(); ++i)
            if (std::hypot(projected[i].x - pool.image[i].x, projected[i].y - pool.image[i].y) <= 2 * o.ransacThresholdPx)
                explained[static_cast<std::size_t>(pool.feature[i])] = true;
        Correspondences rest;
        std::size_t restAlike = 0;
        for (std::size_t i = 0; i < pool.object.size(); ++i)
            if (!explained[static_cast<std::size_t>(pool.feature[i])]) {
                rest.Add(pool.object[i], pool.image[i], pool.feature[i]);
                restAlike += i >= matches.object.size();
            }
        // A rival needs as many telling features as a pose does. Away from look-alikes the
        // matches a pose leaves are its outliers, on which no second pose rests: without
        // enough look-alike candidates among them there is no rival to seek. Mostly
        // outliers, so a minimal solver per sample.
        const auto minPool = static_cast<std::size_t>(o.minTellingFeatures);
        PoseFit rival;
        if (restAlike >= minPool) rival = SolvePose(rest, K, o.ransacThresholdPx, cv::SOLVEPNP_AP3P, 150);
        // Where a pattern repeats, the features this pose explains through one copy have
        // their second nearest point on another copy, and the pairs agree on one rigid move
        // of the map onto itself (a shift along a wall, a turn to the next wall): the pose
        // moved by it is the rival.
        Correspondences copies;
        {
            std::vector<std::pair<cv::Point3f, cv::Point3f>> pairs;
            std::vector<int> pairFeature;
            const cv::Matx33d Rb = [&] {
                cv::Mat R;
                cv::Rodrigues(fit.rvec, R);
                return cv::Matx33d(R);
            }();
            const cv::Vec3d tb(fit.tvec.at<double>(0), fit.tvec.at<double>(1), fit.tvec.at<double>(2));
            const auto fits = [&](const cv::Point3f& X, const cv::Point2f& x) {
                const cv::Vec3d p = Rb * cv::Vec3d(X.x, X.y, X.z) + tb;
                if (p[2] <= 0.05) return false;
                const double u = K.at<double>(0, 0) * p[0] / p[2] + K.at<double>(0, 2) - x.x;
                const double v = K.at<double>(1, 1) * p[1] / p[2] + K.at<double>(1, 2) - x.y;
                return std::hypot(u, v) <= 2 * o.ransacThresholdPx;
            };
            for (std::size_t f = 0; f < nearest.size(); ++f) {
                const TwoNearest& n = nearest[f];
                if (n.bestEntry < 0 || n.secondEntry < 0 || n.secondDistance > 64) continue;
                const cv::Point3f& a = block.points[block.index.pointOf[static_cast<std::size_t>(n.bestEntry)]];
                const cv::Point3f& b = block.points[block.index.pointOf[static_cast<std::size_t>(n.secondEntry)]];
                if (cv::norm(a - b) <= 0.3) continue;
                if (fits(a, keypoints[f].pt)) pairs.emplace_back(a, b);
                else if (fits(b, keypoints[f].pt)) pairs.emplace_back(b, a);
                else continue;
                pairFeature.push_back(static_cast<int>(f));
            }
            if (pairs.size() >= minPool) {
                cv::Matx33d R;
                cv::Vec3d t;
                std::vector<int> agree;
                if (RigidMoveRansac(pairs, 0.1, R, t, agree) && agree.size() >= minPool) {
                    // Camera from moved points: x = Rb (Rᵀ (Y - t)) + tb.
                    const cv::Matx33d Rc = Rb * R.t();
                    const cv::Vec3d tc = tb - Rc * t;
                    PoseFit moved;
                    cv::Rodrigues(cv::Mat(Rc), moved.rvec);
                    moved.tvec = (cv::Mat_<double>(3, 1) << tc[0], tc[1], tc[2]);
                    moved.solved = true;
                    for (const int i : agree) {
                        const auto k = static_cast<std::size_t>(i);
                        moved.inliers.Add(pairs[k].second, keypoints[static_cast<std::size_t>(pairFeature[k])].pt, pairFeature[k]);
                        copies.Add(pairs[k].second, keypoints[static_cast<std::size_t>(pairFeature[k])].pt, pairFeature[k]);
                    }
                    if (!rival.solved || moved.inliers.object.size() > rival.inliers.object.size()) rival = std::move(moved);
                }
            }
        }
        if (rival.solved && rival.inliers.object.size() >= 6) {
            // The sample's pose from a pool of outliers misses some of its own: the rival
            // is refined on everything it explains before it is weighed.
            try {
                Correspondences everything = pool;
                for (std::size_t i = 0; i < copies.object.size(); ++i)
                    everything.Add(copies.object[i], copies.image[i], copies.feature[i]);
                Refine(everything, K, o.ransacThresholdPx, rival.inliers, rival.rvec, rival.tvec);
            } catch (const cv::Exception&) {
                // Weighed as the sample left it.
            }
            const std::vector<int> bestSees = Support(block, spans, keypoints, query, fit.rvec, fit.tvec, K, width, height,
                                                       o.ransacThresholdPx);
            const std::vector<int> rivalSees = Support(block, spans, keypoints, query, rival.rvec, rival.tvec, K, width,
                                                        height, o.ransacThresholdPx);
            // Only features with no look-alike elsewhere in the map tell two poses apart:
            // a feature on a repeated pattern that one pose explains and the other does
            // not is as likely the next copy of the pattern.
            const auto distinctive = [&](std::size_t f) {
                const TwoNearest& n = nearest[f];
                if (n.bestEntry < 0) return false;
                const std::uint32_t a = block.index.pointOf[static_cast<std::size_t>(n.bestEntry)];
                if (block.repeated[a]) return false;
                if (n.secondEntry < 0 || n.bestDistance <= 0.8 * n.secondDistance) return true;
                const std::uint32_t b = block.index.pointOf[static_cast<std::size_t>(n.secondEntry)];
                return cv::norm(block.points[a] - block.points[b]) <= 0.3;
            };
            // The rival is somewhere else only where it explains features through other
            // points than the first pose does: through the same points it is the first
            // pose again, seen poorly (the uncertainty below judges that).
            int bestCount = 0, rivalCount = 0, onlyBest = 0, onlyRival = 0, elsewhere = 0;
            for (std::size_t f = 0; f < keypoints.size(); ++f) {
                const int b = bestSees[f], r = rivalSees[f];
                bestCount += b >= 0;
                rivalCount += r >= 0;
                elsewhere += r >= 0 && (b < 0 || cv::norm(block.points[static_cast<std::size_t>(b)] -
                                                          block.points[static_cast<std::size_t>(r)]) > 0.3);
                const bool telling = distinctive(f);
                onlyBest += b >= 0 && r < 0 && telling;
                onlyRival += r >= 0 && b < 0 && telling;
            }
            // Telling features on both sides contradict each other: neither stands. The look-
            // alike flags of the map are approximate, so a few telling features turn up in
            // any large support by chance: a pose needs a share of its support too.
            const auto enough = [&](int telling, int support) {
                return telling >= o.minTellingFeatures && telling >= o.minTellingShare * support;
            };
            const bool bestStands = enough(onlyBest, bestCount) && !enough(onlyRival, rivalCount);
            const bool rivalStands =
                enough(onlyRival, rivalCount) && !enough(onlyBest, bestCount) && elsewhere >= o.minTellingFeatures;
            if (rivalStands) {
                fit = std::move(rival);
            } else if (!bestStands && elsewhere >= o.minTellingFeatures) {
                const double apart = cv::norm(CameraCentre(rival.rvec, rival.tvec) - CameraCentre(fit.rvec, fit.tvec));
                const double turned = AngleBetweenDeg(rival.rvec, fit.rvec);
                out.why = "ambiguous: a second pose " + Fixed(apart, 2) + " m and " + Fixed(turned, 1) +
                          "° away explains " + std::to_string(rivalCount) + " of the frame's features against " +
                          std::to_string(bestCount) + " for the first";
                out.rivals = {PoseFromCv(fit.rvec, fit.tvec), PoseFromCv(rival.rvec, rival.tvec)};
                return out;
            }
        }
    }
    const Correspondences& in = fit.inliers;
    const std::string inlierCount = std::to_string(in.object.size());
    cv::Mat R;
    cv::Rodrigues(fit.rvec, R);
    int behind = 0;
    for (const auto& X : fit.inliers.object) {
        const cv::Mat c = R * (cv::Mat_<double>(3, 1) << X.x, X.y, X.z) + fit.tvec;
        if (c.at<double>(2) <= 0.05) ++behind;
    }
    // A mirrored pose reprojects a plane's points just as well, with the points behind the
    // camera: only a pose with every inlier in front is real.
    if (behind > 0) {
        out.why = "pose rejected: " + std::to_string(behind) + " inliers behind the camera";
        return out;
    }


    const Uncertainty u = PoseUncertainty(in, fit.rvec, fit.tvec, K, o.mapNoiseM);
    if (!(u.positionM <= o.maxPositionUncertaintyM && u.rotationDeg <= o.maxRotationUncertaintyDeg)) {
        const std::string figures = Fixed(u.positionM, 3) + " m and " + Fixed(u.rotationDeg, 2) + "° (at most " +
                                    Fixed(o.maxPositionUncertaintyM, 3) + " m and " + Fixed(o.maxRotationUncertaintyDeg, 2) + "°)";
        if (u.medianDepthM > o.farDepthM)
            out.why = "too far: the " + inlierCount + " inliers lie a median " + Fixed(u.medianDepthM, 1) +
                      " m away, which leaves the pose uncertain by " + figures;
        else
            out.why = "pose rejected: the " + inlierCount + " inliers leave the pose uncertain by " + figures;
        return out;
    }
    const double coverage = Coverage(in.image, width, height);
    if (coverage < o.minCoverage) {
        out.why = "pose rejected: the " + inlierCount + " inliers cover " + Fixed(100 * coverage, 0) +
                  " % of the image, at least " + Fixed(100 * o.minCoverage, 0) + " % needed";
        return out;
    }
    out.stage = Stage::Found;
    out.cameraFromMap = PoseFromCv(fit.rvec, fit.tvec);
    return out;
}

OrbPyramid PyramidFor(int width, int height, const VisualLocalizerOptions& o) {
    const int wanted = std::clamp(o.orbFirstLevel, 0, std::max(0, o.orbLevels - 1));
    int first = wanted;
    const double pixels = static_cast<double>(std::max(width, 0)) * static_cast<double>(std::max(height, 0));
    while (first > 0 && pixels * std::pow(1.2, 2 * first) > static_cast<double>(o.maxEnlargedPixels)) --first;
    // The frame's own scale and its reductions keep their levels whatever is left out above.
    return {std::max(1, o.orbLevels - (wanted - first)), first};
}

LocalizationAnswer VisualLocalizer::Localize(const std::string& place, const vistrel::LocalizationRequest& request) {
    return Localize(place, request, nullptr);
}

LocalizationAnswer VisualLocalizer::Localize(const std::string& place, const vistrel::LocalizationRequest& request,
                                             LocalizationDebug* debug) {
    if (debug) *debug = {};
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
    if (it == impl_->places.end() || it->second.blocks.empty()) {
        answer.errorMessage = "no place maps for this place";
        return finish();
    }

    std::string error;
    const cv::Mat grey = DecodeGreyJpeg(request.jpeg, &error);
    if (grey.empty()) throw BadLocalizationRequest("the image cannot be used: " + error);
    const OrbPyramid pyramid = PyramidFor(w, h, o);
    const auto orb = cv::ORB::create(o.orbFeatures, 1.2f, pyramid.levels, 31, pyramid.firstLevel);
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
    std::vector<Descriptor> query(static_cast<std::size_t>(descriptors.rows));
    for (int r = 0; r < descriptors.rows; ++r) query[static_cast<std::size_t>(r)] = DescriptorFromBytes(descriptors.ptr(r));
    const cv::Mat K = CameraMatrix(in);
    // The place's map is searched once; every block stands where the map says.
    const BlockResult r = impl_->Match(it->second, keypoints, query, K, w, h);
    if (r.stage == Stage::Found) {
        for (const MapBlock& block : it->second.blocks)
            answer.blocks.push_back({block.id, block.name, "", vistrel::Compose(r.cameraFromMap, block.mapFromBlock)});
        answer.status = VastaTrackerLocalizationStatus::Found;
    } else {
        answer.errorMessage = r.why;
        if (debug) debug->rivalCamerasFromMap = r.rivals;
    }
    return finish();
}

vistrel::Result<std::map<std::string, PlaceMap>> ReadPackMaps(const std::filesystem::path& packDir,
                                                             const std::vector<std::string>& labels) {
    using R = vistrel::Result<std::map<std::string, PlaceMap>>;
    std::map<std::string, PlaceMap> out;
    for (const auto& label : labels) {
        const auto dir = packDir / "Places" / label / "maps";
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec)) continue;
        auto map = ReadPlaceMapAt(dir);
        if (!map) return R::Fail(map.Error());
        out[label] = std::move(map).Value();
    }
    return R::Ok(std::move(out));
}

}  // namespace halvane_place
