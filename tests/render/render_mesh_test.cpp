// Meshes as the renderer groups them: objects sharing a mesh and a material draw together,
// each where its own transform puts it, lit by its own normals, following changes from frame
// to frame; and a finely detailed texture seen small shows its average, level by level.
#include "render_test_support.h"

#include "cube_mesh.h"

#include "engine/assets/mesh.h"
#include "engine/assets/texture.h"
#include "engine/camera.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace render::test {
namespace {

using engine::GameObject;

GameObject* Place(const std::shared_ptr<const engine::Mesh>& mesh, engine::Color color, const engine::Vector3& at,
                  const engine::Quaternion& rotation = engine::IdentityRotation(), const engine::Vector3& scale = {1, 1, 1}) {
    auto* go = GameObject::Create("Model");
    go->transform()->SetPosition(at);
    go->transform()->SetRotation(rotation);
    go->transform()->SetLocalScale(scale);
    go->AddComponent<engine::MeshFilter>()->SetMesh(mesh);
    engine::MaterialData m;
    m.baseColor = color;
    go->AddComponent<engine::MeshRenderer>()->SetMaterials({m});
    return go;
}

// A camera away from the origin and turned, so that a view or model matrix taken for another
// shows up as a misplaced object.
struct TurnedCamera {
    engine::Vector3 position{0.6f, 1.3f, -2.5f};
    engine::Quaternion rotation = engine::EulerToQuaternion({9, -14, 0});
    engine::Camera* camera = nullptr;

