// Scene files as the place tool and the virtual camera read them: every value refused at the
// door with its file, key and limit; photographs, repeats, gains, lenses and rolls drawn
// where they belong; cameras looking straight up or down drawn like any other.
#include "arengine/synthetic_place.h"

#include "engine_assets/image_files.h"
#include "support/temp_dir.h"


#include <cmath>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace synthetic = vistrel::synthetic;
using nlohmann::json;

// A wall 4 m wide at z = -3 (right-handed), a floor, and one path looking at the wall.
json BaseScene() {
    // The document is parsed anew on each call, so a test can change its copy freely. The wall's
    // foot is at y = 0, because its centre is at 1.5 m and it is 3 m high; at 40 pixels a metre
    // its texture is 160 x 120.
    return json::parse(R"({
      "label": "fixture", "seed": 5,
      "camera": {"width": 64, "height": 48, "fx": 50, "fy": 50, "cx": 32, "cy": 24},
      "planes": [
        {"name": "wall", "center": [0, 1.5, -3], "right": [1, 0, 0], "up": [0, 1, 0], "size": [4, 3],
         "texture": {"kind": "shapes", "seed": 1, "pixelsPerMetre": 40}},
        {"name": "floor", "center": [0, 0, -2], "right": [1, 0, 0], "up": [0, 0, -1], "size": [4, 4],
         "texture": {"kind": "blank", "grey": 90}}],
      "blocks": [{"id": "b", "position": [0.5, 0, -2], "rotation": [0, 0.2588, 0, 0.9659]}],
      "paths": {"walk": {"fps": 2, "keys": [
        {"t": 0, "position": [0, 1.6, 0], "lookAt": [0, 1.5, -3]},
        {"t": 2, "position": [1, 1.6, 0], "lookAt": [1, 1.5, -3]}]}}})");
}

