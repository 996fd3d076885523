#pragma once
// Localization accuracy of a recording with ground truth: every frame sent to the visual
// localizer with the place maps of a folder, each block in view checked against its true
// pose.
#include "arengine/localization_protocol.h"
#include "place_map.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vistrel {
class RecordingReader;
}

namespace halvane_place {

// The request a viewer sends for frame `index` of a JPEG recording: its image, capture
// time, device pose and the recording's intrinsics.
vistrel::Result<vistrel::LocalizationRequest> FrameRequest(const vistrel::RecordingReader& recording, std::size_t index);

// A found block counts as right within these; beyond them it is a false Found.
inline constexpr double kFalsePositionM = 0.25;
inline constexpr double kFalseRotationDeg = 5.0;
// A block is in view when this many of its map points project into the frame in front.
inline constexpr int kInViewPoints = 40;

struct FrameBlockResult {
    std::string blockId;
    bool inView = false;
    bool found = false;
    double positionErrorM = 0, rotationErrorDeg = 0;
};

struct FrameResult {
    std::uint64_t timestampNs = 0;
    std::string status;   // the answer's
    std::string message;  // its reason when not found
    std::vector<FrameBlockResult> blocks;
};

struct EvalTotals {
    int frames = 0;
    int framesInView = 0;   // (frame, block) pairs with the block in view
    int found = 0;          // of those, found within the error bounds
    int falseFound = 0;     // Found for a block out of view or beyond the error bounds
    double successRate = 0;
    double medianPositionErrorM = 0, p95PositionErrorM = 0, medianRotationErrorDeg = 0;
};

struct EvalResult {
    std::vector<FrameResult> frames;
    EvalTotals totals;
};

// With `answersOut`, also writes the recording again with each frame's answer in its
// recorded-answers part.
vistrel::Result<EvalResult> Evaluate(const std::filesystem::path& recording, const std::vector<PlaceMap>& maps,
                                     const std::optional<std::filesystem::path>& answersOut = std::nullopt);

std::string EvalJson(const EvalResult& result);
std::string EvalText(const EvalResult& result);

}  // namespace halvane_place
