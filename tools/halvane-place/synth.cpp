/*
 * Renders one named camera path of a scene into a recording of grey JPEG frames with poses and
 * ground truth. For each frame it looks up the camera pose, casts rays against the lit planes and
 * an optional moving occluder, applies blur, gain and noise in that order, then encodes and
 * appends. One random generator runs through all the frames, so an added, removed or reordered
 * draw changes the frames after it.
 */
#include "synth.h"

#include "arengine/frame_upload.h"
#include "arengine/recording.h"
#include "arengine/synthetic_place.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace halvane_place {

using engine::Vector3;
using namespace vistrel::synthetic;

vistrel::Result<bool> SynthesizeRecording(const std::filesystem::path& scenePath, const std::string& pathName,
                                          const std::filesystem::path& out) {
    using R = vistrel::Result<bool>;
    auto parsed = LoadScene(scenePath);
    if (!parsed) return R::Fail(parsed.Error());
    const Scene& place = parsed.Value();
    try {
        const auto found = place.paths.find(pathName);
        if (found == place.paths.end()) return R::Fail(scenePath.string() + ": no path \"" + pathName + "\"");
        const Path& path = found->second;
        vistrel::RecordingHeader header;
        header.pixelFormat = vistrel::PixelFormat::Jpeg;
        header.width = path.camera ? path.camera->width : place.width;
        header.height = path.camera ? path.camera->height : place.height;
        header.intrinsics = path.camera ? path.camera->intrinsics : place.intrinsics;
        header.hasGroundTruth = true;
        header.label = place.label;
        const Distortion lens = path.camera ? Distortion{path.camera->k1, path.camera->k2} : Distortion{};
        const std::vector<Plane> planes = LitPlanes(place, path);
        const double fps = path.fps;
        // Written as a negated range so that NaN is refused too; fps is a divisor further down.
        if (!(fps > 0 && fps <= 120)) return R::Fail("fps out of range");
        const auto& keys = path.keys;
        if (keys.empty()) return R::Fail("a path needs keys");
        const Disturbances& d = path.disturbances;

        auto writer = vistrel::RecordingWriter::Create(out, header);
        if (!writer) return R::Fail(writer.Error());
        vistrel::JpegEncoder encoder(place.jpegQuality);
        std::uint32_t pathSeed = 2166136261u;
        // Mixes the path's name into the seed, so the random sequence depends on the path as well
        // as the scene. The unsigned products wrap by design.
        for (const unsigned char c : pathName) pathSeed = (pathSeed ^ c) * 16777619u;
        Rng rng(place.seed * 104729u + pathSeed);
        const double start = path.start;
        const double duration = keys.back().t - keys.front().t;
        // Both ends of the path get a frame: 2 s at 10 fps gives floor(20) + 1 = 21. The small
        // addend saves the last frame when the product falls just short of a whole number, and a
        // single key gives one frame.
        const int frames = std::max(1, static_cast<int>(std::floor(duration * fps + 1e-9)) + 1);
        const int W = header.width, H = header.height;
        std::vector<float> image(static_cast<std::size_t>(W) * H);
        std::vector<std::uint8_t> pixels(image.size());
        std::string jpeg;
        for (int f = 0; f < frames; ++f) {
            const double t = keys.front().t + f / fps;
            const vistrel::Pose camera = PathPose(path, t);
            std::vector<const Plane*> visible;
            for (const Plane& p : planes) visible.push_back(&p);
            Plane occluder;
            if (d.occluder) {
                occluder = *d.occluder;
                occluder.center += static_cast<float>(t - keys.front().t) * d.occluderVelocity;
                visible.push_back(&occluder);
            }
            RayCast(visible, camera, header.intrinsics, W, H, place.sky, image, lens);
            if (d.motionBlurPx >= 1) {
                // A setting of 4 draws 2 to 4, so the average spans 3 to 5 pixels along the row.
                const int len = 1 + static_cast<int>(std::lround(rng.Uniform(0.5, 1.0) * d.motionBlurPx));
                // Averages go to a separate row because later pixels still need the unblurred
                // values. Positions past the border repeat the edge pixel.
                std::vector<float> row(static_cast<std::size_t>(W));
                for (int v = 0; v < H; ++v) {
                    float* line = &image[static_cast<std::size_t>(v) * W];
                    for (int u = 0; u < W; ++u) {
                        float s = 0;
                        for (int i = 0; i < len; ++i) s += line[std::clamp(u + i - len / 2, 0, W - 1)];
                        row[static_cast<std::size_t>(u)] = s / len;
                    }
                    std::copy(row.begin(), row.end(), line);
                }
            }
            const double gain = rng.Uniform(d.exposureLo, d.exposureHi);
            for (std::size_t i = 0; i < image.size(); ++i) {
                double value = image[i] * gain;
                if (d.noise > 0) value += rng.Gauss() * d.noise;
                // Clamping precedes the narrowing, which would otherwise wrap 300 to 44.
                pixels[i] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0l, 255l));
            }
            if (!encoder.EncodeGrey(pixels.data(), W, H, jpeg)) return R::Fail(encoder.error());
            vistrel::RecordedFrameInfo info;
            info.timestampNs = static_cast<std::uint64_t>(std::llround((start + f / fps) * 1e9));
            info.devicePose = camera;
            info.groundTruth = place.blocks;
            if (auto r = writer.Value()->Append(info, jpeg); !r) return R::Fail(r.Error());
        }
        if (auto r = writer.Value()->Finish(); !r) return R::Fail(r.Error());
    } catch (const std::exception& e) {
        return R::Fail(scenePath.string() + ": " + e.what());
    }
    return R::Ok(true);
}

}  // namespace halvane_place
