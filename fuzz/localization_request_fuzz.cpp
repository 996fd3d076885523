// A localization request's body is whatever a client sends: it is decoded and localized,
// or refused with a reason; never a crash, never a Found without a block.
#include "arengine/localization_protocol.h"
#include "fuzz_check.h"
#include "visual_localizer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A small map and small images keep each run short; the bounds are the ones refused.
    static halvane_place::VisualLocalizer localizer(
        [] {
            halvane_place::PlaceMap m;
            m.label = "place";
            m.blocks.push_back({"block", "", {}});
            for (int i = 0; i < 64; ++i) {
                halvane_place::MapPoint p;
                p.position = {0.1f * (i % 8), 0.1f * static_cast<float>(i / 8), 2.0f};
                for (std::size_t b = 0; b < p.descriptors[0].size(); ++b) p.descriptors[0][b] = static_cast<std::uint8_t>(i * 7 + b * 13);
                m.points.push_back(p);
            }
            return std::map<std::string, halvane_place::PlaceMap>{{"place", m}};
        }(),
        {.maxJpegBytes = 65536, .maxPixels = 160 * 120});
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto request = vistrel::DecodeLocalizationRequestBody(body);
    if (!request) {
        HV_FUZZ_CHECK(!request.Error().empty(), "a refusal names its reason");
        return 0;
    }
    try {
        const auto answer = localizer.Localize("place", request.Value());
        HV_FUZZ_CHECK((answer.status == vistrel::VastaTrackerLocalizationStatus::Found) == !answer.blocks.empty(),
                      "Found exactly when a block is given");
        HV_FUZZ_CHECK(answer.status == vistrel::VastaTrackerLocalizationStatus::Found || !answer.errorMessage.empty(),
                      "NotFound says why");
    } catch (const halvane_place::BadLocalizationRequest& e) {
        HV_FUZZ_CHECK(std::string(e.what()).size() > 0, "a refusal names its reason");
    }
    return 0;
}
