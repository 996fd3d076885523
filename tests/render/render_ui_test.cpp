#include "render_test_support.h"

#include "engine/assets/texture.h"
#include "engine/sprite.h"
#include "engine/ui.h"
#include "engine/ui_canvas.h"
#include "engine/log.h"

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

TEST(RenderOffscreen, ATextureOverTheGpuLimitIsDrawnScaledDownWithAWarning) {
    render::RendererOptions o;
    o.maxTextureSize = 64;  // as a small GPU would allow
    Offscreen off(640, 480, o);
    ASSERT_TRUE(off.renderer) << off.error;
    engine::ScopedCapture log;
    auto* canvas = MakeCanvas();
    auto* image = Child(canvas, "Picture")->AddComponent<engine::ui::Image>();
    // 256 x 64: orange on the left half, blue on the right.
    std::vector<std::uint8_t> px(256 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x) {
            std::uint8_t* p = px.data() + (size_t(y) * 256 + x) * 4;
            const bool left = x < 128;
            p[0] = left ? 250 : 20;
            p[1] = left ? 120 : 60;
            p[2] = left ? 20 : 240;
            p[3] = 255;
        }
    auto tex = std::make_shared<engine::Texture2D>(256, 64, std::move(px));
    tex->SetName("wide");
    image->SetSprite(engine::Sprite::FromTexture(tex));
    off.Step(2);
    auto rect = off.renderer->RectOf(image);
    ASSERT_TRUE(rect);
    const Frame f = off.Grab();
    const auto* left = f.at(int(rect->x + rect->w * 0.25f), int(rect->y + rect->h / 2));
    const auto* right = f.at(int(rect->x + rect->w * 0.75f), int(rect->y + rect->h / 2));
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 60);
    EXPECT_GT(right[2], 200);
    EXPECT_LT(right[0], 60);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Warning,
                              "Texture 'wide' is 256x64, over this GPU's limit of 64 pixels per side; drawn at 64x16"));
}

}  // namespace
}  // namespace render::test
