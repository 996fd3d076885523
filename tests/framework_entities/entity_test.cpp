/*
 * Checks how an entity gets its id and how it collects components from its direct children. In the
 * id tests the object is switched off before the component is added, so the id can be read before
 * creation has run. An empty id is filled by the first GetID call or by switching the object on,
 * and a preset one survives both.
 */
#include "framework/entities/entity.h"

#include "support/engine_fixture.h"

#include <regex>

namespace {

using KestFramework::Entity;
using EntityTest = testsupport::EngineTest;

TEST_F(EntityTest, AnEmptyIdBecomesAGuidOnFirstReadAndStays) {
    auto* go = engine::GameObject::Create("e");
    go->SetActive(false);
    auto* e = go->AddComponent<Entity>();
    EXPECT_TRUE(e->id.empty());
    const std::string first = e->GetID();
    // Groups of 8, 4, 4, 4 and 12 lowercase hex digits with four hyphens make 36 characters, the
    // length the next test checks.
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    EXPECT_EQ(e->GetID(), first);
    // An empty id set later counts as unset again, so the next read makes a new GUID.
    e->SetID("");
    EXPECT_NE(e->GetID(), first);
    e->SetID("preset");
    EXPECT_EQ(e->GetID(), "preset");
}

TEST_F(EntityTest, CreationKeepsAPresetIdAndFillsAnEmptyOne) {
    auto* go = engine::GameObject::Create("e");
    go->SetActive(false);
    auto* preset = go->AddComponent<Entity>();
    preset->id = "block-7";
    auto* empty = go->AddComponent<Entity>();
    go->SetActive(true);
    EXPECT_EQ(preset->id, "block-7");
    EXPECT_EQ(empty->id.size(), 36u);
}

TEST_F(EntityTest, ComponentsFromSingleChildrenIgnoreGrandchildren) {
    auto* root = engine::GameObject::Create("root");
    auto* rootEntity = root->AddComponent<Entity>();
    std::vector<Entity*> expected;
    for (const char* n : {"c1", "c2"}) {
        auto* c = engine::GameObject::Create(n);
        c->transform()->SetParent(root->transform());
        // Two components per child make the expected list c1, c1, c2, c2, so the order of children
        // and repeated components both count. The root's own entity is not in it.
        expected.push_back(c->AddComponent<Entity>());
        expected.push_back(c->AddComponent<Entity>());
        auto* g = engine::GameObject::Create("grandchild");
        g->transform()->SetParent(c->transform());
        g->AddComponent<Entity>();
    }
    EXPECT_EQ(rootEntity->GetComponentsFromSingleChildren<Entity>(), expected);
    auto* leaf = engine::GameObject::Create("leaf")->AddComponent<Entity>();
    EXPECT_TRUE(leaf->GetComponentsFromSingleChildren<Entity>().empty());
}

}  // namespace
