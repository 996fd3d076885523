/*
 * Renders a simulated camera walk past a flat textured wall and writes it as a recording. For each
 * frame WriteSyntheticWalk derives the time from the index, the camera from WalkPose and the
 * pixels from RenderFrame, then appends them with the blocks' poses and an encoded answer.
 * Picture, device pose and answer all rest on the same camera pose, so they agree. Nothing is
 * random: equal options give the same walk.
 */
#include "synth.h"

#include "arengine/frame_upload.h"
#include "arengine/localization_protocol.h"

#include <algorithm>
#include <cmath>

namespace halvane_record {

using vistrel::Pose;

// Over 8 s the camera goes from (-1.5, 1.6, -2) with yaw 0.25, through (0, 1.6, -1.5) with yaw 0
// at t = 4, to (1.5, 1.6, -1) with yaw -0.25. A length of 0 or less keeps it at the start.
Pose WalkPose(double t, double seconds) {
    // From left to right in front of the wall, eye height, turning slightly towards it.
    const double u = seconds > 0 ? t / seconds : 0;
    Pose p;
    p.position = {static_cast<float>(-1.5 + 3.0 * u), 1.6f, static_cast<float>(-2.0 + 1.0 * u)};
    const float yaw = static_cast<float>(0.25 - 0.5 * u);  // radians about +y
    p.rotation = glm::angleAxis(yaw, engine::Vector3(0, 1, 0));
    return p;
}

namespace {

// A wall at z = 6 (engine world), textured with a checkerboard of 0.5 m squares, each with
// its own grey level, and a fine pattern inside so that every view has corners and detail.
std::uint8_t WallTexture(double x, double y) {
    // floor keeps the squares even across zero: x = -0.2 falls in square -1, where a plain cast
    // would give 0, the same as for x = 0.2.
    const long cx = static_cast<long>(std::floor(x * 2)), cy = static_cast<long>(std::floor(y * 2));
    const unsigned h = static_cast<unsigned>(cx * 73856093L ^ cy * 19349663L);
    const int base = 40 + static_cast<int>(h % 170);
    const double fine = 0.5 + 0.5 * std::sin(x * 9.0) * std::cos(y * 7.0);
    return static_cast<std::uint8_t>(std::clamp(base + static_cast<int>(fine * 50) - 25, 0, 255));
}

}  // namespace

void RenderFrame(const SynthOptions& o, const Pose& camera, std::vector<std::uint8_t>& out) {
    out.resize(static_cast<std::size_t>(o.width) * o.height);
    // Must stay equal to the focal length WriteSyntheticWalk records in the intrinsics, or the
    // poses no longer fit the pictures.
    const double f = o.width * 0.78;  // about 65 degrees across
    const double cx = o.width / 2.0, cy = o.height / 2.0;
    for (int v = 0; v < o.height; ++v)
        for (int u = 0; u < o.width; ++u) {
            // Camera looks along +z, y up (engine convention), image v grows downwards.
            const engine::Vector3 dirCam(static_cast<float>((u + 0.5 - cx) / f), static_cast<float>(-(v + 0.5 - cy) / f), 1.f);
            const engine::Vector3 dir = camera.rotation * dirCam;
            std::uint8_t value = 20;
            // Only a ray heading towards +z is followed to the wall; the others keep grey 20, and
            // the division stays away from zero. From z = -2 with dir.z = 1, s is 8.
            if (dir.z > 1e-4f) {
                const double s = (6.0 - camera.position.z) / dir.z;
                const double x = camera.position.x + s * dir.x, y = camera.position.y + s * dir.y;
                value = y < 0 ? static_cast<std::uint8_t>(90 + (static_cast<long>(std::floor(x)) & 1) * 30) : WallTexture(x, y);
            }
            out[static_cast<std::size_t>(v) * o.width + u] = value;
        }
}

std::string WriteSyntheticWalk(const std::string& path, const SynthOptions& o) {
    vistrel::RecordingHeader h;
    h.pixelFormat = o.format;
    h.width = o.width;
    h.height = o.height;
    const double f = o.width * 0.78;
    h.intrinsics = {f, f, o.width / 2.0, o.height / 2.0};
    h.hasGroundTruth = true;
    h.hasAnswers = true;
    h.label = o.label;
    auto w = vistrel::RecordingWriter::Create(path, h);
    if (!w) return w.Error();
    vistrel::JpegEncoder encoder(o.quality);
    std::vector<std::uint8_t> pixels;
    const int frames = std::max(1, static_cast<int>(std::lround(o.fps * o.seconds)));
    for (int i = 0; i < frames; ++i) {
        const double t = i / o.fps;
        vistrel::RecordedFrameInfo info;
        info.timestampNs = 1'000'000'000ull + static_cast<std::uint64_t>(std::llround(t * 1e9));
        info.devicePose = WalkPose(t, o.seconds);
        vistrel::LocalizationAnswer answer;
        answer.timestampNs = info.timestampNs;
        answer.calculationDuration = 0.02;
        // With the default options this means t >= 2 s: frames 0 to 11 are NotFound, with a
        // message and no blocks, and frame 12 is the first Found.
        const bool seen = t >= o.notFoundShare * o.seconds;
        answer.status = seen ? vistrel::VastaTrackerLocalizationStatus::Found : vistrel::VastaTrackerLocalizationStatus::NotFound;
        if (!seen) answer.errorMessage = "not enough matched features";
        for (const SynthBlock& b : o.blocks) {
            info.groundTruth.push_back({b.id, b.name, b.pose});
            // The ground truth holds the block in the walk's world; the answer holds it relative
            // to the camera, hence the inverse of the camera's pose.
            if (seen) answer.blocks.push_back({b.id, b.name, "", vistrel::Compose(vistrel::Inverse(info.devicePose), b.pose)});
        }
        info.answer = vistrel::EncodeLocalizationAnswer(answer);
        RenderFrame(o, info.devicePose, pixels);
        std::string data;
        if (o.format == vistrel::PixelFormat::Jpeg) {
            if (!encoder.EncodeGrey(pixels.data(), o.width, o.height, data)) return encoder.error();
        } else if (o.format == vistrel::PixelFormat::Gray) {
            data.assign(pixels.begin(), pixels.end());
        } else {
            data.assign(pixels.begin(), pixels.end());
            // I420 has two quarter-size colour planes after the greys, and 0x80 is their neutral
            // value. At 640x480 that is 153600 bytes after 307200.
            data.append(vistrel::RawFrameBytes(vistrel::PixelFormat::I420, o.width, o.height) - pixels.size(), '\x80');
        }
        if (auto r = w.Value()->Append(info, data); !r) return r.Error();
    }
    if (auto r = w.Value()->Finish(); !r) return r.Error();
    return {};
}

}  // namespace halvane_record
