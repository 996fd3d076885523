#pragma once
// How the development cloud answers a localization request. The service is behind this
// interface so that the answers can come from recordings (deterministic replay, here) or
// from visual localization (elsewhere), with the same endpoint in front.
#include "arengine/localization_protocol.h"

#include <filesystem>
#include <map>
#include <memory>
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

// A test double of the localization service: it does not look at the image. It answers a
// request with the answer recorded for the frame of the same capture time (within 1 ms) in
// one of the place's recordings, and NotFound, saying so, when no recording has that frame.
class RecordedAnswersLocalizer : public Localizer {
public:
    // Recordings per place label. Throws std::runtime_error naming a recording that does
    // not read whole or has no recorded answers.
    explicit RecordedAnswersLocalizer(const std::map<std::string, std::vector<std::filesystem::path>>& recordings);
    ~RecordedAnswersLocalizer() override;

    vistrel::LocalizationAnswer Localize(const std::string& place, const vistrel::LocalizationRequest& request) override;

private:
    std::map<std::string, std::vector<std::unique_ptr<vistrel::RecordingReader>>> recordings_;
};

}  // namespace refcloud
