// Synthetic places drawn through GL against the CPU drawing of the same place: a turned,
// offset place with photographs (one cut out), repeated tiles, gains past white, a plane
// crossing the camera, seen through rolled pinholes and barrel and pincushion lenses. And the
// virtual camera drawing its frames through GL once the app has installed the GL drawer.
#include "arengine/ar_session.h"
#include "arengine/plane_rasterizer.h"
#include "arengine/synthetic_place.h"
#include "arengine/virtual_camera_frame_source.h"
#include "engine_assets/image_files.h"
#include "render/synthetic/gl_plane_rasterizer.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace {

namespace synthetic = vistrel::synthetic;
using engine::Vector3;
using nlohmann::json;

struct Difference {
    double mean = 0;    // grey levels per pixel
    double strays = 0;  // share of pixels off by more than 24 levels (an edge or a level apart)
};

Difference Compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    Difference d;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int e = std::abs(int(a[i]) - int(b[i]));
        d.mean += e;
        d.strays += e > 24;
    }
    d.mean /= double(a.size());
    d.strays /= double(a.size());
    return d;
}

int DistinctGreys(const std::vector<std::uint8_t>& a) {
    bool seen[256] = {};
    int n = 0;
    for (auto v : a) n += !seen[v], seen[v] = true;
    return n;
}

// A photograph-like picture: soft gradients, hard-edged blocks and fine stripes, no two
// parts alike; with `cut`, its upper right quarter and a disc are transparent.
void WritePhoto(const std::filesystem::path& file, int w, int h, bool cut) {
    assetstest::Bytes px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double g = 110 + 60 * std::sin(x * 0.05) * std::cos(y * 0.07);
            if ((x / 23 + y / 17) % 3 == 0) g = 35 + (x * 7 + y * 3) % 50;
            if (x % 9 < 2) g = 235;
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(g);
            p[1] = static_cast<std::uint8_t>(std::clamp(g * 0.8 + 20, 0.0, 255.0));
            p[2] = static_cast<std::uint8_t>(std::clamp(255 - g, 0.0, 255.0));
            const bool hole = cut && ((x > w / 2 && y < h / 2) || std::hypot(x - w * 0.3, y - h * 0.7) < h * 0.15);
            p[3] = hole ? 0 : 255;
        }
    assetstest::WriteFile(file, assetstest::EncodePng(px, w, h, pngenc::Layout::Rgba));
}

// Everything turned 35 degrees about y and moved off the origin, as a place never is in its
// own file.
json Place() {
    const double c = std::cos(0.61), s = std::sin(0.61);
    const auto turn = [&](double x, double y, double z) { return json::array({c * x + s * z + 3.2, y, -s * x + c * z - 4.1}); };
    const auto axis = [&](double x, double y, double z) { return json::array({c * x + s * z, y, -s * x + c * z}); };
    json planes = json::array();
    planes.push_back({{"name", "facade"}, {"center", turn(0, 2.5, -8)}, {"right", axis(1, 0, 0)}, {"up", axis(0, 1, 0)},
                      {"size", {12, 5}}, {"repeat", {3, 2}}, {"gain", 1.3},
                      {"texture", {{"kind", "image"}, {"file", "photos/facade.png"}, {"pixelsPerMetre", 40}}}});
    planes.push_back({{"name", "poster"}, {"center", turn(-1.5, 1.8, -6.5)}, {"right", axis(0.97, 0, 0.24)},
                      {"up", axis(0, 1, 0)}, {"size", {2.4, 1.6}}, {"gain", 0.8},
                      {"texture", {{"kind", "image"}, {"file", "photos/poster.png"}}}});
    planes.push_back({{"name", "paving"}, {"center", turn(0, 0, -2)}, {"right", axis(1, 0, 0)}, {"up", axis(0, 0, -1)},
                      {"size", {30, 24}}, {"texture", {{"kind", "shapes"}, {"seed", 4}, {"pixelsPerMetre", 60}}}});
    planes.push_back({{"name", "kiosk"}, {"center", turn(2.5, 1.2, -3)}, {"right", axis(0, 0, 1)}, {"up", axis(0, 1, 0)},
                      {"size", {6, 2.4}}, {"gain", 2.5}, {"texture", {{"kind", "shapes"}, {"seed", 9}, {"pixelsPerMetre", 80}}}});
    return {{"seed", 5},
            {"sky", 200},
            {"camera", {{"width", 320}, {"height", 240}, {"fx", 290}, {"fy", 300}, {"cx", 157.5}, {"cy", 124}}},
            {"planes", planes}};
}