void WritePng(const std::filesystem::path& file, int w, int h, const std::function<std::uint8_t(int, int)>& grey) {
    // One byte a pixel, stored row by row with no padding, as the grey layout passed to the
    // encoder implies.
    assetstest::Bytes px(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[static_cast<std::size_t>(y) * w + x] = grey(x, y);
    assetstest::WriteFile(file, assetstest::EncodePng(px, w, h, pngenc::Layout::Grey));
}

// Returns an empty string for a scene that parses and the error otherwise, so callers can compare
// plain text. The scene goes through JSON text, the same form a file has, and `folder` is where
// its image paths are looked up.
std::string Parse(const json& scene, const std::filesystem::path& folder = {}) {
    const auto r = synthetic::ParseScene(scene.dump(), "fixture.json", folder);
    return r ? "" : r.Error();
}

TEST(SceneFile, ValuesOutsideTheirRangesAreRefusedWithFileKeyAndLimit) {
    testsupport::TempDir dir;
    // One pixel over the limit of 4096 in width, while a height of 1 keeps the image tiny.
    WritePng(dir.path() / "wide.png", 4097, 1, [](int, int) { return 100; });
    // The text starts with a real PNG signature, so the file looks like a PNG at first and fails
    // only when it is decoded.
    std::ofstream(dir.path() / "corrupt.png") << "\x89PNG\r\n\x1a\n this is not a picture";
    // A folder with an image's name does exist, which separates "not a regular file" from "no such
    // file".
    std::filesystem::create_directories(dir.path() / "folder.png");
    // Each case makes one change to a fresh base scene and names the text its error must contain.
    // The reason is a std::string because one of them includes the path of the temporary folder.
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::string reason;
    } cases[] = {
        {"HugeSeed", [](json& j) { j["seed"] = 1e300; }, "seed: 1e+300 is outside 0..4294967295"},
        {"FractionalSeed", [](json& j) { j["seed"] = 1.5; }, "seed: 1.5 is not a whole number"},
        {"HugeTextureSeed", [](json& j) { j["planes"][0]["texture"]["seed"] = -1e300; }, "planes[0].texture.seed: -1e+300 is outside"},
        {"HugePixelsPerMetre", [](json& j) { j["planes"][0]["texture"]["pixelsPerMetre"] = 1e300; },
         "planes[0].texture.pixelsPerMetre: 1e+300 is outside 10..1000"},
        {"HugeSize", [](json& j) { j["planes"][0]["size"][0] = 1e300; }, "planes[0].size[0]: 1e+300 is outside 0.01..1000"},
        {"TextureAbove4096", [](json& j) { j["planes"][0]["size"][0] = 500; }, "more than 4096 a side"},
        {"TexelBudget",
         [](json& j) {
             // Each added plane needs 4000 x 4000 texels, which is within the limit for a side.
             // Two of them stay under 32 Mi, or 33554432, and the third brings the total past it,
             // so the error names planes[4]: the base scene already holds planes 0 and 1.
             for (int i = 0; i < 3; ++i)
                 j["planes"].push_back({{"center", {0, 0, -9}}, {"right", {1, 0, 0}}, {"up", {0, 1, 0}}, {"size", {40, 40}},
                                        {"texture", {{"pixelsPerMetre", 100}}}});
         },
         "planes[4].texture: the scene's textures come to more than 32 Mi texels together"},
        {"ZeroRight", [](json& j) { j["planes"][0]["right"] = {0, 0, 0}; }, "planes[0].right: a direction must not be zero"},
        {"RightAlongUp", [](json& j) { j["planes"][0]["right"] = {0, 2, 0}; }, "planes[0].right: must not be parallel to up"},
        {"CoordinateTooFar", [](json& j) { j["planes"][0]["center"][2] = 3e38; }, "planes[0].center[2]: 3e+38 is outside -10000..10000"},
        {"NotANumber", [](json& j) { j["planes"][0]["center"][1] = "NaN"; }, "planes[0].center[1]: must be a number"},
        {"ZeroRepeat", [](json& j) { j["planes"][0]["repeat"] = {0, 1}; }, "planes[0].repeat[0]: 0 is outside 1..256"},
        {"NegativeGain", [](json& j) { j["planes"][0]["gain"] = -1; }, "planes[0].gain: -1 is outside 0..10"},
        {"UnknownKind", [](json& j) { j["planes"][0]["texture"]["kind"] = "video"; }, "unknown texture kind \"video\""},
        {"HugeCamera", [](json& j) { j["camera"]["width"] = 1e300; }, "camera.width: 1e+300 is outside 16..4096"},
        {"ZeroFocalLength", [](json& j) { j["camera"]["fx"] = 0; }, "camera.fx: the camera's focal lengths must be positive"},
        {"QualityFraction", [](json& j) { j["jpegQuality"] = 0.5; }, "jpegQuality: 0.5 is outside 1..100"},
        {"ZeroRotation", [](json& j) { j["blocks"][0]["rotation"] = {0, 0, 0, 0}; }, "blocks[0].rotation: a rotation must not be zero"},
        {"HugeRotation", [](json& j) { j["blocks"][0]["rotation"][0] = 1.9e19; }, "blocks[0].rotation[0]: 1.9e+19 is outside -1000..1000"},
        {"ZeroFps", [](json& j) { j["paths"]["walk"]["fps"] = 0; }, "paths.walk.fps: 0 is outside (0..120"},
        {"KeyLooksAtItself", [](json& j) { j["paths"]["walk"]["keys"][0]["lookAt"] = {0, 1.6, 0}; },
         "paths.walk.keys[0].lookAt: must be at least 1 mm from the key's position"},
        {"KeysMeetOnTheWay",
         [](json& j) {
             // Each key on its own is valid, with 2 m between the position and the point looked
             // at. Between them the camera moves from z = 0 to -2 while its target moves from -2
             // to 0, so they meet at z = -1 halfway, where no direction is left to look in.
             j["paths"]["walk"]["keys"][0] = {{"t", 0}, {"position", {0, 1.6, 0}}, {"lookAt", {0, 1.6, -2}}};
             j["paths"]["walk"]["keys"][1] = {{"t", 2}, {"position", {0, 1.6, -2}}, {"lookAt", {0, 1.6, 0}}};
         },
         "paths.walk.keys[1].lookAt: on the way from the key before, the camera reaches the point it looks at"},
        {"TimeStandsStill", [](json& j) { j["paths"]["walk"]["keys"][1]["t"] = 0; }, "paths.walk.keys[1].t: 0 must come after"},
        {"TooManyFrames", [](json& j) { j["paths"]["walk"]["keys"][1]["t"] = 86400; j["paths"]["walk"]["fps"] = 120; }, "more than 20000"},
        {"RollBeyondAHalfTurn", [](json& j) { j["paths"]["walk"]["keys"][0]["roll"] = 400; }, "paths.walk.keys[0].roll: 400 is outside -180..180"},
        {"LensFolds", [](json& j) { j["paths"]["walk"]["camera"] = json::parse(R"({"width": 64, "height": 48, "fx": 50, "fy": 50, "cx": 32, "cy": 24, "k1": -0.9})"); },
         "paths.walk.camera.k1: with k2 the lens folds the picture"},
        {"LightingOfNoPlane", [](json& j) { j["paths"]["walk"]["lighting"] = {{"planes", {{"porch", 0.5}}}}; },
         "paths.walk.lighting.planes.porch: the scene has no plane of that name"},
        {"ExposureUpsideDown", [](json& j) { j["paths"]["walk"]["disturbances"] = {{"exposure", {1.5, 0.5}}}; }, "the low gain 1.5 is above the high 0.5"},
        {"HugeOccluder", [](json& j) { j["paths"]["walk"]["disturbances"] = {{"occluder", {{"center", {0, 1, -1}}, {"size", {1e300, 1}}}}}; },
         "paths.walk.disturbances.occluder.size[0]: 1e+300 is outside 0.01..100"},
        {"ImageOutsideTheFolder", [](json& j) { j["planes"][0]["texture"] = {{"kind", "image"}, {"file", "../wall.png"}}; },
         "planes[0].texture.file: \"../wall.png\" must stay inside the scene's folder"},
        {"AbsoluteImage", [](json& j) { j["planes"][0]["texture"] = {{"kind", "image"}, {"file", "/etc/hostname"}}; },
         "planes[0].texture.file: \"/etc/hostname\" must be a path relative to the scene's folder"},
        {"MissingImage", [](json& j) { j["planes"][0]["texture"] = {{"kind", "image"}, {"file", "gone.png"}}; },
         "planes[0].texture.file: " + (dir.path() / "gone.png").string() + ": no such file"},
        {"CorruptImage", [](json& j) { j["planes"][0]["texture"] = {{"kind", "image"}, {"file", "corrupt.png"}}; },
         "corrupt.png: not a readable PNG or JPEG image"},
        {"FolderAsImage", [](json& j) { j["planes"][0]["texture"] = {{"kind", "image"}, {"file", "folder.png"}}; }, "folder.png: not a regular file"},
        {"ImageAbove4096", [](json& j) { j["planes"][0]["texture"] = {{"kind", "image"}, {"file", "wide.png"}}; },
         "wide.png: a 4097x1 image, more than 4096 pixels a side"},
        {"ImageResampledAbove4096",
         [](json& j) {
             // A width of 900 m is within the range for a size, so the refusal has to come from
             // the texel count: 900 x 10 is 9000.
             j["planes"][0]["size"] = {900, 3};
             // The file named here cannot be decoded, yet the expected error is about size, so the
             // resampled size has to be checked before the picture is decoded.
             j["planes"][0]["texture"] = {{"kind", "image"}, {"file", "corrupt.png"}, {"pixelsPerMetre", 10}};
         },
         "planes[0].texture.file: 9000 x 30 texels at 10 a metre, more than 4096 a side"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json scene = BaseScene();
        c.change(scene);
        const std::string error = Parse(scene, dir.path());
        // A result of 0 from rfind with start 0 means the error begins with the file name. An
        // empty error, from a scene wrongly accepted, fails here too.
        EXPECT_EQ(error.rfind("fixture.json: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // Without this check a fault in the base scene itself could be mistaken for the effect of a
    // case's change.
    EXPECT_EQ(Parse(BaseScene(), dir.path()), "") << "the base scene is good";
}

TEST(SceneFile, ACameraLookingStraightUpOrDownIsARealCamera) {
    // With x and z equal in both points, the line of sight is parallel to the vertical axis. A
    // cross product of the two is zero there, so the camera's right cannot be derived from them
    // alone.
    for (const float dy : {-3.f, 3.f}) {
        SCOPED_TRACE(dy);
        const engine::Vector3 from(1.f, 1.5f, -2.f), to(1.f, 1.5f + dy, -2.f);
        const vistrel::Pose p = synthetic::LookAt(from, to);
        const glm::mat3 r = glm::mat3_cast(p.rotation);
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) ASSERT_TRUE(std::isfinite(r[i][k]));
        // Column 2 of the matrix is the viewing direction and column 0 the camera's right. The
        // checks that follow ask for perpendicular axes of unit length, which a finite but skewed
        // matrix would fail.
        EXPECT_NEAR(glm::dot(r[2], glm::normalize(to - from)), 1.f, 1e-5f) << "it looks where it was told";
        EXPECT_NEAR(glm::dot(r[0], r[1]), 0.f, 1e-5f);
        EXPECT_NEAR(glm::length(r[0]), 1.f, 1e-5f);
        EXPECT_EQ(p.position, from);
    }
    // Looking down at the floor from 1.6 m: the floor's grey fills the picture, not the sky.
    json scene = BaseScene();
    // The sky is set far from the floor's grey of 90, so a ray that misses the floor shows up
    // clearly.
    scene["sky"] = 250;
    // From 1.6 m up with a focal length of 50, the 64 x 48 picture covers about 2.05 x 1.54 m of a
    // floor that measures 4 x 4 m. A single key is enough for a path that is asked only for its
    // pose at time 0.
    scene["paths"]["down"] = {{"fps", 1}, {"keys", {{{"t", 0}, {"position", {0.2, 1.6, -2}}, {"lookAt", {0.2, 0, -2}}}}}};
    auto parsed = synthetic::ParseScene(scene.dump(), "fixture.json");
    ASSERT_TRUE(parsed) << parsed.Error();
    synthetic::Scene& s = parsed.Value();
    // Draw gets a bare pointer, so the buffer must have one byte for each pixel before the call.
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(s.width) * s.height);
    synthetic::Draw(s, synthetic::PathPose(s.paths.at("down"), 0), grey.data());
    // Half the size is 1536, the start of row 24, so this index is the pixel at column 32 of that
    // row, the middle of the picture. The next check takes the top left corner.
    EXPECT_EQ(grey[grey.size() / 2 + s.width / 2], 90);
    EXPECT_EQ(grey.front(), 90);
    // Degenerate asks give a finite camera, never NaN.
    using V = engine::Vector3;
    // The three pairs are a target equal to the position, a position that is not a number, and two
    // finite points whose difference of 6e38 overflows a float to infinity.
    for (const auto& [a, b] : {std::pair{V(0, 0, 0), V(0, 0, 0)}, std::pair{V(NAN, 0, 0), V(1, 0, 0)},
                               std::pair{V(3e38f, 0, 0), V(-3e38f, 0, 0)}}) {
        const vistrel::Pose p = synthetic::LookAt(a, b);
        EXPECT_TRUE(std::isfinite(p.rotation.w) && std::isfinite(p.position.x));
    }
}

// A photograph half black, half white on the wall, seen square on from 3 m: the wall's left
// half dark, its right half bright; repeated twice, the halves alternate; with a gain or a
// path's lighting, the bright half dims by that much.
TEST(SceneFile, APhotographIsDrawnWhereItsPlaneIsWithItsRepeatsAndLight) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.path() / "photos");
    // The picture changes from 20 to 220 at its middle column, so the value read from the wall
    // tells which half was hit.
    WritePng(dir.path() / "photos" / "halves.png", 64, 32, [](int x, int) { return x < 32 ? 20 : 220; });
    json scene = BaseScene();
    scene["planes"][0]["texture"] = {{"kind", "image"}, {"file", "photos/halves.png"}, {"pixelsPerMetre", 20}};
    // With the floor gone the wall is the only plane, and it still has index 0 for the changes
    // made further down.
    scene["planes"].erase(1);
    scene["paths"]["front"] = {{"fps", 1}, {"keys", {{{"t", 0}, {"position", {0, 1.5, 0}}, {"lookAt", {0, 1.5, -3}}}}}};
    // Same view as "front", but lit by two factors: 0.8 for the whole path and 0.5 for the plane
    // named "wall".
    scene["paths"]["dusk"] = {{"fps", 1}, {"lighting", {{"gain", 0.8}, {"planes", {{"wall", 0.5}}}}},
                              {"keys", {{{"t", 0}, {"position", {0, 1.5, 0}}, {"lookAt", {0, 1.5, -3}}}}}};
    // The wall spans x -2..2 m at 3 m: columns 32 -+ 33 px; probe at -1.5, -0.5, 0.5, 1.5 m.
    const auto probe = [&](const json& j, const char* path) {
        // The scene is written next to the photos folder and loaded from there, because the image
        // path in it is relative to the scene's folder.
        const std::string file = (dir.path() / "scene.json").string();
        std::ofstream(file) << j.dump();
        auto parsed = synthetic::LoadScene(file);
        EXPECT_TRUE(parsed) << parsed.Error();
        // The lambda returns a value, so ASSERT cannot be used in it. The empty list makes the
        // caller's comparison fail, and the code below does not touch a scene that was not loaded.
        if (!parsed) return std::vector<int>{};
        synthetic::Scene& s = parsed.Value();
        const synthetic::Path& walk = s.paths.at(path);
        // The planes come back with the path's light applied. This vector has to outlive the ray
        // cast, which is given pointers into it.
        const auto planes = synthetic::LitPlanes(s, walk);
        std::vector<const synthetic::Plane*> ptrs;
        // The loop variable must be a reference: the address of a copy would dangle after each
        // pass.
        for (const auto& p : planes) ptrs.push_back(&p);
        std::vector<float> image;
        synthetic::RayCast(ptrs, synthetic::PathPose(walk, 0), s.intrinsics, s.width, s.height, s.sky, image);
        std::vector<int> out;
        // A point at x metres on the wall lands in column 32 + 50 * x / 3. The four probes give 7,
        // 23, 40 and 57 once the fraction is dropped, all on row 24, the height the camera looks
        // at.
        for (const double x : {-1.5, -0.5, 0.5, 1.5}) out.push_back(static_cast<int>(std::lround(image[24 * s.width + static_cast<int>(32 + 50 * x / 3)])));
        return out;
    };
    EXPECT_EQ(probe(scene, "front"), (std::vector<int>{20, 20, 220, 220}));
    scene["planes"][0]["repeat"] = {2, 1};
    // Each copy is now 2 m wide with halves of 1 m, so the value changes at x = -1, 0 and 1, and
    // neighbouring probes fall on different halves.
    EXPECT_EQ(probe(scene, "front"), (std::vector<int>{20, 220, 20, 220}));
    scene["planes"][0]["gain"] = 0.5;
    EXPECT_EQ(probe(scene, "front"), (std::vector<int>{10, 110, 10, 110}));
    // The plane's own gain of 0.5 from above is still set and multiplies with both lighting
    // factors: 20 x 0.2 is 4 and 220 x 0.2 is 44.
    EXPECT_EQ(probe(scene, "dusk"), (std::vector<int>{4, 44, 4, 44})) << "0.5 x 0.8 x 0.5 of the photograph";
    // The virtual camera draws the same photograph.
    scene["planes"][0].erase("gain");
    // Only the gain was removed. The repeat of two is still in the scene, and the pixels checked
    // below depend on it.
    std::ofstream(dir.path() / "scene.json") << scene.dump();
    auto parsed = synthetic::LoadScene(dir.path() / "scene.json");
    ASSERT_TRUE(parsed) << parsed.Error();
    synthetic::Scene& s = parsed.Value();
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(s.width) * s.height);
    synthetic::Draw(s, synthetic::PathPose(s.paths.at("front"), 0), grey.data());
    // Columns 7 and 24 see the wall at about x = -1.5 and -0.48 m, the dark and the bright half of
    // the left copy. Draw fills 8-bit pixels of its own, so a difference of 2 is allowed.
    EXPECT_NEAR(grey[24 * s.width + 32 - 25], 20, 2);
    EXPECT_NEAR(grey[24 * s.width + 32 - 8], 220, 2);
}

