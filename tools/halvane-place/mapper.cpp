#include "mapper.h"

#include "arengine/recording.h"
#include "vision.h"

#include <ceres/ceres.h>
#include <ceres/rotation.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <numeric>
#include <unordered_map>

namespace halvane_place {

namespace {

// ORB's pyramid: each level's features are located this much more coarsely.
constexpr double kScaleFactor = 1.2;
// Keypoint noise at the finest level, for the weights and a point's uncertainty.
constexpr double kSigmaPx = 0.5;
constexpr int kCell = 8;
// A point's further descriptor differs from those taken by at least this many of the 256
// bits: a nearer one matches what they match (measured: no better answers on the walks) and
// costs each query another row to compare.
constexpr int kDistinctBits = 40;
// How far from the epipolar line a rival of a match is looked for.
constexpr float kRivalBandPx = 20;

struct Camera {
    double fx, fy, cx, cy;
};

struct View {
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    // OpenCV camera from (y-flipped) world: angle-axis and translation, as adjusted.
    std::array<double, 3> aa{}, t{};
    std::array<double, 3> aa0{}, t0{};  // as recorded
    std::array<double, 9> R{};          // row-major, from aa
    std::unordered_map<long, std::vector<int>> cells;  // keypoints by kCell-pixel cell
    std::vector<int> owner;                            // track of each keypoint, -1 none

    void Update() {
        ceres::AngleAxisToRotationMatrix(aa.data(), ceres::RowMajorAdapter3x3(R.data()));
    }
    // Camera coordinates of world point X.
    void ToCamera(const double* X, double* c) const {
        for (int r = 0; r < 3; ++r) c[r] = R[3 * r] * X[0] + R[3 * r + 1] * X[1] + R[3 * r + 2] * X[2] + t[r];
    }
    std::array<double, 3> Center() const {
        // -R^T t
        std::array<double, 3> c{};
        for (int k = 0; k < 3; ++k) c[k] = -(R[k] * t[0] + R[3 + k] * t[1] + R[6 + k] * t[2]);
        return c;
    }
};

long CellKey(int cx, int cy) { return static_cast<long>(cy) * 100000 + cx; }

double Sigma(const cv::KeyPoint& k) { return kSigmaPx * std::pow(kScaleFactor, k.octave); }

struct Obs {
    int view, kp;
};

struct Track {
    std::array<double, 3> X{};
    std::vector<Obs> obs;
    bool alive = true;
};

// Reprojection error in pixels of X in view v at keypoint kp; infinite behind the camera.
double ErrorPx(const View& v, const Camera& K, const double* X, const cv::Point2f& at, double* depth = nullptr) {
    double c[3];
    v.ToCamera(X, c);
    if (depth) *depth = c[2];
    if (c[2] < 0.1) return std::numeric_limits<double>::infinity();
    const double u = K.fx * c[0] / c[2] + K.cx, w = K.fy * c[1] / c[2] + K.cy;
    return std::hypot(u - at.x, w - at.y);
}

// Linear triangulation from every observation: the least-squares point of the equations
// x (P3 . X) = P1 . X and y (P3 . X) = P2 . X of each view, in normalised image
// coordinates (3x3 normal equations; this runs for every candidate match).
bool Triangulate(const std::vector<View>& views, const Camera& K, const std::vector<Obs>& obs, std::array<double, 3>& X) {
    double N[3][3] = {}, r[3] = {};
    for (const Obs& o : obs) {
        const View& v = views[static_cast<std::size_t>(o.view)];
        const cv::Point2f x = v.keypoints[static_cast<std::size_t>(o.kp)].pt;
        const double xn = (x.x - K.cx) / K.fx, yn = (x.y - K.cy) / K.fy;
        for (const auto& [m, row] : {std::pair{xn, 0}, std::pair{yn, 1}}) {
            double a[3];
            for (int k = 0; k < 3; ++k) a[k] = m * v.R[6 + k] - v.R[3 * row + k];
            const double b = -(m * v.t[2] - v.t[static_cast<std::size_t>(row)]);
            for (int p = 0; p < 3; ++p) {
                for (int q = 0; q < 3; ++q) N[p][q] += a[p] * a[q];
                r[p] += a[p] * b;
            }
        }
    }
    const double det = N[0][0] * (N[1][1] * N[2][2] - N[1][2] * N[2][1]) - N[0][1] * (N[1][0] * N[2][2] - N[1][2] * N[2][0]) +
                       N[0][2] * (N[1][0] * N[2][1] - N[1][1] * N[2][0]);
    const double scale = N[0][0] + N[1][1] + N[2][2];
    // Rays that hardly meet (a point at infinity) leave the equations singular.
    if (!(std::fabs(det) > 1e-12 * scale * scale * scale)) return false;
    for (int c = 0; c < 3; ++c) {
        double M[3][3];
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q) M[p][q] = q == c ? r[p] : N[p][q];
        X[static_cast<std::size_t>(c)] = (M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) - M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                                          M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0])) / det;
    }
    return std::isfinite(X[0]) && std::isfinite(X[1]) && std::isfinite(X[2]);
}

