#pragma once
// Visual localization for the development cloud: a frame's ORB features matched against
// the place's map, which its blocks share (retrieval of the map's regions first, then an
// exact Hamming scan of their points), the camera's pose from the matches by RANSAC PnP
// with refinement, answered Found only when the pose is well held and has no rival, and
// each block's pose through its pose in the map. OpenCV stays inside the .cpp: the viewer
// never links this library.
#include "place_map.h"
#include "refcloud/localizer.h"

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvane_place {

struct VisualLocalizerOptions {
    std::size_t maxJpegBytes = 8u << 20;
    std::size_t maxPixels = 4096u * 4096u;
    // The frame's ORB pyramid reaches below the frame's own scale too: `orbFirstLevel`
    // levels of the frame enlarged (1.2 each, so about 2x at the finest), then the frame
    // and its reductions, `orbLevels` in all. A facade seen from twice the distance it was
    // mapped from shows its texture at half the mapped scale; only in the enlarged levels
    // do its corners and patches meet the mapped ones at their own scale. Measured on an
    // open square walked 10-20 m from facades mapped from 8 m: 35 % of the frames answered
    // within bounds with the frame's scale alone, 98 % with the enlarged levels; the
    // features are shared out over the levels by area, hence twice as many.
    int orbFeatures = 3000;
    int orbLevels = 12;
    int orbFirstLevel = 4;
    // The enlarged levels cost memory and time with the square of the enlargement: a frame
    // as large as the service accepts would need some 250 MB for its pyramid. The finest
    // level stays within this many pixels, so a viewer's frames (640x480 and below) get all
    // four, 1280x720 two, 1920x1080 none (their own pixels already hold that detail).
    std::size_t maxEnlargedPixels = std::size_t{2} << 20;
    int minFeatures = 60;
    int minMatches = 20;
    int minInliers = 25;
    double ransacThresholdPx = 3.0;
    // Map descriptors compared exactly per query: a larger map is first narrowed to its
    // regions that the frame's words point at, so the cost does not grow with the place.
    std::size_t retrievalBudget = 8192;
    // The share of the image's cells (8 x 6) holding an inlier: a pose resting on one
    // corner of the frame is poorly held.
    double minCoverage = 0.15;
    // One standard deviation of the refined pose (from the reprojection's Jacobian and the
    // inliers' own scatter), along its worst direction.
    double maxPositionUncertaintyM = 0.15;
    double maxRotationUncertaintyDeg = 1.0;
    // The map points' own position error assumed in that estimate.
    double mapNoiseM = 0.01;
    // Matched points farther than this (median) make an uncertain pose read "too far".
    double farDepthM = 8.0;
    // Against a second pose elsewhere (solved from the matches the first leaves and from
    // the look-alikes of its inliers), a pose holds only with this many of the frame's
    // features that it explains, the other does not, and that have no look-alike in the
    // map. Otherwise the view is ambiguous.
    int minTellingFeatures = 25;
    // ... and at least this share of the features it explains.
    double minTellingShare = 0.05;
};

// The ORB pyramid a frame of `width` x `height` pixels is searched with: `firstLevel`
// enlarged levels (at most the options', fewer where the finest would pass
// maxEnlargedPixels), then the frame and the same reductions, `levels` in all.
struct OrbPyramid {
    int levels = 8;
    int firstLevel = 0;
};
OrbPyramid PyramidFor(int width, int height, const VisualLocalizerOptions& options);

// Why a frame's request cannot be localized at all (the service answers 400 with it).
class BadLocalizationRequest : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// What an answer weighed, for tools that judge it against ground truth (never sent to a
// viewer): for a view answered NotFound as ambiguous, the poses that explain it alike,
// camera from map, the first pose found and its rival.
struct LocalizationDebug {
    std::vector<vistrel::Pose> rivalCamerasFromMap;
};

class VisualLocalizer : public refcloud::Localizer {
public:
    // The map of each place label (one, shared by the place's blocks).
    explicit VisualLocalizer(std::map<std::string, PlaceMap> maps, VisualLocalizerOptions options = {});
    ~VisualLocalizer() override;

    // Found with every block of the map when the camera's pose in it passed the checks
    // (each block's pose through its pose in the map: camera from block), or NotFound
    // saying why: too few features, too few matches, no pose, pose rejected (too few
    // inliers, behind the camera, too little of the image, too uncertain), too far,
    // ambiguous, no maps for the place. Throws BadLocalizationRequest for an image or
    // intrinsics it cannot use. Thread-safe; computes on the calling thread, and its
    // calculationDuration is that computation alone.
    vistrel::LocalizationAnswer Localize(const std::string& place, const vistrel::LocalizationRequest& request) override;
    // The same, and what the answer weighed in `debug` (when not null).
    vistrel::LocalizationAnswer Localize(const std::string& place, const vistrel::LocalizationRequest& request,
                                         LocalizationDebug* debug);

    // The labels with maps.
    std::vector<std::string> places() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The maps of a pack's places: the one `<pack>/Places/<label>/maps/*.hvmap` of every label
// given that has such a folder. Fails naming the first unreadable map, or a folder with
// more than one.
vistrel::Result<std::map<std::string, PlaceMap>> ReadPackMaps(const std::filesystem::path& packDir,
                                                             const std::vector<std::string>& labels);

}  // namespace halvane_place