// A lens bends each ray back where the pinhole would have it; a roll turns the camera about
// its line of sight, its up toward its right.
TEST(SceneFile, LensAndRollMoveThePictureTheWayTheyShould) {
    const synthetic::Distortion lens{-0.2, 0.05};
    for (const auto& [x, y] : {std::pair{0.3, -0.2}, std::pair{-0.7, 0.5}, std::pair{0.0, 0.01}}) {
        // The factor is what the lens applies to an ideal point. For (0.3, -0.2), r2 is 0.13 and f
        // is 1 - 0.026 + 0.000845 = 0.974845, so the point moves to about (0.2925, -0.1950), and
        // Undistort has to bring it back to where it started.
        const double r2 = x * x + y * y, f = 1 + lens.k1 * r2 + lens.k2 * r2 * r2;
        double ux = 0, uy = 0;
        lens.Undistort(x * f, y * f, ux, uy);
        EXPECT_NEAR(ux, x, 1e-9);
        EXPECT_NEAR(uy, y, 1e-9);
    }
    const engine::Vector3 from(2, 1.6f, -1), to(2, 1.6f, -6);
    const glm::mat3 plain = glm::mat3_cast(synthetic::LookAt(from, to).rotation);
    // The roll is given in degrees. Both cameras share position and target, so the roll is the
    // only difference between the two matrices.
    const glm::mat3 rolled = glm::mat3_cast(synthetic::LookAt(from, to, 90).rotation);
    // A roll the other way would give -1 here, so this fixes the direction of the turn as well as
    // its size.
    EXPECT_NEAR(glm::dot(rolled[0], plain[1]), 1.f, 1e-5f) << "the rolled right is the old up";
    EXPECT_NEAR(glm::dot(rolled[2], plain[2]), 1.f, 1e-5f) << "still looking the same way";
}

