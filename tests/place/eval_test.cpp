// Which frames of a walk count: those that see the mapped texture at a usable scale, not
// those that merely have map points somewhere in their picture.
#include "eval.h"
#include "mapper.h"
#include "support/temp_dir.h"
#include "synth.h"

#include "fileio/fileio.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

TEST(EvalInView, OnlyFramesThatSeeTheMappedTextureAtAUsableScaleCount) {
    testsupport::TempDir dir;
    const auto still = [](json from, json to, json extra = json::object()) {
        json p = {{"fps", 2}, {"start", 10}, {"keys", {{{"t", 0}, {"position", from}, {"lookAt", to}}, {{"t", 1.5}, {"position", from}, {"lookAt", to}}}}};
        p.update(extra);
        return p;
    };
    json scene = {
        {"label", "wall"},
        {"seed", 3},
        {"camera", {{"width", 320}, {"height", 240}, {"fx", 280}, {"fy", 280}, {"cx", 160}, {"cy", 120}}},
        {"planes", {{{"name", "wall"}, {"center", {0.5, 1.5, -3}}, {"right", {1, 0, 0}}, {"up", {0, 1, 0}}, {"size", {6, 3}},
                     {"texture", {{"kind", "shapes"}, {"seed", 4}, {"pixelsPerMetre", 150}}}}}},
        {"blocks", {{{"id", "w"}, {"position", {1.5, 0, -2}}, {"rotation", {0, 0.3827, 0, 0.9239}}}}},
        {"paths",
         {{"mapping", {{"fps", 3}, {"keys", {{{"t", 0}, {"position", {-1, 1.6, 0}}, {"lookAt", {0, 1.5, -3}}},
                                             {{"t", 4}, {"position", {2, 1.6, 0}}, {"lookAt", {1, 1.5, -3}}}}}}},
          {"close", still({0.5, 1.6, 0.5}, {0.5, 1.5, -3})},
          // Five times the mapping distance: the wall is in the picture, its texture too fine.
          {"distant", still({0.5, 1.6, 12}, {0.5, 1.5, -3})},
          {"hidden", still({0.5, 1.6, 0.5}, {0.5, 1.5, -3},
                           {{"disturbances", {{"occluder", {{"center", {0.5, 1.5, -0.5}}, {"size", {8, 5}}}}}}})},
          {"away", still({0.5, 1.6, 0.5}, {0.5, 1.5, 4})}}}};
    const std::filesystem::path file = dir / "scene.json";
    ASSERT_EQ(fileio::WriteFileAtomic(file, scene.dump()), "");
    ASSERT_TRUE(halvane_place::SynthesizeRecording(file, "mapping", dir / "mapping.hvrec"));
    halvane_place::MapperOptions exact;
    exact.adjustPoses = false;
    auto map = halvane_place::BuildPlaceMap(dir / "mapping.hvrec", {"w"}, exact);
    ASSERT_TRUE(map) << map.Error();
    ASSERT_GT(map.Value().points.size(), 200u);
    auto parsed = vistrel::synthetic::LoadScene(file);
    ASSERT_TRUE(parsed) << parsed.Error();
    struct Case {
        const char* walk;
        bool inView;        // with the scene
        bool pointsInFrame; // by map points projected alone
    } cases[] = {{"close", true, true}, {"distant", false, true}, {"hidden", false, true}, {"away", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.walk);
        const std::filesystem::path walk = dir / (std::string(c.walk) + ".hvrec");
        ASSERT_TRUE(halvane_place::SynthesizeRecording(file, c.walk, walk));
        const auto seen = halvane_place::Evaluate(walk, map.Value(), std::nullopt, {&parsed.Value(), c.walk});
        ASSERT_TRUE(seen) << seen.Error();
        EXPECT_EQ(seen.Value().totals.framesInView, c.inView ? seen.Value().totals.frames : 0);
        const auto projected = halvane_place::Evaluate(walk, map.Value());
        ASSERT_TRUE(projected) << projected.Error();
        EXPECT_EQ(projected.Value().totals.framesInView, c.pointsInFrame ? projected.Value().totals.frames : 0);
        if (c.inView) {
            EXPECT_EQ(seen.Value().totals.found, seen.Value().totals.frames) << "a close, square view of a mapped wall";
        }
    }
}

