// The visual localizer against the sample places: accuracy on their walks, NotFound with a
// reason where no block can be seen, and clear refusals of unusable requests.
#include "eval.h"
#include "fileio/fileio.h"
#include "place_fixture.h"
#include "synth.h"
#include "visual_localizer.h"

#include "arengine/frame_upload.h"
#include "halvane-record/synth.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <thread>
#include <unistd.h>

namespace {

using namespace place_test;
using vistrel::VastaTrackerLocalizationStatus;

// For example {"plaza", "near"} opens plaza/walks/near.hvrec and is scored against the maps in
// plaza/maps.
struct WalkCase {
    const char* place;
    const char* walk;
};

class SampleWalkAccuracy : public testing::TestWithParam<WalkCase> {};

// The goals the localizer is held to on frames with the block in view.
TEST_P(SampleWalkAccuracy, MeetsTheAccuracyGoals) {
    const auto result = halvane_place::Evaluate(Walk(GetParam().place, GetParam().walk), SampleMaps(GetParam().place));
    ASSERT_TRUE(result) << result.Error();
    const auto& t = result.Value().totals;
    // Keeps the goals below from passing on next to nothing: a walk that never sees the block
    // would also have no false Found.
    EXPECT_GT(t.framesInView, 10);
    EXPECT_EQ(t.falseFound, 0);
    EXPECT_GE(t.successRate, 0.95);
    EXPECT_LE(t.medianPositionErrorM, 0.05);
    EXPECT_LE(t.p95PositionErrorM, 0.15);
    EXPECT_LE(t.medianRotationErrorDeg, 1.0);
}

// The last argument builds test names such as plaza_near; gtest takes only letters, digits and
// underscores there, and each name must be unique.
INSTANTIATE_TEST_SUITE_P(Walks, SampleWalkAccuracy,
                         testing::Values(WalkCase{"plaza", "near"}, WalkCase{"plaza", "far"}, WalkCase{"archive", "near"},
                                         WalkCase{"archive", "far"}),
                         [](const testing::TestParamInfo<WalkCase>& i) { return std::string(i.param.place) + "_" + i.param.walk; });

// Frames of one place sent with another place's maps: never a Found.
TEST(VisualLocalizer, OtherPlaceIsNeverFound) {
    // Both directions of each pair are tried, since the frames of one place and the map of the
    // other play different parts. Four pairs with two walks make eight evaluations.
    for (const auto& [walkPlace, mapPlace] : {std::pair{"plaza", "archive"}, std::pair{"archive", "plaza"},
                                              std::pair{"plaza", "atrium"}, std::pair{"atrium", "plaza"}})
        for (const char* walk : {"near", "far"}) {
            const auto result = halvane_place::Evaluate(Walk(walkPlace, walk), SampleMaps(mapPlace));
            ASSERT_TRUE(result) << result.Error();
            EXPECT_EQ(result.Value().totals.falseFound, 0) << walkPlace << " " << walk;
            // Stricter than the total above: each frame must say NotFound itself, and for one of
            // the expected reasons.
            for (const auto& f : result.Value().frames) {
                EXPECT_EQ(f.status, "NotFound") << walkPlace << " " << walk;
                // Features of another place match a few points by chance, on which no pose
                // agrees, or one too weak to stand.
                EXPECT_TRUE(f.message.starts_with("too few matches") || f.message.starts_with("no pose:") ||
                            f.message.starts_with("pose rejected: only"))
                    << f.message;
            }
        }
}

// A checkerboard wall where the plaza's facade stands (the synthetic walk's scene, whose
// regular corners once made the solver fail on degenerate matches) matches no map: never a
// Found.
TEST(VisualLocalizer, ACheckerboardWallIsNeverFound) {
    testsupport::TempDir dir;
    for (const char* label : {"plaza", "atrium"}) {
        halvane_record::SynthOptions o;
        o.label = label;
        // The recording carries a sample place's label though its pictures show the checkerboard.
        // Two labels against two maps make four evaluations, so the label agrees with the map in
        // two of them and differs in the other two.
        o.blocks = {{"b0", "Block", {}}};
        const std::string walk = dir / (std::string(label) + "_walk.hvrec");
        ASSERT_EQ(halvane_record::WriteSyntheticWalk(walk, o), "");
        for (const char* maps : {"plaza", "atrium"}) {
            const auto result = halvane_place::Evaluate(walk, SampleMaps(maps));
            ASSERT_TRUE(result) << result.Error();
            EXPECT_EQ(result.Value().totals.falseFound, 0) << label << " " << maps;
            for (const auto& f : result.Value().frames) EXPECT_EQ(f.status, "NotFound") << label << " " << maps << " " << f.message;
        }
    }
}

// The recordings are made once for the suite, as rendering them is shared work; each test then
// builds its own localizer from the unchanged plaza map.
class PlazaVariants : public testing::Test {
protected:
    // The plaza's scene with a blank wall behind the walks and an unmapped textured wall
    // to the left, and paths that look at each.
    static void SetUpTestSuite() {
        // The process id keeps test processes running at the same time out of each other's
        // directory, which matters because teardown deletes it whole.
        dir_ = std::filesystem::temp_directory_path() / ("place-variants-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        auto scene = nlohmann::json::parse(*fileio::ReadWholeFile(kPlaces / "plaza" / "scene.json"));
        // Right is -x, so that right cross up points to -z, towards the camera. The wall spans x
        // -6 to 6 at z = 4, and the "blank" path looks at it from z = 1, 3 m away.
        scene["planes"].push_back({{"name", "blank wall"}, {"center", {0, 2, 4}}, {"right", {-1, 0, 0}}, {"up", {0, 1, 0}},
                                   {"size", {12, 5}}, {"texture", {{"kind", "blank"}, {"grey", 150}}}});
        // Faces +x by the same rule and spans z -6 to 2 at x = -7; the "unmapped" path looks at it
        // from x = -3, 4 m away.
        scene["planes"].push_back({{"name", "unmapped wall"}, {"center", {-7, 2, -2}}, {"right", {0, 0, -1}}, {"up", {0, 1, 0}},
                                   {"size", {8, 4}}, {"texture", {{"kind", "shapes"}, {"seed", 99}}}});
        // Two keys with the same position and target make a camera that stands still for one
        // second, so the chosen wall stays in view in each frame.
        const auto path = [](nlohmann::json from, nlohmann::json to) {
            return nlohmann::json{{"fps", 2}, {"keys", {{{"t", 0}, {"position", from}, {"lookAt", to}}, {{"t", 1}, {"position", from}, {"lookAt", to}}}}};
        };
        scene["paths"]["blank"] = path({0, 1.6, 1}, {0, 1.8, 4});
        scene["paths"]["unmapped"] = path({-3, 1.6, -2}, {-7, 1.7, -2});
        // Must come before the loop below, which reads the scene back from disk once for each
        // path.
        ASSERT_EQ(fileio::WriteFileAtomic(dir_ / "scene.json", scene.dump()), "");
        for (const char* p : {"blank", "unmapped"}) {
            const auto r = halvane_place::SynthesizeRecording(dir_ / "scene.json", p, dir_ / (std::string(p) + ".hvrec"));
            ASSERT_TRUE(r) << r.Error();
        }
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

    // Each frame must give one of the reasons, not the same one throughout. A reason has to open
    // the message: find(r) == 0 turns down a message that has it further in.
    void ExpectNotFound(const char* path, const std::vector<std::string>& reasons) {
        halvane_place::VisualLocalizer localizer({{"plaza", SampleMaps("plaza")}});
        const auto rec = OpenWalk(dir_ / (std::string(path) + ".hvrec"));
        ASSERT_TRUE(rec);
        for (std::size_t i = 0; i < rec->frameCount(); ++i) {
            const auto answer = localizer.Localize("plaza", RequestFor(*rec, i));
            EXPECT_EQ(answer.status, VastaTrackerLocalizationStatus::NotFound) << path;
            EXPECT_TRUE(answer.blocks.empty());
            EXPECT_TRUE(std::any_of(reasons.begin(), reasons.end(), [&](const std::string& r) { return answer.errorMessage.find(r) == 0; }))
                << answer.errorMessage;
            // The duration is optional, so it is checked before it is read; a NotFound answer must
            // report its time too.
            ASSERT_TRUE(answer.calculationDuration);
            EXPECT_GT(*answer.calculationDuration, 0);
        }
    }

    static inline std::filesystem::path dir_;
};

TEST_F(PlazaVariants, BlankWallHasTooFewFeatures) { ExpectNotFound("blank", {"too few features"}); }

// A textured wall that is not in the map: its features match nothing consistently.
TEST_F(PlazaVariants, BlockOutOfViewIsNotFound) { ExpectNotFound("unmapped", {"too few matches", "no pose:", "pose rejected: only"}); }

TEST(VisualLocalizer, UnknownPlaceIsNotFoundSayingSo) {
    halvane_place::VisualLocalizer localizer({{"plaza", SampleMaps("plaza")}});
    const auto rec = OpenWalk(Walk("plaza", "near"));
    // The frame is a genuine plaza frame and only the place name is wrong, so the answer can come
    // from nothing but the missing "atrium" entry. An unknown place is an answer, not an exception
    // as for a malformed request.
    const auto answer = localizer.Localize("atrium", RequestFor(*rec, 0));
    EXPECT_EQ(answer.status, VastaTrackerLocalizationStatus::NotFound);
    EXPECT_EQ(answer.errorMessage, "no place maps for this place");
}

// Requests from several threads at once get the answers one thread gets.
TEST(VisualLocalizer, ConcurrentRequestsGetTheSerialAnswers) {
    // One localizer serves both passes, so state shared between requests would show as a
    // difference.
    halvane_place::VisualLocalizer localizer({{"plaza", SampleMaps("plaza")}});
    const auto rec = OpenWalk(Walk("plaza", "near"));
    std::vector<vistrel::LocalizationRequest> requests;
    for (std::size_t i = 0; i < 6; ++i) requests.push_back(RequestFor(*rec, i));
    // parallel gets its full size before any thread starts: each thread writes only its own slot,
    // and with no reallocation no lock is needed.
    std::vector<vistrel::LocalizationAnswer> serial, parallel(requests.size());
    for (const auto& r : requests) serial.push_back(localizer.Localize("plaza", r));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < requests.size(); ++i)
        threads.emplace_back([&, i] { parallel[i] = localizer.Localize("plaza", requests[i]); });
    // The answers may be read only after the joins, which also order the threads' writes before
    // the reads below.
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        ASSERT_EQ(parallel[i].status, VastaTrackerLocalizationStatus::Found);
        ASSERT_EQ(parallel[i].blocks.size(), 1u);
        // Compared exactly, without a tolerance, so a pose that shifts even slightly with thread
        // timing fails.
        EXPECT_EQ(parallel[i].blocks[0].cameraFromBlock, serial[i].blocks[0].cameraFromBlock);
    }
}

// A viewer's frame gets the enlarged levels that far views need; a large frame fewer or
// none, so that no frame the service accepts makes a pyramid of hundreds of megabytes. The
// levels at and below the frame's own scale are the same for all.
TEST(VisualLocalizer, TheEnlargedLevelsStayWithinTheirPixelBudget) {
    const halvane_place::VisualLocalizerOptions o;
    struct Case {
        int width, height, firstLevel;
    };
    // Each level enlarges by 1.2 a side. 1280x720 at two levels is 921600 * 1.2^4, about 1.91
    // million pixels, which must fit the budget. 16x16 would have room for more than four levels,
    // yet stops there like 480x360.
    for (const Case c : {Case{480, 360, 4}, Case{640, 480, 4}, Case{1280, 720, 2}, Case{1920, 1080, 0}, Case{4096, 4096, 0},
                         Case{16, 16, 4}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto p = halvane_place::PyramidFor(c.width, c.height, o);
        EXPECT_EQ(p.firstLevel, c.firstLevel);
        // The total shrinks along with the enlarged levels: 1280x720, with two of them instead of
        // four, has two levels fewer than 640x480.
        EXPECT_EQ(p.levels - p.firstLevel, o.orbLevels - o.orbFirstLevel) << "the frame's own scale and its reductions";
        // The budget limits enlargement only. A frame with no enlarged level keeps its own size
        // whatever its area, so there is nothing to check.
        if (p.firstLevel > 0)
            EXPECT_LE(c.width * std::pow(1.2, p.firstLevel) * c.height * std::pow(1.2, p.firstLevel),
                      static_cast<double>(o.maxEnlargedPixels));
    }
    // With the option at 0 even a small frame, which gets four enlarged levels by default, gets
    // none, and the level count is the option's unreduced.
    halvane_place::VisualLocalizerOptions none;
    none.orbFirstLevel = 0;
    EXPECT_EQ(halvane_place::PyramidFor(480, 360, none).firstLevel, 0);
    EXPECT_EQ(halvane_place::PyramidFor(480, 360, none).levels, none.orbLevels);
}

std::string SmallJpeg(int w, int h) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h);
    // Wraps modulo 256 (0, 37, ... 222, 3), so the picture is uneven rather than flat and its
    // compressed data is more than a few bytes.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37);
    vistrel::JpegEncoder enc;
    std::string out;
    EXPECT_TRUE(enc.EncodeGrey(pixels.data(), w, h, out));
    return out;
}

