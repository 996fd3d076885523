#pragma once
// How the development cloud answers a localization request. The service is behind this
// interface so that the answers can come from recordings (deterministic replay, here) or
// from visual localization (elsewhere), with the same endpoint in front.
#include "arengine/localization_protocol.h"

#include <filesystem>
#include <map>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

namespace vistrel {
class RecordingReader;
}

namespace refcloud {

class Localizer {
public:
    virtual ~Localizer() = default;
    // Called from the server's worker threads, possibly at once: implementations are
    // thread-safe. `place` is the map label whose credentials signed the request. Throws
    // std::invalid_argument for a request it cannot use (the service answers 400 with it).
    virtual vistrel::LocalizationAnswer Localize(const std::string& place, const vistrel::LocalizationRequest& request) = 0;
};

// A test double of the localization service: it answers a frame with the answer recorded
// for it in one of the place's recordings, and only when the frame is unambiguously that
// recorded frame: the same capture time (within 1 ms) and the same picture (the request's
// image and the recorded one agree in a coarse fingerprint, so a frame of another walk that
// happens to share a capture time is not answered as this one). Otherwise it answers
// NotFound and says why (no recorded frame at this capture time; another picture than the
// recorded frame's; more than one recorded frame fits).
class RecordedAnswersLocalizer : public Localizer {
public:
    // Recordings per place label. Throws std::runtime_error naming a recording that does
    // not read whole, has no recorded answers or was recorded at another place (naming both
    // places).
    explicit RecordedAnswersLocalizer(const std::map<std::string, std::vector<std::filesystem::path>>& recordings);
    ~RecordedAnswersLocalizer() override;

    vistrel::LocalizationAnswer Localize(const std::string& place, const vistrel::LocalizationRequest& request) override;

    // Mean difference, in grey levels, between two pictures' fingerprints up to which they
    // count as the same frame. Measured on the sample walks: a frame sent up (the recorded
    // one decoded, scaled and re-encoded) is 0.13 levels from its own at most; its walk's
    // neighbours and the other places' frames of the same capture time are 6.6 or more away.
    static constexpr double kSamePictureLevels = 3.0;

    // A picture's fingerprint: the mean grey level of each of 32 x 24 cells.
    using Fingerprint = std::vector<std::uint8_t>;
    static Fingerprint FingerprintOf(const std::uint8_t* grey, int width, int height);
    static double Distance(const Fingerprint& a, const Fingerprint& b);

private:
    struct Walk {
        std::filesystem::path path;
        std::unique_ptr<vistrel::RecordingReader> reader;
        std::vector<Fingerprint> fingerprints;  // per frame; empty when the frame did not decode
    };
    std::map<std::string, std::vector<Walk>> recordings_;
};

}  // namespace refcloud
