// Place maps as the mapper makes them: one map shared by a place's blocks (a turned, offset
// one among them), its points on the true surfaces, and the localizer answering every block
// where it stands; the map-accuracy measure itself; the rotation error of eval in double.
#include "eval.h"
#include "fileio/fileio.h"
#include "map_accuracy.h"
#include "mapper.h"
#include "place_fixture.h"
#include "synth.h"
#include "visual_localizer.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace {

using namespace place_test;

// A corner of two textured walls over paving; the second block stands 3 m off, turned 40
// degrees about the vertical.
constexpr const char* kCornerScene = R"({
  "label": "corner", "seed": 5,
  "camera": {"width": 480, "height": 360, "fx": 420, "fy": 420, "cx": 240, "cy": 180},
  "jpegQuality": 85, "sky": 190,
  "planes": [
    {"name": "back", "center": [0, 1.5, -5], "right": [1, 0, 0], "up": [0, 1, 0], "size": [8, 3],
     "texture": {"kind": "shapes", "seed": 1, "pixelsPerMetre": 150}},
    {"name": "side", "center": [4, 1.5, -2.5], "right": [0, 0, -1], "up": [0, 1, 0], "size": [5, 3],
     "texture": {"kind": "shapes", "seed": 2, "pixelsPerMetre": 150}},
    {"name": "floor", "center": [0, 0, -2.5], "right": [1, 0, 0], "up": [0, 0, -1], "size": [8, 5],
     "texture": {"kind": "shapes", "seed": 3, "pixelsPerMetre": 60, "contrast": 0.5}}],
  "blocks": [
    {"id": "b-origin", "name": "Origin", "position": [0, 0, 0], "rotation": [0, 0, 0, 1]},
    {"id": "b-turned", "name": "Turned", "position": [2, 0.5, -3], "rotation": [0, 0.342020, 0, 0.939693]}],
  "paths": {
    "mapping": {"fps": 3, "start": 1.0, "keys": [
      {"t": 0, "position": [-2, 1.6, 0], "lookAt": [-1, 1.5, -5]},
      {"t": 5, "position": [2, 1.6, 0], "lookAt": [2.5, 1.5, -4]}]},
    "check": {"fps": 2, "start": 50.0, "keys": [
      {"t": 0, "position": [-1, 1.5, -0.5], "lookAt": [0, 1.4, -5]},
      {"t": 2, "position": [1, 1.7, -0.5], "lookAt": [2, 1.4, -4]}]}}
})";

class CornerMap : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir;
        ASSERT_EQ(fileio::WriteFileAtomic(*dir_ / "scene.json", kCornerScene), "");
        for (const char* path : {"mapping", "check"}) {
            const auto r = halvane_place::SynthesizeRecording(*dir_ / "scene.json", path, *dir_ / (std::string(path) + ".hvrec"));
            ASSERT_TRUE(r) << r.Error();
        }
        halvane_place::MapperOptions exact;
        exact.adjustPoses = false;
        auto built = halvane_place::BuildPlaceMap(*dir_ / "mapping.hvrec", {}, exact);
        ASSERT_TRUE(built) << built.Error();
        map_ = new halvane_place::PlaceMap(std::move(built).Value());
        auto scene = vistrel::synthetic::LoadScene(*dir_ / "scene.json");
        ASSERT_TRUE(scene) << scene.Error();
        scene_ = new vistrel::synthetic::Scene(std::move(scene).Value());
    }
    static void TearDownTestSuite() {
        delete map_;
        delete scene_;
        delete dir_;
    }
    static inline testsupport::TempDir* dir_ = nullptr;
    static inline halvane_place::PlaceMap* map_ = nullptr;
    static inline vistrel::synthetic::Scene* scene_ = nullptr;
};

TEST_F(CornerMap, HoldsEveryBlockAtItsTruePose) {
    ASSERT_TRUE(map_);
    EXPECT_EQ(map_->label, "corner");
    ASSERT_EQ(map_->blocks.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(map_->blocks[i].id, scene_->blocks[i].id);
        EXPECT_EQ(map_->blocks[i].name, scene_->blocks[i].name);
        EXPECT_LT(glm::length(map_->blocks[i].mapFromBlock.position - scene_->blocks[i].pose.position), 1e-5f);
        EXPECT_LT(halvane_place::RotationErrorDeg(map_->blocks[i].mapFromBlock.rotation, scene_->blocks[i].pose.rotation), 1e-3);
    }
    // It reads back as written.
    ASSERT_TRUE(halvane_place::WritePlaceMap(*dir_ / "place.hvmap", *map_));
    auto back = halvane_place::ReadPlaceMapAt(dir_->path());
    ASSERT_TRUE(back) << back.Error();
    EXPECT_EQ(halvane_place::EncodePlaceMap(back.Value()), halvane_place::EncodePlaceMap(*map_));
}