    TurnedCamera() {
        auto* go = GameObject::Create("Camera");
        go->transform()->SetPosition(position);
        go->transform()->SetRotation(rotation);
        camera = go->AddComponent<engine::Camera>();
        camera->isMain = true;
    }
    engine::Vector3 Ahead(float x, float y, float z) const { return position + rotation * engine::Vector3(x, y, z); }
    // The framebuffer pixel (rows top first) where a world point lands.
    std::pair<int, int> Pixel(const engine::Vector3& p, int w, int h) const {
        const glm::mat4 proj = glm::perspectiveLH_NO(glm::radians(camera->fieldOfView), float(w) / float(h),
                                                     camera->nearClipPlane, camera->farClipPlane);
        const glm::mat4 view = glm::inverse(engine::TRS(position, rotation, {1, 1, 1}));
        const glm::vec4 c = proj * view * glm::vec4(p, 1);
        return {int((c.x / c.w * 0.5f + 0.5f) * w), int((0.5f - c.y / c.w * 0.5f) * h)};
    }
};

int Dominant(const std::uint8_t* p) { return p[0] >= p[1] && p[0] >= p[2] ? 0 : p[1] >= p[2] ? 1 : 2; }

TEST(RenderMeshes, ObjectsSharingAMeshAndMaterialDrawOnceEachWhereItStandsInItsColour) {
    Offscreen off(640, 360);
    ASSERT_TRUE(off.renderer) << off.error;
    TurnedCamera cam;
    auto small = std::shared_ptr<const engine::Mesh>(CubeMesh(0.06f));
    auto large = std::shared_ptr<const engine::Mesh>(CubeMesh(0.09f));
    const engine::Color colours[3] = {{0.9f, 0.1f, 0.1f, 1}, {0.1f, 0.9f, 0.1f, 1}, {0.1f, 0.1f, 0.9f, 1}};
    struct Placed {
        engine::Vector3 at;
        int colour;
    };
    std::vector<Placed> placed;
    // Colours interleaved in the scene's order, every fifth object the larger cube (always
    // red), each turned its own way: four groups.
    for (int i = 0; i < 28; ++i) {
        const engine::Vector3 at = cam.Ahead(-1.2f + (i % 7) * 0.4f, -0.6f + (i / 7) * 0.4f, 4);
        const int colour = i % 5 == 0 ? 0 : (i * 7) % 3;
        Place(i % 5 == 0 ? large : small, colours[colour], at, engine::EulerToQuaternion({i * 13.f, i * 29.f, i * 7.f}));
        placed.push_back({at, colour});
    }
    off.Step();
    EXPECT_EQ(off.renderer->drawCallsLastFrame(), 4) << "one draw per mesh and material";
    const Frame f = off.Grab();
    for (size_t i = 0; i < placed.size(); ++i) {
        const auto [x, y] = cam.Pixel(placed[i].at, f.width, f.height);
        ASSERT_TRUE(x >= 0 && y >= 0 && x < f.width && y < f.height) << i;
        const std::uint8_t* p = f.at(x, y);
        SCOPED_TRACE(testing::Message() << "object " << i << " at " << x << "," << y << ": " << int(p[0]) << " "
                                        << int(p[1]) << " " << int(p[2]));
        EXPECT_EQ(Dominant(p), placed[i].colour);
        EXPECT_GT(p[placed[i].colour], 60);
        for (int c = 0; c < 3; ++c) {
            if (c == placed[i].colour) continue;
            EXPECT_LT(p[c], p[placed[i].colour] / 2);
        }
    }
}

// A quad leaning back to the right: its face looks at a camera that looks along +z.
std::shared_ptr<engine::Mesh> LeaningQuad(const engine::Vector3& stretch, const engine::Vector3& normal) {
    auto m = std::make_shared<engine::Mesh>();
    for (auto [x, y] : {std::pair{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}) {
        m->positions.push_back(engine::Vector3(x, y, x) * stretch);
        m->normals.push_back(glm::normalize(normal));
        m->uvs.push_back({x + 0.5f, 0.5f - y});
    }
    m->subMeshes.push_back({{0, 1, 2, 0, 2, 3}});
    return m;
}

TEST(RenderMeshes, AStretchedObjectIsLitAsItsStretchedSurfaceFaces) {
    Offscreen off(640, 360);
    ASSERT_TRUE(off.renderer) << off.error;
    TurnedCamera cam;
    const engine::Color grey{0.8f, 0.8f, 0.8f, 1};
    const engine::Quaternion turn = cam.rotation * engine::EulerToQuaternion({0, 15, 0});
    // The same surface twice: once stretched by its transform, once with the stretch made in
    // its vertices and the normal of the stretched surface. They must shade alike.
    auto quad = std::shared_ptr<const engine::Mesh>(LeaningQuad({1, 1, 1}, {1, 0, -1}));
    const engine::Vector3 stretch{2.5f, 1, 1};
    auto baked = std::shared_ptr<const engine::Mesh>(LeaningQuad(stretch, engine::Vector3(1, 0, -1) / stretch));
    const engine::Vector3 a = cam.Ahead(-0.9f, 0, 5), b = cam.Ahead(0.9f, 0, 5);
    Place(quad, grey, cam.Ahead(0, 1, 5), cam.rotation);  // more of the stretched one's group
    Place(quad, grey, a, turn, stretch);
    Place(quad, grey, cam.Ahead(0, -1, 5), engine::EulerToQuaternion({30, 60, 0}));
    Place(baked, grey, b, turn);
    off.Step();
    const Frame f = off.Grab();
    const auto [ax, ay] = cam.Pixel(a, f.width, f.height);
    const auto [bx, by] = cam.Pixel(b, f.width, f.height);
    const std::uint8_t *pa = f.at(ax, ay), *pb = f.at(bx, by);
    SCOPED_TRACE(testing::Message() << "stretched " << int(pa[0]) << ", baked " << int(pb[0]));
    EXPECT_GT(pa[0], 40) << "the stretched quad is drawn";
    EXPECT_NEAR(pa[0], pb[0], 3);
    EXPECT_NEAR(pa[2], pb[2], 3);
}

TEST(RenderMeshes, TheGroupsFollowWhatChangesBetweenFrames) {
    Offscreen off(320, 240);
    ASSERT_TRUE(off.renderer) << off.error;
    TurnedCamera cam;
    auto cube = std::shared_ptr<const engine::Mesh>(CubeMesh(0.15f));
    const engine::Vector3 left = cam.Ahead(-0.5f, 0, 3), right = cam.Ahead(0.5f, 0, 3);
    auto* changing = Place(cube, {0.9f, 0.1f, 0.1f, 1}, left);
    auto* steady = Place(cube, {0.9f, 0.1f, 0.1f, 1}, right);
    auto colourAt = [&](const engine::Vector3& p) {
        const Frame f = off.Grab();
        const auto [x, y] = cam.Pixel(p, f.width, f.height);
        const std::uint8_t* px = f.at(x, y);
        return std::array<int, 3>{px[0], px[1], px[2]};
    };
    off.Step();
    EXPECT_EQ(off.renderer->drawCallsLastFrame(), 1);
    auto l = colourAt(left), r = colourAt(right);
    EXPECT_GT(l[0], 2 * l[2]);
    EXPECT_GT(r[0], 2 * r[2]);

    // Another colour: its own group from the next frame on.
    changing->GetComponent<engine::MeshRenderer>()->materials()[0].baseColor = {0.1f, 0.1f, 0.9f, 1};
    off.Step();
    EXPECT_EQ(off.renderer->drawCallsLastFrame(), 2);
    l = colourAt(left);
    r = colourAt(right);
    EXPECT_GT(l[2], 2 * l[0]) << "the changed cube is blue";
    EXPECT_GT(r[0], 2 * r[2]) << "the other one stays red";

    // Turned off: gone, and the other one still where it was.
    changing->GetComponent<engine::MeshRenderer>()->SetEnabled(false);
    off.Step();
    EXPECT_EQ(off.renderer->drawCallsLastFrame(), 1);
    l = colourAt(left);
    r = colourAt(right);
    EXPECT_LT(std::max({l[0], l[1], l[2]}), 40) << "the background shows where it stood";
    EXPECT_GT(r[0], 2 * r[2]);

    // Moved: drawn where it now stands.
    steady->transform()->SetPosition(left);
    off.Step();
    l = colourAt(left);
    r = colourAt(right);
    EXPECT_GT(l[0], 2 * l[2]);
    EXPECT_LT(std::max({r[0], r[1], r[2]}), 40);
}

// A place's meshes leave the GPU once the place is gone: a long session visiting place after
// place keeps only what is still shown.
TEST(RenderMeshes, TheGpuCopiesOfMeshesThatDiedAreFreed) {
    Offscreen off(160, 120);
    ASSERT_TRUE(off.renderer) << off.error;
    TurnedCamera cam;
    auto kept = std::shared_ptr<const engine::Mesh>(CubeMesh(0.1f));
    Place(kept, {0.9f, 0.1f, 0.1f, 1}, cam.Ahead(0, 0, 3));
    for (int visit = 0; visit < 3; ++visit) {
        std::vector<GameObject*> place;
        for (int i = 0; i < 40; ++i)
            place.push_back(Place(CubeMesh(0.05f + 0.001f * float(i)), {0.1f, 0.9f, 0.1f, 1}, cam.Ahead(0.02f * float(i), 0, 4)));
        off.Step();
        EXPECT_EQ(off.renderer->meshesHeld(), 41u);
        for (auto* go : place) engine::Destroy(go);
        off.Step(120);  // the sweep runs about once a second
        EXPECT_EQ(off.renderer->meshesHeld(), 1u) << "visit " << visit;
    }
}

struct CheckerCase {
    const char* name;
    int width, height;
    friend void PrintTo(const CheckerCase& c, std::ostream* os) { *os << c.name; }
};

class SmallChecker : public ::testing::TestWithParam<CheckerCase> {};

// A one-pixel black and white checker seen at a tenth of its size shows mid grey all over:
// every smaller level is there, each the average of the one above. A texture missing a level
// samples black; one whose levels skip pixels shows stripes.
TEST_P(SmallChecker, SeenSmallItShowsItsAverageGrey) {
    const auto& c = GetParam();
    Offscreen off(320, 240);
    ASSERT_TRUE(off.renderer) << off.error;
    auto* camGo = GameObject::Create("Camera");
    camGo->AddComponent<engine::Camera>()->isMain = true;
    std::vector<std::uint8_t> px(size_t(c.width) * c.height * 4, 255);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if ((x + y) % 2) std::fill_n(px.begin() + (size_t(y) * c.width + x) * 4, 3, std::uint8_t(0));
    // No normals: drawn unlit, so the texture shows as it is.
    auto quad = std::make_shared<engine::Mesh>();
    for (auto [x, y] : {std::pair{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}) {
        quad->positions.push_back({x, y, 0});
        quad->uvs.push_back({x + 0.5f, 0.5f - y});
    }
    quad->subMeshes.push_back({{0, 1, 2, 0, 2, 3}});
    auto* go = GameObject::Create("Checker");
    go->transform()->SetPosition({0, 0, 8});  // about 26 pixels across
    go->AddComponent<engine::MeshFilter>()->SetMesh(quad);
    engine::MaterialData m;
    m.baseColorTexture = std::make_shared<engine::Texture2D>(c.width, c.height, std::move(px));
    go->AddComponent<engine::MeshRenderer>()->SetMaterials({m});
    off.Step();
    const Frame f = off.Grab();
    for (int y = 115; y <= 125; y += 2)
        for (int x = 155; x <= 165; x += 2) {
            const std::uint8_t* p = f.at(x, y);
            EXPECT_NEAR(p[0], 128, 24) << x << "," << y;
            EXPECT_NEAR(p[1], 128, 24) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallChecker,
                         ::testing::Values(CheckerCase{"square", 256, 256}, CheckerCase{"odd_sides", 255, 129}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace render::test
