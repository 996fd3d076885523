/*
 * Replays a recorded walk through the visual localizer and scores every answer against the
 * recording's ground-truth block poses, then pools the scores over walks and places. Evaluate is
 * the core: for each frame it asks for an answer, decides whether the map was in view, measures
 * the pose errors and adds to the totals. Given a scene, visibility and ambiguity come from
 * casting rays at its planes; without one, visibility comes from projecting the map's points
 * alone. EvaluatePlace makes or reuses a place's map and recordings and evaluates each walk, and
 * EvaluatePlaces does so on one thread per folder. The remaining functions turn the results into
 * JSON, plain text or a Markdown table.
 */
#include "eval.h"

#include "arengine/localization_protocol.h"
#include "arengine/recorded_request.h"
#include "arengine/recording.h"
#include "fileio/fileio.h"
#include "mapper.h"
#include "synth.h"
#include "visual_localizer.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <map>
#include <optional>

namespace halvane_place {

namespace {

// Interpolates linearly between the two nearest ranks. For {1, 2, 4, 8} and q = 0.95 the position
// is 2.85, giving 4 + (8 - 4) * 0.85 = 7.4. The vector is taken by value because it is sorted
// here; q must lie in 0 to 1, and an empty list gives 0, so a reported 0 can also mean no errors
// at all.
double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double pos = q * static_cast<double>(v.size() - 1);
    const std::size_t lo = static_cast<std::size_t>(std::floor(pos)), hi = static_cast<std::size_t>(std::ceil(pos));
    return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

using vistrel::synthetic::Plane;

// The test used without a scene: it projects the map's points through the header's pinhole
// intrinsics and stops as soon as kInViewPoints of them land in the picture. Nothing here knows
// about walls or lens distortion, so a point behind a wall still counts.
bool InView(const PlaceMap& map, const vistrel::Pose& cameraFromMap, const vistrel::RecordingHeader& h) {
    int inside = 0;
    const auto& in = h.intrinsics;
    for (const MapPoint& p : map.points) {
        const engine::Vector3 c = cameraFromMap.position + cameraFromMap.rotation * p.position;
        // Points behind the camera would project mirrored into the picture, and points close to
        // its plane would divide by almost zero.
        if (c.z < 0.1f) continue;
        // The camera's y axis points up while image rows grow downwards, hence the minus for v.
        const double u = in.fx * c.x / c.z + in.cx, v = in.cy - in.fy * c.y / c.z;
        if (u >= 0 && v >= 0 && u < h.width && v < h.height && ++inside >= kInViewPoints) return true;
    }
    return false;
}

// The distance along the ray to the nearest opaque plane, infinity when none.
double NearestHit(const std::vector<const Plane*>& planes, const glm::dvec3& origin, const glm::dvec3& dir) {
    double best = std::numeric_limits<double>::infinity();
    for (const Plane* p : planes) {
        const glm::dvec3 normal(p->normal);
        // The ray origin + s * dir meets the plane where dot(center - origin, normal) = s * denom.
        // A ray almost parallel to the plane has a denom near 0 and no usable crossing.
        const double denom = glm::dot(dir, normal);
        if (std::fabs(denom) < 1e-9) continue;
        const double s = glm::dot(glm::dvec3(p->center) - origin, normal) / denom;
        // Skips planes behind or within 1 cm of the origin, and those no nearer than the best so
        // far, before the costlier bounds and opacity tests. s is a distance only when dir has
        // unit length, as SeenScale passes it.
        if (s <= 0.01 || s >= best) continue;
        const glm::dvec3 hit = origin + s * dir;
        // a and b are fractions of the plane's width from its left edge and of its height from its
        // top edge. The centre gives 0.5, 0.5; a hit a quarter of the width to the right gives a =
        // 0.75.
        const double a = glm::dot(hit - glm::dvec3(p->center), glm::dvec3(p->right)) / p->width + 0.5;
        const double b = 0.5 - glm::dot(hit - glm::dvec3(p->center), glm::dvec3(p->up)) / p->height;
        // Written as a negated range so that a NaN fraction is rejected too; Opaque is asked only
        // about points inside the plane, so a ray can pass through a transparent part and hit what
        // lies behind.
        if (!(a >= 0 && a <= 1 && b >= 0 && b <= 1) || !p->Opaque(a, b)) continue;
        best = s;
    }
    return best;
}

// A camera of the walk's scene: where its picture shows a point of the world.
struct SceneCamera {
    int width = 0, height = 0;
    vistrel::Intrinsics in;
    // Radial distortion coefficients; with both at 0 the factor in SeenScale is 1 and the camera
    // is a plain pinhole.
    double k1 = 0, k2 = 0;

