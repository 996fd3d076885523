// What a camera draws, checked by pixel on offscreen renders: the AR camera picture (grey and
// I420), a model where its point projects through the picture's intrinsics and the camera's
// pose, the two eye views of glasses mode, and the scan-line effect over it all.
#include "render_test_support.h"

#include "engine/assets/mesh.h"
#include "engine/camera.h"
#include "engine/camera_background.h"
#include "engine/log.h"
#include "engine/particles.h"
#include "engine/screen.h"
#include "engine/ui.h"
#include "engine/ui_canvas.h"
#include "support/temp_dir.h"
#include "cube_mesh.h"
#include "scenes/scenes.h"
#include "ui/scan_line_image_effect.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace render::test {
namespace {

using engine::GameObject;

// The pixel tests find a model again by this base colour, so they pass one that neither the grey
// picture nor the background shares.
GameObject* Model(const engine::Vector3& at, engine::Color color, float half = 0.05f) {
    auto* go = GameObject::Create("Model");
    go->transform()->SetPosition(at);
    go->AddComponent<engine::MeshFilter>()->SetMesh(CubeMesh(half));
    engine::MaterialData m;
    m.baseColor = color;
    go->AddComponent<engine::MeshRenderer>()->SetMaterials({m});
    return go;
}

// A grey picture with a bright square in its middle, with intrinsics.
std::shared_ptr<engine::CameraImage> Picture(int w, int h, float f) {
    // No format is set, so the picture relies on the default one, and the buffer is filled as one
    // byte a pixel, width times height.
    auto img = std::make_shared<engine::CameraImage>();
    img->width = w;
    img->height = h;
    img->pixels.assign(size_t(w) * h, 90);
    // The square covers the middle third both ways. At 640x480 that is rows 160 to 319 and columns
    // 213 to 425; everything outside stays 90.
    for (int y = h / 3; y < 2 * h / 3; ++y)
        for (int x = w / 3; x < 2 * w / 3; ++x) img->pixels[size_t(y) * w + x] = 230;
    // One focal length for both axes means square pixels. The principal point starts at the exact
    // centre, and a test that needs another one overwrites cx and cy afterwards.
    img->fx = img->fy = f;
    img->cx = w / 2.f;
    img->cy = h / 2.f;
    return img;
}

// Plain pointers to one object and two of its components. Nothing here owns them or deletes them.
struct ArCamera {
    GameObject* go;
    engine::Camera* camera;
    engine::CameraBackground* background;
};

// The background component is added without a picture. Tests that need one call SetImage; the
// stereo and particle tests leave it empty. The near plane is 5 cm, well in front of the closest
// model, which stands 1 unit away.
ArCamera MakeCamera() {
    auto* go = GameObject::Create("ARCamera");
    auto* cam = go->AddComponent<engine::Camera>();
    cam->isMain = true;
    cam->nearClipPlane = 0.05f;
    auto* bg = go->AddComponent<engine::CameraBackground>();
    return {go, cam, bg};
}

// Each colour channel must be within the tolerance on its own, and alpha is not compared.
bool Near(const std::uint8_t* p, int r, int g, int b, int tol) {
    return std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
}

// y, u and v are the bytes that fill the picture's planes; r, g and b are the colour expected on
// the screen. A grey case never reads u and v.
struct BackgroundCase {
    const char* name;
    engine::CameraImage::Format format;
    std::uint8_t y, u, v;
    int r, g, b;
    // GoogleTest finds this friend through the argument's type and prints the case's name in a
    // failure instead of its raw bytes.
    friend void PrintTo(const BackgroundCase& c, std::ostream* os) { *os << c.name; }
};

class Background : public ::testing::TestWithParam<BackgroundCase> {};

// The picture is one flat colour, so any pixel of the view can be checked against the same value.
// 64x48 has the same shape as the 320x240 view, so it is scaled by 5 and nothing is cropped.
TEST_P(Background, ThePictureFillsTheViewInItsColours) {
    const auto& c = GetParam();
    Offscreen off(320, 240);
    ASSERT_TRUE(off.renderer) << off.error;
    auto cam = MakeCamera();
    auto img = std::make_shared<engine::CameraImage>();
    img->format = c.format;
    img->width = 64;
    img->height = 48;
    // I420 stores a full-size Y plane, then U, then V, each chroma plane at half the width and
    // half the height: 3072 bytes, then 768 and 768.
    const size_t ySize = 64 * 48, cSize = 32 * 24;
    img->pixels.assign(ySize, c.y);
    if (c.format == engine::CameraImage::Format::I420) {
        // The resize keeps the Y bytes and fills both chroma planes with u. The fill after it
        // overwrites the last 768 bytes, from offset 3840, with v, so the two lines must stay in
        // this order.
        img->pixels.resize(ySize + 2 * cSize, c.u);
        std::fill(img->pixels.begin() + ySize + cSize, img->pixels.end(), c.v);
    }
    cam.background->SetImage(img);
    off.Step();
    const Frame f = off.Grab();
    // Two points close to opposite corners and one in the centre: a picture that left a border or
    // was shifted would miss one of them.
    for (auto [x, y] : {std::pair{5, 5}, {160, 120}, {314, 234}})
        EXPECT_TRUE(Near(f.at(x, y), c.r, c.g, c.b, 6))
            << x << "," << y << ": " << int(f.at(x, y)[0]) << " " << int(f.at(x, y)[1]) << " " << int(f.at(x, y)[2]);
}

// The red case by hand: R = 81 + 1.402 * 112 = 238, G = 81 + 0.344 * 38 - 0.714 * 112 = 14, B = 81
// - 1.772 * 38 = 14, all within the tolerance of 6. The names become part of the test names, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, Background,
                         ::testing::Values(BackgroundCase{"grey", engine::CameraImage::Format::Grey, 128, 0, 0, 128, 128, 128},
                                           // Full-range BT.601: (81, 90, 240) is a strong red.
                                           BackgroundCase{"i420_red", engine::CameraImage::Format::I420, 81, 90, 240, 239, 14, 15},
                                           BackgroundCase{"i420_grey", engine::CameraImage::Format::I420, 200, 128, 128, 200, 200, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where a point in the camera's space lands on the view, through the picture's intrinsics and
// the fit of the picture to the view (it covers the view, centred).
std::pair<float, float> Project(const engine::CameraImage& img, int vw, int vh, const engine::Vector3& p) {
    // The larger ratio makes the picture cover the view. For 640x480 on 1280x720 the ratios are 2
    // and 1.5, so s = 2, the picture becomes 1280x960, and oy = -120 cuts 120 rows off both top
    // and bottom.
    const float s = std::max(float(vw) / img.width, float(vh) / img.height);
    const float ox = (vw - img.width * s) / 2, oy = (vh - img.height * s) / 2;
    // The camera's y points up while picture rows count down, hence the minus in v. The point must
    // be in front of the camera, since p.z divides. With f = 500, cx = 300 and cy = 260, the point
    // (0, 0, 2) gives u = 300, v = 260 and lands at (600, 400).
    const float u = img.fx * p.x / p.z + img.cx, v = img.cy - img.fy * p.y / p.z;
    return {ox + s * u, oy + s * v};
}

TEST(RenderCamera, AModelAppearsWhereItsPointProjectsThroughTheIntrinsicsAndPose) {
    Offscreen off(1280, 720);  // a 16:9 view over a 4:3 picture: the picture is cropped
    ASSERT_TRUE(off.renderer) << off.error;
    auto cam = MakeCamera();
    auto img = Picture(640, 480, 500);
    // The centre would be (320, 240). Moving it by 20 picture pixels each way shifts the models by
    // 40 view pixels, far beyond the tolerance of 3, so a renderer that ignored cx and cy would
    // fail.
    img->cx = 300;  // an off-centre principal point
    img->cy = 260;
    cam.background->SetImage(img);
    const engine::Vector3 camPos{0.4f, 1.5f, -2};
    const engine::Quaternion camRot = engine::EulerToQuaternion({10, 25, 0});
    cam.go->transform()->SetPosition(camPos);
    cam.go->transform()->SetRotation(camRot);
    // Annotation points in the world, in front of the camera.
    const engine::Vector3 points[] = {camPos + camRot * engine::Vector3(0.3f, 0.2f, 3),
                                      camPos + camRot * engine::Vector3(-0.5f, -0.3f, 4),
                                      camPos + camRot * engine::Vector3(0, 0, 2)};
    // The points project to about (700, 333), (475, 475) and (600, 400), far enough apart that the
    // 81-pixel search windows below do not overlap and each finds its own model.
    for (const auto& p : points) Model(p, {1, 0.1f, 0.1f, 1}, 0.04f);
    off.Step();
    const Frame f = off.Grab();
    for (const auto& p : points) {
        // Undoes the pose that placed the points, giving back the camera-space offset that Project
        // takes.
        const engine::Vector3 local = glm::inverse(camRot) * (p - camPos);
        const auto [x, y] = Project(*img, 1280, 720, local);
        SCOPED_TRACE(testing::Message() << "expected at " << x << "," << y);
        // The model's colour within a few pixels of the projection, and its centre there.
        double sx = 0, sy = 0;
        int n = 0;
        for (int yy = int(y) - 40; yy <= int(y) + 40; ++yy)
            for (int xx = int(x) - 40; xx <= int(x) + 40; ++xx) {
                if (xx < 0 || yy < 0 || xx >= f.width || yy >= f.height) continue;
                const auto* px = f.at(xx, yy);
                // The red limit is well below full so that shading may darken the model. The
                // picture's greys have equal channels of 90 or 230, so the limits on green and
                // blue keep them out.
                if (px[0] > 80 && px[1] < 40 && px[2] < 40) {
                    sx += xx;
                    sy += yy;
                    ++n;
                }
            }
        // Guards the division below and makes sure the mean comes from a real patch, not a few
        // stray pixels.
        ASSERT_GT(n, 20);
        EXPECT_NEAR(sx / n, x, 3);
        EXPECT_NEAR(sy / n, y, 3);
    }
    // Outside the models the picture shows.
    EXPECT_TRUE(Near(f.at(20, 360), 90, 90, 90, 4)) << "the picture's dark border";
}

TEST(RenderCamera, GlassesModeDrawsTwoEyeViewsSideBySide) {
    Offscreen off(800, 400);
    ASSERT_TRUE(off.renderer) << off.error;
    auto cam = MakeCamera();
    Model({0, 0, 1.5f}, {0.1f, 1, 0.1f, 1}, 0.1f);
    const float ipd = 0.064f;
    // Each eye gets a 400x400 half of the view, so the aspect ratio is 1.
    const glm::mat4 proj = glm::perspectiveLH_NO(glm::radians(40.f), 1.f, 0.05f, 100.f);
    render::EyeView left{{-ipd / 2, 0, 0}, engine::IdentityRotation(), proj};
    render::EyeView right{{ipd / 2, 0, 0}, engine::IdentityRotation(), proj};
    off.renderer->SetStereo(cam.camera, std::make_pair(left, right));
    off.Step();
    const Frame f = off.Grab();
    // Mean column of the green pixels, counted from the left edge of the given half, so both eyes
    // can be compared with the same middle, 200. With 50 green pixels or fewer it returns -1,
    // which the assertions on l and r reject.
    auto centreX = [&](int x0, int x1) {
        double s = 0;
        int n = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = x0; x < x1; ++x)
                if (f.at(x, y)[1] > 100 && f.at(x, y)[0] < 60) {
                    s += x - x0;
                    ++n;
                }
        return n > 50 ? s / n : -1.0;
    };
    const double l = centreX(0, 400), r = centreX(400, 800);
    ASSERT_GT(l, 0) << "the left eye shows the model";
    ASSERT_GT(r, 0) << "the right eye shows the model";
    // The left eye sits left of the model, so sees it right of its centre; the right eye the reverse.
    EXPECT_GT(l, 200);
    EXPECT_LT(r, 200);
    // Half the eye distance, 0.032, at depth 1.5 with a 40 degree view over 400 pixels is a shift
    // of about 12 pixels, equal and opposite in the two eyes.
    EXPECT_NEAR(l - 200, 200 - r, 2);

    // The camera's effect runs on each eye.
    Halvane::Scenes::AddScanLineEffect(cam.go);
    off.Step(5);
    const Frame lined = off.Grab();
    // Compares the blue channel because both scan-line colours have full blue while the model has
    // little. The frame grabbed before the effect was added is the reference.
    auto changed = [&](int x0, int x1) {
        int n = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = x0; x < x1; ++x) n += std::abs(lined.at(x, y)[2] - f.at(x, y)[2]) > 30;
        return n;
    };
    EXPECT_GT(changed(0, 400), 300);
    EXPECT_GT(changed(400, 800), 300);
}

TEST(RenderParticles, AParticlePathDrawsAlongItsWaypoints) {
    Offscreen off(640, 480);
    ASSERT_TRUE(off.renderer) << off.error;
    auto cam = MakeCamera();  // at the origin, looking along +z, no picture
    auto* go = GameObject::Create("Path");
    auto* system = go->AddComponent<engine::ParticleSystem>();
    system->main.simulationSpace = engine::ParticleSystemSimulationSpace::World;
    // With emission off and the system stopped, what is drawn comes from SetParticles alone.
    system->emission.enabled = false;
    system->Stop();
    const engine::Vector3 waypoints[] = {{-1, -0.5f, 4}, {0, 0.5f, 4}, {1, -0.3f, 4}};
    std::vector<engine::Particle> along;
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 40; ++i) {
            engine::Particle p;
            // i / 40 stops short of 1, so the shared waypoint gets one particle, from the start of
            // the second segment. Neighbours are about 0.035 apart, less than their size of 0.08,
            // so they overlap into an unbroken line.
            p.position = glm::mix(waypoints[s], waypoints[s + 1], i / 40.f);
            p.startLifetime = p.remainingLifetime = 10;
            p.startSize = 0.08f;
            p.startColor = {1, 0.9f, 0.1f, 1};
            along.push_back(p);
        }
    system->SetParticles(along, int(along.size()));
    off.Step();
    const Frame f = off.Grab();
    // Without a picture there are no intrinsics, so the expected projection is built from the
    // camera's own field of view and clip planes. The camera sits unrotated at the origin, so
    // world points need no view matrix.
    const glm::mat4 proj = glm::perspectiveLH_NO(glm::radians(cam.camera->fieldOfView), 640 / 480.f,
                                                 cam.camera->nearClipPlane, cam.camera->farClipPlane);
    auto pixel = [&](const engine::Vector3& p) {
        const glm::vec4 c = proj * glm::vec4(p, 1);
        // Clip y points up and rows count down: a y of 1 becomes row 0 and -1 becomes row 480.
        return std::pair<int, int>{int((c.x / c.w * 0.5f + 0.5f) * 640), int((0.5f - c.y / c.w * 0.5f) * 480)};
    };
    // Accepts a yellow pixel anywhere in a 5x5 block, which allows for rounding. The clamp keeps
    // the block inside the frame.
    auto lit = [&](int x, int y) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const auto* p = f.at(std::clamp(x + dx, 0, 639), std::clamp(y + dy, 0, 479));
                if (p[0] > 200 && p[1] > 180 && p[2] < 100) return true;
            }
        return false;
    };
    for (int s = 0; s < 2; ++s)
        for (float t : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}) {
            const auto [x, y] = pixel(glm::mix(waypoints[s], waypoints[s + 1], t));
            EXPECT_TRUE(lit(x, y)) << "segment " << s << " at " << t << ": " << x << "," << y;
        }
    // Away from the path: nothing.
    const auto [x0, y0] = pixel({0, -0.6f, 4});
    EXPECT_FALSE(lit(x0, y0));
    EXPECT_GE(off.renderer->drawCallsLastFrame(), 1);
}

