/*
 * Drives buttons, toggles, sliders, dropdowns, images, canvas scalers and cameras directly from
 * code, then reads back their state and the events they raised. Most tests build their objects,
 * attach a listener that records into a vector, perform a sequence of calls and compare the whole
 * record, so both a missing and an extra notification fail. Screen size is shared static state,
 * which the fixture sets before and after each of its tests. The smoothing tests at the end need
 * no engine objects and call the function with explicit time steps.
 */
#include "engine/assets/instantiate.h"
#include "engine/assets/texture.h"
#include "engine/camera.h"
#include "engine/screen.h"
#include "engine/smooth_damp.h"
#include "engine/sprite.h"
#include "engine/ui.h"
#include "engine/ui_canvas.h"
#include "support/engine_fixture.h"

#include <cmath>
#include <vector>

namespace {

using engine::GameObject;
namespace ui = engine::ui;

// Fixes the resolution at 1920 by 1080, so that tests start from a known screen whatever ran
// before.
class Controls : public testsupport::EngineTest {
protected:
    Controls() { engine::Screen::SetResolution(1920, 1080); }
    // Needed because the scaler test ends on its last row with a screen width of 0, which would
    // otherwise stay in force for whatever runs next.
    ~Controls() override { engine::Screen::SetResolution(1920, 1080); }
};

// One row of the button test: four conditions and the outcome. Each row after the first turns off
// a single condition, so a failure points at that condition alone.
struct ClickCase {
    const char* name;
    bool interactable;
    bool componentEnabled;
    bool objectActive;
    bool parentActive;
    bool clicks;
};

TEST_F(Controls, AButtonClicksOnlyWhenInteractableActiveAndEnabled) {
    const ClickCase cases[] = {
        {"pressable", true, true, true, true, true},
        {"not interactable", false, true, true, true, false},
        {"component disabled", true, false, true, true, false},
        {"object inactive", true, true, false, true, false},
        {"parent inactive", true, true, true, false, false},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject* parent = GameObject::Create("parent");
        GameObject* go = GameObject::Create("button");
        go->transform()->SetParent(parent->transform());
        auto* button = go->AddComponent<ui::Button>();
        int clicks = 0;
        button->onClick.AddListener([&] { ++clicks; });
        button->interactable = c.interactable;
        button->SetEnabled(c.componentEnabled);
        go->SetActive(c.objectActive);
        parent->SetActive(c.parentActive);
        // Comes after all four conditions are in place, and is called in the blocked rows too: a
        // blocked click must be ignored quietly.
        button->Click();
        EXPECT_EQ(clicks, c.clicks ? 1 : 0);
        // IsInteractable covers more than the interactable field. In the row "component disabled"
        // the field is true and the answer must still be false.
        EXPECT_EQ(button->IsInteractable(), c.clicks);
    }
}

TEST_F(Controls, AToggleNotifiesOnlyRealChangesAndClickFlipsWhenPressable) {
    auto* toggle = GameObject::Create("toggle")->AddComponent<ui::Toggle>();
    std::vector<bool> seen;
    toggle->onValueChanged.AddListener([&](bool on) { seen.push_back(on); });
    // Passes the toggle's own current value, so the check holds whichever state a new toggle
    // starts in.
    toggle->SetIsOn(toggle->isOn());
    EXPECT_TRUE(seen.empty()) << "setting the same value raises nothing";
    toggle->SetIsOn(true);
    toggle->SetIsOnWithoutNotify(false);
    toggle->Click();
    toggle->interactable = false;
    toggle->Click();
    // The first true comes from SetIsOn(true). The silent change to false leaves no entry, the
    // click flips it back and adds the second true, and the click on the non-interactable toggle
    // adds nothing.
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
    EXPECT_TRUE(toggle->isOn());
    toggle->SetIsOn(false);
    EXPECT_EQ(seen.back(), false) << "code may change a control the user cannot press";
}

TEST_F(Controls, ASliderClampsAndNotifiesOnlyRealChanges) {
    auto* slider = GameObject::Create("slider")->AddComponent<ui::Slider>();
    std::vector<float> seen;
    slider->onValueChanged.AddListener([&](float v) { seen.push_back(v); });
    slider->SetValue(2.f);
    slider->SetValue(1.5f);  // clamps to the same 1
    slider->SetValueWithoutNotify(-3.f);
    EXPECT_EQ(slider->value(), 0.f);
    slider->SetValue(0.25f);
    // 2 is clamped to 1 and reported. 1.5 also becomes 1, which is no change. The silent -3
    // becomes 0, and 0.25 is then a real change. Listeners thus see the clamped value, not the one
    // passed in.
    EXPECT_EQ(seen, (std::vector<float>{1.f, 0.25f}));
}

// A dropdown with three options and a caption on a child object. The caption being a child matters
// to the copy test, where it has to be duplicated along with the dropdown.
class Dropdowns : public Controls {
protected:
    Dropdowns() {
        GameObject* go = GameObject::Create("dropdown");
        dropdown_ = go->AddComponent<ui::Dropdown>();
        GameObject* label = GameObject::Create("label");
        label->transform()->SetParent(go->transform());
        // Linked before the options are added, so that adding them can already write the first
        // option into the caption.
        dropdown_->captionText = label->AddComponent<ui::Text>();
        // Attached before the options too, which shows that adding them raises nothing: the tests
        // expect no entry for it. A copied dropdown keeps this listener and records into the same
        // vector.
        dropdown_->onValueChanged.AddListener([this](int v) { changes_.push_back(v); });
        dropdown_->AddOptions(std::vector<std::string>{"中文", "English", "Deutsch"});
    }
    std::string Caption() const { return dropdown_->captionText->text(); }
    ui::Dropdown* dropdown_;
    std::vector<int> changes_;
};

TEST_F(Dropdowns, SetValueClampsRefreshesTheCaptionAndNotifiesChangesOnly) {
    EXPECT_EQ(dropdown_->value(), 0);
    EXPECT_EQ(Caption(), "中文") << "adding options shows the selected one";
    dropdown_->SetValue(1);
    dropdown_->SetValue(1);
    EXPECT_EQ(Caption(), "English");
    dropdown_->SetValue(7);
    EXPECT_EQ(dropdown_->value(), 2);
    dropdown_->SetValue(-4);
    EXPECT_EQ(dropdown_->value(), 0);
    // The repeated 1 adds no entry. 7 is clamped to the last index, 2, and -4 to 0.
    EXPECT_EQ(changes_, (std::vector<int>{1, 2, 0}));
}

TEST_F(Dropdowns, WithoutNotifySelectsSilentlyAndTheUserPicksOnlyWhenPressable) {
    dropdown_->SetValueWithoutNotify(2);
    EXPECT_EQ(dropdown_->value(), 2);
    EXPECT_EQ(Caption(), "Deutsch");
    EXPECT_TRUE(changes_.empty());

    dropdown_->interactable = false;
    dropdown_->Pick(1);
    // Restored before the object is deactivated, so the second refusal can only come from the
    // inactive object.
    dropdown_->interactable = true;
    dropdown_->gameObject()->SetActive(false);
    dropdown_->Pick(1);
    EXPECT_TRUE(changes_.empty());
    EXPECT_EQ(dropdown_->value(), 2);

    dropdown_->gameObject()->SetActive(true);
    dropdown_->Pick(1);
    EXPECT_EQ(changes_, std::vector<int>{1});
    EXPECT_EQ(dropdown_->SelectedText(), "English");
}

TEST_F(Dropdowns, ClearingOptionsSelectsNothingWithoutNotifying) {
    dropdown_->SetValue(2);
    // Drops the entry from selecting 2, so that anything recorded below comes from clearing or
    // from the calls after it.
    changes_.clear();
    dropdown_->ClearOptions();
    EXPECT_EQ(dropdown_->value(), 0);
    EXPECT_EQ(Caption(), "");
    // With no options there is no last index to clamp to, so 0 serves as the resting value, and it
    // already holds, so no change is raised.
    dropdown_->SetValue(3);
    EXPECT_EQ(dropdown_->value(), 0) << "no options: the index stays 0";
    EXPECT_TRUE(changes_.empty());
    dropdown_->AddOptions(std::vector<std::string>{"a", "b"});
    EXPECT_EQ(Caption(), "a");
}

TEST_F(Dropdowns, ACopyKeepsOptionsAndListenersAndShowsOnItsOwnCaption) {
    dropdown_->SetValue(1);
    changes_.clear();
    GameObject* copy = engine::Instantiate(dropdown_->gameObject());
    auto* other = copy->GetComponent<ui::Dropdown>();
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other->captionText, nullptr);
    EXPECT_NE(other->captionText, dropdown_->captionText);
    // Being a different caption is not enough: it must hang under the copied dropdown.
    EXPECT_EQ(other->captionText->gameObject()->transform()->parent(), copy->transform());
    other->SetValue(2);
    EXPECT_EQ(other->captionText->text(), "Deutsch");
    EXPECT_EQ(Caption(), "English") << "the original's caption is untouched";
    // One entry, although two dropdowns share the listener, because only the copy's value changed.
    EXPECT_EQ(changes_, std::vector<int>{2}) << "listeners are copied with the event";
}

