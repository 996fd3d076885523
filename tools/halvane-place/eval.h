#pragma once
// Localization accuracy of a recording with ground truth: every frame sent to the visual
// localizer with the place's map, each block in view checked against its true pose. And the same for whole place folders, walk by walk, with totals per place and over
// all of them.
#include "arengine/localization_protocol.h"
#include "arengine/synthetic_place.h"
#include "map_accuracy.h"
#include "place_map.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vistrel {
class RecordingReader;
}

namespace halvane_place {


// A found block counts as right within these; beyond them it is a false Found.
inline constexpr double kFalsePositionM = 0.25;
inline constexpr double kFalseRotationDeg = 5.0;
// A block is in view when this many of the map's points project into the frame in front.
// With the walk's scene known (WalkScene), a point counts only where the frame sees it at a
// usable scale: not hidden behind a plane or the walk's occluder, and at a scale within
// kUsableScale of the scales the mapping path saw it at (ORB's pyramid spans about a factor
// 2 each way between a map's descriptor and a frame's), both across the line of sight (its
// distance) and along the surface's slope (its distance over the cosine between the line
// of sight and its surface's normal): a wall seen from much farther than it was mapped
// from, or at a far more grazing angle, or a stretch of a corridor never mapped, is not in
// view.
inline constexpr int kInViewPoints = 40;
inline constexpr double kUsableScale = 2.0;

// A view is ambiguous in truth when the place, drawn from a pose the localizer weighed
// against the one it found (beyond the bounds above from the truth), looks the same as drawn
// from the true pose: the walk's camera, lens and light, without its noise, blur, exposure or
// passer-by (those are not the place). Then NotFound is the right answer. Two pictures look
// the same when at most kAlikeShare of the frame differs, a pixel differing when no pixel
// of the other picture within kAlikeShiftPx across and down has its grey within
// kAlikeGreyLevels:
// - the shift: a weighed pose is known only to the localizer's reprojection tolerance (3 px),
//   and the picture drawn from it is off by about that much; the frame's edge, where what
//   lies beyond it would be needed, is left out by as much;
// - the grey: ORB's corner test needs 20 levels of contrast, so a smaller difference makes
//   no feature of its own that could tell the two places apart;
// - the share: where the place truly repeats the pictures differ only in scattered pixels
//   (the weighed pose's error beyond the shift, at near surfaces and depth edges); anything
//   the place shows from one pose and not from the other is a patch of its own, and one per
//   cent of a 480 x 360 frame is a square of 42 pixels, a 40 cm poster seen from 4 m.
inline constexpr int kAlikeShiftPx = 3;
inline constexpr float kAlikeGreyLevels = 20;
inline constexpr double kAlikeShare = 0.01;

// The share of the frame (away from its edge by kAlikeShiftPx) where two pictures of
// `width` x `height` greys differ as above: the larger of the two ways round.
double DifferingShare(const std::vector<float>& a, const std::vector<float>& b, int width, int height);

// The angle between two rotations, in double: errors of a hundredth of a degree read as such.
double RotationErrorDeg(const engine::Quaternion& a, const engine::Quaternion& b);

struct FrameBlockResult {
    std::string blockId;
    bool inView = false;
    bool found = false;
    // In view, answered NotFound, and the view ambiguous in truth: a right answer.
    bool ambiguousInTruth = false;
    double positionErrorM = 0, rotationErrorDeg = 0;
};

struct FrameResult {
    std::uint64_t timestampNs = 0;
    std::string status;   // the answer's
    std::string message;  // its reason when not found
    std::vector<FrameBlockResult> blocks;
    // For an answer that weighed rival poses, with the scene known: whether the view is
    // ambiguous in truth, and the smallest share of the frame that a rival's picture (one
    // beyond the bounds from the truth) differs in from the truth's; -1 when none was drawn.
    bool ambiguousInTruth = false;
    double rivalPictureDiffers = -1;
};

struct EvalTotals {
    int frames = 0;
    int framesInView = 0;   // (frame, block) pairs with the block in view
    int found = 0;          // of those, found within the error bounds
    int falseFound = 0;     // Found beyond the error bounds (in view or not), or for a block the truth does not have
    int foundOutOfView = 0; // Found within the bounds for a block not in view: neither success nor false
    int ambiguousInTruth = 0;  // pairs in view answered NotFound where the view is ambiguous in truth
    double successRate = 0;    // found over the pairs in view
    double successRateCountingAmbiguous = 0;  // (found + ambiguousInTruth) over the pairs in view
    double medianPositionErrorM = 0, p95PositionErrorM = 0, medianRotationErrorDeg = 0, p95RotationErrorDeg = 0;
};

struct EvalResult {
    std::vector<FrameResult> frames;
    EvalTotals totals;
    // Of every Found block the truth has, right or wrong: what the medians are taken over.
    std::vector<double> positionErrors, rotationErrors;
};

// The scene a walk was drawn from and the walk's path in it, for the in-view rule.
struct WalkScene {
    const vistrel::synthetic::Scene* scene = nullptr;
    std::string path;
    std::string mappingPath = "mapping";
};

// With `answersOut`, also writes the recording again with each frame's answer in its
// recorded-answers part.
vistrel::Result<EvalResult> Evaluate(const std::filesystem::path& recording, const PlaceMap& map,
                                     const std::optional<std::filesystem::path>& answersOut = std::nullopt,
                                     const WalkScene& walkScene = {});

std::string EvalJson(const EvalResult& result);
std::string EvalText(const EvalResult& result);

// Sums of counts, medians over the pooled errors.
EvalTotals Combine(const std::vector<const EvalResult*>& results);

struct WalkFigures {
    std::string walk;
    EvalResult result;
};
struct PlaceFigures {
    std::string place, folder;
    std::vector<WalkFigures> walks;
    EvalTotals totals;
    MapAccuracy map;  // how far its map's points lie from the scene's surfaces
};
struct PlacesFigures {
    std::vector<PlaceFigures> places;
    EvalTotals totals;
};

// Every walk of every place folder (a folder with scene.json: each path but "mapping" is a
// walk). A folder's maps/ and walks/<path>.hvrec are used where they exist; what is missing
// is made under `work`/<label> (the mapping path synthesized and mapped into the place's one
// map; the walks synthesized) and reused from there by a later run with the same scene.
vistrel::Result<PlacesFigures> EvaluatePlaces(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& work);

std::string PlacesJson(const PlacesFigures& figures);
// One table: a row per walk, a row per place, one for all.
std::string PlacesTable(const PlacesFigures& figures);

}  // namespace halvane_place
