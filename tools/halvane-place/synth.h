#pragma once
// Synthetic places: a place's textured planes (arengine/synthetic_place.h describes the scene
// file) rendered by ray casting along one of its camera paths, written as a recorded-frame
// file with the device poses, the blocks' true poses and the path's disturbances. The same
// scene, path and seed give the same bytes.
#include "arengine/result.h"

#include <filesystem>
#include <string>

namespace halvane_place {

vistrel::Result<bool> SynthesizeRecording(const std::filesystem::path& scene, const std::string& path,
                                          const std::filesystem::path& out);

}  // namespace halvane_place
