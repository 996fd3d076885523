#pragma once
// Synthetic places: a place described as textured planes (walls, floor, posters), read from
// its scene file and drawn from any camera pose. The place tool ray-casts them along camera
// paths into recordings with ground truth; the virtual camera frame source draws them live
// from a user's pose, so both show the same textures.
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
// `right` and `up` span a plane (texture across `right`, up along `up`). Everything read
// here is in the engine's frame (left-handed: z mirrored); the same file and seed give the
// same textures, bit for bit.
#include "arengine/camera_parameters.h"
#include "arengine/pose.h"
#include "arengine/recording.h"
#include "arengine/result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vistrel::synthetic {

// Its own draws from the generator, so the bytes do not depend on a library's distributions.
struct Rng {
    std::mt19937 gen;
    explicit Rng(std::uint32_t seed) : gen(seed) {}
    double Uniform() { return gen() / 4294967296.0; }
    double Uniform(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
    double Gauss();
};

struct TextureLevel {
    int width = 1, height = 1;
    std::vector<float> pixels;  // 0..255, rows top to bottom
};

struct Texture {
    int width = 1, height = 1;
    std::vector<float> pixels;       // 0..255
    std::vector<std::uint8_t> mask;  // empty: opaque
    // Halved levels below the full one (made by BuildLevels), for drawing at a distance.
    std::vector<TextureLevel> levels;

    // u, v in 0..1, bilinear.
    float At(double u, double v) const;
    bool Opaque(double u, double v) const;
    void BuildLevels();
};

// Overlapping rectangles and ellipses of every size and grey on smooth noise.
Texture ShapesTexture(int w, int h, double ppm, std::uint32_t seed, double contrast);
// One grey; with the mask, an ellipse filling the square.
Texture FlatTexture(float grey, bool ellipseMask);

struct Plane {
    engine::Vector3 center, right, up, normal;
    double width = 1, height = 1;
    Texture texture;
};

struct PathKey {
    double t = 0;
    engine::Vector3 position, lookAt;
};

// What the recordings add to the clean picture, per path.
struct Disturbances {
    double motionBlurPx = 0, noise = 0;
    double exposureLo = 1, exposureHi = 1;
    std::optional<Plane> occluder;  // a person-sized dark shape walking across
    engine::Vector3 occluderVelocity{0, 0, 0};
};

struct Path {
    double fps = 4, start = 1;
    std::vector<PathKey> keys;
    Disturbances disturbances;
};

struct Scene {
    std::string label;
    std::uint32_t seed = 1;
    int width = 0, height = 0;
    Intrinsics intrinsics;
    int jpegQuality = 88;
    float sky = 190;
    std::vector<Plane> planes;
    std::vector<RecordedBlockPose> blocks;  // engine frame
    std::map<std::string, Path> paths;

    CameraParameters Camera() const { return CameraParameters(width, height, intrinsics); }
};

// Reads a scene file; the error names the file and what is wrong.
Result<Scene> LoadScene(const std::filesystem::path& file);
Result<Scene> ParseScene(const std::string& text, const std::string& name);

// The engine's camera pose at `position` looking at `target` (+z forward, y up).
Pose LookAt(const engine::Vector3& position, const engine::Vector3& target);
// A path's camera position and target at time t (linear between keys).
void PathAt(const Path& path, double t, engine::Vector3& position, engine::Vector3& target);

// Nearest opaque hit along the ray; the sky's grey when nothing is hit.
float Trace(const std::vector<const Plane*>& planes, const engine::Vector3& origin, const engine::Vector3& dir, float sky);

// Ray-casts `planes` from `camera` with 3x3 samples per pixel (fine texture does not alias
// at a distance) into `image` (width*height, 0..255 floats). The recordings' renderer.
void RayCast(const std::vector<const Plane*>& planes, const Pose& camera, const Intrinsics& in, int width, int height,
             float sky, std::vector<float>& image);

// Draws `scene` from `camera` into `grey` (width*height bytes) at the scene's camera: each
// plane mapped onto the pixels it covers, its texture read at the level that matches a
// pixel's footprint, nearest plane in front. Fast enough to run every frame; the planes'
// texture levels are made on the first call. Same pose, same bytes.
void Draw(Scene& scene, const Pose& camera, std::uint8_t* grey);

}  // namespace vistrel::synthetic
