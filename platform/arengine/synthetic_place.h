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
//                "size": [w,h], "gain": 1.0, "repeat": [nx, ny],
//                "texture": {"kind": "shapes"|"blank"|"image", "seed": 1,
//                "pixelsPerMetre": 160, "contrast": 1.0, "grey": 128,
//                "file": "photos/facade.jpg"}}],
//    "blocks": [{"id": "..", "name": "..", "position": [x,y,z], "rotation": [x,y,z,w]}],
//    "paths": {"<name>": {"fps": 4, "start": 1.0,
//               "camera": {"width": .., "height": .., "fx": .., "fy": .., "cx": .., "cy": ..,
//                          "k1": 0, "k2": 0},
//               "lighting": {"gain": 1.0, "planes": {"<plane name>": 0.6}},
//               "keys": [{"t": 0, "position": [x,y,z], "lookAt": [x,y,z], "roll": 0}],
//               "disturbances": {"motionBlurPx": 4, "exposure": [0.7, 1.3], "noise": 3,
//                                "occluder": {"center": [x,y,z], "velocity": [x,y,z],
//                                             "size": [0.6, 1.8]}}}}}
// `right` and `up` span a plane (texture across `right`, up along `up`). A texture covers
// the plane once, or `repeat` times across and up (nx, ny tiles, each the same texture).
// Kinds: "shapes" (overlapping shapes that make every part of a wall unlike any other),
// "blank" (one grey), "image" (a PNG or JPEG photograph, `file` relative to the scene file's
// folder, stretched over one tile and resampled to `pixelsPerMetre` texels a metre, or kept
// at its own size without it; transparent pixels of a PNG cut the plane out). `gain`
// scales a plane's brightness (a shaded facade, a lit shop front); a path's `lighting`
// scales them again while that path is recorded (the light of another hour than the
// mapping run's). A path's `camera` replaces the scene's for its recording, with radial
// distortion x_d = x (1 + k1 r^2 + k2 r^4) in normalised coordinates (the recording carries
// the pinhole intrinsics only, as a viewer that does not know its lens would send). `roll`
// turns the camera about its line of sight, degrees, positive turning the camera's up
// toward its right; keys are interpolated linearly.
//
// Every value is checked before use; a refusal names the file, the key and the limit:
//   seed, texture seed       integers 0..4294967295
//   camera width, height     integers 16..4096; fx, fy 1..100000; cx 0..width, cy 0..height;
//                            k1, k2 -1..1, and the lens must not fold the picture
//   jpegQuality              integer 1..100;  sky, grey 0..255
//   coordinates              -10000..10000 m (centres, positions, targets, velocities)
//   right, up                non-zero, not parallel (more than 0.5 degrees apart)
//   size                     0.01..1000 m a side (occluder 0.01..100)
//   pixelsPerMetre           10..1000; a texture (one tile) at most 4096 texels a side
//   repeat                   integers 1..256
//   contrast 0..10, gain 0..10, lighting gains 0..10, exposure 0.05..10 (lo <= hi)
//   motionBlurPx 0..64, noise 0..64
//   fps                      (0, 120]; start 0..1000000 s; key times 0..86400 s, rising
//   roll                     -180..180 degrees
//   a key's lookAt           at least 1 mm from its position, along the path too
//   planes at most 256, their textures at most 32 Mi texels together, paths at most 64,
//   keys at most 10000, frames of one path at most 20000; an image file at most 64 MiB
//   and 4096 pixels a side (read from its header before it is decoded), a relative path
//   inside the scene's folder (no "..") naming a regular file.
// Looking straight up or down is a legal camera. Everything read here is in the engine's
// frame (left-handed: z mirrored); the same file and seed give the same textures, bit for
// bit.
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

// A fresh number for each texture made: what a drawer that keeps copies of textures (a GL
// context) knows one by. Copies of a texture share it.
std::uint64_t NewTextureId();

// Contract: a texture's pixels and mask do not change once it has been drawn (its levels and
// any drawer's copy are made from them once); a changed picture is a new texture.
struct Texture {
    std::uint64_t id = NewTextureId();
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

// The largest texture (one tile) a side, and all of a scene's textures together.
inline constexpr int kMaxTextureSide = 4096;
inline constexpr std::size_t kMaxSceneTexels = std::size_t{32} << 20;

struct Plane {
    std::string name;
    engine::Vector3 center, right, up, normal;
    double width = 1, height = 1;
    int repeatX = 1, repeatY = 1;
    float gain = 1;
    Texture texture;

