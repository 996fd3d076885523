// The plaza end to end on the development cloud: its annotation file becomes entities
// under their blocks, and the creaters, tried in the AR scene's order, give each its
// content: bundle models (a cloud content id and a web address), and a particle path from
// the path nodes.
#include "annotations/annotation_fixture.h"
#include "config/app_config.h"
#include "config/asset_path_note_config.h"
#include "config/config_records.h"
#include "content/content_collections_creater.h"
#include "content/content_config_creater.h"
#include "content/contents_collection.h"
#include "content/particle_path.h"
#include "content/particle_path_creater.h"
#include "content/sample_templates.h"
#include "support/app_fixture.h"

#include <fstream>
#include <sstream>

namespace {

class PlazaContentTest : public testsupport::AppTest {};

std::string PackText(const char* file) {
    std::ifstream in(std::string(HALVANE_SOURCE_DIR) + "/assets/SamplePlaces/" + file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST_F(PlazaContentTest, EveryAnnotationGetsItsContent) {
    StartApp();
    ASSERT_TRUE(StepUntil([] {
        auto* c = Halvane::ApplicationEntry::AppConfig();
        return c && c->AssetPathNoteConfig && c->AssetPathNoteConfig->Config;
    }));
    annotationtest::Session s;
    for (const auto& p : cloud_->Places())
        if (p.label == "plaza") {
            s.creater->ApiKey = p.apiKey;
            s.creater->ApiSecret = p.apiSecret;
            s.creater->ClsAppID = p.appId;
        }
    s.creater->AnnotationID = "6f78dc9f-b9b3-48d0-8bc7-e58f64bdebde";
    s.creater->LoadTesselRequest();
    ASSERT_TRUE(StepUntil([&] { return s.builds > 0; }));

    auto* creaters = engine::GameObject::Create("Creaters");
    auto* bundles = creaters->AddComponent<Halvane::ContentConfigCreater>();
    std::string config = PackText("Configs/ContentsConfig.json");
    for (size_t at; (at = config.find("{{BASE}}")) != std::string::npos;) config.replace(at, 8, cloud_->BaseUrl());
    auto contents = Halvane::ReadContentsFile(config);
    ASSERT_TRUE(contents) << contents.ErrorText();
    bundles->contents = contents.Value();
    Halvane::AddSampleTemplates(*creaters->AddComponent<Halvane::ContentsCollection>());
    std::vector<Halvane::AnnotationContentCreater*> order = {
        bundles, creaters->AddComponent<Halvane::ContentCollectionsCreater>(),
        creaters->AddComponent<Halvane::ParticlePathCreater>()};

    int finishes = 0;
    std::vector<std::string> errors;
    for (vistrel::AnnotationNode* a : s.built)
        for (auto* c : order)
            if (c->CreateContent(a, nullptr, [&] { ++finishes; },
                                 [&, name = a->gameObject()->name()](const std::string& e) { errors.push_back(name + ": " + e); }))
                break;
    // Arrow and Cube from markers.glb (a cloud content id), Sign from props.glb (an address).
    ASSERT_TRUE(StepUntil([&] { return finishes == 3; })) << ::testing::PrintToString(errors);
    for (vistrel::AnnotationNode* a : s.built) {
        const std::string& name = a->gameObject()->name();
        SCOPED_TRACE(name);
        if (name.rfind("*", 0) == 0) {
            EXPECT_EQ(a->transform()->Find("bundleObjRoot"), nullptr);
            continue;
        }
        engine::Transform* root = a->transform()->Find("bundleObjRoot");
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->childCount(), 1u);
        EXPECT_EQ(root->GetChild(0)->gameObject()->name(), name);
    }
    // The bundle creater returns nothing while its load runs, so the template creater is
    // tried too and has no such template; the path nodes are neither entries nor templates.
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "Arrow: Prefab not exist", "Cube: Prefab not exist", "Sign: Prefab not exist",
                          "*ParticlePathNode_0_0: ContentConfigCreater.CreateContent error: content name with "
                          "*ParticlePathNode_0_0 is not exist in ContentConfig",
                          "*ParticlePathNode_0_0: Prefab not exist",
                          "*ParticlePathNode_0_1: ContentConfigCreater.CreateContent error: content name with "
                          "*ParticlePathNode_0_1 is not exist in ContentConfig",
                          "*ParticlePathNode_0_1: Prefab not exist",
                          "*ParticlePathNode_0_2: ContentConfigCreater.CreateContent error: content name with "
                          "*ParticlePathNode_0_2 is not exist in ContentConfig",
                          "*ParticlePathNode_0_2: Prefab not exist"}));
    engine::Transform* block = s.BlockObject("3d7e003c-7c63-4604-8af3-b2d8f0a7e0c8");
    ASSERT_NE(block, nullptr);
    engine::Transform* pathObject = block->Find("ParticlePath_0");
    ASSERT_NE(pathObject, nullptr);
    auto* path = pathObject->gameObject()->GetComponent<Halvane::ParticlePath>();
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->Waypoints.size(), 3u);
    EXPECT_EQ(path->Waypoints[0], engine::Vector3(1, 0, 2)) << "the first node's pose in the engine's axes (z -2 in the file)";
}

}  // namespace