TEST_F(Controls, ALinkOutsideTheCopiedHierarchyStillNamesTheOriginal) {
    auto* caption = GameObject::Create("elsewhere")->AddComponent<ui::Text>();
    auto* dropdown = GameObject::Create("dropdown")->AddComponent<ui::Dropdown>();
    // The caption is not below the dropdown, so the copy contains no counterpart to redirect the
    // link to.
    dropdown->captionText = caption;
    auto* copy = engine::Instantiate(dropdown->gameObject())->GetComponent<ui::Dropdown>();
    EXPECT_EQ(copy->captionText, caption);
}

TEST_F(Controls, AnImageShowsASpriteOfAWholeTextureCentred) {
    // Four bytes for each of the 4 x 2 pixels, 32 in all.
    auto texture = std::make_shared<engine::Texture2D>(4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 255));
    texture->SetName("flag");
    auto sprite = engine::Sprite::FromTexture(texture);
    EXPECT_EQ(sprite->texture(), texture);
    EXPECT_EQ(sprite->rect(), (engine::Rect{0, 0, 4, 2}));
    EXPECT_EQ(sprite->pivot(), engine::Vector2(0.5f, 0.5f));
    EXPECT_EQ(sprite->name(), "flag");

    auto* image = GameObject::Create("image")->AddComponent<ui::Image>();
    image->SetSprite(sprite);
    auto* copy = engine::Instantiate(image->gameObject())->GetComponent<ui::Image>();
    EXPECT_EQ(copy->sprite(), sprite) << "sprites are shared, not copied";
}

