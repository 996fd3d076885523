#include "arengine/glasses_replay.h"

#include "glasses/simulated_device.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace vistrel {

bool ReplayOnGlasses(std::shared_ptr<const RecordingReader> recording) {
    if (!recording || recording->frameCount() == 0) return false;
    const RecordingHeader& header = recording->header();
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
    // JPEG walks decode to their luminance (the camera thread is the decoder's only user).
    std::shared_ptr<void> decoder;
    if (header.pixelFormat == PixelFormat::Jpeg) decoder.reset(tjInitDecompress(), [](void* h) { if (h) tjDestroy(h); });
    const int width = header.width, height = header.height;
    device.SetCameraFrames([recording, count, first, loop, luma, scratch, decoder, width, height, format = header.pixelFormat](
                               std::uint64_t index, std::vector<std::uint8_t>& bytes, std::uint64_t& ts) {
        const std::size_t i = index % count;
        if (!recording->ReadData(i, *scratch).HasValue()) return false;
        bytes.resize(luma / 2 * 3);
        if (format == PixelFormat::Jpeg) {
            if (!decoder ||
                tjDecompress2(decoder.get(), reinterpret_cast<const unsigned char*>(scratch->data()),
                              static_cast<unsigned long>(scratch->size()), bytes.data(), width, width, height,
                              TJPF_GRAY, 0) != 0)
                return false;
        } else {
            std::memcpy(bytes.data(), scratch->data(), std::min(scratch->size(), bytes.size()));
        }
        if (format != PixelFormat::I420) std::memset(bytes.data() + luma, 128, bytes.size() - luma);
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
