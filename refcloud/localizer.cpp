#include "refcloud/localizer.h"

#include "arengine/recording.h"

#include <stdexcept>

namespace refcloud {

RecordedAnswersLocalizer::RecordedAnswersLocalizer(
    const std::map<std::string, std::vector<std::filesystem::path>>& recordings) {
    for (const auto& [place, paths] : recordings)
        for (const auto& path : paths) {
            auto r = vistrel::RecordingReader::Open(path);
            if (!r) throw std::runtime_error(r.Error());
            if (!r.Value()->header().hasAnswers)
                throw std::runtime_error("recording " + path.string() + " has no recorded answers");
            recordings_[place].push_back(std::move(r).Value());
        }
}

RecordedAnswersLocalizer::~RecordedAnswersLocalizer() = default;

vistrel::LocalizationAnswer RecordedAnswersLocalizer::Localize(const std::string& place,
                                                               const vistrel::LocalizationRequest& request) {
    vistrel::LocalizationAnswer none;
    none.status = vistrel::VastaTrackerLocalizationStatus::NotFound;
    none.timestampNs = request.timestampNs;
    none.calculationDuration = 0;
    const auto it = recordings_.find(place);
    if (it == recordings_.end()) {
        none.errorMessage = "no recordings for this place";
        return none;
    }
    // Readers are only read after construction, and FindFrame / info are const: safe to
    // share between workers.
    for (const auto& rec : it->second) {
        const auto index = rec->FindFrame(request.timestampNs, 1'000'000);
        if (!index) continue;
        const auto& answer = rec->info(*index).answer;
        if (!answer) {
            none.errorMessage = "no answer was recorded for this frame";
            return none;
        }
        auto decoded = vistrel::DecodeLocalizationAnswer(*answer);
        if (!decoded) {
            vistrel::LocalizationAnswer bad = none;
            bad.status = vistrel::VastaTrackerLocalizationStatus::UnknownError;
            bad.errorMessage = "recorded answer unreadable: " + decoded.Error();
            return bad;
        }
        vistrel::LocalizationAnswer a = decoded.Value();
        a.timestampNs = request.timestampNs;
        if (!a.calculationDuration) a.calculationDuration = 0;
        return a;
    }
    none.errorMessage = "no recorded frame at this capture time";
    return none;
}

}  // namespace refcloud