// The frame header's size fields changed, the data left as it is.
std::string WithSize(std::string jpeg, int w, int h) {
    // Looks for the marker bytes ff c0. The casts matter where char is signed, as 0xff would then
    // compare as -1; the bound keeps i + 8 inside the string, even a very short one.
    for (std::size_t i = 0; i + 9 < jpeg.size(); ++i)
        if (static_cast<unsigned char>(jpeg[i]) == 0xff && static_cast<unsigned char>(jpeg[i + 1]) == 0xc0) {
            // After the marker come two length bytes and one precision byte, then height before
            // width, each high byte first: 60000 is written as ea 60.
            jpeg[i + 5] = static_cast<char>(h >> 8);
            jpeg[i + 6] = static_cast<char>(h & 0xff);
            jpeg[i + 7] = static_cast<char>(w >> 8);
            jpeg[i + 8] = static_cast<char>(w & 0xff);
            return jpeg;
        }
    ADD_FAILURE() << "no SOF0 marker";
    return jpeg;
}

// One edit to an otherwise valid request, and a text the refusal must contain.
struct BadRequest {
    const char* name;
    std::function<void(vistrel::LocalizationRequest&)> apply;
    const char* reason;
};

class BadLocalizationRequests : public testing::TestWithParam<BadRequest> {};