// Triangulates the track from its observations, dropping the worst one while any
// reprojects beyond the bound; false when fewer than two remain.
bool Fit(const std::vector<View>& views, const Camera& K, double maxErrorPx, Track& track) {
    while (track.obs.size() >= 2) {
        if (!Triangulate(views, K, track.obs, track.X)) return false;
        std::size_t worst = 0;
        double worstRatio = 0;
        for (std::size_t s = 0; s < track.obs.size(); ++s) {
            const View& v = views[static_cast<std::size_t>(track.obs[s].view)];
            const cv::KeyPoint& k = v.keypoints[static_cast<std::size_t>(track.obs[s].kp)];
            const double ratio = ErrorPx(v, K, track.X.data(), k.pt) / (maxErrorPx * std::pow(kScaleFactor, k.octave));
            if (ratio > worstRatio) {
                worstRatio = ratio;
                worst = s;
            }
        }
        if (worstRatio <= 1) return true;
        track.obs.erase(track.obs.begin() + static_cast<std::ptrdiff_t>(worst));
    }
    return false;
}

// Widest angle between two of the track's rays, and the largest standard deviation of its
// position (the inverse of the views' information about it).
void Determination(const std::vector<View>& views, const Camera& K, const Track& track, double& parallaxDeg, double& sigmaM) {
    std::vector<std::array<double, 3>> rays;
    double H[3][3] = {};
    for (const Obs& o : track.obs) {
        const View& v = views[static_cast<std::size_t>(o.view)];
        const auto c = v.Center();
        std::array<double, 3> d{track.X[0] - c[0], track.X[1] - c[1], track.X[2] - c[2]};
        const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (double& x : d) x /= n;
        rays.push_back(d);
        double p[3];
        v.ToCamera(track.X.data(), p);
        const double iz = 1 / p[2];
        // d(u, v)/d(camera point), then through R.
        const double Jc[2][3] = {{K.fx * iz, 0, -K.fx * p[0] * iz * iz}, {0, K.fy * iz, -K.fy * p[1] * iz * iz}};
        double J[2][3];
        for (int r = 0; r < 2; ++r)
            for (int k = 0; k < 3; ++k) J[r][k] = Jc[r][0] * v.R[k] + Jc[r][1] * v.R[3 + k] + Jc[r][2] * v.R[6 + k];
        const double s = Sigma(v.keypoints[static_cast<std::size_t>(o.kp)]);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) H[a][b] += (J[0][a] * J[0][b] + J[1][a] * J[1][b]) / (s * s);
    }
    double minCos = 1;
    for (std::size_t a = 0; a < rays.size(); ++a)
        for (std::size_t b = a + 1; b < rays.size(); ++b)
            minCos = std::min(minCos, rays[a][0] * rays[b][0] + rays[a][1] * rays[b][1] + rays[a][2] * rays[b][2]);
    parallaxDeg = std::acos(std::clamp(minCos, -1.0, 1.0)) * 180 / CV_PI;
    cv::Mat Hm(3, 3, CV_64F, H), eigen;
    cv::eigen(Hm, eigen);
    const double smallest = eigen.at<double>(2);
    sigmaM = smallest > 0 ? 1 / std::sqrt(smallest) : std::numeric_limits<double>::infinity();
}