struct View {
    const char* name;
    Vector3 position, target;  // the file's frame, before the place's turn
    double roll, k1, k2;
};

// Straight at the facade and rolled; the paving far and oblique (deep texture levels); the
// kiosk close enough to magnify and to cross the camera's near side; barrel and pincushion
// lenses; looking straight down.
const View kViews[] = {
    {"rolled pinhole at the facade", {0.5f, 1.6f, 1}, {-0.5f, 2, -8}, 25, 0, 0},
    {"paving far and oblique", {-2, 1.7f, 10}, {0, 0, -6}, -8, 0, 0},
    {"kiosk close, its end past the camera", {1.2f, 1.3f, -3.4f}, {2.6f, 1.2f, -4.5f}, 0, 0, 0},
    {"barrel lens", {0, 1.6f, 2}, {-0.5f, 1.8f, -8}, 12, -0.28, 0.06},
    {"pincushion lens", {1, 1.5f, 0}, {-1, 1.7f, -7}, -15, 0.18, 0.02},
    {"straight down through a lens", {0, 3, -1}, {0, 0, -1}, 0, -0.1, 0},
};

class GlPlanes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir();
        std::filesystem::create_directories(dir_->path() / "photos");
        WritePhoto(dir_->path() / "photos" / "facade.png", 160, 100, false);
        WritePhoto(dir_->path() / "photos" / "poster.png", 120, 80, true);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static inline testsupport::TempDir* dir_ = nullptr;

    synthetic::Scene LoadPlace() {
        auto scene = synthetic::ParseScene(Place().dump(), "place.json", dir_->path());
        EXPECT_TRUE(scene) << scene.Error();
        return std::move(scene).Value();
    }
    // The view's pose in the engine's frame, turned and moved with the place.
    static vistrel::Pose PoseOf(const View& v) {
        const double c = std::cos(0.61), s = std::sin(0.61);
        const auto turn = [&](Vector3 p) {
            return Vector3(float(c * p.x + s * p.z + 3.2), p.y, float(-(-s * p.x + c * p.z - 4.1)));
        };
        return synthetic::LookAt(turn(v.position), turn(v.target), v.roll);
    }
};

// Both ways of keeping depth: from the quads (where the context has 0..1 clip depth, as
// here) and written by every fragment (where it has not).
TEST_F(GlPlanes, DrawTheCpuPictureOfAPlaceFromEveryView) {
    for (const bool fragmentDepth : {false, true}) {
        SCOPED_TRACE(fragmentDepth ? "depth from the fragments" : "depth from the quads");
        auto gl = render::CreateGlPlaneRasterizer({.fragmentDepth = fragmentDepth});
        if (gl->Description().rfind("GL", 0) != 0) GTEST_SKIP() << gl->Description();
        synthetic::Scene scene = LoadPlace();
        ASSERT_FALSE(scene.planes[1].texture.mask.empty()) << "the poster is cut out";
        for (const View& v : kViews) {
            SCOPED_TRACE(v.name);
            const synthetic::DrawCamera camera{scene.width, scene.height, scene.intrinsics, {v.k1, v.k2}};
            const vistrel::Pose pose = PoseOf(v);
            std::vector<std::uint8_t> cpu(std::size_t(scene.width) * scene.height), drawn(cpu.size(), 7);
            synthetic::Draw(scene.planes, scene.sky, camera, pose, cpu.data());
            ASSERT_TRUE(gl->Draw(scene.planes, scene.sky, camera, pose, drawn.data()));
            const Difference d = Compare(drawn, cpu);
            // Both read the same texels at the same levels; single against double precision
            // moves a rare pixel across an edge or a level.
            EXPECT_LT(d.mean, 0.25);
            EXPECT_LT(d.strays, 0.001);
            // A place, not sky: and the same picture a little turned is far off, so the
            // tolerance tells a right picture from a near miss.
            EXPECT_GT(DistinctGreys(cpu), 80);
            std::vector<std::uint8_t> nearMiss(cpu.size());
            const Vector3 aside = pose.position + pose.rotation * Vector3(0.02f, 0, 1);
            synthetic::Draw(scene.planes, scene.sky, camera, synthetic::LookAt(pose.position, aside, v.roll), nearMiss.data());
            EXPECT_GT(Compare(nearMiss, cpu).mean, 4 * d.mean + 2);
        }
    }
}