TEST_F(CornerMap, PointsLieOnTheWallsWithSeveralDescriptorsAndTheViewsThatSawThem) {
    ASSERT_TRUE(map_);
    ASSERT_GT(map_->points.size(), 500u);
    const auto accuracy = halvane_place::MeasureMapAccuracy(*map_, *scene_);
    ASSERT_TRUE(accuracy) << accuracy.Error();
    EXPECT_EQ(accuracy.Value().points, static_cast<int>(map_->points.size()));
    EXPECT_LE(accuracy.Value().medianM, 0.015);
    EXPECT_LE(accuracy.Value().p95M, 0.07);
    std::size_t several = 0;
    for (const auto& p : map_->points) {
        ASSERT_GE(p.descriptorCount, 1);
        ASSERT_LE(p.descriptorCount, 3);
        several += p.descriptorCount > 1;
    }
    EXPECT_GT(several, map_->points.size() / 10);
    // Every point was seen from at least three views, and each view's points lie in its
    // picture in front of it.
    std::vector<int> seen(map_->points.size(), 0);
    ASSERT_FALSE(map_->views.empty());
    for (const auto& view : map_->views) {
        const vistrel::Pose cameraFromMap = vistrel::Inverse(view.mapFromCamera);
        EXPECT_TRUE(std::is_sorted(view.points.begin(), view.points.end()));
        for (const std::uint32_t i : view.points) {
            ++seen[i];
            const engine::Vector3 c = cameraFromMap.position + cameraFromMap.rotation * map_->points[i].position;
            ASSERT_GT(c.z, 0.1f);
            const double u = 420 * c.x / c.z + 240, v = 180 - 420 * c.y / c.z;
            EXPECT_TRUE(u > -2 && u < 482 && v > -2 && v < 362) << u << " " << v;
        }
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n >= 3; }));
}

// One search of the shared map places both blocks: the turned one where it truly stands.
TEST_F(CornerMap, LocalizerAnswersEachBlockWhereItStands) {
    ASSERT_TRUE(map_);
    halvane_place::VisualLocalizer localizer({{"corner", *map_}});
    const auto rec = OpenWalk(*dir_ / "check.hvrec");
    ASSERT_TRUE(rec);
    int found = 0;
    for (std::size_t i = 0; i < rec->frameCount(); ++i) {
        const auto answer = localizer.Localize("corner", RequestFor(*rec, i));
        if (answer.status != vistrel::VastaTrackerLocalizationStatus::Found) continue;
        ++found;
        ASSERT_EQ(answer.blocks.size(), 2u);
        for (const auto& truth : rec->info(i).groundTruth) {
            const auto block = std::find_if(answer.blocks.begin(), answer.blocks.end(), [&](const auto& b) { return b.id == truth.id; });
            ASSERT_NE(block, answer.blocks.end()) << truth.id;
            const vistrel::Pose seen = vistrel::Compose(rec->info(i).devicePose, block->cameraFromBlock);
            EXPECT_LT(glm::length(seen.position - truth.pose.position), 0.05f) << truth.id << " frame " << i;
            EXPECT_LT(halvane_place::RotationErrorDeg(seen.rotation, truth.pose.rotation), 1.0) << truth.id << " frame " << i;
        }
    }
    EXPECT_GE(found, static_cast<int>(rec->frameCount()) - 1);
}

TEST_F(CornerMap, HoldsOnlyTheBlocksAskedFor) {
    halvane_place::MapperOptions o;
    o.adjustPoses = false;
    o.orbFeatures = 300;  // what is checked is the blocks, not the points
    auto one = halvane_place::BuildPlaceMap(*dir_ / "mapping.hvrec", {"b-turned"}, o);
    ASSERT_TRUE(one) << one.Error();
    ASSERT_EQ(one.Value().blocks.size(), 1u);
    EXPECT_EQ(one.Value().blocks[0].id, "b-turned");
    auto unknown = halvane_place::BuildPlaceMap(*dir_ / "mapping.hvrec", {"b-missing"}, o);
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.Error().find("no block \"b-missing\""), std::string::npos) << unknown.Error();
}

// Adjusting the poses too (held near the recorded ones) keeps the map on the walls: the
// prior holds the map's frame, so the blocks' poses stay true.
TEST_F(CornerMap, AdjustedPosesKeepTheMapInPlace) {
    auto adjusted = halvane_place::BuildPlaceMap(*dir_ / "mapping.hvrec");
    ASSERT_TRUE(adjusted) << adjusted.Error();
    const auto accuracy = halvane_place::MeasureMapAccuracy(adjusted.Value(), *scene_);
    ASSERT_TRUE(accuracy) << accuracy.Error();
    EXPECT_LE(accuracy.Value().medianM, 0.015);
    EXPECT_LE(accuracy.Value().p95M, 0.07);
}