struct Reprojection {
    Reprojection(const Camera& K, double u, double v, double sigma) : K(K), u(u), v(v), inv(1 / sigma) {}
    template <class T>
    bool operator()(const T* aa, const T* t, const T* X, T* residual) const {
        T p[3];
        ceres::AngleAxisRotatePoint(aa, X, p);
        for (int k = 0; k < 3; ++k) p[k] += t[k];
        residual[0] = (T(K.fx) * p[0] / p[2] + T(K.cx) - T(u)) * T(inv);
        residual[1] = (T(K.fy) * p[1] / p[2] + T(K.cy) - T(v)) * T(inv);
        return true;
    }
    Camera K;
    double u, v, inv;
};

// Holds an adjusted pose near the recorded one: its rotation and its camera centre.
struct PosePrior {
    PosePrior(const std::array<double, 3>& aa0, const std::array<double, 3>& t0, double sigmaRad, double sigmaM)
        : invR(1 / sigmaRad), invM(1 / sigmaM) {
        ceres::AngleAxisToRotationMatrix(aa0.data(), ceres::ColumnMajorAdapter3x3(R0));
        double c[3];
        ceres::AngleAxisRotatePoint(std::array<double, 3>{-aa0[0], -aa0[1], -aa0[2]}.data(), t0.data(), c);
        for (int k = 0; k < 3; ++k) c0[k] = -c[k];
    }
    template <class T>
    bool operator()(const T* aa, const T* t, T* residual) const {
        T R[9];
        ceres::AngleAxisToRotationMatrix(aa, ceres::ColumnMajorAdapter3x3(R));
        // R R0^T as angle-axis: the turn between the two.
        T D[9];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) D[3 * c + r] = R[3 * 0 + r] * T(R0[3 * 0 + c]) + R[3 * 1 + r] * T(R0[3 * 1 + c]) + R[3 * 2 + r] * T(R0[3 * 2 + c]);
        T d[3];
        ceres::RotationMatrixToAngleAxis(ceres::ColumnMajorAdapter3x3(static_cast<const T*>(D)), d);
        const T minus[3] = {-aa[0], -aa[1], -aa[2]};
        T c[3];
        ceres::AngleAxisRotatePoint(minus, t, c);
        for (int k = 0; k < 3; ++k) {
            residual[k] = d[k] * T(invR);
            residual[3 + k] = (-c[k] - T(c0[k])) * T(invM);
        }
        return true;
    }
    double R0[9];  // column-major
    double c0[3];
    double invR, invM;
};

void BundleAdjust(std::vector<View>& views, const Camera& K, std::vector<Track>& tracks, const MapperOptions& o) {
    ceres::Problem problem;
    std::vector<bool> seen(views.size(), false);
    for (Track& track : tracks) {
        if (!track.alive) continue;
        for (const Obs& ob : track.obs) {
            View& v = views[static_cast<std::size_t>(ob.view)];
            const cv::KeyPoint& k = v.keypoints[static_cast<std::size_t>(ob.kp)];
            problem.AddResidualBlock(new ceres::AutoDiffCostFunction<Reprojection, 2, 3, 3, 3>(new Reprojection(K, k.pt.x, k.pt.y, Sigma(k))),
                                     new ceres::HuberLoss(2.0), v.aa.data(), v.t.data(), track.X.data());
            seen[static_cast<std::size_t>(ob.view)] = true;
        }
    }
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (!seen[i]) continue;
        View& v = views[i];
        if (o.adjustPoses) {
            problem.AddResidualBlock(new ceres::AutoDiffCostFunction<PosePrior, 6, 3, 3>(
                                         new PosePrior(v.aa0, v.t0, o.posePriorDeg * CV_PI / 180, o.posePriorM)),
                                     nullptr, v.aa.data(), v.t.data());
        } else {
            problem.SetParameterBlockConstant(v.aa.data());
            problem.SetParameterBlockConstant(v.t.data());
        }
    }
    if (problem.NumResidualBlocks() == 0) return;
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::SPARSE_SCHUR;
    if (!ceres::IsSparseLinearAlgebraLibraryTypeAvailable(ceres::SUITE_SPARSE) &&
        !ceres::IsSparseLinearAlgebraLibraryTypeAvailable(ceres::EIGEN_SPARSE))
        options.linear_solver_type = ceres::DENSE_SCHUR;
    options.max_num_iterations = 50;
    // One thread: the same recording gives the same map, byte for byte.
    options.num_threads = 1;
    options.logging_type = ceres::SILENT;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    for (View& v : views) v.Update();
}

