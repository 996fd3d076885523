// World-space canvases (the glasses' panels, the 3-D interface) take the pointer: a press on
// the screen travels along its ray onto the panel under it, so buttons click and sliders drag
// where they are seen, the nearest panel wins, and the screen's own canvases stay on top.
#include "render_test_support.h"

#include "engine/camera.h"
#include "engine/screen.h"
#include "engine/ui.h"
#include "engine/ui_canvas.h"
#include "scenes/scene_building.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace render::test {
namespace {

using engine::GameObject;
using Halvane::Scenes::Child;
using Halvane::Scenes::Label;

// A panel laid out 400 units wide, 0.8 m wide (so 2 mm a layout unit), at `at` turned
// `yawDeg` about the vertical. It keeps the canvas's size on the screen: as many canvas units
// as the screen has pixels.
GameObject* Panel(const std::string& name, engine::Vector3 at, float yawDeg) {
    auto* go = GameObject::Create(name);
    auto* canvas = go->AddComponent<engine::ui::Canvas>();
    canvas->renderMode = engine::ui::RenderMode::WorldSpace;
    go->AddComponent<engine::ui::CanvasScaler>()->referenceResolution = {400, 300};
    go->transform()->SetPosition(at);
    go->transform()->SetRotation(engine::EulerToQuaternion({0, yawDeg, 0}));
    go->transform()->SetLocalScale(engine::Vector3(0.8f / float(engine::Screen::width())));
    return go;
}

engine::ui::Button* PanelButton(GameObject* panel, const std::string& text, int* clicks) {
    auto* go = Child(panel, text);
    auto* b = go->AddComponent<engine::ui::Button>();
    Label(go, "Text", text);
    b->onClick.AddListener(engine::ListenerToken::New(clicks), [clicks] { ++*clicks; });
    return b;
}

struct Centre {
    float x, y;
};
Centre CentreOf(const Offscreen& off, const engine::Component* c) {
    auto r = off.renderer->RectOf(c);
    EXPECT_TRUE(r) << "not drawn";
    return r ? Centre{r->x + r->w / 2, r->y + r->h / 2} : Centre{-1, -1};
}

void Click(Offscreen& off, Centre p) {
    off.renderer->PointerDown(p.x, p.y);
    off.renderer->PointerUp(p.x, p.y);
}

GameObject* Camera() {
    auto* go = GameObject::Create("Camera");
    auto* cam = go->AddComponent<engine::Camera>();
    cam->isMain = true;
    cam->nearClipPlane = 0.05f;
    return go;
}

TEST(RenderWorldPanels, APressOnAPanelClicksItsButtonAndDragsItsSlider) {
    Offscreen off(640, 480);
    ASSERT_TRUE(off.renderer) << off.error;
    Camera();
    auto* panel = Panel("Panel", {0.2f, 0.1f, 2}, 35);  // turned away: its screen shape is a trapezoid
    int okClicks = 0, cancelClicks = 0;
    auto* ok = PanelButton(panel, "OK", &okClicks);
    auto* cancel = PanelButton(panel, "Cancel", &cancelClicks);
    auto* slider = Child(panel, "Slider")->AddComponent<engine::ui::Slider>();
    slider->minValue = 0;
    slider->maxValue = 10;
    off.Step();

    // Where the controls were drawn, on the screen.
    const auto okBox = off.renderer->RectOf(ok), cancelBox = off.renderer->RectOf(cancel);
    ASSERT_TRUE(okBox && cancelBox);
    EXPECT_GT(okBox->w, 20);
    EXPECT_LT(okBox->y + okBox->h, cancelBox->y + cancelBox->h) << "stacked from the panel's top";
    Click(off, CentreOf(off, ok));
    EXPECT_EQ(okClicks, 1);
    EXPECT_EQ(cancelClicks, 0);
    Click(off, CentreOf(off, cancel));
    EXPECT_EQ(cancelClicks, 1);
    EXPECT_EQ(okClicks, 1);
    // Beside the panel nothing is hit.
    Click(off, {okBox->x - 40, okBox->y + okBox->h / 2});
    EXPECT_EQ(okClicks + cancelClicks, 2);

    // The slider follows the pointer along the panel (its left end to its right end).
    const auto s = off.renderer->RectOf(slider);
    ASSERT_TRUE(s);
    const float y = s->y + s->h / 2;
    off.renderer->PointerDown(s->x + 3, y);
    EXPECT_LT(slider->value(), 1.f);
    off.renderer->PointerMove(s->x + s->w / 2, y);
    const float middle = slider->value();
    off.renderer->PointerMove(s->x + s->w - 2, y);
    off.renderer->PointerUp(s->x + s->w - 2, y);
    EXPECT_GT(slider->value(), 9.f);
    // Turned away, the panel's far half is drawn smaller: the screen's middle is past the
    // slider's middle.
    EXPECT_GT(middle, 5.f);
    EXPECT_LT(middle, 9.f);
}

TEST(RenderWorldPanels, TheNearestPanelAndTheScreenOverlayGoFirst) {
    Offscreen off(640, 480);
    ASSERT_TRUE(off.renderer) << off.error;
    auto* camera = Camera()->GetComponent<engine::Camera>();
    // Two panels whose first buttons both lie under the pixel row 48 at the middle of the
    // view (a button's centre is 0.096 m below its panel's top edge, 0.3 m above its centre),
    // where a screen canvas's first button is too. The near panel comes first in the scene,
    // so the far one is drawn over it: only its depth puts the near one in front.
    const float t = std::tan(glm::radians(camera->fieldOfView / 2)), row = 1 - 48.f / 240.f;
    auto centreAt = [&](float depth) { return engine::Vector3(0, row * t * depth + 0.096f - 0.3f, depth); };
    int nearClicks = 0, farClicks = 0, overlayClicks = 0;
    auto* nearButton = PanelButton(Panel("Near", centreAt(1.5f), 0), "Near", &nearClicks);
    auto* farButton = PanelButton(Panel("Far", centreAt(3), 0), "Far", &farClicks);
    off.Step();
    const Centre under = CentreOf(off, nearButton);
    EXPECT_NEAR(under.y, 48, 2);
    const auto far = off.renderer->RectOf(farButton);
    ASSERT_TRUE(far);
    ASSERT_TRUE(far->y <= under.y && under.y < far->y + far->h) << "the far button lies under the same pixel";
    Click(off, under);
    EXPECT_EQ(nearClicks, 1);
    EXPECT_EQ(farClicks, 0);
    // With the near panel gone the same pixel reaches the far one.
    nearButton->transform()->parent()->gameObject()->SetActive(false);
    off.Step();
    Click(off, under);
    EXPECT_EQ(farClicks, 1);
    nearButton->transform()->parent()->gameObject()->SetActive(true);

    // A screen-space canvas over the panels takes the press where it has a control.
    auto* overlay = GameObject::Create("Overlay");
    overlay->AddComponent<engine::ui::Canvas>();
    auto* covering = PanelButton(overlay, "Overlay", &overlayClicks);
    off.Step();
    const auto o = off.renderer->RectOf(covering);
    ASSERT_TRUE(o);
    ASSERT_TRUE(o->y <= under.y && under.y < o->y + o->h) << "the overlay's button lies over both";
    Click(off, under);
    EXPECT_EQ(overlayClicks, 1);
    EXPECT_EQ(nearClicks, 1);
}

TEST(RenderWorldPanels, APanelBehindTheCameraTakesNoPress) {
    Offscreen off(640, 480);
    ASSERT_TRUE(off.renderer) << off.error;
    auto* camera = Camera();
    int clicks = 0;
    auto* button = PanelButton(Panel("Panel", {0, 0, 2}, 0), "OK", &clicks);
    off.Step();
    const Centre c = CentreOf(off, button);
    // The camera turns round: the panel is behind it, its ray would meet the plane backwards.
    camera->transform()->SetRotation(engine::EulerToQuaternion({0, 180, 0}));
    off.Step();
    EXPECT_FALSE(off.renderer->RectOf(button));
    Click(off, c);
    EXPECT_EQ(clicks, 0);
}

// Glasses mode: the panel is drawn once per eye, each half of the picture reaches it.
TEST(RenderWorldPanels, EitherEyesViewOfAPanelTakesThePress) {
    Offscreen off(800, 400);
    ASSERT_TRUE(off.renderer) << off.error;
    auto* camera = Camera();
    int clicks = 0;
    auto* button = PanelButton(Panel("Panel", {0, 0, 1.5f}, 0), "OK", &clicks);
    const glm::mat4 proj = glm::perspectiveLH_NO(glm::radians(40.f), 1.f, 0.05f, 100.f);
    const render::EyeView eye{{0, 0, 0}, engine::IdentityRotation(), proj};
    off.renderer->SetStereo(camera->GetComponent<engine::Camera>(), std::make_pair(eye, eye));
    off.Step();
    const Centre left = CentreOf(off, button);  // the first drawn: the left eye's
    ASSERT_LT(left.x, 400);
    Click(off, left);
    EXPECT_EQ(clicks, 1);
    Click(off, {left.x + 400, left.y});  // the same place in the right eye's half
    EXPECT_EQ(clicks, 2);
    Click(off, {left.x + 200, left.y});  // between the two copies
    EXPECT_EQ(clicks, 2);
}

// Each camera clears what it draws into, so a camera that later ones cover is never seen:
// its copy of a panel must not take presses (with the glasses' three rig cameras, a press on
// the background beside a card reached a hidden copy of the card). The later camera covers
// the earlier one alone, or with its two eyes together.
TEST(RenderWorldPanels, ACopyThatALaterCameraDrawsOverTakesNoPress) {
    for (const bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "two eyes over it" : "one camera over it");
        Offscreen off(800, 400);
        ASSERT_TRUE(off.renderer) << off.error;
        Camera();
        int clicks = 0;
        auto* button = PanelButton(Panel("Panel", {0, 0, 2}, 0), "OK", &clicks);
        auto* seen = Camera();
        seen->transform()->SetPosition({0.6f, 0.5f, 0});  // its copy lies lower and to the left
        if (stereo) {
            const glm::mat4 proj = glm::perspectiveLH_NO(glm::radians(40.f), 1.f, 0.05f, 100.f);
            const render::EyeView eye{{0, 0, 0}, engine::IdentityRotation(), proj};
            off.renderer->SetStereo(seen->GetComponent<engine::Camera>(), std::make_pair(eye, eye));
        }
        // Where the first camera alone draws the button.
        seen->SetActive(false);
        off.Step();
        const Centre under = CentreOf(off, button);
        seen->SetActive(true);  // enabled last: it draws last
        off.Step();
        const auto copies = off.renderer->RectsOf(button->gameObject());
        ASSERT_EQ(copies.size(), stereo ? 2u : 1u) << "only what is seen is drawn";
        for (const auto& c : copies)
            EXPECT_FALSE(c.x <= under.x && under.x < c.x + c.w && c.y <= under.y && under.y < c.y + c.h)
                << "the hidden copy lay elsewhere";
        Click(off, under);
        EXPECT_EQ(clicks, 0) << "the press went to a copy no one sees";
        for (const auto& c : copies) Click(off, {c.x + c.w / 2, c.y + c.h / 2});
        EXPECT_EQ(clicks, int(copies.size())) << "each seen copy takes its press, once";
    }
}

}  // namespace
}  // namespace render::test