TEST_F(GlPlanes, ALensBendsTheSamePlaceOtherwiseThanAPinhole) {
    auto gl = render::CreateGlPlaneRasterizer();
    if (gl->Description().rfind("GL", 0) != 0) GTEST_SKIP() << gl->Description();
    synthetic::Scene scene = LoadPlace();
    const vistrel::Pose pose = PoseOf(kViews[3]);
    std::vector<std::uint8_t> pinhole(std::size_t(scene.width) * scene.height), lens(pinhole.size());
    ASSERT_TRUE(gl->Draw(scene.planes, scene.sky, {scene.width, scene.height, scene.intrinsics, {}}, pose, pinhole.data()));
    ASSERT_TRUE(gl->Draw(scene.planes, scene.sky, {scene.width, scene.height, scene.intrinsics, {-0.28, 0.06}}, pose, lens.data()));
    // The centre stays, the corners move in (barrel: more of the place fits).
    const int W = scene.width, H = scene.height;
    auto centre = [&](const std::vector<std::uint8_t>& p) {
        std::vector<std::uint8_t> c;
        for (int y = H / 2 - 4; y < H / 2 + 4; ++y)
            for (int x = W / 2 - 4; x < W / 2 + 4; ++x) c.push_back(p[std::size_t(y) * W + x]);
        return c;
    };
    EXPECT_LT(Compare(centre(pinhole), centre(lens)).mean, 3.0);
    EXPECT_GT(Compare(pinhole, lens).mean, 8.0);
}

TEST_F(GlPlanes, PosesThatCannotBeDrawnFromSeeSkyAndHugeOnesFallBack) {
    auto gl = render::CreateGlPlaneRasterizer();
    if (gl->Description().rfind("GL", 0) != 0) GTEST_SKIP() << gl->Description();
    synthetic::Scene scene = LoadPlace();
    const synthetic::DrawCamera camera{scene.width, scene.height, scene.intrinsics, {}};
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    vistrel::Pose nanPosition = PoseOf(kViews[0]), infRotation = nanPosition, zeroRotation = nanPosition;
    nanPosition.position.x = nan;
    infRotation.rotation.w = inf;
    zeroRotation.rotation = engine::Quaternion(0, 0, 0, 0);
    for (const vistrel::Pose& pose : {nanPosition, infRotation, zeroRotation}) {
        std::vector<std::uint8_t> drawn(std::size_t(scene.width) * scene.height, 7);
        ASSERT_TRUE(gl->Draw(scene.planes, scene.sky, camera, pose, drawn.data()));
        EXPECT_EQ(drawn, std::vector<std::uint8_t>(drawn.size(), 200));
    }
    // Larger than any framebuffer: not drawn, the caller draws on the CPU.
    const synthetic::DrawCamera huge{100000, 4, scene.intrinsics, {}};
    std::vector<std::uint8_t> none(4);
    EXPECT_FALSE(gl->Draw(scene.planes, scene.sky, huge, PoseOf(kViews[0]), none.data()));
    // And the drawer still draws afterwards.
    std::vector<std::uint8_t> cpu(std::size_t(scene.width) * scene.height), drawn(cpu.size());
    synthetic::Draw(scene.planes, scene.sky, camera, PoseOf(kViews[0]), cpu.data());
    ASSERT_TRUE(gl->Draw(scene.planes, scene.sky, camera, PoseOf(kViews[0]), drawn.data()));
    EXPECT_LT(Compare(drawn, cpu).mean, 0.25);
}