TEST_P(BadLocalizationRequests, AreRefusedWithAClearReason) {
    // The limit is lowered to 1 MiB so that the TooManyBytes case, which appends 2 MiB of zeros to
    // a good JPEG, goes over it cheaply.
    halvane_place::VisualLocalizer localizer({{"plaza", SampleMaps("plaza")}}, {.maxJpegBytes = 1u << 20});
    vistrel::LocalizationRequest r;
    // Size, intrinsics and JPEG agree here, with the principal point at the centre, so a refusal
    // can only stem from the case's edit.
    r.width = 64;
    r.height = 48;
    r.intrinsics = {60, 60, 32, 24};
    r.jpeg = SmallJpeg(64, 48);
    // Applied last, because several edits rework the JPEG set above.
    GetParam().apply(r);
    try {
        localizer.Localize("plaza", r);
        // Reached only if Localize returns. An exception of another type is not caught here, and
        // gtest reports it as a failure.
        ADD_FAILURE() << "accepted";
    } catch (const halvane_place::BadLocalizationRequest& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().reason), std::string::npos) << e.what();
    }
}

// The edits aim at different checks: AbsurdDimensions changes only the header, so a tiny file
// claims 60000x60000, while BrokenJpegData keeps the first third, which still starts as a JPEG but
// must fail in decoding.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadLocalizationRequests,
    testing::Values(
        BadRequest{"NotJpeg", [](auto& r) { r.jpeg = "\x89PNG\r\n\x1a\n not a jpeg"; }, "not a JPEG"},
        BadRequest{"EmptyImage", [](auto& r) { r.jpeg.clear(); }, "not a JPEG"},
        BadRequest{"AbsurdDimensions", [](auto& r) { r.jpeg = WithSize(r.jpeg, 60000, 60000); }, "over the limit of"},
        BadRequest{"SizeDisagrees", [](auto& r) { r.width = 640; }, "the JPEG is 64x48 but the request says 640x48"},
        BadRequest{"TooManyBytes", [](auto& r) { r.jpeg.append(2u << 20, '\0'); }, "bytes is over the limit"},
        BadRequest{"ZeroFocalLength", [](auto& r) { r.intrinsics.fx = 0; }, "intrinsics must be finite"},
        BadRequest{"NaNIntrinsics", [](auto& r) { r.intrinsics.cy = std::nan(""); }, "intrinsics must be finite"},
        BadRequest{"InfiniteFocalLength", [](auto& r) { r.intrinsics.fy = INFINITY; }, "intrinsics must be finite"},
        BadRequest{"PrincipalPointOutside", [](auto& r) { r.intrinsics.cx = 500; }, "principal point"},
        BadRequest{"BrokenJpegData", [](auto& r) { r.jpeg.resize(r.jpeg.size() / 3); }, "does not decode"}),
    [](const testing::TestParamInfo<BadRequest>& i) { return std::string(i.param.name); });

}  // namespace
