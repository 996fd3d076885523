// The visual localizer answers Found only for a pose it can stand behind: places of our own
// (rendered, mapped and walked here, with a turned and offset block) where the right answer
// is NotFound saying why, beside their twins where it is Found at the true pose.
#include "binary_index.h"
#include "eval.h"
#include "mapper.h"
#include "place_fixture.h"
#include "synth.h"
#include "visual_localizer.h"

#include <unistd.h>

#include <fstream>
#include <random>
#include <regex>

namespace place_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBlock = "9f3a1c2e-5b4d-4e6f-8a7b-0c1d2e3f4a5b";

class TempFolder {
public:
    TempFolder() : path_(fs::temp_directory_path() / ("halvane-gates-" + std::to_string(::getpid()) + "-" + std::to_string(next_++))) {
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    static inline int next_ = 0;
    fs::path path_;
};

std::string Scene(const std::string& planes, const std::string& mapping, const std::string& query) {
    return R"({"label": "gates", "seed": 3,
  "camera": {"width": 480, "height": 360, "fx": 420, "fy": 420, "cx": 240, "cy": 180},
  "jpegQuality": 85, "sky": 170, "planes": [)" +
           planes + R"(],
  "blocks": [{"id": ")" + kBlock + R"(", "name": "Gates", "position": [1.5, 0, -0.5], "rotation": [0, 0.173648, 0, 0.984808]}],
  "paths": {"mapping": )" + mapping + R"(, "query": )" + query + "}}";
}

// The scene rendered along its mapping path and mapped, then its query path evaluated.
halvane_place::EvalResult MapAndEvaluate(const std::string& scene) {
    TempFolder dir;
    const fs::path file = dir.path() / "scene.json";
    std::ofstream(file) << scene;
    const fs::path mapping = dir.path() / "mapping.hvrec", query = dir.path() / "query.hvrec";
    auto made = halvane_place::SynthesizeRecording(file, "mapping", mapping);
    EXPECT_TRUE(made) << made.Error();
    made = halvane_place::SynthesizeRecording(file, "query", query);
    EXPECT_TRUE(made) << made.Error();
    halvane_place::MapperOptions exact;  // the synthetic walk's poses
    exact.adjustPoses = false;
    auto map = halvane_place::BuildPlaceMap(mapping, {kBlock}, exact);
    EXPECT_TRUE(map) << map.Error();
    if (!map) return {};
    auto result = halvane_place::Evaluate(query, map.Value());
    EXPECT_TRUE(result) << result.Error();
    return result ? std::move(result).Value() : halvane_place::EvalResult{};
}

std::string Panel(const char* name, double x, int seed) {
    return std::string(R"({"name": ")") + name + R"(", "center": [)" + std::to_string(x) +
           R"(, 1.7, -5.99], "right": [1, 0, 0], "up": [0, 1, 0], "size": [1.8, 1.4],
      "texture": {"kind": "shapes", "seed": )" + std::to_string(seed) + R"(, "pixelsPerMetre": 200}})";
}

struct Twin {
    const char* name;
    int secondPanelSeed;  // the same as the first: a repeated panel
    bool found;
};

class PanelTwins : public testing::TestWithParam<Twin> {};

