#pragma once
// The names of the scene templates the AR scene's ContentsCollection holds: what an
// annotation may name instead of a contents-configuration entry. One list, so that the
// pack check and the scene agree.
#include <array>
#include <string_view>

namespace Halvane {

inline constexpr std::array<std::string_view, 1> kSceneTemplateNames = {"Bench"};

}  // namespace Halvane
