#pragma once
// A sample place's folder: its scene, the maps and the walks made from it.
//
//   <place folder>/scene.json        the synthetic scene (see synth.h) with the paths
//                                    "mapping", "near" and "far"
//   <place folder>/maps/place.hvmap  the place's map, shared by the scene's blocks
//   <place folder>/walks/near.hvrec  a walk close to the mapping path
//   <place folder>/walks/far.hvrec   a walk farther off, with disturbances
// The walks carry ground truth and the visual localizer's answers to each frame (answer
// times fixed at 0.05 s so the files are reproducible), for replays without the localizer.
#include "arengine/result.h"

#include <filesystem>

namespace halvane_place {

// Makes the maps and walks of `placeFolder`'s scene under `outFolder` (the place folder
// itself to refresh it). The same scene gives the same bytes.
vistrel::Result<bool> MakePlaceFolder(const std::filesystem::path& placeFolder, const std::filesystem::path& outFolder);

}  // namespace halvane_place