int Hamming(const std::uint8_t* a, const std::uint8_t* b) {
    int d = 0;
    for (std::size_t i = 0; i < kDescriptorBytes; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        d += __builtin_popcountll(x ^ y);
    }
    return d;
}

// Chains of matched features, each feature in at most one chain and a chain at most once in
// each view: a match that would join two chains seen in the same view (one of its links is
// wrong) is left out.
struct Chains {
    std::vector<int> parent;
    std::vector<std::vector<int>> views;  // of each root, ascending
    Chains(const std::vector<int>& firstObs) : parent(static_cast<std::size_t>(firstObs.back())), views(parent.size()) {
        std::iota(parent.begin(), parent.end(), 0);
        for (std::size_t v = 0; v + 1 < firstObs.size(); ++v)
            for (int id = firstObs[v]; id < firstObs[v + 1]; ++id) views[static_cast<std::size_t>(id)] = {static_cast<int>(v)};
    }
    int Find(int x) {
        while (parent[static_cast<std::size_t>(x)] != x) x = parent[static_cast<std::size_t>(x)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
        return x;
    }
    bool Join(int a, int b) {
        a = Find(a);
        b = Find(b);
        if (a == b) return true;
        auto& va = views[static_cast<std::size_t>(a)];
        auto& vb = views[static_cast<std::size_t>(b)];
        std::vector<int> both;
        both.reserve(va.size() + vb.size());
        std::set_union(va.begin(), va.end(), vb.begin(), vb.end(), std::back_inserter(both));
        if (both.size() != va.size() + vb.size()) return false;
        const int root = std::min(a, b), child = std::max(a, b);
        parent[static_cast<std::size_t>(child)] = root;
        views[static_cast<std::size_t>(root)] = std::move(both);
        views[static_cast<std::size_t>(child)].clear();
        views[static_cast<std::size_t>(child)].shrink_to_fit();
        return true;
    }
};


// Matches of a's features in b: for each, the nearest descriptor among b's features within
// a few pixels of its epipolar line, kept when clearly nearer than the second (ratio 0.8)
// and within 64 bits. None when the two views stand at one place (no epipolar geometry;
// no parallax to triangulate from either).
void EpipolarMatches(const View& a, const View& b, const Camera& K, double maxErrorPx, std::vector<std::pair<int, int>>& out) {
    out.clear();
    if (a.keypoints.empty() || b.keypoints.empty()) return;
    // b from a: R = Rb Ra^T, t = tb - R ta; E = [t]x R maps a's normalised point to b's line.
    double R[9], t[3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) R[3 * r + c] = b.R[3 * r] * a.R[3 * c] + b.R[3 * r + 1] * a.R[3 * c + 1] + b.R[3 * r + 2] * a.R[3 * c + 2];
    for (int r = 0; r < 3; ++r) t[r] = b.t[static_cast<std::size_t>(r)] - (R[3 * r] * a.t[0] + R[3 * r + 1] * a.t[1] + R[3 * r + 2] * a.t[2]);
    if (std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]) < 0.01) return;
    const double tx[9] = {0, -t[2], t[1], t[2], 0, -t[0], -t[1], t[0], 0};
    double E[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) E[3 * r + c] = tx[3 * r] * R[c] + tx[3 * r + 1] * R[3 + c] + tx[3 * r + 2] * R[6 + c];
    const std::size_t nb = b.keypoints.size();
    std::vector<float> bu(nb), bv(nb), bound(nb);
    for (std::size_t k = 0; k < nb; ++k) {
        bu[k] = b.keypoints[k].pt.x;
        bv[k] = b.keypoints[k].pt.y;
        bound[k] = static_cast<float>(2 * maxErrorPx * std::pow(kScaleFactor, b.keypoints[k].octave));
    }
    for (int ia = 0; ia < static_cast<int>(a.keypoints.size()); ++ia) {
        const cv::Point2f x = a.keypoints[static_cast<std::size_t>(ia)].pt;
        const double xn[3] = {(x.x - K.cx) / K.fx, (x.y - K.cy) / K.fy, 1};
        double l[3];
        for (int r = 0; r < 3; ++r) l[r] = E[3 * r] * xn[0] + E[3 * r + 1] * xn[1] + E[3 * r + 2] * xn[2];
        // The line in b's pixels, scaled so that l . (u, v, 1) is a distance in pixels.
        double lp[3] = {l[0] / K.fx, l[1] / K.fy, l[2] - l[0] * K.cx / K.fx - l[1] * K.cy / K.fy};
        const double norm = std::hypot(lp[0], lp[1]);
        if (!(norm > 0)) continue;
        const float l0 = static_cast<float>(lp[0] / norm), l1 = static_cast<float>(lp[1] / norm), l2 = static_cast<float>(lp[2] / norm);
        const std::uint8_t* da = a.descriptors.ptr(ia);
        // The match lies near the line; its rival for the ratio test may lie farther off, so
        // that a feature whose look repeats close by is not taken.
        int best = -1, bestDist = 257, second = 257;
        for (std::size_t k = 0; k < nb; ++k) {
            const float off = std::fabs(l0 * bu[k] + l1 * bv[k] + l2);
            if (off > bound[k] + kRivalBandPx) continue;
            const int d = Hamming(da, b.descriptors.ptr(static_cast<int>(k)));
            if (off <= bound[k] && d < bestDist) {
                second = std::min(second, bestDist);
                bestDist = d;
                best = static_cast<int>(k);
            } else {
                second = std::min(second, d);
            }
        }
        if (best >= 0 && bestDist <= 64 && bestDist < 0.8 * second) out.emplace_back(ia, best);
    }
}

}  // namespace

