#include "engine/ui.h"

#include <algorithm>

namespace engine::ui {

void Slider::SetValue(float v) { value_ = std::clamp(v, std::min(minValue, maxValue), std::max(minValue, maxValue)); }

}  // namespace engine::ui
