#include "arengine/frame_upload.h"
#include "arengine/glasses_replay.h"

#include "glasses/simulated_device.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace vistrel {

namespace {

// The walk's times: frame i at `first + i's offset`, round k shifted by k * loop.
struct Timing {
    std::uint64_t first = 0;
    std::uint64_t loop = 1;

    // The round and the time within the walk of `elapsedNs` since the walk started.
    std::pair<std::uint64_t, std::uint64_t> At(std::uint64_t elapsedNs) const {
        return {elapsedNs / loop, first + elapsedNs % loop};
    }
};

// The newest frame captured at or before `at` (the first frame before it).
std::size_t FrameAt(const RecordingReader& r, std::uint64_t at) {
    std::size_t lo = 0, hi = r.frameCount();
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (r.info(mid).timestampNs <= at) lo = mid;
        else hi = mid;
    }
    return lo;
}

std::uint64_t Nanoseconds(double seconds) {
    return seconds > 0 ? static_cast<std::uint64_t>(std::llround(seconds * 1e9)) : 0;
}

glasses::Pose HeadPose(const RecordingReader& r, std::size_t i) {
    const Pose& p = r.info(i).devicePose;
    return glasses::Pose{p.position, p.rotation};
}

}  // namespace

// Shared by the camera thread (which starts the walk and asks for due frames) and the main
// thread (the head's motion).
struct GlassesReplay::Clock {
    std::mutex mutex;
    std::optional<double> start;  // device clock seconds at which the walk started
    std::optional<std::pair<std::uint64_t, std::size_t>> delivered;  // round and frame last delivered

    std::optional<double> Started() {
        std::lock_guard lock(mutex);
        return start;
    }
    double StartAt(double now) {
        std::lock_guard lock(mutex);
        if (!start) start = now;
        return *start;
    }
};

struct GlassesReplay::Saved {
    glasses::SimulatedDevice::CameraSettings camera;
    std::shared_ptr<const glasses::SimulatedDevice::CameraFrames> frames;
};

std::unique_ptr<GlassesReplay> GlassesReplay::Start(std::shared_ptr<const RecordingReader> recording) {
    if (!recording || recording->frameCount() == 0) return nullptr;
    std::unique_ptr<GlassesReplay> replay(new GlassesReplay);
    replay->recording_ = recording;
    replay->clock_ = std::make_shared<Clock>();
    auto& device = glasses::SimulatedDevice::Instance();
    replay->saved_ = std::make_shared<Saved>(Saved{device.camera(), device.cameraFrames()});

    const RecordingHeader& header = recording->header();
    auto settings = device.camera();
    settings.width = header.width;
    settings.height = header.height;
    settings.fx = static_cast<float>(header.intrinsics.fx);
    settings.fy = static_cast<float>(header.intrinsics.fy);
    settings.cx = static_cast<float>(header.intrinsics.cx);
    settings.cy = static_cast<float>(header.intrinsics.cy);
    settings.poseFromHead = glasses::Pose{};
    const std::size_t count = recording->frameCount();
    const std::uint64_t span = recording->durationNs();
    Timing timing;
    timing.first = recording->info(0).timestampNs;
    // One mean frame interval past the last frame, so that a new round repeats no capture time.
    timing.loop = span + (count > 1 ? std::max<std::uint64_t>(span / (count - 1), 1) : 33'000'000);
    // The camera looks for the due frame at the display's rate, whatever the walk's own rate:
    // a frame comes at most one look late.
    settings.framesPerSecond = 60;
    device.SetCamera(settings);

    const std::size_t luma = static_cast<std::size_t>(header.width) * header.height;
    auto scratch = std::make_shared<std::string>();
    // JPEG walks decode to their luminance (the camera thread is the decoder's only user).
    std::shared_ptr<GreyJpegDecoder> decoder;
    if (header.pixelFormat == PixelFormat::Jpeg) decoder = std::make_shared<GreyJpegDecoder>();
    const int width = header.width, height = header.height;
    std::shared_ptr<Clock> clock = replay->clock_;
    device.SetCameraFrames([recording, clock, timing, luma, scratch, decoder, width, height, format = header.pixelFormat](
                               std::uint64_t, std::vector<std::uint8_t>& bytes, std::uint64_t& ts) {
        const double now = glasses::SimulatedDevice::Instance().clockSeconds();
        const double start = clock->StartAt(now);
        const auto [round, at] = timing.At(Nanoseconds(now - start));
        const std::size_t i = FrameAt(*recording, at);
        {
            std::lock_guard lock(clock->mutex);
            if (clock->delivered == std::pair{round, i}) return false;  // nothing new is due
            clock->delivered = std::pair{round, i};
        }
        if (!recording->ReadData(i, *scratch).HasValue()) return false;
        bytes.resize(luma / 2 * 3);
        if (format == PixelFormat::Jpeg) {
            if (!decoder || !decoder->DecodeInto(*scratch, width, height, bytes.data())) return false;
        } else {
            std::memcpy(bytes.data(), scratch->data(), std::min(scratch->size(), bytes.size()));
        }
        if (format != PixelFormat::I420) std::memset(bytes.data() + luma, 128, bytes.size() - luma);
        ts = recording->info(i).timestampNs + round * timing.loop;
        return true;
    });
    device.SetCapturePoses([recording, timing](std::uint64_t ts) -> std::optional<glasses::Pose> {
        if (ts < timing.first) return std::nullopt;
        const auto index = recording->FindFrame(timing.first + (ts - timing.first) % timing.loop, 0);
        if (!index) return std::nullopt;
        return HeadPose(*recording, *index);
    });
    device.SetHeadMotion([recording, clock, timing](double seconds) {
        const auto start = clock->Started();
        if (!start) return HeadPose(*recording, 0);
        return HeadPose(*recording, FrameAt(*recording, timing.At(Nanoseconds(seconds - *start)).second));
    });
    return replay;
}

GlassesReplay::~GlassesReplay() {
    auto& device = glasses::SimulatedDevice::Instance();
    const glasses::Pose here = device.HeadPoseAt(device.clockSeconds());
    device.SetHeadPose(here);
    device.SetCapturePoses(nullptr);
    device.SetCameraFrames(saved_->frames ? *saved_->frames : glasses::SimulatedDevice::CameraFrames{});
    device.SetCamera(saved_->camera);
}

}  // namespace vistrel
