#pragma once
// The full-screen loading view and the progress slider.
#include "engine/object.h"
#include "engine/ui.h"

#include <optional>
#include <string>

namespace Halvane {

class LoadingView : public engine::Component {
public:
    static constexpr const char* DefaultLoadingText = "Loading......";

    std::string loadText = "Loading...";
    std::optional<float> progress;
    engine::GameObject* LoadingViewRoot = nullptr;
    engine::ui::Text* Text = nullptr;
    engine::ui::Image* backGround = nullptr;  // may be absent

    // Shows or hides the root; the background turns grey (shown) or transparent (hidden)
    // with `backGround`; then the text is rewritten.
    void SetEnable(bool enable, bool backGround);
    void ShowProgress(std::optional<float> value);
    void SetLoadingText(std::string text);
    // loadText (or the default when empty), then, with a progress, a new line and the
    // progress in percent with two decimals.
    void UpdateText();
};

class ProgressSlider : public engine::Component {
public:
    engine::ui::Text* Title = nullptr;
    engine::ui::Text* Progress = nullptr;
    engine::ui::Slider* Slider = nullptr;

    bool Active() const { return gameObject()->activeSelf(); }
    void OnStart() override { Hide(); }
    void Show();
    void Hide();
    void SetUp(const std::string& title, const std::string& progressText, float value);
    void SetTitle(const std::string& title);
    void SetProgressText(const std::string& progressText);
    void SetProgressValue(float value);
};

}  // namespace Halvane