TEST(ScanLineSweep, FollowsTheSweepRules) {
    struct Case {
        float r1, r2, dt, want1, want2;
    };
    // t = dt * 0.6 * 2, clamped to 1.
    const Case cases[] = {
        {0.6f, 0, 1 / 60.f, 0.62f, 0.032f},             // both move toward 1.6
        {1.39f, 0.5f, 1 / 60.f, 1.3942f, 0.522f},      // just short of the restart
        {1.399f, 0.5f, 1 / 60.f, 0, 0.522f},           // the first restarts at 1.4
        {0.7f, 1.349f, 1 / 60.f, 0.718f, 0},            // the second restarts at 1.35 while the first is past 0.6
        {0.3f, 1.349f, 1 / 60.f, 0.326f, 1.35402f},     // ... but not while the first is below 0.6
        {0.6f, 0.2f, 5, 0, 1.6f},                       // a long frame: t = 1, the first restarts, so the second stays
    };
    engine::Engine e;
    auto* effect = GameObject::Create("Camera")->AddComponent<OxalinCore::ScanLineImageEffect>();
    // Read straight after AddComponent with no frame in between, so the starting values must
    // already be in place by then.
    EXPECT_FLOAT_EQ(effect->fadeR1, 0.6f) << "set when enabled";
    EXPECT_FLOAT_EQ(effect->fadeR2, 0);
    EXPECT_FLOAT_EQ(effect->ScanSpeed, 0.6f);
    EXPECT_FLOAT_EQ(effect->EdgeDetectSampleDistance, 1.8f);
    EXPECT_FLOAT_EQ(effect->BlurSampleDistance, 0.3f);
    EXPECT_EQ(effect->ScanLineColor1, (engine::Color{128 / 255.f, 1, 1, 1}));
    EXPECT_EQ(effect->ScanLineColor2, (engine::Color{59 / 255.f, 93 / 255.f, 1, 1}));
    // Both values are overwritten for each case, so no case depends on the one before it.
    for (const auto& c : cases) {
        effect->fadeR1 = c.r1;
        effect->fadeR2 = c.r2;
        effect->AdvanceSweep(c.dt);
        EXPECT_NEAR(effect->fadeR1, c.want1, 1e-4) << c.r1 << " " << c.r2 << " " << c.dt;
        EXPECT_NEAR(effect->fadeR2, c.want2, 1e-4) << c.r1 << " " << c.r2 << " " << c.dt;
    }
    // Only EXPECT checks come before this, so a failed one does not return early and skip the
    // shutdown.
    e.Shutdown();
}

