// Scene-template content in the real AR scene, drawn offscreen: a place whose annotation
// names one of the scene's templates gets a copy of it, standing where the place's own
// description puts it, and the copy shows in the picture.
#include "main_menu/menu_fixture.h"

#include "ar/ar_runtime_settings.h"
#include "ar/ar_scene_launcher.h"
#include "ar/cloud_localizer_luncher.h"
#include "content/annotation_creater.h"
#include "render/renderer.h"
#include "render_test_support.h"

#include "arengine/annotation_node.h"
#include "arengine/block_holder.h"
#include "engine/assets/mesh.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace mainmenu {
namespace {

using engine::Quaternion;
using engine::Vector3;
using nlohmann::json;
using render::test::Frame;

const std::string kPack = HALVANE_SOURCE_DIR "/assets/SamplePlaces";

json ReadJson(const std::string& path) {
    std::ifstream in(path);
    return json::parse(in);
}
// The files' right-handed frame into the engine's (z mirrored), as the place's authors see it.
Vector3 EnginePosition(const json& p) { return {p[0].get<float>(), p[1].get<float>(), -p[2].get<float>()}; }
Quaternion EngineRotation(const json& q) {
    return Quaternion(q[3].get<float>(), -q[0].get<float>(), -q[1].get<float>(), q[2].get<float>());
}
json Xyz(const json& v) { return json::array({v["x"], v["y"], v["z"]}); }
json Xyzw(const json& v) { return json::array({v["x"], v["y"], v["z"], v["w"]}); }

// The warm brown of the bench's wood, lit or shaded; the replayed picture is grey.
bool Wood(const std::uint8_t* p) { return p[0] > p[1] + 25 && p[1] > p[2] + 15; }

class SceneTemplates : public MenuFlow {
protected:
    SceneTemplates() : saved_(Halvane::ARRuntimeSettings::Current()) {
        auto& settings = Halvane::ARRuntimeSettings::Current();
        settings = {};
        settings.recordings["archive"] = kPack + "/Places/archive/walks/far.hvrec";
        settings.answerSource = vistrel::AnswerSource::Recorded;
        settings.answerSourceSet = true;
    }
    ~SceneTemplates() override { Halvane::ARRuntimeSettings::Current() = saved_; }
    void TearDown() override {
        if (renderer_) renderer_->Detach();
        if (engine_) StopApp();
        renderer_.reset();
    }
    void Attach() {
        render::RendererOptions o;
        o.headless = true;
        o.width = 1280;
        o.height = 720;
        std::string error;
        renderer_ = render::Renderer::Create(o, error);
        ASSERT_TRUE(renderer_) << error;
        renderer_->Attach(*engine_);
    }
    void Tap(const engine::GameObject* go) {
        auto r = renderer_->RectOf(go);
        ASSERT_TRUE(r) << "not drawn";
        renderer_->PointerDown(r->x + r->w / 2, r->y + r->h / 2);
        renderer_->PointerUp(r->x + r->w / 2, r->y + r->h / 2);
    }
    Frame Grab() { return {renderer_->width(), renderer_->height(), renderer_->ReadPixels()}; }
    int WoodPixels() {
        const Frame f = Grab();
        return f.Count({0, 0, float(f.width), float(f.height)}, Wood);
    }