// The committed sample maps fit their scenes (the old mapper's were 7 cm at p95).
class SampleMapAccuracy : public testing::TestWithParam<const char*> {};

TEST_P(SampleMapAccuracy, PointsLieOnTheTrueSurfaces) {
    auto scene = vistrel::synthetic::LoadScene(kPlaces / GetParam() / "scene.json");
    ASSERT_TRUE(scene) << scene.Error();
    const auto accuracy = halvane_place::MeasureMapAccuracy(SampleMaps(GetParam()), scene.Value());
    ASSERT_TRUE(accuracy) << accuracy.Error();
    EXPECT_GT(accuracy.Value().points, 3000);
    EXPECT_LE(accuracy.Value().medianM, 0.012);
    EXPECT_LE(accuracy.Value().p95M, 0.06);
}

INSTANTIATE_TEST_SUITE_P(Places, SampleMapAccuracy, testing::Values("plaza", "archive", "atrium"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// Distances to a plane's rectangle, through a turned block that ties the map to the scene.
TEST(MapAccuracy, MeasuresDistanceToTheNearestRectangle) {
    auto scene = vistrel::synthetic::ParseScene(R"({
      "label": "wall", "camera": {"width": 64, "height": 48, "fx": 50, "fy": 50, "cx": 32, "cy": 24},
      "planes": [{"name": "wall", "center": [0, 1, -4], "right": [1, 0, 0], "up": [0, 1, 0], "size": [2, 2],
                  "texture": {"kind": "blank"}}],
      "blocks": [{"id": "b", "name": "B", "position": [1, 0, -2], "rotation": [0, 0.707107, 0, 0.707107]}],
      "paths": {}})", "wall scene");
    ASSERT_TRUE(scene) << scene.Error();
    // The map's frame is the block's own: points given in it, placed through the block.
    halvane_place::PlaceMap map;
    map.label = "wall";
    map.blocks.push_back({"b", "B", {}});
    const vistrel::Pose blockFromWorld = vistrel::Inverse(scene.Value().blocks[0].pose);
    // Engine frame (z mirrored): the wall lies at z = 4.
    const std::vector<std::pair<engine::Vector3, double>> cases = {
        {{0.5f, 1.0f, 4.0f}, 0.0},     // on it
        {{0.0f, 0.5f, 4.01f}, 0.01},   // 1 cm behind
        {{-0.5f, 1.5f, 3.95f}, 0.05},  // 5 cm in front
        {{1.03f, 1.0f, 4.0f}, 0.03},   // in its plane, 3 cm beyond its right edge
        {{1.03f, 2.04f, 4.0f}, 0.05},  // beyond a corner: 3 cm and 4 cm
    };
    for (const auto& [world, distance] : cases) {
        halvane_place::MapPoint p;
        p.position = vistrel::Compose(blockFromWorld, vistrel::Pose{world, engine::IdentityRotation()}).position;
        map.points.push_back(p);
    }
    const auto a = halvane_place::MeasureMapAccuracy(map, scene.Value());
    ASSERT_TRUE(a) << a.Error();
    EXPECT_EQ(a.Value().points, 5);
    EXPECT_NEAR(a.Value().medianM, 0.03, 1e-5);
    EXPECT_NEAR(a.Value().maxM, 0.05, 1e-5);
    EXPECT_NEAR(a.Value().within2cm, 0.4, 1e-9);
    EXPECT_NEAR(a.Value().within10cm, 1.0, 1e-9);
    // No block in common: nothing ties the frames together.
    map.blocks[0].id = "other";
    EXPECT_FALSE(halvane_place::MeasureMapAccuracy(map, scene.Value()));
}

TEST(EvalRotationError, SmallErrorsAreMeasuredNotRoundedToZero) {
    const engine::Quaternion base = glm::angleAxis(glm::radians(37.0f), glm::normalize(engine::Vector3(0.3f, 1, -0.2f)));
    for (const double deg : {0.01, 0.03, 0.5, 5.0, 120.0}) {
        for (const engine::Vector3 axis : {engine::Vector3(1, 0, 0), engine::Vector3(0, 1, 0), glm::normalize(engine::Vector3(1, 1, 1))}) {
            const engine::Quaternion turned = glm::angleAxis(static_cast<float>(glm::radians(deg)), axis) * base;
            EXPECT_NEAR(halvane_place::RotationErrorDeg(turned, base), deg, 0.002 + deg * 1e-4) << deg;
            // The same rotation with the quaternion's sign flipped.
            EXPECT_NEAR(halvane_place::RotationErrorDeg(-turned, base), deg, 0.002 + deg * 1e-4) << deg;
        }
    }
}

}  // namespace
