// Which frames of a walk count: those that see the mapped texture at a usable scale, not
// those that merely have map points somewhere in their picture.
#include "eval.h"
#include "mapper.h"
#include "support/temp_dir.h"
#include "synth.h"

#include "fileio/fileio.h"

#include <gtest/gtest.h>
#include <algorithm>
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

// Two identical panels 4 m apart on a blank wall (the block turned and offset), a dark door
// beside the second alone. A view of the first panel looks the same from 4 m along: the
// place itself is ambiguous there, and NotFound is a right answer. A view of the second
// panel with the door beside it looks like no other place: the localizer may not tell it
// apart, but the truth does, and NotFound there stays a miss.
TEST(EvalAmbiguity, ANotFoundCountsRightOnlyWhereThePlaceLooksTheSameFromTheRivalPose) {
    testsupport::TempDir dir;
    const auto plane = [](const char* name, json center, json size, json texture) {
        return json{{"name", name}, {"center", center}, {"right", {1, 0, 0}}, {"up", {0, 1, 0}}, {"size", size}, {"texture", texture}};
    };
    const json panel = {{"kind", "shapes"}, {"seed", 7}, {"pixelsPerMetre", 200}};
    const auto walk = [](json from0, json to0, json from1, json to1) {
        return json{{"fps", 2}, {"start", 50}, {"keys", {{{"t", 0}, {"position", from0}, {"lookAt", to0}}, {{"t", 2}, {"position", from1}, {"lookAt", to1}}}}};
    };
    const json scene = {
        {"label", "twins"},
        {"seed", 3},
        {"camera", {{"width", 480}, {"height", 360}, {"fx", 420}, {"fy", 420}, {"cx", 240}, {"cy", 180}}},
        {"jpegQuality", 85},
        {"sky", 170},
        {"planes", {plane("wall", {2, 2, -6}, {12, 4}, {{"kind", "blank"}, {"grey", 140}}), plane("first", {0, 1.7, -5.99}, {1.8, 1.4}, panel),
                    plane("second", {4, 1.7, -5.99}, {1.8, 1.4}, panel),
                    plane("door", {5.55, 1.0, -5.98}, {0.5, 1.2}, {{"kind", "blank"}, {"grey", 60}})}},
        {"blocks", {{{"id", "b"}, {"position", {1.5, 0, -0.5}}, {"rotation", {0, 0.173648, 0, 0.984808}}}}},
        {"paths",
         {{"mapping", {{"fps", 3}, {"start", 1}, {"keys", {{{"t", 0}, {"position", {-1.5, 1.6, -3.2}}, {"lookAt", {0, 1.7, -6}}},
                                                           {{"t", 4}, {"position", {1.5, 1.6, -3.2}}, {"lookAt", {0, 1.7, -6}}},
                                                           {{"t", 5}, {"position", {2.5, 1.6, -3.2}}, {"lookAt", {4, 1.7, -6}}},
                                                           {{"t", 9}, {"position", {5.5, 1.6, -3.2}}, {"lookAt", {4, 1.7, -6}}}}}}},
          {"alone", walk({-0.5, 1.55, -3.4}, {-0.3, 1.7, -6}, {-0.1, 1.65, -3.3}, {-0.2, 1.7, -6})},
          {"beside", walk({4.5, 1.55, -3.4}, {4.6, 1.6, -6}, {4.8, 1.65, -3.3}, {4.7, 1.6, -6})}}}};
    std::filesystem::create_directories(dir.path() / "twins");
    ASSERT_EQ(fileio::WriteFileAtomic(dir.path() / "twins" / "scene.json", scene.dump()), "");
    const auto figures = halvane_place::EvaluatePlaces({dir.path() / "twins"}, dir.path() / "work");
    ASSERT_TRUE(figures) << figures.Error();
    ASSERT_EQ(figures.Value().places.size(), 1u);
    const auto& place = figures.Value().places[0];
    ASSERT_EQ(place.walks.size(), 2u);
    struct Case {
        const char* walk;
        bool ambiguousInTruth;
    } cases[] = {{"alone", true}, {"beside", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.walk);
        const auto w = std::find_if(place.walks.begin(), place.walks.end(), [&](const auto& x) { return x.walk == c.walk; });
        ASSERT_NE(w, place.walks.end());
        const auto& r = w->result;
        ASSERT_EQ(r.frames.size(), 5u);
        EXPECT_EQ(r.totals.framesInView, 5);
        EXPECT_EQ(r.totals.found, 0) << "nothing the map holds tells the panels apart";
        EXPECT_EQ(r.totals.falseFound, 0);
        int weighed = 0;
        for (const auto& f : r.frames) {
            ASSERT_EQ(f.blocks.size(), 1u);
            ASSERT_EQ(f.status, "NotFound");
            if (!f.message.starts_with("ambiguous: a second pose ")) {
                EXPECT_FALSE(f.ambiguousInTruth) << "no rival weighed, nothing to judge: " << f.message;
                continue;
            }
            ++weighed;
            EXPECT_GE(f.rivalPictureDiffers, 0) << "the rival 4 m along is drawn";
            EXPECT_EQ(f.ambiguousInTruth, c.ambiguousInTruth) << f.rivalPictureDiffers;
            EXPECT_EQ(f.blocks[0].ambiguousInTruth, c.ambiguousInTruth);
        }
        EXPECT_GE(weighed, 3) << "the views are ambiguous to the localizer";
        EXPECT_EQ(r.totals.ambiguousInTruth, c.ambiguousInTruth ? weighed : 0);
        EXPECT_EQ(r.totals.successRate, 0);
        EXPECT_DOUBLE_EQ(r.totals.successRateCountingAmbiguous, c.ambiguousInTruth ? weighed / 5.0 : 0);
    }
    // The table shows the success both ways.
    const std::string table = halvane_place::PlacesTable(figures.Value());
    EXPECT_NE(table.find("| twins | alone | 5 | 5 | 0 | 0.0 % | " + std::to_string(place.walks[0].result.totals.ambiguousInTruth) + " | "),
              std::string::npos)
        << table;
    const auto totals = json::parse(halvane_place::PlacesJson(figures.Value()));
    EXPECT_EQ(totals["totals"]["ambiguousInTruth"], place.totals.ambiguousInTruth);
    EXPECT_EQ(totals["totals"]["successRateCountingAmbiguous"], place.totals.successRateCountingAmbiguous);
}