vistrel::Result<PlaceMap> BuildPlaceMap(const std::filesystem::path& recording, const std::vector<std::string>& blockIds,
                                        const MapperOptions& o) {
    using R = vistrel::Result<PlaceMap>;
    auto opened = vistrel::RecordingReader::Open(recording);
    if (!opened) return R::Fail(opened.Error());
    const vistrel::RecordingReader& rec = *opened.Value();
    const auto& header = rec.header();
    if (!header.hasGroundTruth) return R::Fail(recording.string() + ": the recording has no ground-truth block poses");
    if (header.pixelFormat != vistrel::PixelFormat::Jpeg && header.pixelFormat != vistrel::PixelFormat::Gray)
        return R::Fail(recording.string() + ": only grey and JPEG recordings can be mapped");
    if (rec.frameCount() < 2) return R::Fail(recording.string() + ": a map needs at least two frames");
    PlaceMap map;
    map.label = header.label.empty() ? "place" : header.label;
    for (std::size_t i = 0; i < rec.frameCount(); ++i)
        for (const auto& b : rec.info(i).groundTruth)
            if ((blockIds.empty() || std::find(blockIds.begin(), blockIds.end(), b.id) != blockIds.end()) &&
                std::none_of(map.blocks.begin(), map.blocks.end(), [&](const MapBlock& m) { return m.id == b.id; }))
                map.blocks.push_back({b.id, b.name, b.pose});
    for (const auto& id : blockIds)
        if (std::none_of(map.blocks.begin(), map.blocks.end(), [&](const MapBlock& m) { return m.id == id; }))
            return R::Fail(recording.string() + ": no block \"" + id + "\" in its ground truth");
    if (map.blocks.empty()) return R::Fail(recording.string() + ": its ground truth has no blocks");

    cv::setNumThreads(1);
    const Camera K{header.intrinsics.fx, header.intrinsics.fy, header.intrinsics.cx, header.intrinsics.cy};
    const auto orb = cv::ORB::create(o.orbFeatures);
    std::vector<View> views(rec.frameCount());
    std::vector<int> firstObs(views.size() + 1, 0);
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
        for (int k = 0; k < 3; ++k) {
            v.aa[static_cast<std::size_t>(k)] = rvec.at<double>(k);
            v.t[static_cast<std::size_t>(k)] = tvec.at<double>(k);
        }
        v.aa0 = v.aa;
        v.t0 = v.t;
        v.Update();
        v.owner.assign(v.keypoints.size(), -1);
        for (int k = 0; k < static_cast<int>(v.keypoints.size()); ++k) {
            const auto& pt = v.keypoints[static_cast<std::size_t>(k)].pt;
            v.cells[CellKey(static_cast<int>(pt.x) / kCell, static_cast<int>(pt.y) / kCell)].push_back(k);
        }
        firstObs[i + 1] = firstObs[i] + static_cast<int>(v.keypoints.size());
    }

    // Matches of each frame with the next few, chained into tracks. The poses are known, so
    // a feature's match is sought only near its epipolar line: fewer candidates to compare
    // (the cost of mapping) and a ratio test among the geometrically possible ones.
    Chains chains(firstObs);
    const int n = static_cast<int>(views.size());
    std::vector<std::pair<int, int>> matches;
    // Neighbours first: their matches are the surest, and a chain they made refuses the
    // wrong links of wider gaps.
    for (int gap = 1; gap <= o.matchAhead; ++gap)
        for (int i = 0; i + gap < n; ++i) {
            const int j = i + gap;
            EpipolarMatches(views[static_cast<std::size_t>(i)], views[static_cast<std::size_t>(j)], K, o.maxErrorPx, matches);
            const View& a = views[static_cast<std::size_t>(i)];
            const View& b = views[static_cast<std::size_t>(j)];
            for (const auto& [ia, ib] : matches) {
                const cv::KeyPoint& ka = a.keypoints[static_cast<std::size_t>(ia)];
                const cv::KeyPoint& kb = b.keypoints[static_cast<std::size_t>(ib)];
                // Triangulated from the pair, the point must lie in front of both and
                // reproject onto both.
                Track pair;
                pair.obs = {{i, ia}, {j, ib}};
                if (!Triangulate(views, K, pair.obs, pair.X)) continue;
                if (ErrorPx(a, K, pair.X.data(), ka.pt) > o.maxErrorPx * std::pow(kScaleFactor, ka.octave) ||
                    ErrorPx(b, K, pair.X.data(), kb.pt) > o.maxErrorPx * std::pow(kScaleFactor, kb.octave))
                    continue;
                chains.Join(firstObs[static_cast<std::size_t>(i)] + ia, firstObs[static_cast<std::size_t>(j)] + ib);
            }
        }

    std::vector<Track> tracks;
    {
        std::map<int, std::vector<Obs>> groups;
        for (int v = 0; v < n; ++v)
            for (int k = 0; k < firstObs[static_cast<std::size_t>(v) + 1] - firstObs[static_cast<std::size_t>(v)]; ++k) {
                const int id = firstObs[static_cast<std::size_t>(v)] + k;
                groups[chains.Find(id)].push_back({v, k});
            }
        for (auto& [root, obs] : groups) {
            if (obs.size() < 2) continue;
            // A chain through two features of one frame joined different points: dropped.
            bool twice = false;
            for (std::size_t s = 1; s < obs.size(); ++s) twice = twice || obs[s].view == obs[s - 1].view;
            if (twice) continue;
            Track t;
            t.obs = std::move(obs);
            if (!Fit(views, K, o.maxErrorPx, t)) continue;
            tracks.push_back(std::move(t));
        }
    }
    for (std::size_t ti = 0; ti < tracks.size(); ++ti)
        for (const Obs& ob : tracks[ti].obs) views[static_cast<std::size_t>(ob.view)].owner[static_cast<std::size_t>(ob.kp)] = static_cast<int>(ti);

    // Other views that see a track where it projects, with a close descriptor, join it.
    // First outwards along the walk, one view at a time and fitted again after each, so the
    // point's position sharpens as the baseline widens and the next view's search stays
    // small; then every other view (the walk coming back).
    const auto lookFor = [&](const Track& track, int self, const std::vector<const std::uint8_t*>& known, int vi) {
        const View& v = views[static_cast<std::size_t>(vi)];
        double c[3];
        v.ToCamera(track.X.data(), c);
        if (c[2] < 0.1) return -2;
        const double u = K.fx * c[0] / c[2] + K.cx, w = K.fy * c[1] / c[2] + K.cy;
        if (u < 0 || w < 0 || u >= header.width || w >= header.height) return -2;
        int best = -1, bestDist = 41;
        const int cu = static_cast<int>(u) / kCell, cw = static_cast<int>(w) / kCell;
        for (int cy = cw - 1; cy <= cw + 1; ++cy)
            for (int cx = cu - 1; cx <= cu + 1; ++cx) {
                const auto cell = v.cells.find(CellKey(cx, cy));
                if (cell == v.cells.end()) continue;
                for (const int kp : cell->second) {
                    const int owner = v.owner[static_cast<std::size_t>(kp)];
                    if (owner >= 0 && (owner == self || !tracks[static_cast<std::size_t>(owner)].alive)) continue;
                    const cv::KeyPoint& k = v.keypoints[static_cast<std::size_t>(kp)];
                    if (std::hypot(k.pt.x - u, k.pt.y - w) > o.maxErrorPx * std::pow(kScaleFactor, k.octave)) continue;
                    int dist = 256;
                    for (const std::uint8_t* d : known) dist = std::min(dist, Hamming(d, v.descriptors.ptr(kp)));
                    if (dist < bestDist) {
                        bestDist = dist;
                        best = kp;
                    }
                }
            }
        return best;
    };
    const auto sees = [](const Track& t, int vi) {
        return std::any_of(t.obs.begin(), t.obs.end(), [&](const Obs& ob) { return ob.view == vi; });
    };
    // Adds the observation and fits again; undone when the fit leaves the track worse. A
    // feature of another track brings that whole track: the same point, chained apart where
    // its look changed along the walk.
    const auto join = [&](int self, const Obs& ob) {
        Track& track = tracks[static_cast<std::size_t>(self)];
        const int owner = views[static_cast<std::size_t>(ob.view)].owner[static_cast<std::size_t>(ob.kp)];
        const std::vector<Obs> before = track.obs;
        const std::array<double, 3> X = track.X;
        std::size_t wanted = before.size() + 1;
        if (owner >= 0) {
            const Track& other = tracks[static_cast<std::size_t>(owner)];
            for (const Obs& a : other.obs)
                if (std::any_of(before.begin(), before.end(), [&](const Obs& b) { return b.view == a.view; })) return false;
            track.obs.insert(track.obs.end(), other.obs.begin(), other.obs.end());
            wanted = std::max(before.size(), other.obs.size()) + 1;
        } else {
            track.obs.push_back(ob);
        }
        std::sort(track.obs.begin(), track.obs.end(), [](const Obs& a, const Obs& b) { return a.view < b.view; });
        if (Fit(views, K, o.maxErrorPx, track) && track.obs.size() >= wanted) {
            if (owner >= 0) {
                Track& other = tracks[static_cast<std::size_t>(owner)];
                for (const Obs& a : other.obs) views[static_cast<std::size_t>(a.view)].owner[static_cast<std::size_t>(a.kp)] = -1;
                other.alive = false;
                other.obs.clear();
            }
            for (const Obs& a : track.obs) views[static_cast<std::size_t>(a.view)].owner[static_cast<std::size_t>(a.kp)] = self;
            return true;
        }
        track.obs = before;
        track.X = X;
        return false;
    };
    for (std::size_t ti = 0; ti < tracks.size(); ++ti) {
        Track& track = tracks[ti];
        if (!track.alive) continue;
        const int self = static_cast<int>(ti);
        std::vector<const std::uint8_t*> known;
        for (std::size_t s = 0; s < track.obs.size() && known.size() < 4; s += std::max<std::size_t>(1, track.obs.size() / 4))
            known.push_back(views[static_cast<std::size_t>(track.obs[s].view)].descriptors.ptr(track.obs[s].kp));
        for (const int dir : {1, -1}) {
            int misses = 0;
            for (int vi = dir > 0 ? track.obs.back().view + 1 : track.obs.front().view - 1; vi >= 0 && vi < n && misses < 3; vi += dir) {
                if (sees(track, vi)) continue;
                const int kp = lookFor(track, self, known, vi);
                if (kp == -2) break;
                if (kp >= 0 && join(self, {vi, kp})) misses = 0;
                else ++misses;
            }
        }
        for (int vi = 0; vi < n; ++vi) {
            if (sees(track, vi)) continue;
            const int kp = lookFor(track, self, known, vi);
            if (kp >= 0) join(self, {vi, kp});
        }
    }
    for (Track& t : tracks) t.alive = t.alive && static_cast<int>(t.obs.size()) >= o.minViews;

    if (o.bundleAdjust) {
        // Twice: the first pass settles the points; observations that still miss by more than
        // their bound are then dropped, and the second pass fits without them.
        for (int pass = 0; pass < 2; ++pass) {
            BundleAdjust(views, K, tracks, o);
            for (Track& t : tracks) {
                if (!t.alive) continue;
                std::vector<Obs> kept;
                for (const Obs& ob : t.obs) {
                    const View& v = views[static_cast<std::size_t>(ob.view)];
                    const cv::KeyPoint& k = v.keypoints[static_cast<std::size_t>(ob.kp)];
                    if (ErrorPx(v, K, t.X.data(), k.pt) <= o.maxErrorPx * std::pow(kScaleFactor, k.octave)) kept.push_back(ob);
                }
                t.obs = std::move(kept);
                t.alive = static_cast<int>(t.obs.size()) >= o.minViews;
            }
        }
    }

    std::vector<std::vector<std::uint32_t>> seenBy(views.size());
    for (Track& track : tracks) {
        if (!track.alive) continue;
        double parallaxDeg = 0, sigmaM = 0;
        Determination(views, K, track, parallaxDeg, sigmaM);
        if (parallaxDeg < o.minParallaxDeg || !(sigmaM <= o.maxSigmaM)) continue;
        MapPoint p;
        p.position = FromCv(cv::Point3d(track.X[0], track.X[1], track.X[2]));
        if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y) || !std::isfinite(p.position.z) ||
            std::max({std::fabs(p.position.x), std::fabs(p.position.y), std::fabs(p.position.z)}) > 1e5f)
            continue;
        // Up to three descriptors: the one closest to all the others, then whichever is
        // farthest from those taken while it differs enough to match views the others miss.
        std::vector<const std::uint8_t*> all;
        for (const Obs& ob : track.obs) all.push_back(views[static_cast<std::size_t>(ob.view)].descriptors.ptr(ob.kp));
        std::size_t medoid = 0;
        int medoidSum = std::numeric_limits<int>::max();
        for (std::size_t a = 0; a < all.size(); ++a) {
            int sum = 0;
            for (std::size_t b = 0; b < all.size(); ++b) sum += Hamming(all[a], all[b]);
            if (sum < medoidSum) {
                medoidSum = sum;
                medoid = a;
            }
        }
        std::vector<std::size_t> taken = {medoid};
        while (taken.size() < kMaxDescriptors) {
            std::size_t far = 0;
            int farDist = -1;
            for (std::size_t a = 0; a < all.size(); ++a) {
                int nearest = 256;
                for (const std::size_t t : taken) nearest = std::min(nearest, Hamming(all[a], all[t]));
                if (nearest > farDist) {
                    farDist = nearest;
                    far = a;
                }
            }
            if (farDist < kDistinctBits) break;
            taken.push_back(far);
        }
        p.descriptorCount = static_cast<std::uint8_t>(taken.size());
        for (std::size_t d = 0; d < taken.size(); ++d) std::copy(all[taken[d]], all[taken[d]] + kDescriptorBytes, p.descriptors[d].begin());
        const auto index = static_cast<std::uint32_t>(map.points.size());
        if (index >= kMaxMapPoints) break;
        map.points.push_back(p);
        for (const Obs& ob : track.obs) seenBy[static_cast<std::size_t>(ob.view)].push_back(index);
    }
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (seenBy[i].empty()) continue;
        const cv::Mat rvec = (cv::Mat_<double>(3, 1) << views[i].aa[0], views[i].aa[1], views[i].aa[2]);
        const cv::Mat tvec = (cv::Mat_<double>(3, 1) << views[i].t[0], views[i].t[1], views[i].t[2]);
        MapView view;
        view.mapFromCamera = vistrel::Inverse(PoseFromCv(rvec, tvec));
        view.points = std::move(seenBy[i]);  // ascending: points were added in order
        map.views.push_back(std::move(view));
    }
    return R::Ok(std::move(map));
}

}  // namespace halvane_place
