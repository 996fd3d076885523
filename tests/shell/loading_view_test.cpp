/*
 * Drives LoadingView and ProgressSlider on bare game objects and reads back the text, colour and
 * active state they produce. The fixture wires the view's public fields by hand, and most checks
 * follow a direct call with no frame stepped. Only the slider test steps the clock, because hiding
 * depends on its first frame.
 */
#include "shell/loading_view.h"

#include "support/engine_fixture.h"

namespace {

using Halvane::LoadingView;
using Halvane::ProgressSlider;

class Views : public testsupport::EngineTest {
protected:
    Views() {
        auto* go = engine::GameObject::Create("view");
        view_ = go->AddComponent<LoadingView>();
        root_ = engine::GameObject::Create("root");
        view_->LoadingViewRoot = root_;
        view_->Text = go->AddComponent<engine::ui::Text>();
        view_->backGround = go->AddComponent<engine::ui::Image>();
    }
    const std::string& Shown() const { return view_->Text->text(); }
    LoadingView* view_;
    engine::GameObject* root_;
};

TEST_F(Views, TextFollowsTheLoadTextAndTheOptionalProgress) {
    view_->UpdateText();
    EXPECT_EQ(Shown(), "Loading...") << "the construction value, not the constant";
    view_->SetLoadingText("");
    // Empty text falls back to a constant with six dots, where the construction value has three.
    EXPECT_EQ(Shown(), "Loading......");
    view_->SetLoadingText("Maps");
    view_->ShowProgress(0.123f);
    // The fraction becomes a percentage with two decimals on a second line: 0.123 gives 12.30.
    EXPECT_EQ(Shown(), "Maps\n12.30");
    view_->ShowProgress(1.f);
    EXPECT_EQ(Shown(), "Maps\n100.00");
    view_->ShowProgress(std::nullopt);
    EXPECT_EQ(Shown(), "Maps");
}

TEST_F(Views, SetEnableTogglesTheRootAndColoursTheBackground) {
    view_->SetEnable(true, true);
    EXPECT_TRUE(root_->activeSelf());
    EXPECT_EQ(view_->backGround->color, engine::Color::Grey());
    // Planted so that the last check cannot pass on text left by the earlier call.
    view_->Text->SetText("stale");
    view_->SetEnable(false, false);
    EXPECT_FALSE(root_->activeSelf());
    EXPECT_EQ(view_->backGround->color, engine::Color::Clear());
    EXPECT_EQ(Shown(), "Loading...") << "the text is rewritten even when hiding";
}

TEST_F(Views, AProgressSliderIsHiddenFromItsFirstFrameUntilShown) {
    auto* go = engine::GameObject::Create("slider");
    auto* s = go->AddComponent<ProgressSlider>();
    s->Title = go->AddComponent<engine::ui::Text>();
    s->Slider = go->AddComponent<engine::ui::Slider>();
    EXPECT_TRUE(s->Active());
    clock_.Step();
    EXPECT_FALSE(s->Active());
    // Show comes after the step, since that first frame would hide the slider again.
    s->Show();
    s->SetUp("Contents", "1/4", 0.25f);
    EXPECT_TRUE(s->Active());
    EXPECT_EQ(s->Title->text(), "Contents");
    EXPECT_FLOAT_EQ(s->Slider->value(), 0.25f);
}

}  // namespace