// Textures are kept by id: a second scene whose planes are new textures draws its own
// pictures, not the first scene's left in the context, and the first drawn again after it
// is the first's.
TEST_F(GlPlanes, EachSceneDrawsItsOwnTextures) {
    auto gl = render::CreateGlPlaneRasterizer();
    if (gl->Description().rfind("GL", 0) != 0) GTEST_SKIP() << gl->Description();
    const vistrel::Pose pose = PoseOf(kViews[0]);
    std::vector<synthetic::Scene> scenes;
    for (int seed : {4, 11}) {
        json place = Place();
        for (auto& p : place["planes"])
            if (p["texture"]["kind"] == "shapes") p["texture"]["seed"] = seed;
        place["planes"][0]["texture"] = {{"kind", "shapes"}, {"seed", seed}, {"pixelsPerMetre", 40}};
        auto scene = synthetic::ParseScene(place.dump(), "place.json", dir_->path());
        ASSERT_TRUE(scene) << scene.Error();
        scenes.push_back(std::move(scene).Value());
    }
    std::vector<std::uint8_t> pictures[2];
    for (int i : {0, 1, 0}) {
        synthetic::Scene& s = scenes[i];
        const synthetic::DrawCamera camera{s.width, s.height, s.intrinsics, {}};
        std::vector<std::uint8_t> cpu(std::size_t(s.width) * s.height), drawn(cpu.size());
        synthetic::Draw(s.planes, s.sky, camera, pose, cpu.data());
        ASSERT_TRUE(gl->Draw(s.planes, s.sky, camera, pose, drawn.data()));
        EXPECT_LT(Compare(drawn, cpu).mean, 0.25) << "scene " << i;
        pictures[i] = drawn;
    }
    EXPECT_GT(Compare(pictures[0], pictures[1]).mean, 10.0) << "two scenes, two pictures";
}

// The virtual camera walking the plaza with the GL drawer installed as the app installs it.
class VirtualCameraThroughGl : public testsupport::EngineTest {
protected:
    ~VirtualCameraThroughGl() override { synthetic::SetPlaneRasterizerMaker(nullptr); }
};

TEST_F(VirtualCameraThroughGl, DrawsItsFramesThroughGlAsTheCpuDoes) {
    if (render::CreateGlPlaneRasterizer()->Description().rfind("GL", 0) != 0) GTEST_SKIP() << "no GL context here";
    synthetic::SetPlaneRasterizerMaker([] { return render::CreateGlPlaneRasterizer(); });
    auto* sessionObject = engine::GameObject::Create("ARSession");
    sessionObject->SetActive(false);
    auto* ar = sessionObject->AddComponent<vistrel::ARSession>();
    auto* child = engine::GameObject::Create("VirtualCameraFrameSource");
    child->transform()->SetParent(sessionObject->transform(), false);
    auto* source = child->AddComponent<vistrel::VirtualCameraFrameSource>();
    source->ScenePath = HALVANE_SOURCE_DIR "/assets/SamplePlaces/Places/plaza/scene.json";
    struct Seen {
        vistrel::Pose pose;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Seen> seen;
    struct Filter : vistrel::FrameFilter {
        std::vector<Seen>* out = nullptr;
        void OnInputFrame(const vistrel::InputFrame& f) override {
            const auto& b = *f.image().buffer();
            out->push_back({f.devicePose(), std::vector<std::uint8_t>(b.data(), b.data() + b.size())});
        }
    };
    child->AddComponent<Filter>()->out = &seen;
    sessionObject->SetActive(true);
    for (int i = 0; i < 10; ++i) {
        source->Steer({0.4f, 1}, {0.6f, -0.2f}, false, 1.0 / 30);
        clock_.Step();
    }
    ASSERT_EQ(ar->State(), vistrel::ARSessionState::Running) << ar->BrokenReason();
    EXPECT_EQ(source->DrawnBy().rfind("GL", 0), 0u) << source->DrawnBy();
    ASSERT_GE(seen.size(), 4u);
    auto scene = synthetic::LoadScene(source->ScenePath);
    ASSERT_TRUE(scene) << scene.Error();
    for (const Seen& f : seen) {
        std::vector<std::uint8_t> cpu(f.bytes.size());
        synthetic::Draw(scene.Value(), f.pose, cpu.data());
        EXPECT_LT(Compare(f.bytes, cpu).mean, 0.25);
    }
    EXPECT_NE(seen.front().bytes, seen.back().bytes) << "the walk changes the picture";
    engine::DestroyImmediate(sessionObject);
}

}  // namespace