struct ScalerCase {
    int width, height;
    float match;
    float expected;
};

TEST_F(Controls, AScalerFitsItsReferenceResolutionToTheScreen) {
    auto* scaler = GameObject::Create("canvas")->AddComponent<ui::CanvasScaler>();
    // Used as it is in the constant mode, and again as the fallback in the last row of the table
    // below.
    scaler->scaleFactor = 1.5f;
    EXPECT_EQ(engine::Screen::width(), 1920);
    EXPECT_EQ(engine::Screen::height(), 1080);
    EXPECT_FLOAT_EQ(scaler->EffectiveScaleFactor(), 1.5f) << "constant pixel size";

    scaler->uiScaleMode = ui::CanvasScaler::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = {960, 1080};
    // At match 0.5 the result is the geometric mean of the two ratios: 1920 / 960 = 2 and 1080 /
    // 1080 = 1 give the square root of 2. The fourth row swaps the ratios, 1 and 2, and gets the
    // same. A width of 0 has no usable ratio, so the plain scaleFactor of 1.5 applies.
    const ScalerCase cases[] = {
        {1920, 1080, 0.f, 2.f},             // width fitted: 1920 / 960
        {1920, 1080, 1.f, 1.f},             // height fitted: 1080 / 1080
        {1920, 1080, 0.5f, std::sqrt(2.f)}, // halfway in log space
        {960, 2160, 0.5f, std::sqrt(2.f)},
        {0, 1080, 0.f, 1.5f},               // nothing to fit
    };
    for (const ScalerCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " match " << c.match);
        engine::Screen::SetResolution(c.width, c.height);
        scaler->matchWidthOrHeight = c.match;
        EXPECT_NEAR(scaler->EffectiveScaleFactor(), c.expected, 1e-5f);
    }
}

