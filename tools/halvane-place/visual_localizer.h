#pragma once
// Visual localization for the development cloud: a frame's ORB features matched against
// the place maps of the place's blocks, the camera's pose from the matches by RANSAC PnP
// with refinement. OpenCV stays inside the .cpp: the viewer never links this library.
#include "place_map.h"
#include "refcloud/localizer.h"

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvane_place {

struct VisualLocalizerOptions {
    // Requests computed at once; the others wait their turn (the server's own threads
    // only receive and send).
    int maxConcurrent = 4;
    std::size_t maxJpegBytes = 8u << 20;
    std::size_t maxPixels = 4096u * 4096u;
    int orbFeatures = 1500;
    int minFeatures = 60;
    int minMatches = 20;
    int minInliers = 25;
    double ransacThresholdPx = 3.0;
    double maxMeanReprojectionPx = 1.5;
};

// Why a frame's request cannot be localized at all (the service answers 400 with it).
class BadLocalizationRequest : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class VisualLocalizer : public refcloud::Localizer {
public:
    // Maps per place label.
    explicit VisualLocalizer(std::map<std::string, std::vector<PlaceMap>> maps, VisualLocalizerOptions options = {});
    ~VisualLocalizer() override;

    // Found with every block whose pose passed the checks (camera from block), or NotFound
    // saying why: too few features, too few matches, pose rejected, no maps for the place.
    // Throws BadLocalizationRequest for an image or intrinsics it cannot use.
    vistrel::LocalizationAnswer Localize(const std::string& place, const vistrel::LocalizationRequest& request) override;

    // The labels with maps.
    std::vector<std::string> places() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The maps of a pack's places: `<pack>/Places/<label>/maps/*.hvmap` for every label given
// that has such a folder. Fails naming the first unreadable map.
vistrel::Result<std::map<std::string, std::vector<PlaceMap>>> ReadPackMaps(const std::filesystem::path& packDir,
                                                                          const std::vector<std::string>& labels);

}  // namespace halvane_place