// Counts pixels whose red, green and blue differences add up to more than 30; alpha is ignored.
// Differences of 10, 10 and 10 do not count, 11, 10 and 10 do. Both frames must have the same
// size, as b is read at a's indices.
int Differing(const Frame& a, const Frame& b) {
    int n = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4)
        n += std::abs(a.rgba[i] - b.rgba[i]) + std::abs(a.rgba[i + 1] - b.rgba[i + 1]) + std::abs(a.rgba[i + 2] - b.rgba[i + 2]) > 30;
    return n;
}

TEST(ScanLineEffect, TheScanLinesMoveBetweenFramesWithoutNewTargets) {
    Offscreen off(320, 240);
    ASSERT_TRUE(off.renderer) << off.error;
    auto cam = MakeCamera();
    cam.background->SetImage(Picture(320, 240, 300));
    off.Step();
    const Frame plain = off.Grab();
    auto* effect = Halvane::Scenes::AddScanLineEffect(cam.go);
    off.Step(3);
    // Taken after three frames with the effect, once its targets exist. The ten frames that follow
    // must leave the count unchanged.
    const size_t warm = off.renderer->renderTargetsCreated();
    const Frame first = off.Grab();
    off.Step(10);
    const Frame later = off.Grab();
    EXPECT_TRUE(effect->enabled());
    EXPECT_GT(Differing(plain, first), 500) << "the lines show over the picture";
    EXPECT_GT(Differing(first, later), 500) << "the lines moved";
    EXPECT_EQ(off.renderer->renderTargetsCreated(), warm) << "no target is made per frame";
    EXPECT_LE(warm, 3u) << "the camera's picture and the two temporaries";
    // The colours of the lines: cyan-ish, brighter than the picture's grey.
    int lit = 0;
    // Needs blue above red, so the picture's bright square, 230 in every channel, is not counted
    // as a line.
    for (size_t i = 0; i < later.rgba.size(); i += 4) lit += later.rgba[i + 2] > 150 && later.rgba[i] < later.rgba[i + 2];
    EXPECT_GT(lit, 100);
}