// Pictures that differ only by a shift within the tolerance, or by greys below it, look the
// same; a shift beyond it, or a patch of another grey, does not. A ramp of 8 levels a pixel
// across: a shift of 3 pixels is found again exactly, one of 6 leaves 24 levels at best.
TEST(EvalAmbiguity, PicturesDifferOnlyBeyondTheShiftAndGreyTolerance) {
    constexpr int W = 120, H = 90;
    const auto at = [](int u, int) { return 8.f * static_cast<float>(std::clamp(u, 0, W - 1)); };
    const auto picture = [&](auto f) {
        std::vector<float> out(static_cast<std::size_t>(W * H));
        for (int v = 0; v < H; ++v)
            for (int u = 0; u < W; ++u) out[static_cast<std::size_t>(v * W + u)] = f(u, v);
        return out;
    };
    using halvane_place::DifferingShare;
    const auto base = picture(at);
    const auto shifted = picture([&](int u, int v) { return at(u - halvane_place::kAlikeShiftPx, v + 1); });
    const auto tooFar = picture([&](int u, int v) { return at(u - 2 * halvane_place::kAlikeShiftPx, v); });
    const auto dimmer = picture([&](int u, int v) { return at(u, v) - (halvane_place::kAlikeGreyLevels - 1); });
    const auto patch = picture([&](int u, int v) { return u >= 50 && u < 62 && v >= 40 && v < 52 ? 120.f : at(u, v); });
    EXPECT_EQ(DifferingShare(base, base, W, H), 0);
    EXPECT_EQ(DifferingShare(base, shifted, W, H), 0);
    EXPECT_EQ(DifferingShare(base, dimmer, W, H), 0);
    EXPECT_GT(DifferingShare(base, tooFar, W, H), 0.95);
    // The patch's 144 pixels of the 114 x 84 compared away from the edge.
    EXPECT_NEAR(DifferingShare(base, patch, W, H), 144.0 / (114 * 84), 1e-12);
    EXPECT_EQ(DifferingShare(base, std::vector<float>(3), W, H), 1) << "a picture of the wrong size";
}
}  // namespace
