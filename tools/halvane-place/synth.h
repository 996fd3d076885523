#pragma once
// Synthetic places: textured planes rendered by ray casting along a camera path, written as
// a recorded-frame file with the device poses and the blocks' true poses.
//
// Scene file (JSON; right-handed metres, x right, y up, as every file of the pack):
//   {"label": "plaza", "seed": 11,
//    "camera": {"width": 480, "height": 360, "fx": 420, "fy": 420, "cx": 240, "cy": 180},
//    "jpegQuality": 88, "sky": 190,
//    "planes": [{"name": "facade", "center": [x,y,z], "right": [x,y,z], "up": [x,y,z],
//                "size": [w,h], "texture": {"kind": "shapes"|"blank", "seed": 1,
//                "pixelsPerMetre": 160, "contrast": 1.0, "grey": 128}}],
//    "blocks": [{"id": "..", "name": "..", "position": [x,y,z], "rotation": [x,y,z,w]}],
//    "paths": {"<name>": {"fps": 4, "start": 1.0,
//               "keys": [{"t": 0, "position": [x,y,z], "lookAt": [x,y,z]}],
//               "disturbances": {"motionBlurPx": 4, "exposure": [0.7, 1.3], "noise": 3,
//                                "occluder": {"center": [x,y,z], "velocity": [x,y,z],
//                                             "size": [0.6, 1.8]}}}}}
// `right` and `up` span a plane (texture across `right`, up along `up`); `start` is the
// first frame's capture time in seconds; camera positions and targets are interpolated
// linearly between keys. The same scene, path and seed give the same bytes.
#include "arengine/result.h"

#include <filesystem>
#include <string>

namespace halvane_place {

vistrel::Result<bool> SynthesizeRecording(const std::filesystem::path& scene, const std::string& path,
                                          const std::filesystem::path& out);

}  // namespace halvane_place