TEST_F(Controls, TheMainCameraIsTheFirstEnabledCameraMarkedMain) {
    EXPECT_EQ(engine::Camera::main(), nullptr);
    auto* side = GameObject::Create("side")->AddComponent<engine::Camera>();
    auto* first = GameObject::Create("first")->AddComponent<engine::Camera>();
    auto* second = GameObject::Create("second")->AddComponent<engine::Camera>();
    // side is left unmarked, so it must not be chosen even though it was enabled first.
    first->isMain = second->isMain = true;
    EXPECT_EQ(engine::Camera::main(), first);
    first->gameObject()->SetActive(false);
    EXPECT_EQ(engine::Camera::main(), second);
    first->gameObject()->SetActive(true);
    // Enabling a camera again puts it behind those already enabled, so first does not regain its
    // place.
    EXPECT_EQ(engine::Camera::main(), second) << "order of enabling";
    second->SetEnabled(false);
    EXPECT_EQ(engine::Camera::main(), first);
    engine::DestroyImmediate(first->gameObject());
    EXPECT_EQ(engine::Camera::main(), nullptr);
    // Neither the disabled nor the destroyed camera is listed, only the one still enabled.
    EXPECT_EQ(engine::Camera::allCameras(), std::vector<engine::Camera*>{side});
}

TEST(SmoothDamp, ApproachesTheTargetWithoutOvershootAndCarriesVelocity) {
    const engine::Vector3 target(10, 0, -4);
    engine::Vector3 position(0), velocity(0);
    float lastDistance = glm::length(target - position);
    // 120 steps of 1/60 second make 2 seconds, ten times the smoothing time of 0.2. The velocity
    // is passed by reference and carries over from frame to frame.
    for (int frame = 0; frame < 120; ++frame) {
        position = engine::SmoothDamp(position, target, velocity, 0.2f, 1.f / 60);
        const float distance = glm::length(target - position);
        EXPECT_LE(distance, lastDistance + 1e-5f) << "frame " << frame;
        // The motion starts at the origin, so target is also the direction of travel. The
        // remaining way has a negative dot product with it once the position has passed the
        // target.
        EXPECT_GE(glm::dot(target - position, target), -1e-4f) << "never past the target, frame " << frame;
        if (frame == 0) {
            EXPECT_GT(glm::length(velocity), 0.f);
        }
        lastDistance = distance;
    }
    EXPECT_LT(lastDistance, 0.01f) << "ten smoothing times later it has arrived";

    // A velocity that is not zero, so that a step of zero time which reset it would show.
    engine::Vector3 v(1, 2, 3);
    EXPECT_EQ(engine::SmoothDamp(position, target, v, 0.2f, 0.f), position);
    EXPECT_EQ(v, engine::Vector3(1, 2, 3)) << "a zero step changes nothing";
}

// With six arguments the fifth is the speed limit and the sixth the time step; with five, the
// fifth is the time step. Both calls thus advance 0.1 seconds, and the limit of 1 times the
// smoothing time of 0.5 gives the bound of 0.5.
TEST(SmoothDamp, ASpeedLimitBoundsHowFarAheadItAims) {
    engine::Vector3 limitedVelocity(0), freeVelocity(0);
    const engine::Vector3 limited = engine::SmoothDamp({0, 0, 0}, {100, 0, 0}, limitedVelocity, 0.5f, 1.f, 0.1f);
    const engine::Vector3 free = engine::SmoothDamp({0, 0, 0}, {100, 0, 0}, freeVelocity, 0.5f, 0.1f);
    EXPECT_GT(limited.x, 0.f);
    EXPECT_LE(limited.x, 0.5f) << "at most speed x smoothing time ahead";
    EXPECT_GT(free.x, 1.f);
}

}  // namespace