// The held-out places are read like any scene: each parses, with a mapping path, a block
// and a walk; the courtyard's photographs, fetched apart, are named when they are missing.
TEST(SceneFile, EveryHeldOutPlaceIsAGoodScene) {
    int places = 0;
    for (const auto& e : std::filesystem::directory_iterator(HALVANE_SOURCE_DIR "/tests/place/heldout")) {
        // Entries without a scene.json are passed over and do not count as places.
        if (!std::filesystem::is_regular_file(e.path() / "scene.json")) continue;
        // Counted before loading, so a place whose photographs are absent still counts towards the
        // minimum at the end.
        ++places;
        SCOPED_TRACE(e.path().string());
        const auto scene = synthetic::LoadScene(e.path() / "scene.json");
        if (!scene) {
            // A scene may fail to load only when its photos folder is absent, and the error must
            // then name a missing file under photos/. Any other failure, or one with the folder
            // present, fails the test.
            EXPECT_FALSE(std::filesystem::exists(e.path() / "photos")) << scene.Error();
            EXPECT_NE(scene.Error().find("photos/"), std::string::npos) << scene.Error();
            EXPECT_NE(scene.Error().find("no such file"), std::string::npos) << scene.Error();
            continue;
        }
        EXPECT_TRUE(scene.Value().paths.contains("mapping"));
        // Two paths are the least that gives a walk besides the mapping path.
        EXPECT_GE(scene.Value().paths.size(), 2u);
        EXPECT_FALSE(scene.Value().blocks.empty());
    }
    // Without a minimum, an empty directory would pass, because the loop would have had nothing to
    // check.
    EXPECT_GE(places, 5);
}

}  // namespace
