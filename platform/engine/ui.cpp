/*
 * Carries out value changes and presses of the controls. Toggle and Dropdown presses check
 * IsInteractable and then use the same setters as code, which store the new value before raising
 * the event, so listeners read the new state. Dropdown changes also pass through
 * RefreshShownValue, which resolves copied links before it writes the caption.
 */
#include "engine/ui.h"

#include "engine/sprite.h"

#include <algorithm>

namespace engine::ui {

void Button::Click() {
    if (!IsInteractable()) return;
    onClick.Invoke();
}

// Ordering the bounds keeps std::clamp defined when minValue exceeds maxValue: with 10 and 0, a
// value of 12 gives 10.
float Slider::Clamp(float v) const { return std::clamp(v, std::min(minValue, maxValue), std::max(minValue, maxValue)); }

void Slider::SetValue(float v) {
    const float clamped = Clamp(v);
    if (clamped == value_) return;
    value_ = clamped;
    onValueChanged.Invoke(value_);
}

void Slider::SetValueWithoutNotify(float v) { value_ = Clamp(v); }

void Toggle::SetIsOn(bool on) {
    if (on == isOn_) return;
    isOn_ = on;
    onValueChanged.Invoke(isOn_);
}

void Toggle::Click() {
    if (!IsInteractable()) return;
    SetIsOn(!isOn_);
}

int Dropdown::Clamp(int index) const {
    if (options.empty()) return 0;
    // With three options, 7 becomes 2 and -1 becomes 0.
    return std::clamp(index, 0, static_cast<int>(options.size()) - 1);
}

void Dropdown::SetValue(int index) {
    const int clamped = Clamp(index);
    if (clamped == value_) {
        // The same index may stand for another text once the list was edited, so the caption is
        // rewritten, without an event.
        RefreshShownValue();
        return;
    }
    value_ = clamped;
    RefreshShownValue();
    onValueChanged.Invoke(value_);
}

void Dropdown::SetValueWithoutNotify(int index) {
    value_ = Clamp(index);
    RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) options.push_back({t, nullptr});
    RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<OptionData>& more) {
    options.insert(options.end(), more.begin(), more.end());
    RefreshShownValue();
}

void Dropdown::ClearOptions() {
    options.clear();
    value_ = 0;
    RefreshShownValue();
}

std::string Dropdown::SelectedText() const {
    if (value_ < 0 || value_ >= static_cast<int>(options.size())) return {};
    return options[static_cast<size_t>(value_)].text;
}

void Dropdown::RefreshShownValue() {
    links_.Resolve(*gameObject());
    if (captionText != nullptr) captionText->SetText(SelectedText());
}

void Dropdown::Pick(int index) {
    if (!IsInteractable()) return;
    SetValue(index);
}

}  // namespace engine::ui
