/*
 * Answers a localization request by replaying the answer stored for the same frame in a recorded
 * walk. Construction opens the recordings of each place and reduces every frame to a small grid of
 * mean grey levels; a request is then narrowed down first by capture time, then by comparing
 * grids, and gets a stored answer only when exactly one frame is left. The walks are filled in by
 * the constructor and only read afterwards, so requests share them without a lock. A frame that
 * cannot be matched is an ordinary answer with a reason in it, while an image that does not decode
 * is thrown to the caller.
 */
#include "refcloud/localizer.h"

#include "arengine/frame_upload.h"
#include "arengine/recording.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace refcloud {

namespace {

constexpr int kCellsAcross = 32, kCellsDown = 24;
constexpr std::uint64_t kToleranceNs = 1'000'000;

// The grey picture of a recorded frame, whatever its pixel format; false when it does not read.
bool RecordedPicture(const vistrel::RecordingReader& r, std::size_t index, vistrel::GreyImage& out) {
    // Fails on data shorter than one full grey plane, so the copy below cannot run past its end.
    // The size is multiplied as size_t.
    std::string data;
    if (!r.ReadData(index, data).HasValue()) return false;
    const vistrel::RecordingHeader& h = r.header();
    if (h.pixelFormat == vistrel::PixelFormat::Jpeg) return vistrel::DecodeGreyJpeg(data, out);
    const std::size_t luma = static_cast<std::size_t>(h.width) * h.height;
    if (data.size() < luma) return false;
    out.width = h.width;
    out.height = h.height;
    out.pixels.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(luma));  // grey, or I420's first plane
    return true;
}

}  // namespace

// Cell edges come from integer proportions, so the grid has 768 entries at any picture size and
// pictures scaled differently can still be compared. At width 640, column 1 covers x 20 to 39. A
// null or empty picture gives a grid of zeros.
RecordedAnswersLocalizer::Fingerprint RecordedAnswersLocalizer::FingerprintOf(const std::uint8_t* grey, int width,
                                                                              int height) {
    Fingerprint cells(static_cast<std::size_t>(kCellsAcross) * kCellsDown, 0);
    if (!grey || width <= 0 || height <= 0) return cells;
    for (int cy = 0; cy < kCellsDown; ++cy) {
        // Pictures smaller than the grid still give each cell at least one row: at height 12, row
        // 1 has y0 = 12 / 24 = 0 and y1 = max(1, 24 / 24) = 1, so it reads the same pixels as row
        // 0.
        const int y0 = cy * height / kCellsDown, y1 = std::max(y0 + 1, (cy + 1) * height / kCellsDown);
        for (int cx = 0; cx < kCellsAcross; ++cx) {
            const int x0 = cx * width / kCellsAcross, x1 = std::max(x0 + 1, (cx + 1) * width / kCellsAcross);
            std::uint64_t sum = 0, n = 0;
            for (int y = y0; y < std::min(y1, height); ++y)
                for (int x = x0; x < std::min(x1, width); ++x, ++n) sum += grey[static_cast<std::size_t>(y) * width + x];
            // Adding n / 2 rounds to the nearest level instead of down: a sum of 7 over 4 pixels
            // gives (7 + 2) / 4 = 2, not 1.
            cells[static_cast<std::size_t>(cy) * kCellsAcross + cx] = static_cast<std::uint8_t>(n ? (sum + n / 2) / n : 0);
        }
    }
    return cells;
}

// Mean absolute difference per cell: if 384 of the 768 cells differ by 4 levels, the result is
// 2.0. Grids that cannot be compared, such as the empty one of an undecoded frame, get 255, the
// largest mean possible, and so never pass as the same picture.
double RecordedAnswersLocalizer::Distance(const Fingerprint& a, const Fingerprint& b) {
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return sum / static_cast<double>(a.size());
}

RecordedAnswersLocalizer::RecordedAnswersLocalizer(
    const std::map<std::string, std::vector<std::filesystem::path>>& recordings) {
    for (const auto& [place, paths] : recordings)
        for (const auto& path : paths) {
            auto r = vistrel::RecordingReader::Open(path);
            if (!r) throw std::runtime_error(r.Error());
            if (!r.Value()->header().hasAnswers)
                throw std::runtime_error("recording " + path.string() + " has no recorded answers");
            // A recording without a label is accepted for whichever place lists it; only a
            // different label is refused.
            if (const std::string& at = r.Value()->header().label; !at.empty() && at != place)
                throw std::runtime_error(fmt::format("recording {} was recorded at the place \"{}\", not at \"{}\"",
                                                     path.string(), at, place));
            Walk walk{path, std::move(r).Value(), {}};
            vistrel::GreyImage picture;
            // A frame that does not decode still gets an entry, an empty one, because Localize
            // looks fingerprints up by the reader's frame index. Skipping it would shift all later
            // frames of the walk.
            for (std::size_t i = 0; i < walk.reader->frameCount(); ++i)
                walk.fingerprints.push_back(RecordedPicture(*walk.reader, i, picture)
                                                ? FingerprintOf(picture.pixels.data(), picture.width, picture.height)
                                                : Fingerprint{});
            recordings_[place].push_back(std::move(walk));
        }
}

