// A localization answer as the viewer decodes it: whatever the service sends, a reasoned
// refusal or an answer whose poses are usable (finite, within reach, unit rotations) and a
// Found that names a block, never a crash.
#include "arengine/localization_protocol.h"
#include "fuzz_check.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    auto answer = vistrel::DecodeLocalizationAnswer(json);
    if (!answer) {
        HV_FUZZ_CHECK(!answer.Error().empty(), "a refusal names its reason");
        return 0;
    }
    for (const auto& b : answer.Value().blocks) {
        const auto& p = b.cameraFromBlock;
        HV_FUZZ_CHECK(std::isfinite(p.position.x) && std::isfinite(p.position.y) && std::isfinite(p.position.z),
                      "an accepted block's position is finite");
        HV_FUZZ_CHECK(std::isfinite(p.rotation.w), "an accepted block's rotation is finite");
        HV_FUZZ_CHECK(std::abs(p.position.x) <= vistrel::kMaxAnswerDistanceM && std::abs(p.position.y) <= vistrel::kMaxAnswerDistanceM &&
                          std::abs(p.position.z) <= vistrel::kMaxAnswerDistanceM,
                      "an accepted block is within reach of the camera");
        const double length = std::sqrt(double(p.rotation.x) * p.rotation.x + double(p.rotation.y) * p.rotation.y +
                                        double(p.rotation.z) * p.rotation.z + double(p.rotation.w) * p.rotation.w);
        HV_FUZZ_CHECK(std::abs(length - 1) < 1e-3, "an accepted block's rotation is a unit quaternion");
    }
    HV_FUZZ_CHECK(answer.Value().status != vistrel::VastaTrackerLocalizationStatus::Found || !answer.Value().blocks.empty(),
                  "a Found names a block");
    return 0;
}
