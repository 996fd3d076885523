// The sample pack's place folders are what the tools make from their scenes, and every
// sample place with a position has one.
#include "fileio/fileio.h"
#include "place_fixture.h"
#include "place_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

namespace {

using namespace place_test;

TEST(SamplePlaces, EveryPlaceWithAPositionHasAScene) {
    const auto regions = nlohmann::json::parse(*fileio::ReadWholeFile(HALVANE_SOURCE_DIR "/assets/SamplePlaces/Configs/RegionDatas.json"));
    int located = 0;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& j) {
        if (j.is_object()) {
            if (j.contains("Label") && j.contains("location") && !j["location"].is_null()) {
                ++located;
                const std::string label = j["Label"];
                EXPECT_TRUE(std::filesystem::is_regular_file(kPlaces / label / "scene.json")) << label;
                EXPECT_TRUE(std::filesystem::is_regular_file(Walk(label, "near"))) << label;
                EXPECT_TRUE(std::filesystem::is_regular_file(Walk(label, "far"))) << label;
                EXPECT_FALSE(SampleMaps(label).empty()) << label;
            }
            for (const auto& [k, v] : j.items()) walk(v);
        } else if (j.is_array()) {
            for (const auto& v : j) walk(v);
        }
    };
    walk(regions);
    EXPECT_GE(located, 2);
}

class SamplePlaceFolder : public testing::TestWithParam<const char*> {};

TEST_P(SamplePlaceFolder, EqualsWhatTheToolsMake) {
    const auto out = std::filesystem::temp_directory_path() / ("place-folder-" + std::to_string(::getpid()) + GetParam());
    const auto made = halvane_place::MakePlaceFolder(kPlaces / GetParam(), out);
    ASSERT_TRUE(made) << made.Error();
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out))
        if (e.is_regular_file()) files.push_back(std::filesystem::relative(e.path(), out).string());
    EXPECT_EQ(files.size(), 3u);
    for (const auto& f : files) {
        const auto committed = fileio::ReadWholeFile(kPlaces / GetParam() / f);
        ASSERT_TRUE(committed) << f << " is not committed";
        EXPECT_TRUE(*committed == *fileio::ReadWholeFile(out / f)) << f << " differs from what halvane-place pack makes";
    }
    std::filesystem::remove_all(out);
}

INSTANTIATE_TEST_SUITE_P(Places, SamplePlaceFolder, testing::Values("plaza", "archive"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