// Two panels 4 m apart on a blank wall, both mapped; the frames see the first alone. When
// the panels are alike, nothing in the frame says which one it is: NotFound, naming the
// second pose 4 m away. When they differ, the same frames are Found at the true pose.
TEST_P(PanelTwins, AViewOfOneOfTwoLikePanelsIsAmbiguous) {
    const std::string planes = R"({"name": "wall", "center": [2, 2, -6], "right": [1, 0, 0], "up": [0, 1, 0], "size": [12, 4],
      "texture": {"kind": "blank", "grey": 140}},)" +
                               Panel("first", 0, 7) + "," + Panel("second", 4, GetParam().secondPanelSeed);
    const std::string mapping = R"({"fps": 3, "start": 1.0, "keys": [
      {"t": 0, "position": [-1.5, 1.6, -3.2], "lookAt": [0, 1.7, -6]}, {"t": 4, "position": [1.5, 1.6, -3.2], "lookAt": [0, 1.7, -6]},
      {"t": 5, "position": [2.5, 1.6, -3.2], "lookAt": [4, 1.7, -6]}, {"t": 9, "position": [5.5, 1.6, -3.2], "lookAt": [4, 1.7, -6]}]})";
    const std::string query = R"({"fps": 2, "start": 50.0, "keys": [
      {"t": 0, "position": [-0.3, 1.55, -3.4], "lookAt": [0, 1.7, -6]}, {"t": 2, "position": [0.3, 1.65, -3.3], "lookAt": [0.1, 1.7, -6]}]})";
    const auto result = MapAndEvaluate(Scene(planes, mapping, query));
    ASSERT_EQ(result.frames.size(), 5u);
    EXPECT_EQ(result.totals.falseFound, 0);
    for (const auto& f : result.frames) {
        ASSERT_EQ(f.blocks.size(), 1u);
        ASSERT_TRUE(f.blocks[0].inView);
        if (GetParam().found) {
            EXPECT_EQ(f.status, "Found") << f.message;
            EXPECT_TRUE(f.blocks[0].found) << f.blocks[0].positionErrorM << " m " << f.blocks[0].rotationErrorDeg << " deg";
            continue;
        }
        EXPECT_EQ(f.status, "NotFound");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(f.message, m, std::regex(R"(^ambiguous: a second pose ([0-9.]+) m and)"))) << f.message;
        EXPECT_NEAR(std::stod(m[1]), 4.0, 0.5) << f.message;
    }
}
INSTANTIATE_TEST_SUITE_P(Gates, PanelTwins,
                         testing::Values(Twin{"alike", 7, false}, Twin{"different", 8, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Distance {
    const char* name;
    double z;  // where the frames are taken, the facade standing at z = -16
    bool found;
};

class FacadeFromAfar : public testing::TestWithParam<Distance> {};

// A facade mapped from 8 m: seen from 12 m its pose is well held, and from 20 m too (its
// texture at less than half the mapped scale: the frame's enlarged levels meet it); from
// 28 m the few matches leave it too uncertain, and the answer says the view is too far.
TEST_P(FacadeFromAfar, AViewFromTooFarIsNotFoundSayingSo) {
    const std::string planes = R"({"name": "facade", "center": [0, 4, -16], "right": [1, 0, 0], "up": [0, 1, 0], "size": [24, 8],
      "texture": {"kind": "shapes", "seed": 21, "pixelsPerMetre": 60}})";
    const std::string mapping = R"({"fps": 3, "start": 1.0, "keys": [
      {"t": 0, "position": [-8, 1.6, -8], "lookAt": [-8, 3, -16]}, {"t": 12, "position": [8, 1.6, -8], "lookAt": [8, 3, -16]}]})";
    const std::string z = std::to_string(GetParam().z);
    const std::string query = R"({"fps": 2, "start": 50.0, "keys": [
      {"t": 0, "position": [-2, 1.6, )" + z + R"(], "lookAt": [-1, 3, -16]}, {"t": 2, "position": [2, 1.6, )" + z +
                              R"(], "lookAt": [1, 3, -16]}]})";
    const auto result = MapAndEvaluate(Scene(planes, mapping, query));
    ASSERT_EQ(result.frames.size(), 5u);
    EXPECT_EQ(result.totals.falseFound, 0);
    for (const auto& f : result.frames) {
        ASSERT_EQ(f.blocks.size(), 1u);
        if (GetParam().found) {
            EXPECT_EQ(f.status, "Found") << f.message;
            EXPECT_TRUE(f.blocks[0].found) << f.blocks[0].positionErrorM << " m " << f.blocks[0].rotationErrorDeg << " deg";
        } else {
            EXPECT_EQ(f.status, "NotFound");
            EXPECT_TRUE(f.message.starts_with("too far: ")) << f.message;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Gates, FacadeFromAfar,
                         testing::Values(Distance{"from12m", -4, true}, Distance{"from20m", 4, true},
                                         Distance{"from28m", 12, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both walks of the plaza evaluated against two maps: every frame in view Found at the true
// pose, none wrong, and the errors as small as with the first map.
void ExpectTheSameFigures(const halvane_place::PlaceMap& first, const halvane_place::PlaceMap& second) {
    for (const char* walk : {"near", "far"}) {
        const auto a = halvane_place::Evaluate(Walk("plaza", walk), first);
        const auto b = halvane_place::Evaluate(Walk("plaza", walk), second);
        ASSERT_TRUE(a && b);
        const auto &ta = a.Value().totals, &tb = b.Value().totals;
        EXPECT_EQ(ta.found, ta.framesInView) << walk;
        EXPECT_EQ(tb.found, tb.framesInView) << walk;
        EXPECT_EQ(tb.falseFound, 0) << walk;
        EXPECT_LT(tb.medianPositionErrorM, ta.medianPositionErrorM + 0.01) << walk;
        EXPECT_LT(tb.p95PositionErrorM, ta.p95PositionErrorM + 0.03) << walk;
    }
}

// The plaza's map among far more points (the other samples' maps, moved 100 m and 200 m
// away), so that only some regions are scanned: the walks find what the plaza's map alone
// finds.
TEST(VisualLocalizerRetrieval, ABigMapFindsWhatItsOwnPartFinds) {
    const auto plaza = SampleMaps("plaza");
    halvane_place::PlaceMap big = plaza;
    float offset = 100;
    for (const char* other : {"atrium", "archive"}) {
        const auto map = SampleMaps(other);
        for (auto p : map.points) {
            p.position.x += offset;
            big.points.push_back(p);
        }
        offset += 100;
    }
    // The budget counts descriptors: a point has one to three.
    const auto entries = [](const halvane_place::PlaceMap& m) {
        std::size_t n = 0;
        for (const auto& p : m.points) n += p.descriptorCount;
        return n;
    };
    const halvane_place::VisualLocalizerOptions options;
    ASSERT_GT(entries(big), options.retrievalBudget) << "the map must be over the budget for retrieval to matter";
    ASSERT_LT(entries(plaza), options.retrievalBudget);
    ExpectTheSameFigures(plaza, big);
}

// Every plaza point with room for one more descriptor given one a few bits off its first
// (as a point seen from two distances is): the ratio test looks past a point's own other
// descriptors, and the walks find what the map as made finds.
TEST(VisualLocalizerRetrieval, APointsSecondDescriptorDoesNotSpoilItsMatch) {
    const auto plaza = SampleMaps("plaza");
    halvane_place::PlaceMap twice = plaza;
    for (auto& p : twice.points) {
        if (p.descriptorCount >= halvane_place::kMaxDescriptors) continue;
        auto& extra = p.descriptors[p.descriptorCount++];
        extra = p.descriptors[0];
        extra[3] ^= 0x11;
        extra[17] ^= 0x04;
    }
    ExpectTheSameFigures(plaza, twice);
}

// The scan against a naive count over the same descriptors: the nearest entry and the
// nearest of another point, over a subset of ranges, with points that carry several entries.
TEST(HammingScan, FindsTheNearestAndTheNearestOfAnotherPoint) {
    std::mt19937_64 random(5);
    std::vector<halvane_place::Descriptor> entries(3000), queries(200);
    std::vector<std::uint32_t> pointOf(entries.size());
    for (std::size_t e = 0; e < entries.size(); ++e) {
        for (auto& w : entries[e]) w = random();
        pointOf[e] = static_cast<std::uint32_t>(e / 3);  // three entries per point
    }
    for (std::size_t q = 0; q < queries.size(); ++q) {
        // Near some entry, so the interesting branches run.
        queries[q] = entries[(q * 37) % entries.size()];
        queries[q][q % 4] ^= random() & random();
    }
    // Ranges of odd and even lengths, one of a single entry.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> spans = {{0, 700}, {1200, 1301}, {1500, 1501}, {2000, 3000}};
    std::vector<halvane_place::TwoNearest> got;
    halvane_place::ScanTwoNearest(queries, entries, pointOf, spans, got);
    ASSERT_EQ(got.size(), queries.size());
    for (std::size_t q = 0; q < queries.size(); ++q) {
        int best = 257, bestPoint = -1;
        for (const auto& [b, e] : spans)
            for (std::uint32_t i = b; i < e; ++i)
                if (const int h = halvane_place::Hamming(queries[q], entries[i]); h < best) {
                    best = h;
                    bestPoint = static_cast<int>(pointOf[i]);
                }
        int second = 257;
        for (const auto& [b, e] : spans)
            for (std::uint32_t i = b; i < e; ++i)
                if (static_cast<int>(pointOf[i]) != bestPoint) second = std::min(second, halvane_place::Hamming(queries[q], entries[i]));
        EXPECT_EQ(got[q].bestDistance, best) << q;
        EXPECT_EQ(static_cast<int>(pointOf[static_cast<std::size_t>(got[q].bestEntry)]), bestPoint) << q;
        EXPECT_EQ(got[q].secondDistance, second) << q;
        EXPECT_NE(pointOf[static_cast<std::size_t>(got[q].secondEntry)], pointOf[static_cast<std::size_t>(got[q].bestEntry)]) << q;
    }
}

}  // namespace
}  // namespace place_test
