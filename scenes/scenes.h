#pragma once
// Scene authoring in code: objects, components, field values and event wiring of the
// start scene, "Corvale/Scenes/MainMenu" and "Corvale/Scenes/ARScene".
#include <string>

namespace Halvane::Scenes {

inline constexpr const char* kStartScenePath = "Halvane/Scenes/Start";

// Registers every scene of the application with the engine's scene manager.
void RegisterAll();
void RegisterMainMenu();

}  // namespace Halvane::Scenes
