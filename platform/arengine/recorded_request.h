#pragma once
// A recorded frame as a viewer sends it to the localization service: its capture time,
// picture, camera and the device pose and tracking state recorded with it.
#include "arengine/localization_protocol.h"
#include "arengine/recording.h"

#include <cstddef>

namespace vistrel {

Result<LocalizationRequest> RecordedRequest(const RecordingReader& recording, std::size_t index);

}  // namespace vistrel
