#pragma once
// Synthetic walks: a camera moving past a textured wall, rendered frame by frame, with the
// device poses, the blocks' true poses and the answers a localization service would give.
#include "arengine/recording.h"

#include <string>
#include <vector>

namespace halvane_record {

struct SynthBlock {
    std::string id;
    std::string name;
    vistrel::Pose pose;  // in the walk's world (engine convention)
};

struct SynthOptions {
    std::string label;
    std::vector<SynthBlock> blocks;
    int width = 640, height = 480;
    double fps = 6;
    double seconds = 8;
    // Answers before this share of the walk are NotFound (the camera has not seen enough).
    double notFoundShare = 0.25;
    vistrel::PixelFormat format = vistrel::PixelFormat::Jpeg;
    int quality = 70;
};

// Writes the walk; returns the error text, empty on success.
std::string WriteSyntheticWalk(const std::string& path, const SynthOptions& options);

// The frame the walk shows at time t (grey, width*height).
void RenderFrame(const SynthOptions& options, const vistrel::Pose& camera, std::vector<std::uint8_t>& out);
vistrel::Pose WalkPose(double t, double seconds);

}  // namespace halvane_record
