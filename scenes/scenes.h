#pragma once
// Scene authoring in code: objects, components, field values and event wiring of the
// start scene, "Corvale/Scenes/MainMenu" and "Corvale/Scenes/ARScene".
#include <string>

namespace engine {
class GameObject;
}
namespace OxalinCore {
class ScanLineImageEffect;
}

namespace Halvane::Scenes {

inline constexpr const char* kStartScenePath = "Halvane/Scenes/Start";

// Registers every scene of the application with the engine's scene manager.
void RegisterAll();
void RegisterMainMenu();
void RegisterARScene();
// Puts the scan-line effect, with its three shaders, on a camera's object (the AR scene's).
OxalinCore::ScanLineImageEffect* AddScanLineEffect(engine::GameObject* camera);

}  // namespace Halvane::Scenes