// Defined here because destroying the walks needs the full RecordingReader type, which the header
// only forward-declares.
RecordedAnswersLocalizer::~RecordedAnswersLocalizer() = default;

vistrel::LocalizationAnswer RecordedAnswersLocalizer::Localize(const std::string& place,
                                                               const vistrel::LocalizationRequest& request) {
    vistrel::LocalizationAnswer none;
    none.status = vistrel::VastaTrackerLocalizationStatus::NotFound;
    none.timestampNs = request.timestampNs;
    // A duration that is set, even to 0, keeps LocalizationService from putting its own measured
    // time into the answer.
    none.calculationDuration = 0;
    const auto it = recordings_.find(place);
    if (it == recordings_.end()) {
        none.errorMessage = "no recordings for this place";
        return none;
    }
    // Readers and fingerprints are only read after construction: safe to share between workers.
    struct Candidate {
        const Walk* walk;
        std::size_t index;
        double distance;
    };
    std::vector<Candidate> atTime;
    // Each walk offers at most one frame. The 255 is a placeholder until the pictures are
    // compared.
    for (const Walk& walk : it->second)
        if (const auto index = walk.reader->FindFrame(request.timestampNs, kToleranceNs)) atTime.push_back({&walk, *index, 255});
    // Decided before the image is decoded, so a request with an unknown capture time gets this
    // answer even if its image is unreadable.
    if (atTime.empty()) {
        none.errorMessage = "no recorded frame at this capture time";
        return none;
    }
    vistrel::GreyImage sent;
    if (!vistrel::DecodeGreyJpeg(request.jpeg, sent)) throw std::invalid_argument("the frame is not a JPEG image");
    const Fingerprint fingerprint = FingerprintOf(sent.pixels.data(), sent.width, sent.height);
    // Holds pointers into atTime, which must not grow from here on.
    std::vector<const Candidate*> same;
    for (Candidate& c : atTime) {
        c.distance = Distance(fingerprint, c.walk->fingerprints[c.index]);
        if (c.distance <= kSamePictureLevels) same.push_back(&c);
    }
    if (same.empty()) {
        const Candidate& nearest = *std::min_element(atTime.begin(), atTime.end(),
                                                      [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
        none.errorMessage = fmt::format(
            "the picture is not the recorded frame at this capture time ({} frame {}: {:.1f} grey levels apart, "
            "at most {:.1f} for the same frame)",
            nearest.walk->path.filename().string(), nearest.index, nearest.distance, kSamePictureLevels);
        return none;
    }
    // Two walks may hold pictures too alike to tell apart; choosing one could return the pose of
    // the other. The message names the first two even when more fit.
    if (same.size() > 1) {
        none.errorMessage = fmt::format("the frame fits {} recorded frames at this capture time ({} and {}); none is answered",
                                        same.size(), same[0]->walk->path.filename().string(),
                                        same[1]->walk->path.filename().string());
        return none;
    }
    const Candidate& match = *same.front();
    const auto& answer = match.walk->reader->info(match.index).answer;
    if (!answer) {
        none.errorMessage = "no answer was recorded for this frame";
        return none;
    }
    auto decoded = vistrel::DecodeLocalizationAnswer(*answer);
    // An unreadable stored answer is reported as UnknownError, to keep it distinct from a frame
    // that was not found. The copy keeps the request's timestamp and the zero duration.
    if (!decoded) {
        vistrel::LocalizationAnswer bad = none;
        bad.status = vistrel::VastaTrackerLocalizationStatus::UnknownError;
        bad.errorMessage = "recorded answer unreadable: " + decoded.Error();
        return bad;
    }
    vistrel::LocalizationAnswer a = decoded.Value();
    // The matched frame may lie up to 1 ms from the requested time, so the answer carries the
    // timestamp the client sent.
    a.timestampNs = request.timestampNs;
    if (!a.calculationDuration) a.calculationDuration = 0;
    return a;
}

}  // namespace refcloud
