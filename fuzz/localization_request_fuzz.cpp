// A localization request's body is whatever a client sends. Within the cloud's own limits
// (its 1 MiB body, the localizer's default image limits) it is decoded and localized
// against a real place's map, or refused with a reason: never a crash, never a Found
// without a block, never a block's pose that is not finite. The seeds are real frames at
// the sizes the viewer sends (its uploads' long side is at most 640 px) and a progressive
// scan bomb at the largest picture the localizer takes. HALVANE_FUZZ_SAY=1 prints what each
// input came to (to see how far a seed gets).
#include "arengine/localization_protocol.h"
#include "fuzz_check.h"
#include "visual_localizer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The cloud answers a longer body 413 before anything reads it.
constexpr std::size_t kCloudBodyLimit = 1024 * 1024;

halvane_place::VisualLocalizer& Localizer() {
    // The plaza's map as the cloud serves it, with the cloud's options.
    static halvane_place::VisualLocalizer localizer([] {
        auto map = halvane_place::ReadPlaceMapAt(HALVANE_SOURCE_DIR "/assets/SamplePlaces/Places/plaza/maps");
        if (!map) {
            std::fprintf(stderr, "cannot read the plaza's map: %s\n", map.Error().c_str());
            std::abort();
        }
        return std::map<std::string, halvane_place::PlaceMap>{{"plaza", std::move(map).Value()}};
    }());
    return localizer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& localizer = Localizer();
    if (size > kCloudBodyLimit) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto request = vistrel::DecodeLocalizationRequestBody(body);
    if (!request) {
        HV_FUZZ_CHECK(!request.Error().empty(), "a refusal names its reason");
        return 0;
    }
    try {
        const auto answer = localizer.Localize("plaza", request.Value());
        HV_FUZZ_CHECK((answer.status == vistrel::VastaTrackerLocalizationStatus::Found) == !answer.blocks.empty(),
                      "Found exactly when a block is given");
        HV_FUZZ_CHECK(answer.status == vistrel::VastaTrackerLocalizationStatus::Found || !answer.errorMessage.empty(),
                      "NotFound says why");
        for (const auto& b : answer.blocks) {
            const auto& p = b.cameraFromBlock;
            HV_FUZZ_CHECK(std::isfinite(p.position.x) && std::isfinite(p.position.y) && std::isfinite(p.position.z) &&
                              std::isfinite(p.rotation.x) && std::isfinite(p.rotation.y) && std::isfinite(p.rotation.z) &&
                              std::isfinite(p.rotation.w),
                          "a found block's pose is finite");
        }
        if (std::getenv("HALVANE_FUZZ_SAY"))
            std::fprintf(stderr, "%s %zu blocks: %s\n", std::string(vistrel::StatusName(answer.status)).c_str(),
                         answer.blocks.size(), answer.errorMessage.c_str());
    } catch (const halvane_place::BadLocalizationRequest& e) {
        HV_FUZZ_CHECK(std::string(e.what()).size() > 0, "a refusal names its reason");
        if (std::getenv("HALVANE_FUZZ_SAY")) std::fprintf(stderr, "refused: %s\n", e.what());
    }
    return 0;
}
