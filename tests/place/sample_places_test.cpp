// The sample pack's place folders are what the tools make from their scenes, and every
// sample place with a position has one.
#include "fileio/fileio.h"
#include "place_fixture.h"
#include "place_folder.h"

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

namespace {

using namespace place_test;

// Searches the whole region file instead of a fixed list, so a place added to the sample pack with
// a position is held to the same demands without a change here.
TEST(SamplePlaces, EveryPlaceWithAPositionHasAScene) {
    const auto regions = nlohmann::json::parse(*fileio::ReadWholeFile(HALVANE_SOURCE_DIR "/assets/SamplePlaces/Configs/RegionDatas.json"));
    int located = 0;
    // A std::function and not auto, because the lambda calls itself through the captured
    // reference.
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& j) {
        if (j.is_object()) {
            // A location that is present but null counts as no position, and such a place needs no
            // folder.
            if (j.contains("Label") && j.contains("location") && !j["location"].is_null()) {
                ++located;
                const std::string label = j["Label"];
                EXPECT_TRUE(std::filesystem::is_regular_file(kPlaces / label / "scene.json")) << label;
                EXPECT_TRUE(std::filesystem::is_regular_file(Walk(label, "near"))) << label;
                EXPECT_TRUE(std::filesystem::is_regular_file(Walk(label, "far"))) << label;
                EXPECT_FALSE(SampleMaps(label).points.empty()) << label;
            }
            // Goes on into the members of a matching object too, so places nested inside others
            // are found at whatever depth.
            for (const auto& [k, v] : j.items()) walk(v);
        } else if (j.is_array()) {
            for (const auto& v : j) walk(v);
        }
    };
    walk(regions);
    // Without this the test would pass on a file in which the search matches nothing.
    EXPECT_GE(located, 2);
}

// Bytes equal on the machine that made them. OpenCV's floating-point steps may round
// differently on another processor (its dispatched kernels, the LAPACK it uses), so where
// the bytes differ the files must still agree to well within what matters: the same frames
// bit for bit, the same answers with poses within a millimetre, maps of the same size
// whose points lie where the committed ones do.
void ExpectSameMap(const std::filesystem::path& committed, const std::filesystem::path& made) {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next file.
    const auto a = halvane_place::ReadPlaceMap(committed), b = halvane_place::ReadPlaceMap(made);
    ASSERT_TRUE(a) << a.Error();
    ASSERT_TRUE(b) << b.Error();
    ASSERT_EQ(a.Value().blocks.size(), b.Value().blocks.size());
    for (std::size_t i = 0; i < a.Value().blocks.size(); ++i) EXPECT_EQ(a.Value().blocks[i].id, b.Value().blocks[i].id);
    const auto& pa = a.Value().points;
    const auto& pb = b.Value().points;
    // The counts may differ by one percent of the committed map's: with 1000 points, 990 to 1010
    // pass.
    ASSERT_NEAR(static_cast<double>(pa.size()), static_cast<double>(pb.size()), 0.01 * pa.size()) << committed;
    // With differing counts the points cannot be paired, so the centroids stand in for them and
    // may lie at most 2 mm apart. Two empty maps do not pass: 0 / 0 gives NaN, and a comparison
    // with NaN is false.
    engine::Vector3 ca(0), cb(0);
    for (const auto& p : pa) ca += p.position;
    for (const auto& p : pb) cb += p.position;
    EXPECT_LT(glm::length(ca / float(pa.size()) - cb / float(pb.size())), 0.002f) << committed;
}

// Unlike the maps, walks are compared frame by frame, so the frame counts must be equal before the
// loop indexes both. Drawn frames and ground truth must match exactly; only the recorded answers
// get a tolerance.
void ExpectSameWalk(const std::filesystem::path& committed, const std::filesystem::path& made) {
    const auto a = OpenWalk(committed), b = OpenWalk(made);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->frameCount(), b->frameCount());
    std::string da, db;
    for (std::size_t i = 0; i < a->frameCount(); ++i) {
        ASSERT_TRUE(a->ReadData(i, da) && b->ReadData(i, db));
        // Compared inside EXPECT_TRUE so that a difference does not print the raw frame data.
        EXPECT_TRUE(da == db) << committed << " frame " << i << " renders differently";
        EXPECT_EQ(a->info(i).groundTruth, b->info(i).groundTruth);
        ASSERT_TRUE(a->info(i).answer && b->info(i).answer);
        const auto x = vistrel::DecodeLocalizationAnswer(*a->info(i).answer), y = vistrel::DecodeLocalizationAnswer(*b->info(i).answer);
        ASSERT_TRUE(x && y);
        EXPECT_EQ(x.Value().status, y.Value().status) << committed << " frame " << i;
        // The blocks are paired by position in the answer, so the counts must agree first.
        ASSERT_EQ(x.Value().blocks.size(), y.Value().blocks.size()) << committed << " frame " << i;
        for (std::size_t k = 0; k < x.Value().blocks.size(); ++k) {
            const auto& p = x.Value().blocks[k].cameraFromBlock;
            const auto& q = y.Value().blocks[k].cameraFromBlock;
            EXPECT_LT(glm::length(p.position - q.position), 0.001f) << committed << " frame " << i;
            // A quaternion and its negative are the same rotation, hence the absolute value. The
            // dot product is the cosine of half the angle between them, so this limit allows
            // roughly 0.05 degrees.
            EXPECT_GT(std::fabs(glm::dot(p.rotation, q.rotation)), 0.9999999f) << committed << " frame " << i;
        }
    }
}

class SamplePlaceFolder : public testing::TestWithParam<const char*> {};

// Makes the folder anew in a temporary place and compares file by file. Equal bytes settle a file
// at once; only differing ones are opened and compared by content.
TEST_P(SamplePlaceFolder, EqualsWhatTheToolsMake) {
    // Process id and label together keep the output of parallel runs and of the other places
    // apart.
    const auto out = std::filesystem::temp_directory_path() / ("place-folder-" + std::to_string(::getpid()) + GetParam());
    const auto made = halvane_place::MakePlaceFolder(kPlaces / GetParam(), out);
    ASSERT_TRUE(made) << made.Error();
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out))
        if (e.is_regular_file()) files.push_back(std::filesystem::relative(e.path(), out).string());
    // One map and two walks. The count also catches a tool that makes nothing, for which the loop
    // below would have nothing to compare.
    EXPECT_EQ(files.size(), 3u);
    for (const auto& f : files) {
        const auto committed = fileio::ReadWholeFile(kPlaces / GetParam() / f);
        ASSERT_TRUE(committed) << f << " is not committed (halvane-place pack makes it)";
        // The file made a moment ago is read without a check; the committed one was checked above
        // because it may be absent.
        if (*committed == *fileio::ReadWholeFile(out / f)) continue;
        if (f.ends_with(".hvmap")) ExpectSameMap(kPlaces / GetParam() / f, out / f);
        else ExpectSameWalk(kPlaces / GetParam() / f, out / f);
    }
    std::filesystem::remove_all(out);
}

// The labels double as test names, so they may hold only letters, digits and underscores, as
// GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Places, SamplePlaceFolder, testing::Values("plaza", "archive", "atrium"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
