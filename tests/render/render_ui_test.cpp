#include "render_test_support.h"

#include "engine/assets/texture.h"
#include "engine/sprite.h"
#include "engine/ui.h"
#include "engine/ui_canvas.h"
#include "uikit/list_item_picture_card.h"

namespace render::test {
namespace {

using engine::GameObject;

GameObject* Child(GameObject* parent, const std::string& name) {
    auto* go = GameObject::Create(name);
    go->transform()->SetParent(parent->transform(), false);
    return go;
}

engine::ui::Text* Label(GameObject* parent, const std::string& text, int size = 20) {
    auto* t = Child(parent, "Text")->AddComponent<engine::ui::Text>();
    t->SetText(text);
    t->fontSize = size;
    return t;
}

GameObject* MakeCanvas() {
    auto* go = GameObject::Create("Canvas");
    go->AddComponent<engine::ui::Canvas>();
    return go;
}

TEST(RenderOffscreen, DrawsTextOfAnOverlayCanvas) {
    Offscreen off;
    ASSERT_TRUE(off.renderer) << off.error;
    auto* canvas = MakeCanvas();
    auto* text = Label(canvas, "Hello places", 32);
    off.Step(2);
    auto rect = off.renderer->RectOf(text);
    ASSERT_TRUE(rect);
    const Frame f = off.Grab();
    EXPECT_GT(f.Count(*rect, Bright), 50);
    // Nothing bright outside the text's rectangle.
    EXPECT_EQ(f.Count({0, rect->y + rect->h + 4, 640, 480}, Bright), 0);
}

}  // namespace
}  // namespace render::test

namespace render::test {
namespace {
TEST(RenderOffscreen, DebugCardPicture) {
    Offscreen off;
    ASSERT_TRUE(off.renderer) << off.error;
    auto* canvas = MakeCanvas();
    auto* item = Child(canvas, "Item");
    item->AddComponent<engine::ui::Button>();
    auto* card = item->AddComponent<uikit::ListItemPictureCard>();
    card->titleLabel = Label(item, "T");
    card->firstImageView = Child(item, "Image1")->AddComponent<engine::ui::Image>();
    std::vector<std::uint8_t> px(16 * 8 * 4);
    for (size_t i = 0; i < px.size(); i += 4) { px[i] = 250; px[i + 1] = 120; px[i + 2] = 20; px[i + 3] = 255; }
    auto tex = std::make_shared<engine::Texture2D>(16, 8, std::move(px));
    card->firstImage = engine::Sprite::FromTexture(tex);
    card->Refresh();
    off.Step(2);
    auto rect = off.renderer->RectOf(card->firstImageView);
    ASSERT_TRUE(rect);
    const Frame f = off.Grab();
    const auto* p = f.at(int(rect->x + rect->w / 2), int(rect->y + rect->h / 2));
    EXPECT_GT(p[0], 200) << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
}
}  // namespace
}  // namespace render::test