TEST(ScanLineEffect, AShaderThatDoesNotCompileIsNamedAndTurnsTheEffectOff) {
    Offscreen off(320, 240);
    ASSERT_TRUE(off.renderer) << off.error;
    auto cam = MakeCamera();
    cam.background->SetImage(Picture(320, 240, 300));
    // Puts geometry in the picture, so the comparisons with the plain frame also show that models
    // survive the failed effect.
    Model({0, 0, 1}, {1, 0.1f, 0.1f, 1}, 0.1f);
    off.Step();
    const Frame plain = off.Grab();
    auto* effect = Halvane::Scenes::AddScanLineEffect(cam.go);
    // The fragment shader uses an undeclared name, so it cannot compile. It replaces the material
    // before the effect's first frame.
    effect->BlurMat = std::make_shared<engine::Material>(std::make_shared<engine::Shader>(
        engine::Shader{"Broken/Blur", "#version 330 core\nout vec4 fragColor;\nvoid main() { fragColor = nope; }\n"}));
    // Starts before the first frame that uses the broken shader and stays open to the end, so the
    // final count covers all three frames.
    engine::ScopedCapture log;
    off.Step();
    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "shader 'Broken/Blur' failed to compile")) << "the log names it";
    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "ScanLineImageEffect"));
    EXPECT_FALSE(effect->enabled()) << "the effect turned itself off";
    const Frame shown = off.Grab();
    EXPECT_EQ(Differing(plain, shown), 0) << "the frame still draws, as without the effect";
    // Two more frames show that the disabled effect is not tried again: the picture stays the same
    // and no second error is logged.
    off.Step(2);
    EXPECT_EQ(Differing(plain, off.Grab()), 0);
    EXPECT_EQ(log->Count(engine::LogLevel::Error, "failed to compile"), 1u) << "logged once";
}

