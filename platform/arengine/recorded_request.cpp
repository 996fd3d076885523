/*
 * Turns one stored frame into a localization request by combining the recording's header, the
 * frame's index entry and its picture bytes.
 */
#include "arengine/recorded_request.h"

namespace vistrel {

Result<LocalizationRequest> RecordedRequest(const RecordingReader& rec, std::size_t index) {
    // ReadData looks the index up with a throwing at(), so an index past the end is turned into an
    // ordinary failure here.
    if (index >= rec.frameCount())
        return Result<LocalizationRequest>::Fail("frame " + std::to_string(index) + " is past the recording's " +
                                                 std::to_string(rec.frameCount()));
    LocalizationRequest request;
    const auto& info = rec.info(index);
    request.timestampNs = info.timestampNs;
    request.width = rec.header().width;
    request.height = rec.header().height;
    request.intrinsics = rec.header().intrinsics;
    request.devicePose = info.devicePose;
    request.tracking = static_cast<int>(info.tracking);
    if (auto r = rec.ReadData(index, request.jpeg); !r) return Result<LocalizationRequest>::Fail(r.Error());
    return Result<LocalizationRequest>::Ok(std::move(request));
}

}  // namespace vistrel
