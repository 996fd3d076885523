/*
 * Puts loading text, progress and visibility into widgets that may be absent, testing each widget
 * pointer before use. LoadingView keeps text and progress as state and rebuilds the whole string
 * on each change; ProgressSlider keeps none and passes its values straight on.
 */
#include "shell/loading_view.h"

#include <fmt/format.h>

namespace Halvane {

void LoadingView::SetEnable(bool enable, bool withBackGround) {
    if (LoadingViewRoot) LoadingViewRoot->SetActive(enable);
    // The colour follows withBackGround alone, whatever enable is.
    if (backGround) backGround->color = withBackGround ? engine::Color::Grey() : engine::Color::Clear();
    UpdateText();
}

void LoadingView::ShowProgress(std::optional<float> value) {
    progress = value;
    UpdateText();
}

void LoadingView::SetLoadingText(std::string text) {
    loadText = std::move(text);
    UpdateText();
}

void LoadingView::UpdateText() {
    std::string text = loadText.empty() ? std::string(DefaultLoadingText) : loadText;
    // The value is taken as a fraction and is not clamped: 0.5 adds a line "50.00", and 0 still
    // adds "0.00", because only an empty optional skips it.
    if (progress) text += fmt::format("\n{:.2f}", *progress * 100.0);
    if (Text) Text->SetText(std::move(text));
}

void ProgressSlider::Show() {
    if (!gameObject()->activeSelf()) gameObject()->SetActive(true);
}

void ProgressSlider::Hide() {
    if (gameObject()->activeSelf()) gameObject()->SetActive(false);
}

void ProgressSlider::SetUp(const std::string& title, const std::string& progressText, float value) {
    SetTitle(title);
    SetProgressText(progressText);
    SetProgressValue(value);
}

void ProgressSlider::SetTitle(const std::string& title) {
    if (Title) Title->SetText(title);
}

void ProgressSlider::SetProgressText(const std::string& progressText) {
    if (Progress) Progress->SetText(progressText);
}

void ProgressSlider::SetProgressValue(float value) {
    if (Slider) Slider->SetValue(value);
}

}  // namespace Halvane