TEST(RenderSurface, ATinyFramebufferStillDrawsAndCaptures) {
    render::RendererOptions o;
    // Declared before the renderer's holder, so it is destroyed after it and the screenshot folder
    // outlives the renderer.
    testsupport::TempDir dir;
    o.screenshotDir = dir.str();
    Offscreen off(320, 240, o);
    ASSERT_TRUE(off.renderer) << off.error;
    auto cam = MakeCamera();
    cam.background->SetImage(Picture(320, 240, 300));
    Halvane::Scenes::AddScanLineEffect(cam.go);
    auto* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<engine::ui::Canvas>();
    auto* label = GameObject::Create("Text");
    label->transform()->SetParent(canvas->transform(), false);
    label->AddComponent<engine::ui::Text>()->SetText("A long line of text that cannot fit one pixel");
    off.Step();
    // 0x0 must be raised to one pixel, 2x300 is narrow but tall, and the last size returns to the
    // original to show that drawing recovers.
    for (auto [w, h] : {std::pair{1, 1}, {0, 0}, {2, 300}, {320, 240}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        off.renderer->Resize(w, h);
        // Clears the records of the previous size, so that exactly one record is expected below
        // and index 0 is this pass's capture.
        engine::ScreenCapture::Reset();
        engine::ScreenCapture::Request("tiny");
        off.Step();
        EXPECT_EQ(off.renderer->width(), std::max(w, 1));
        EXPECT_EQ(engine::Screen::width(), std::max(w, 1));
        ASSERT_EQ(engine::ScreenCapture::records().size(), 1u);
        EXPECT_EQ(engine::ScreenCapture::records()[0].error, "");
    }
}

}  // namespace
}  // namespace render::test