    // The scale world point `w` (on a surface of normal `normal`) is seen at from `camera`:
    // its distance over the cosine of the angle between the line of sight and the surface's
    // normal (a wall seen at a grazing angle is squeezed as if it were that much farther),
    // when it falls inside the picture and nothing in `planes` hides it; 0 otherwise.
    // Also its distance, in `distanceOut`.
    double SeenScale(const vistrel::Pose& camera, const engine::Vector3& w, const glm::dvec3& normal,
                     const std::vector<const Plane*>& planes, double& distanceOut) const {
        const glm::dvec3 rel = glm::dvec3(w) - glm::dvec3(camera.position);
        // The pose places the camera in the world, so the inverse rotation turns the world offset
        // into camera axes.
        const glm::dvec3 c = glm::dvec3(glm::inverse(camera.rotation) * glm::vec3(rel));
        if (c.z < 0.1) return 0;
        double x = c.x / c.z, y = -c.y / c.z;
        // The lens bends the normalized coordinates, before focal length and centre apply. With k1
        // = -0.1, k2 = 0 and the point at x = 0.5, y = 0, r2 is 0.25, f is 0.975 and x becomes
        // 0.4875.
        const double r2 = x * x + y * y, f = 1 + k1 * r2 + k2 * r2 * r2;
        x *= f;
        y *= f;
        const double u = in.fx * x + in.cx, v = in.fy * y + in.cy;
        if (!(u >= 0 && v >= 0 && u < width && v < height)) return 0;
        // Cannot be 0 here, since the depth test above left at least 10 cm, so dividing rel by it
        // is well defined.
        const double distance = glm::length(rel);
        // Map points sit near, not on, their surfaces: a few centimetres and a few per cent
        // of the distance are not a wall in between.
        if (NearestHit(planes, glm::dvec3(camera.position), rel / distance) < distance * 0.97 - 0.05) return 0;
        // A point on no plane (normal zero) is taken as seen square on.
        const double cosine = normal == glm::dvec3(0) ? 1.0 : std::fabs(glm::dot(rel / distance, normal));
        // Written only on success; after a return of 0 the caller's variable keeps what it held.
        distanceOut = distance;
        // A wall 2 m away seen at 60 degrees from its normal has cosine 0.5 and so scale 4. The
        // floor of 0.05 caps the scale at 20 times the distance for nearly edge-on surfaces.
        return distance / std::max(cosine, 0.05);
    }
};

// A path with its own camera overrides the scene's, lens distortion included; otherwise the
// scene's camera is used without distortion.
SceneCamera CameraOf(const vistrel::synthetic::Scene& scene, const vistrel::synthetic::Path& path) {
    if (path.camera) return {path.camera->width, path.camera->height, path.camera->intrinsics, path.camera->k1, path.camera->k2};
    return {scene.width, scene.height, scene.intrinsics, 0, 0};
}

// For each of the map's points, the ranges of distances and of scales the mapping path saw
// them at (all 0 for a point it never saw).
struct SeenRange {
    // scaleHi doubles as the seen flag: SeenScale returns at least the distance for a visible
    // point, so a seen point's scaleHi is never 0. MappingDepths and Evaluate both test it.
    float distanceLo = 0, distanceHi = 0, scaleLo = 0, scaleHi = 0;
};
using DepthRanges = std::vector<SeenRange>;

// The normal of the scene's plane nearest each world point (within 20 cm of it and inside
// its bounds); a point on none is taken as seen square on.
std::vector<glm::dvec3> SurfaceNormals(const vistrel::synthetic::Scene& scene, const std::vector<engine::Vector3>& world) {
    std::vector<glm::dvec3> normals(world.size(), glm::dvec3(0));
    for (std::size_t i = 0; i < world.size(); ++i) {
        // Starting at 0.2 sets the 20 cm limit; each accepted plane then lowers it, so the nearest
        // plane wins and the first one wins a tie.
        double best = 0.2;
        for (const Plane& p : scene.planes) {
            const glm::dvec3 rel = glm::dvec3(world[i]) - glm::dvec3(p.center);
            const double off = std::fabs(glm::dot(rel, glm::dvec3(p.normal)));
            // The bounds are widened by 20 cm on each side too, so a point reconstructed slightly
            // past a wall's edge still gets that wall's normal.
            if (off >= best || std::fabs(glm::dot(rel, glm::dvec3(p.right))) > p.width / 2 + 0.2 ||
                std::fabs(glm::dot(rel, glm::dvec3(p.up))) > p.height / 2 + 0.2)
                continue;
            best = off;
            normals[i] = glm::dvec3(p.normal);
        }
    }
    return normals;
}

// Keeps the order of map.points: the world points, their normals and their seen ranges are
// parallel arrays sharing one index.
std::vector<engine::Vector3> WorldPoints(const PlaceMap& map, const vistrel::Pose& worldFromMap) {
    std::vector<engine::Vector3> world(map.points.size());
    for (std::size_t i = 0; i < map.points.size(); ++i) world[i] = worldFromMap.position + worldFromMap.rotation * map.points[i].position;
    return world;
}

// The scene's frame from the map's, through the first block both know.
std::optional<vistrel::Pose> WorldFromMap(const vistrel::synthetic::Scene& scene, const PlaceMap& map) {
    // Composing the block's pose in the world with the map's pose in the block cancels the block.
    // One shared block is enough, because a single rigid transform carries the whole map.
    for (const MapBlock& b : map.blocks)
        for (const auto& s : scene.blocks)
            if (s.id == b.id) return vistrel::Compose(s.pose, vistrel::Inverse(b.mapFromBlock));
    // Without a shared block the scene cannot be related to the map, and Evaluate then counts no
    // block as in view.
    return std::nullopt;
}

// Walks the mapping path at its own frame rate and widens each point's range with every sighting.
// The path needs at least one key, since the first and last are read unchecked, and world and
// normals must have equal length.
DepthRanges MappingDepths(const vistrel::synthetic::Scene& scene, const vistrel::synthetic::Path& mapping,
                          const std::vector<engine::Vector3>& world, const std::vector<glm::dvec3>& normals) {
    DepthRanges ranges(world.size());
    const SceneCamera cam = CameraOf(scene, mapping);
    const auto planes = vistrel::synthetic::LitPlanes(scene, mapping);
    std::vector<const Plane*> visible;
    for (const Plane& p : planes) visible.push_back(&p);
    const double t0 = mapping.keys.front().t, duration = mapping.keys.back().t - t0;
    // Both ends count: 2 s at 10 frames per second gives 21 frames. The small term keeps a product
    // such as 19.9999999999 from being floored one frame short, and a path with a single key still
    // gives one frame.
    const int frames = std::max(1, static_cast<int>(std::floor(duration * mapping.fps + 1e-9)) + 1);
    for (int f = 0; f < frames; ++f) {
        const vistrel::Pose camera = vistrel::synthetic::PathPose(mapping, t0 + f / mapping.fps);
        for (std::size_t i = 0; i < world.size(); ++i) {
            double distance = 0;
            const double scale = cam.SeenScale(camera, world[i], normals[i], visible, distance);
            if (scale <= 0) continue;
            SeenRange& r = ranges[i];
            // The first sighting sets both ends; otherwise the minimum would stay at the initial
            // 0.
            if (r.scaleHi == 0) {
                r.distanceLo = r.distanceHi = static_cast<float>(distance);
                r.scaleLo = r.scaleHi = static_cast<float>(scale);
            }
            r.distanceLo = std::min(r.distanceLo, static_cast<float>(distance));
            r.distanceHi = std::max(r.distanceHi, static_cast<float>(distance));
            r.scaleLo = std::min(r.scaleLo, static_cast<float>(scale));
            r.scaleHi = std::max(r.scaleHi, static_cast<float>(scale));
        }
    }
    return ranges;
}

}  // namespace

// From the relative turn's vector part, in double: acos of a float dot product near 1 reads
// every error under about 0.04 degrees as 0.
double RotationErrorDeg(const engine::Quaternion& a, const engine::Quaternion& b) {
    const glm::dquat qa(a), qb(b);
    // Only a is normalized beforehand; the outer normalize also removes any scale left by b.
    const glm::dquat rel = glm::normalize(glm::conjugate(qb) * glm::normalize(qa));
    const double v = glm::length(glm::dvec3(rel.x, rel.y, rel.z));
    // The vector part's length is the sine of half the angle and w its cosine. A quarter turn has
    // both at 0.7071, so atan2 gives 45 degrees and the result is 90. The absolute value is needed
    // because q and -q are the same turn; it keeps the result within 0 to 180.
    return 2 * std::atan2(v, std::fabs(rel.w)) * 180 / 3.14159265358979323846;
}

// The share of pixels with no similar grey value within kAlikeShiftPx in the other picture, from 0
// for alike to 1 for wholly different. The tolerated shift keeps small misalignments from counting
// as differences.
double DifferingShare(const std::vector<float>& a, const std::vector<float>& b, int width, int height) {
    const int r = kAlikeShiftPx;
    const std::size_t n = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    // Pictures with no interior left after the border, or with too few pixels for the stated size,
    // count as wholly different. This also keeps count above 0 in the division below.
    if (width <= 2 * r || height <= 2 * r || a.size() < n || b.size() < n) return 1;
    const auto oneWay = [&](const std::vector<float>& x, const std::vector<float>& y) {
        std::size_t differ = 0, count = 0;
        // A border of r pixels is left out so that the shifted lookups, v + dv and u + du, stay
        // inside the other picture.
        for (int v = r; v < height - r; ++v)
            for (int u = r; u < width - r; ++u) {
                ++count;
                const float grey = x[static_cast<std::size_t>(v) * width + u];
                bool matched = false;
                for (int dv = -r; dv <= r && !matched; ++dv) {
                    const float* row = &y[static_cast<std::size_t>(v + dv) * width];
                    for (int du = -r; du <= r && !matched; ++du) matched = std::fabs(row[u + du] - grey) <= kAlikeGreyLevels;
                }
                differ += !matched;
            }
        return static_cast<double>(differ) / static_cast<double>(count);
    };
    // One direction is not enough: the pixels of a thin dark line on a white wall find no match in
    // a blank wall, yet every pixel of the blank wall finds white beside the line. The larger
    // share catches a detail present in only one picture.
    return std::max(oneWay(a, b), oneWay(b, a));
}

namespace {

// Whether an answer Found at `cameraFromMap` would put every block of the truth that the
// map has within the bounds: such a pose is the truth seen again, not a rival.
bool RightFor(const vistrel::Pose& cameraFromMap, const vistrel::RecordedFrameInfo& info, const PlaceMap& map) {
    // Chains block to map to camera to world and compares the result with the truth. Blocks
    // missing from the map are skipped, so with no block in common the pose counts as right and
    // Evaluate does not treat it as a rival.
    for (const auto& truth : info.groundTruth)
        for (const MapBlock& b : map.blocks) {
            if (b.id != truth.id) continue;
            const vistrel::Pose seen = vistrel::Compose(info.devicePose, vistrel::Compose(cameraFromMap, b.mapFromBlock));
            if (glm::length(glm::dvec3(seen.position) - glm::dvec3(truth.pose.position)) > kFalsePositionM ||
                RotationErrorDeg(seen.rotation, truth.pose.rotation) > kFalseRotationDeg)
                return false;
        }
    return true;
}

}  // namespace

// Frames are handled in recording order and the first failure ends the run without a result. When
// an answers path is given, each frame is also written there with its answer attached.
vistrel::Result<EvalResult> Evaluate(const std::filesystem::path& recording, const PlaceMap& map,
                                     const std::optional<std::filesystem::path>& answersOut, const WalkScene& walkScene) {
    using R = vistrel::Result<EvalResult>;
    auto opened = vistrel::RecordingReader::Open(recording);
    if (!opened) return R::Fail(opened.Error());
    const vistrel::RecordingReader& rec = *opened.Value();
    const auto& h = rec.header();
    if (!h.hasGroundTruth) return R::Fail(recording.string() + ": the recording has no ground-truth block poses");
    if (h.pixelFormat != vistrel::PixelFormat::Jpeg) return R::Fail(recording.string() + ": only JPEG recordings can be evaluated");
    // The localizer knows the map under this name, and each Localize call must ask for the same
    // one.
    const std::string place = h.label.empty() ? "place" : h.label;
    VisualLocalizer localizer({{place, map}});
    std::unique_ptr<vistrel::RecordingWriter> writer;
    if (answersOut) {
        // The answers recording keeps the source's header and only marks that answers are present.
        // Creating it before the loop makes an unwritable path fail before any frame is localized.
        vistrel::RecordingHeader out = h;
        out.hasAnswers = true;
        auto w = vistrel::RecordingWriter::Create(*answersOut, out);
        if (!w) return R::Fail(w.Error());
        writer = std::move(w).Value();
    }
    EvalResult result;
    // These refer to the lists inside result, so they must not be used after result is moved out
    // at the end.
    std::vector<double>& positionErrors = result.positionErrors;
    std::vector<double>& rotationErrors = result.rotationErrors;
    // With the scene: the walk's path, its camera and planes, and the map's mapping depths.
    const vistrel::synthetic::Scene* scene = walkScene.scene;
    // Stays null without a scene; the lambdas that dereference it or scene are called only when
    // there is one.
    const vistrel::synthetic::Path* walkPath = nullptr;
    std::vector<Plane> walkPlanes;
    SceneCamera walkCamera;
    // Filled once before the loop and indexed like map.points.
    struct SeenMap {
        std::vector<engine::Vector3> world;
        std::vector<glm::dvec3> normals;
        DepthRanges ranges;
    };
    std::optional<SeenMap> depths;
    std::optional<vistrel::Pose> worldFromMap;
    if (scene) {
        const auto walk = scene->paths.find(walkScene.path);
        const auto mapping = scene->paths.find(walkScene.mappingPath);
        if (walk == scene->paths.end()) return R::Fail(recording.string() + ": the scene has no path \"" + walkScene.path + "\"");
        if (mapping == scene->paths.end())
            return R::Fail(recording.string() + ": the scene has no path \"" + walkScene.mappingPath + "\"");
        walkPath = &walk->second;
        walkPlanes = vistrel::synthetic::LitPlanes(*scene, *walkPath);
        walkCamera = CameraOf(*scene, *walkPath);
        // An assignment, not a comparison: the block runs when the scene and the map share a
        // block. Otherwise depths stays empty, inViewAtScale answers false and no rival is drawn.
        if ((worldFromMap = WorldFromMap(*scene, map))) {
            SeenMap& v = depths.emplace();
            v.world = WorldPoints(map, *worldFromMap);
            v.normals = SurfaceNormals(*scene, v.world);
            v.ranges = MappingDepths(*scene, mapping->second, v.world, v.normals);
        }
    }
    // The blocks share the map: whether it is in view is asked once per frame.
    const auto inViewAtScale = [&](const vistrel::Pose& device, double tRel) {
        // In view means that at least kInViewPoints map points are visible at a scale and a
        // distance close to those they were mapped at. Were kUsableScale 2, a point mapped from 2
        // to 4 m away would count from 1 to 8 m.
        if (!depths) return false;
        const SeenMap* view = &*depths;
        std::vector<const Plane*> visible;
        for (const Plane& p : walkPlanes) visible.push_back(&p);
        // Declared outside the if because visible keeps a pointer to it through the loop below.
        Plane occluder;
        if (walkPath->disturbances.occluder) {
            occluder = *walkPath->disturbances.occluder;
            // The occluder moves in a straight line from its starting centre; tRel is in seconds
            // since the walk's start.
            occluder.center += static_cast<float>(tRel) * walkPath->disturbances.occluderVelocity;
            visible.push_back(&occluder);
        }
        int usable = 0;
        for (std::size_t i = 0; i < map.points.size(); ++i) {
            const SeenRange& r = view->ranges[i];
            // A point the mapping path never saw has no range to compare with, so it cannot make
            // the map count as in view.
            if (r.scaleHi <= 0) continue;
            double distance = 0;
            const double scale = walkCamera.SeenScale(device, view->world[i], view->normals[i], visible, distance);
            if (scale <= 0 || scale < r.scaleLo / kUsableScale || scale > r.scaleHi * kUsableScale) continue;
            if (distance < r.distanceLo / kUsableScale || distance > r.distanceHi * kUsableScale) continue;
            if (++usable >= kInViewPoints) return true;
        }
        return false;
    };
    // The place as the walk's camera sees it from a pose, for the ambiguity in truth: its
    // lens and light, none of its disturbances.
    std::vector<const Plane*> placePlanes;
    for (const Plane& p : walkPlanes) placePlanes.push_back(&p);
    // Needs a scene, whose sky fills what the rays miss. The caller owns the picture buffer, which
    // is reused from frame to frame.
    const auto drawPlace = [&](const vistrel::Pose& camera, std::vector<float>& picture) {
        vistrel::synthetic::RayCast(placePlanes, camera, walkCamera.in, walkCamera.width, walkCamera.height, scene->sky, picture,
                                    {walkCamera.k1, walkCamera.k2});
    };
    std::vector<float> truthPicture, rivalPicture;
    for (std::size_t i = 0; i < rec.frameCount(); ++i) {
        const auto& info = rec.info(i);
        auto request = vistrel::RecordedRequest(rec, i);
        if (!request) return R::Fail(request.Error());
        vistrel::LocalizationAnswer answer;
        // Made anew for each frame, so rivals from one frame cannot leak into the next.
        LocalizationDebug weighed;
        try {
            answer = localizer.Localize(place, request.Value(), &weighed);
        } catch (const std::exception& e) {
            return R::Fail(recording.string() + ": frame " + std::to_string(i) + ": " + e.what());
        }
        FrameResult frame;
        frame.timestampNs = info.timestampNs;
        frame.status = std::string(vistrel::StatusName(answer.status));
        frame.message = answer.errorMessage;
        // Ambiguity can only excuse a frame without a Found answer. Each rival pose is drawn and
        // compared with the picture from the true pose: if the two look alike, the picture itself
        // could not tell them apart.
        if (scene && worldFromMap && answer.status != vistrel::VastaTrackerLocalizationStatus::Found)
            for (const vistrel::Pose& cameraFromMap : weighed.rivalCamerasFromMap) {
                if (RightFor(cameraFromMap, info, map)) continue;
                // Inverting gives the camera's pose in the map, which worldFromMap carries into
                // the scene where the planes are.
                const vistrel::Pose camera = vistrel::Compose(*worldFromMap, vistrel::Inverse(cameraFromMap));
                // Ray casting is costly, so the true view is drawn only once a rival needs it and
                // then shared by all rivals of the frame; an empty picture means not drawn yet.
                if (truthPicture.empty()) drawPlace(info.devicePose, truthPicture);
                drawPlace(camera, rivalPicture);
                const double share = DifferingShare(truthPicture, rivalPicture, walkCamera.width, walkCamera.height);
                // Keeps the share of the most similar rival; a negative value means none has been
                // compared so far.
                if (frame.rivalPictureDiffers < 0 || share < frame.rivalPictureDiffers) frame.rivalPictureDiffers = share;
                frame.ambiguousInTruth = frame.ambiguousInTruth || share <= kAlikeShare;
            }
        // Emptied so that the next frame draws its own true view.
        truthPicture.clear();
        // Holds the scene-based verdict after the first mapped block asks for it. The outer
        // optional tells "not asked yet" from "asked and false".
        std::optional<bool> mapInView;
        for (const auto& truth : info.groundTruth) {
            FrameBlockResult b;
            b.blockId = truth.id;
            const auto mapped = std::find_if(map.blocks.begin(), map.blocks.end(), [&](const MapBlock& m) { return m.id == truth.id; });
            // The true pose of the block as seen from the camera, used only by the test without a
            // scene.
            const vistrel::Pose trueCameraFromBlock = vistrel::Compose(vistrel::Inverse(info.devicePose), truth.pose);
            if (mapped == map.blocks.end())
                b.inView = false;
            else if (scene)
                b.inView = mapInView ? *mapInView
                                     : *(mapInView = inViewAtScale(info.devicePose, info.timestampNs / 1e9 - walkPath->start));
            else
                b.inView = InView(map, vistrel::Compose(trueCameraFromBlock, vistrel::Inverse(mapped->mapFromBlock)), h);
            const auto found = std::find_if(answer.blocks.begin(), answer.blocks.end(),
                                            [&](const vistrel::LocalizedBlock& lb) { return lb.id == truth.id; });
            if (found != answer.blocks.end()) {
                // The answer is relative to the camera; the true device pose carries it into the
                // world, so the error is measured where the block would appear.
                const vistrel::Pose seen = vistrel::Compose(info.devicePose, found->cameraFromBlock);
                b.positionErrorM = glm::length(glm::dvec3(seen.position) - glm::dvec3(truth.pose.position));
                b.rotationErrorDeg = RotationErrorDeg(seen.rotation, truth.pose.rotation);
                const bool right = b.positionErrorM <= kFalsePositionM && b.rotationErrorDeg <= kFalseRotationDeg;
                // A wrong pose is a false Found wherever the block was; a right one counts as a
                // success only in view (out of view it is luck, and counted apart).
                b.found = right && b.inView;
                if (!right) ++result.totals.falseFound;
                if (right && !b.inView) ++result.totals.foundOutOfView;
                // Wrong and out-of-view answers go into the lists too, so the percentiles describe
                // every answered block that the ground truth knows, not just the successes.
                positionErrors.push_back(b.positionErrorM);
                rotationErrors.push_back(b.rotationErrorDeg);
            }
            // Requires that the block was in view and got no pose, so one block is never both
            // found and ambiguous, and the rate counting both cannot exceed 1.
            b.ambiguousInTruth = b.inView && frame.ambiguousInTruth && found == answer.blocks.end();
            // Counts blocks, not frames: one frame with two blocks in view adds 2.
            if (b.inView) ++result.totals.framesInView;
            if (b.found) ++result.totals.found;
            if (b.ambiguousInTruth) ++result.totals.ambiguousInTruth;
            frame.blocks.push_back(b);
        }
        // A Found block the ground truth does not know is wrong too.
        for (const auto& lb : answer.blocks)
            if (std::none_of(info.groundTruth.begin(), info.groundTruth.end(), [&](const auto& t) { return t.id == lb.id; }))
                ++result.totals.falseFound;
        result.frames.push_back(std::move(frame));
        if (writer) {
            vistrel::RecordedFrameInfo withAnswer = info;
            // Answer times depend on the machine; a fixed figure keeps the file reproducible.
            answer.calculationDuration = 0.05;
            // Encoded after scoring, so the fixed duration above has no effect on the figures. The
            // frame's JPEG is passed on as it was read.
            withAnswer.answer = vistrel::EncodeLocalizationAnswer(answer);
            if (auto r = writer->Append(withAnswer, request.Value().jpeg); !r) return R::Fail(r.Error());
        }
    }
    if (writer)
        if (auto r = writer->Finish(); !r) return R::Fail(r.Error());
    auto& t = result.totals;
    t.frames = static_cast<int>(rec.frameCount());
    // With 10 in view, 8 found and 1 ambiguous, the two rates are 0.8 and 0.9. With nothing in
    // view both are 0 rather than a division by zero.
    t.successRate = t.framesInView ? static_cast<double>(t.found) / t.framesInView : 0;
    t.successRateCountingAmbiguous = t.framesInView ? static_cast<double>(t.found + t.ambiguousInTruth) / t.framesInView : 0;
    t.medianPositionErrorM = Percentile(positionErrors, 0.5);
    t.p95PositionErrorM = Percentile(positionErrors, 0.95);
    t.medianRotationErrorDeg = Percentile(rotationErrors, 0.5);
    t.p95RotationErrorDeg = Percentile(rotationErrors, 0.95);
    return R::Ok(std::move(result));
}

namespace {

// Shared by EvalJson and PlacesJson so both write the same keys. The ordered type keeps them in
// the order listed here.
nlohmann::ordered_json TotalsJson(const EvalTotals& t) {
    return {{"frames", t.frames},
            {"framesInView", t.framesInView},
            {"found", t.found},
            {"falseFound", t.falseFound},
            {"foundOutOfView", t.foundOutOfView},
            {"ambiguousInTruth", t.ambiguousInTruth},
            {"successRate", t.successRate},
            {"successRateCountingAmbiguous", t.successRateCountingAmbiguous},
            {"medianPositionErrorM", t.medianPositionErrorM},
            {"p95PositionErrorM", t.p95PositionErrorM},
            {"medianRotationErrorDeg", t.medianRotationErrorDeg},
            {"p95RotationErrorDeg", t.p95RotationErrorDeg}};
}

}  // namespace

std::string EvalJson(const EvalResult& r) {
    nlohmann::ordered_json frames = nlohmann::ordered_json::array();
    for (const auto& f : r.frames) {
        nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
        for (const auto& b : f.blocks)
            blocks.push_back({{"id", b.blockId}, {"inView", b.inView}, {"found", b.found}, {"ambiguousInTruth", b.ambiguousInTruth},
                              {"positionErrorM", b.positionErrorM}, {"rotationErrorDeg", b.rotationErrorDeg}});
        nlohmann::ordered_json frame = {{"timestamp", f.timestampNs}, {"status", f.status}, {"message", f.message}};
        // Both ambiguity fields are written only if a rival was drawn, so their absence means no
        // comparison was made, not that the frame was unambiguous.
        if (f.rivalPictureDiffers >= 0) {
            frame["ambiguousInTruth"] = f.ambiguousInTruth;
            frame["rivalPictureDiffers"] = f.rivalPictureDiffers;
        }
        frame["blocks"] = blocks;
        frames.push_back(std::move(frame));
    }
    const nlohmann::ordered_json out = {{"frames", frames}, {"totals", TotalsJson(r.totals)}};
    return out.dump(2) + "\n";
}

// One line per frame with its status, blocks, message and any rival comparison, then one line of
// totals.
std::string EvalText(const EvalResult& r) {
    std::string out;
    for (const auto& f : r.frames) {
        out += fmt::format("{:.3f} s {}", f.timestampNs / 1e9, f.status);
        for (const auto& b : f.blocks) {
            out += fmt::format("  {} {}", b.blockId, b.inView ? "in view" : "out of view");
            if (b.positionErrorM > 0 || b.found) out += fmt::format(" {:.3f} m {:.2f} deg{}", b.positionErrorM, b.rotationErrorDeg, b.found ? "" : " WRONG");
        }
        if (!f.message.empty()) out += "  (" + f.message + ")";
        if (f.rivalPictureDiffers >= 0)
            out += fmt::format("  [{}: the rival's picture differs in {:.2f} % of the frame]",
                               f.ambiguousInTruth ? "ambiguous in truth" : "not ambiguous in truth", 100 * f.rivalPictureDiffers);
        out += "\n";
    }
    const auto& t = r.totals;
    out += fmt::format(
        "frames {}, block in view {}, found {}, false found {}, success {:.1f} %, ambiguous in truth {}, success counting them "
        "{:.1f} %, position error median {:.3f} m p95 {:.3f} m, rotation error median {:.2f} deg\n",
        t.frames, t.framesInView, t.found, t.falseFound, 100 * t.successRate, t.ambiguousInTruth,
        100 * t.successRateCountingAmbiguous, t.medianPositionErrorM, t.p95PositionErrorM, t.medianRotationErrorDeg);
    return out;
}

// Adds up the counts and recomputes rates and percentiles from the pooled errors, because medians
// cannot be averaged: {1, 1, 1} and {9} pool to a median of 1, while the mean of their medians is
// 5. An empty list gives all zeros.
EvalTotals Combine(const std::vector<const EvalResult*>& results) {
    EvalTotals t;
    std::vector<double> positions, rotations;
    for (const EvalResult* r : results) {
        t.frames += r->totals.frames;
        t.framesInView += r->totals.framesInView;
        t.found += r->totals.found;
        t.falseFound += r->totals.falseFound;
        t.foundOutOfView += r->totals.foundOutOfView;
        t.ambiguousInTruth += r->totals.ambiguousInTruth;
        positions.insert(positions.end(), r->positionErrors.begin(), r->positionErrors.end());
        rotations.insert(rotations.end(), r->rotationErrors.begin(), r->rotationErrors.end());
    }
    t.successRate = t.framesInView ? static_cast<double>(t.found) / t.framesInView : 0;
    t.successRateCountingAmbiguous = t.framesInView ? static_cast<double>(t.found + t.ambiguousInTruth) / t.framesInView : 0;
    t.medianPositionErrorM = Percentile(positions, 0.5);
    t.p95PositionErrorM = Percentile(positions, 0.95);
    t.medianRotationErrorDeg = Percentile(rotations, 0.5);
    t.p95RotationErrorDeg = Percentile(rotations, 0.95);
    return t;
}

namespace {

// FNV-1a over the bytes, relying on unsigned 64-bit wraparound. It only tells scene texts apart in
// folder names and is no cryptographic hash; zero padding keeps it at 16 digits.
std::string Fnv64Hex(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return fmt::format("{:016x}", h);
}

// Reads the scene, obtains a map, measures that map against the scene, then evaluates every path
// except "mapping" as a walk. Files that already exist are reused, so a second run with the same
// work folder skips the rendering and mapping.
vistrel::Result<PlaceFigures> EvaluatePlace(const std::filesystem::path& folder, const std::filesystem::path& work) {
    using R = vistrel::Result<PlaceFigures>;
    namespace fs = std::filesystem;
    {
        const fs::path sceneFile = folder / "scene.json";
        std::string error;
        const auto text = fileio::ReadWholeFile(sceneFile, &error);
        if (!text) return R::Fail(sceneFile.string() + ": " + error);
        auto parsed = vistrel::synthetic::ParseScene(*text, sceneFile.string(), folder);
        if (!parsed) return R::Fail(parsed.Error());
        const vistrel::synthetic::Scene& scene = parsed.Value();
        if (scene.blocks.empty()) return R::Fail(sceneFile.string() + ": the scene has no blocks to find");
        if (!scene.paths.contains("mapping")) return R::Fail(sceneFile.string() + ": the scene has no path \"mapping\"");
        PlaceFigures place;
        place.folder = folder.string();
        // Falls back to the folder's name; the result also begins the name of the work subfolder.
        place.place = scene.label.empty() ? folder.filename().string() : scene.label;
        // What is made for this place lives under a name that changes with the scene (and
        // with the photographs it reads only through the scene's text: a new photograph
        // under the same name needs a fresh work folder).
        const fs::path made = work / (place.place + "-" + Fnv64Hex(*text));
        std::error_code ec;
        PlaceMap map;
        // Passing an error code makes a missing maps folder look empty instead of throwing.
        const auto hasMap = [&] {
            std::error_code none;
            for (const auto& e : fs::directory_iterator(folder / "maps", none))
                if (e.path().extension() == ".hvmap") return true;
            return false;
        };
        // A map kept beside the scene takes precedence, and nothing is then built in the work
        // folder.
        if (hasMap()) {
            auto read = ReadPlaceMapAt(folder / "maps");
            if (!read) return R::Fail(read.Error());
            map = std::move(read).Value();
        } else {
            fs::create_directories(made / "maps", ec);
            if (ec) return R::Fail((made / "maps").string() + ": " + ec.message());
            const fs::path mapping = made / "mapping.hvrec";
            const fs::path file = made / "maps" / kPlaceMapFile;
            // Presence is the only check. The folder name follows the scene's text alone, so after
            // a change to the mapper or the renderer a fresh work folder is needed to see its
            // effect.
            if (!fs::exists(file)) {
                // The mapping recording is needed only to build the map, so it is not rendered
                // when the map file exists.
                if (!fs::exists(mapping))
                    if (auto r = SynthesizeRecording(sceneFile, "mapping", mapping); !r) return R::Fail(r.Error());
                // Rendered from these very poses: nothing to adjust in them.
                MapperOptions exact;
                exact.adjustPoses = false;
                auto built = BuildPlaceMap(mapping, {}, exact);
                if (!built) return R::Fail(built.Error());
                if (auto r = WritePlaceMap(file, built.Value()); !r) return R::Fail(r.Error());
            }
            // Read back even when just written, so a new map and a reused one go through the same
            // path.
            auto read = ReadPlaceMap(file);
            if (!read) return R::Fail(read.Error());
            map = std::move(read).Value();
        }
        auto accuracy = MeasureMapAccuracy(map, scene);
        if (!accuracy) return R::Fail(place.folder + ": " + accuracy.Error());
        place.map = accuracy.Value();
        for (const auto& [name, path] : scene.paths) {
            if (name == "mapping") continue;
            // Looks first for a walk kept beside the scene, then for one made earlier in the work
            // folder, and renders it only when neither exists.
            fs::path walk = folder / "walks" / (name + ".hvrec");
            if (!fs::exists(walk)) {
                walk = made / "walks" / (name + ".hvrec");
                if (!fs::exists(walk)) {
                    fs::create_directories(walk.parent_path(), ec);
                    if (ec) return R::Fail(walk.parent_path().string() + ": " + ec.message());
                    if (auto r = SynthesizeRecording(sceneFile, name, walk); !r) return R::Fail(r.Error());
                }
            }
            // Passing the scene makes Evaluate judge view and ambiguity from the planes; no
            // answers file is asked for.
            auto result = Evaluate(walk, map, std::nullopt, WalkScene{&scene, name});
            if (!result) return R::Fail(result.Error());
            place.walks.push_back({name, std::move(result).Value()});
        }
        return R::Ok(std::move(place));
    }
}

}  // namespace

vistrel::Result<PlacesFigures> EvaluatePlaces(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& work) {
    using R = vistrel::Result<PlacesFigures>;
    // Places share nothing: each is made and evaluated on a thread of its own.
    std::vector<std::future<vistrel::Result<PlaceFigures>>> running;
    for (const auto& folder : folders)
        running.push_back(std::async(std::launch::async, [folder, work] {
            // Turns an exception into an ordinary failure that names the folder, so get() below
            // returns a result for it instead of rethrowing.
            try {
                return EvaluatePlace(folder, work);
            } catch (const std::exception& e) {
                return vistrel::Result<PlaceFigures>::Fail(folder.string() + ": " + e.what());
            }
        }));
    PlacesFigures figures;
    std::vector<const EvalResult*> all;
    std::optional<std::string> failure;
    // Collected in the order of folders, whichever thread ends first, so the output order is
    // stable and the reported failure is the first in that order. Every future is waited for, even
    // after a failure.
    for (auto& r : running) {
        auto place = r.get();
        if (!place && !failure) failure = place.Error();
        if (place) figures.places.push_back(std::move(place).Value());
    }
    if (failure) return R::Fail(*failure);
    for (PlaceFigures& place : figures.places) {
        std::vector<const EvalResult*> walks;
        // These pointers lead into figures.places, which no longer grows at this point; adding a
        // place during this loop could leave them dangling.
        for (const WalkFigures& w : place.walks) walks.push_back(&w.result);
        place.totals = Combine(walks);
        all.insert(all.end(), walks.begin(), walks.end());
    }
    // Pools the walks directly rather than the places' totals, so each answered block weighs the
    // same whichever place it came from.
    figures.totals = Combine(all);
    return R::Ok(std::move(figures));
}

// Gives totals per walk, per place and overall; the single frames are left out and are available
// through EvalJson.
std::string PlacesJson(const PlacesFigures& figures) {
    nlohmann::ordered_json places = nlohmann::ordered_json::array();
    for (const PlaceFigures& p : figures.places) {
        nlohmann::ordered_json walks = nlohmann::ordered_json::array();
        for (const WalkFigures& w : p.walks) walks.push_back({{"walk", w.walk}, {"totals", TotalsJson(w.result.totals)}});
        places.push_back({{"place", p.place},
                          {"folder", p.folder},
                          {"map", {{"points", p.map.points}, {"medianSurfaceDistanceM", p.map.medianM}, {"p95SurfaceDistanceM", p.map.p95M}}},
                          {"walks", walks},
                          {"totals", TotalsJson(p.totals)}});
    }
    const nlohmann::ordered_json out = {{"places", places}, {"totals", TotalsJson(figures.totals)}};
    return out.dump(2) + "\n";
}

// A Markdown table with a row per walk, a row of totals after each place's walks and a final row
// over everything. The header, the alignment line and the row format must keep the same 15
// columns.
std::string PlacesTable(const PlacesFigures& figures) {
    std::string out =
        "| place | walk | frames | in view | found | success | ambiguous in truth | success, ambiguous NotFound right | false Found | "
        "found out of view | position median | position p95 | rotation median | rotation p95 | "
        "map points off the surfaces, median / p95 |\n"
        "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    // The map column is filled only in a place's total row, since all its walks are evaluated on
    // the same map.
    const auto row = [&](const std::string& place, const std::string& walk, const EvalTotals& t, const std::string& map) {
        out += fmt::format("| {} | {} | {} | {} | {} | {:.1f} % | {} | {:.1f} % | {} | {} | {:.3f} m | {:.3f} m | {:.2f} deg | {:.2f} deg | {} |\n",
                           place, walk, t.frames, t.framesInView, t.found, 100 * t.successRate, t.ambiguousInTruth,
                           100 * t.successRateCountingAmbiguous, t.falseFound, t.foundOutOfView,
                           t.medianPositionErrorM, t.p95PositionErrorM, t.medianRotationErrorDeg, t.p95RotationErrorDeg, map);
    };
    for (const PlaceFigures& p : figures.places) {
        for (const WalkFigures& w : p.walks) row(p.place, w.walk, w.result.totals, "");
        row(p.place, "**all**", p.totals, fmt::format("{:.3f} m / {:.3f} m ({} points)", p.map.medianM, p.map.p95M, p.map.points));
    }
    row("**every place**", "", figures.totals, "");
    return out;
}

}  // namespace halvane_place