TEST(EvalPlaces, EveryPlaceFolderGetsItsTotalsAndAMissingMapIsMade) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.path() / "tiny");
    json scene = {
        {"label", "tiny"},
        {"camera", {{"width", 320}, {"height", 240}, {"fx", 280}, {"fy", 280}, {"cx", 160}, {"cy", 120}}},
        {"planes", {{{"name", "wall"}, {"center", {0, 1.5, -3}}, {"right", {1, 0, 0}}, {"up", {0, 1, 0}}, {"size", {5, 3}},
                     {"texture", {{"kind", "shapes"}, {"seed", 8}, {"pixelsPerMetre", 150}}}}}},
        {"blocks", {{{"id", "t"}, {"position", {-0.5, 0, -2.5}}, {"rotation", {0, -0.2588, 0, 0.9659}}}}},
        {"paths",
         {{"mapping", {{"fps", 3}, {"keys", {{{"t", 0}, {"position", {-1, 1.6, 0}}, {"lookAt", {-0.5, 1.5, -3}}},
                                             {{"t", 4}, {"position", {1, 1.6, 0}}, {"lookAt", {0.5, 1.5, -3}}}}}}},
          {"walk", {{"fps", 2}, {"keys", {{{"t", 0}, {"position", {-0.5, 1.5, 0.3}}, {"lookAt", {0, 1.6, -3}}},
                                          {{"t", 2}, {"position", {0.5, 1.5, 0.3}}, {"lookAt", {0, 1.6, -3}}}}}}}}}};
    ASSERT_EQ(fileio::WriteFileAtomic(dir.path() / "tiny" / "scene.json", scene.dump()), "");
    const auto figures = halvane_place::EvaluatePlaces({dir.path() / "tiny", HALVANE_SOURCE_DIR "/assets/SamplePlaces/Places/plaza"},
                                                       dir.path() / "work");
    ASSERT_TRUE(figures) << figures.Error();
    const auto& f = figures.Value();
    ASSERT_EQ(f.places.size(), 2u);
    EXPECT_EQ(f.places[0].place, "tiny");
    ASSERT_EQ(f.places[0].walks.size(), 1u);
    EXPECT_EQ(f.places[0].walks[0].walk, "walk");
    EXPECT_EQ(f.places[0].totals.found, f.places[0].totals.frames) << "a close walk past a mapped wall";
    EXPECT_EQ(f.places[1].place, "plaza");
    EXPECT_EQ(f.places[1].walks.size(), 2u) << "near and far";
    EXPECT_EQ(f.totals.frames, f.places[0].totals.frames + f.places[1].totals.frames);
    EXPECT_EQ(f.totals.falseFound, 0);
    const auto totals = json::parse(halvane_place::PlacesJson(f));
    EXPECT_EQ(totals["places"][1]["place"], "plaza");
    EXPECT_EQ(totals["totals"]["frames"], f.totals.frames);
    const std::string table = halvane_place::PlacesTable(f);
    EXPECT_NE(table.find("| tiny | walk |"), std::string::npos) << table;
    EXPECT_NE(table.find("| **every place** |"), std::string::npos) << table;
    // The map it made is kept under the scene's name and used again.
    bool made = false;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path() / "work")) made = made || e.path().extension() == ".hvmap";
    EXPECT_TRUE(made);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "tiny" / "maps")) << "the place folder is left as it was";
}

// Map points measured against the true surfaces in the world, through the block's turned,
// offset pose: points 0, 2, 4, 6 and 8 cm in front of a wall, and one 1 m past its edge.
TEST(EvalPlaces, MapPointsAreMeasuredFromTheTrueSurfaces) {
    const json scene = {
        {"camera", {{"width", 64}, {"height", 48}, {"fx", 50}, {"fy", 50}, {"cx", 32}, {"cy", 24}}},
        {"planes", {{{"name", "wall"}, {"center", {1, 1.5, -4}}, {"right", {1, 0, 0}}, {"up", {0, 1, 0}}, {"size", {4, 3}},
                     {"texture", {{"kind", "blank"}}}}}},
        {"blocks", {{{"id", "w"}, {"position", {-2, 0.3, -1}}, {"rotation", {0, 0.5, 0, 0.866}}}}}};
    auto parsed = vistrel::synthetic::ParseScene(scene.dump(), "wall.json");
    ASSERT_TRUE(parsed) << parsed.Error();
    const vistrel::Pose block = parsed.Value().blocks[0].pose;
    const vistrel::Pose fromWorld = vistrel::Inverse(block);
    // The map's frame is the block's own here.
    halvane_place::PlaceMap map;
    map.label = "wall";
    map.blocks.push_back({"w", "", {}});
    // Engine frame: z mirrored, so the wall stands at z = +4 and its front faces -z.
    for (const float off : {0.f, 0.02f, 0.04f, 0.06f, 0.08f}) {
        halvane_place::MapPoint p;
        p.position = fromWorld.position + fromWorld.rotation * engine::Vector3(0.5f, 1.2f, 4 - off);
        map.points.push_back(p);
    }
    halvane_place::MapPoint beyond;
    beyond.position = fromWorld.position + fromWorld.rotation * engine::Vector3(4, 1.5f, 4);  // 1 m past the right edge
    map.points.push_back(beyond);
    const auto a = halvane_place::MeasureMapAccuracy(map, parsed.Value());
    ASSERT_TRUE(a) << a.Error();
    EXPECT_EQ(a.Value().points, 6);
    EXPECT_NEAR(a.Value().medianM, 0.05, 1e-4);
    EXPECT_GT(a.Value().p95M, 0.5);
}

}  // namespace