    // The grey at (a, b) of the plane (0..1 across and down), with its tiles and gain.
    float At(double a, double b) const;
    bool Opaque(double a, double b) const;
};

struct PathKey {
    double t = 0;
    engine::Vector3 position, lookAt;
    double roll = 0;  // degrees
};

// A path's own camera: the recording's size and pinhole intrinsics, and the lens's radial
// distortion, which only the pictures show.
struct PathCamera {
    int width = 0, height = 0;
    Intrinsics intrinsics;
    double k1 = 0, k2 = 0;
};

// Radial distortion of normalised image coordinates (x right, y down from the principal
// point, in focal lengths).
struct Distortion {
    double k1 = 0, k2 = 0;
    bool None() const { return k1 == 0 && k2 == 0; }
    // The undistorted point that the lens draws at (xd, yd).
    void Undistort(double xd, double yd, double& x, double& y) const;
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
    std::optional<PathCamera> camera;  // the scene's when absent
    // Light while this path is recorded: every plane's gain times `lightingGain`, and times
    // its entry in `planeLighting` (by plane name).
    double lightingGain = 1;
    std::map<std::string, double> planeLighting;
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

// Reads a scene file; the error names the file, the key and what is wrong. Image textures
// are read relative to `folder` (LoadScene: the scene file's own).
Result<Scene> LoadScene(const std::filesystem::path& file);
Result<Scene> ParseScene(const std::string& text, const std::string& name, const std::filesystem::path& folder = {});

// The engine's camera pose at `position` looking at `target` (+z forward, y up where it can
// be: looking straight up or down, the camera's up is the engine's +z or -z), turned by
// `rollDeg` about its line of sight. Never NaN: a target at the position (or anything not
// finite) gives the unturned camera at the position, or at the origin.
Pose LookAt(const engine::Vector3& position, const engine::Vector3& target, double rollDeg = 0);
// A path's camera position and target at time t (linear between keys).
void PathAt(const Path& path, double t, engine::Vector3& position, engine::Vector3& target);
// A path's camera pose at time t: position, target and roll interpolated between keys.
Pose PathPose(const Path& path, double t);
// The planes as a path sees them: gains changed by the path's lighting.
std::vector<Plane> LitPlanes(const Scene& scene, const Path& path);

// Nearest opaque hit along the ray; the sky's grey when nothing is hit.
float Trace(const std::vector<const Plane*>& planes, const engine::Vector3& origin, const engine::Vector3& dir, float sky);

// Ray-casts `planes` from `camera` with 3x3 samples per pixel (fine texture does not alias
// at a distance) into `image` (width*height, 0..255 floats). The recordings' renderer.
// With `distortion`, each pixel's ray is the one the lens bends onto it.
void RayCast(const std::vector<const Plane*>& planes, const Pose& camera, const Intrinsics& in, int width, int height,
             float sky, std::vector<float>& image, const Distortion& distortion = {});

// What a picture is drawn for: its size, pinhole intrinsics and lens.
struct DrawCamera {
    int width = 0, height = 0;
    Intrinsics intrinsics;
    Distortion distortion;
};

// A plane seen from a camera: the three dot products that place a pixel's ray on it, linear
// in the ray d = (x, y, 1) of the camera's own axes (x right, y up, in focal lengths). The
// hit lies at depth s = K / (n . d), at a = (Or + s (r . d)) / width + 0.5 across the plane
// and b = 0.5 - (Ou + s (u . d)) / height down it.
struct PlaneView {
    engine::Vector3 normal, right, up;  // the plane's axes in the camera's
    double K = 0, Or = 0, Ou = 0;
};
PlaneView ViewOf(const Plane& plane, const Pose& camera);
// Whether a pose can be drawn from (finite, a rotation); from any other only sky is seen.
bool Drawable(const Pose& camera);
// The texture level a pixel's footprint (in texels of the full level) is read at: 0 up to
// 2^0.5 texels, then round(log2(footprint)), at most `levels`.
int LevelFor(double footprint, int levels);

// Draws `planes` from `camera` into `grey` (width*height bytes of `view`): as Draw below,
// with the lens's distortion when `view` has one (each pixel shows what the lens bends onto
// it). The planes' texture levels are made on first use.
void Draw(std::vector<Plane>& planes, float sky, const DrawCamera& view, const Pose& camera, std::uint8_t* grey);

// Draws `scene` from `camera` into `grey` (width*height bytes) at the scene's camera: each
// plane mapped onto the pixels it covers, its texture read at the level that matches a
// pixel's footprint, nearest plane in front. Fast enough to run every frame; the planes'
// texture levels are made on the first call. Same pose, same bytes.
void Draw(Scene& scene, const Pose& camera, std::uint8_t* grey);

}  // namespace vistrel::synthetic