    Halvane::ARRuntimeSettings saved_;
    std::unique_ptr<render::Renderer> renderer_;
};

// The archive's block stands 4 m off the origin, turned 30 degrees, and its annotation file
// names "Bench", which only the scene's template collection holds.
TEST_F(SceneTemplates, TheArchivesBenchIsCopiedFromTheScenesTemplatesDrawnAndStandsWhereThePlaceHasIt) {
    // The truth, from the place's own description: the block's pose in the place, the
    // bench's pose on the block.
    const json scene = ReadJson(kPack + "/Places/archive/scene.json");
    const json& blockTruth = scene["blocks"][0];
    json bench;
    const json annotations = ReadJson(kPack + "/Annotations/lab_v0_3.json");
    for (const json& a : annotations["annotations"])
        if (a["name"] == "Bench") bench = a;
    ASSERT_FALSE(bench.is_null());
    ASSERT_EQ(bench["parent"]["id"], blockTruth["id"]);
    const Quaternion blockRotation = EngineRotation(blockTruth["rotation"]);
    const Vector3 truePosition = EnginePosition(blockTruth["position"]) +
                                 blockRotation * EnginePosition(Xyz(bench["transform"]["position"]));
    const Quaternion trueRotation = blockRotation * EngineRotation(Xyzw(bench["transform"]["rotation"]));
    ASSERT_GT(glm::length(truePosition), 1.f) << "a pose test away from the origin";

    // The sample pack keeps the archive closed; this test's region file opens it.
    ServeRegions(RegionFile({{"archive", std::pair{45.764, 4.8357}}}));
    StartToMenu();
    Attach();
    clock_->Step();
    Tap(Menu()->Main->phoneMainBtn->gameObject());
    ASSERT_TRUE(StepUntil([&] { return MapListShown(); }));
    clock_->Step();
    const engine::GameObject* card = nullptr;
    for (const auto& e : Menu()->MapSelection->entries())
        if (e.label == "archive") card = e.item;
    ASSERT_NE(card, nullptr) << "the archive is in the list";
    Tap(card);

    Halvane::ARAnnotationSceneLauncher* launcher = nullptr;
    auto benchOutcome = [&]() -> const Halvane::ARAnnotationSceneLauncher::ContentOutcome* {
        launcher = engine::FindObjectOfType<Halvane::ARAnnotationSceneLauncher>(true);
        if (!launcher) return nullptr;
        for (const auto& o : launcher->ContentOutcomes())
            if (o.annotation == "Bench" && o.creater == "ContentCollectionsCreater" && o.outcome != "none") return &o;
        return nullptr;
    };
    ASSERT_TRUE(StepUntil([&] { return benchOutcome() && launcher->clsLuncher->AnyMapFound(); }))
        << "the bench was never tried by the scene's template creater, or the block was never found";
    const auto* outcome = benchOutcome();
    EXPECT_EQ(outcome->outcome, "created") << outcome->error;
    EXPECT_EQ(outcome->source, "template:Bench");

    // The copy hangs under the annotation entity, which hangs under the found block.
    vistrel::AnnotationNode* entity = nullptr;
    for (auto* a : launcher->annotationCreater->allAnnotation())
        if (a && a->gameObject()->name() == "Bench") entity = a;
    ASSERT_NE(entity, nullptr);
    ASSERT_EQ(entity->transform()->childCount(), 1u);
    engine::GameObject* copy = entity->transform()->GetChild(0)->gameObject();
    EXPECT_TRUE(copy->activeInHierarchy());
    EXPECT_NE(copy->GetComponentInChildren<engine::MeshRenderer>(), nullptr);
    const auto* block = entity->transform()->parent()->gameObject()->GetComponent<vistrel::BlockController>();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->Info.ID, blockTruth["id"].get<std::string>());

    // Where it stands, against the place's truth: within 10 cm and 2 degrees.
    clock_->Step();
    const engine::Transform* t = copy->transform();
    EXPECT_LT(glm::length(t->position() - truePosition), 0.10f)
        << "at (" << t->position().x << ", " << t->position().y << ", " << t->position().z << "), truth ("
        << truePosition.x << ", " << truePosition.y << ", " << truePosition.z << ")";
    EXPECT_GT(std::fabs(glm::dot(t->rotation(), trueRotation)), std::cos(glm::radians(2.0f) / 2));

    // Drawn: the frame holds the bench's wood, and none of it once the copy is switched off.
    const int withBench = WoodPixels();
    copy->SetActive(false);
    clock_->Step();
    const int without = WoodPixels();
    copy->SetActive(true);
    EXPECT_GT(withBench, 200) << "the bench is not in the picture";
    EXPECT_LT(without, withBench / 20) << "what was counted is not the bench";
}

}  // namespace
}  // namespace mainmenu
