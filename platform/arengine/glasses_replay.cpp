#include "arengine/glasses_replay.h"

#include "glasses/simulated_device.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vistrel {

bool ReplayOnGlasses(std::shared_ptr<const RecordingReader> recording) {
    if (!recording || recording->frameCount() == 0) return false;
    const RecordingHeader& header = recording->header();
    if (header.pixelFormat == PixelFormat::Jpeg) return false;
    auto& device = glasses::SimulatedDevice::Instance();
    auto settings = device.camera();
    settings.width = header.width;
    settings.height = header.height;
    settings.fx = static_cast<float>(header.intrinsics.fx);
    settings.fy = static_cast<float>(header.intrinsics.fy);
    settings.cx = static_cast<float>(header.intrinsics.cx);
    settings.cy = static_cast<float>(header.intrinsics.cy);
    settings.poseFromHead = glasses::Pose{};
    const std::size_t count = recording->frameCount();
    const std::uint64_t first = recording->info(0).timestampNs;
    const std::uint64_t span = std::max<std::uint64_t>(recording->durationNs(), 1);
    // One frame period past the last frame, so a loop does not repeat a timestamp.
    const std::uint64_t loop = span + span / std::max<std::size_t>(count - 1, 1);
    settings.framesPerSecond = count > 1 ? (count - 1) * 1e9 / static_cast<double>(span) : 30;
    device.SetCamera(settings);

    const std::size_t luma = static_cast<std::size_t>(header.width) * header.height;
    auto scratch = std::make_shared<std::string>();
    device.SetCameraFrames([recording, count, first, loop, luma, scratch, format = header.pixelFormat](
                               std::uint64_t index, std::vector<std::uint8_t>& bytes, std::uint64_t& ts) {
        const std::size_t i = index % count;
        if (!recording->ReadData(i, *scratch).HasValue()) return false;
        bytes.resize(luma / 2 * 3);
        const std::size_t n = std::min(scratch->size(), bytes.size());
        std::memcpy(bytes.data(), scratch->data(), n);
        if (format == PixelFormat::Gray) std::memset(bytes.data() + luma, 128, bytes.size() - luma);
        ts = recording->info(i).timestampNs - first + (index / count) * loop + 1;
        return true;
    });
    device.SetHeadMotion([recording, count, first, loop](double seconds) {
        const auto at = first + static_cast<std::uint64_t>(std::max(seconds, 0.0) * 1e9) % loop;
        std::size_t best = 0;
        for (std::size_t i = 0; i < count && recording->info(i).timestampNs <= at; ++i) best = i;
        const Pose& p = recording->info(best).devicePose;
        return glasses::Pose{p.position, p.rotation};
    });
    return true;
}

}  // namespace vistrel
