#pragma once
// The sample places' maps and walks, and requests made from recorded frames.
#include "arengine/recorded_request.h"
#include "arengine/localization_protocol.h"
#include "arengine/recording.h"
#include "eval.h"
#include "place_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace place_test {

inline const std::filesystem::path kPlaces = HALVANE_SOURCE_DIR "/assets/SamplePlaces/Places";

// The place's one map, shared by its blocks.
inline halvane_place::PlaceMap SampleMaps(const std::string& label) {
    auto map = halvane_place::ReadPlaceMapAt(kPlaces / label / "maps");
    EXPECT_TRUE(map) << map.Error();
    return map ? std::move(map).Value() : halvane_place::PlaceMap{};
}

inline std::filesystem::path Walk(const std::string& label, const std::string& walk) {
    return kPlaces / label / "walks" / (walk + ".hvrec");
}

// The request the viewer sends for frame `index` of a JPEG recording.
inline vistrel::LocalizationRequest RequestFor(const vistrel::RecordingReader& rec, std::size_t index) {
    auto r = vistrel::RecordedRequest(rec, index);
    EXPECT_TRUE(r) << r.Error();
    return r ? std::move(r).Value() : vistrel::LocalizationRequest{};
}

inline std::unique_ptr<vistrel::RecordingReader> OpenWalk(const std::filesystem::path& path) {
    auto r = vistrel::RecordingReader::Open(path);
    EXPECT_TRUE(r) << r.Error();
    return r ? std::move(r).Value() : nullptr;
}

}  // namespace place_test
