/*
 * Spreads a scene's start-up over two frames with a coroutine and passes the loader's message to
 * subscribers.
 */
#include "framework/entities/scene_launcher.h"

#include "engine/log.h"

namespace KestFramework {

void SceneLauncher::LoadedFinishMessage(const std::string& msg) {
    message = msg;
    onLoadFinishMessageAct.Invoke(message);
}

void SceneLauncher::OnStart() { StartCoroutine(InitScene()); }

engine::Routine SceneLauncher::InitScene() {
    co_await engine::NextFrame{};
    // A message arriving after this raise reaches SceneInitFinish only.
    SceneInit.Invoke(message);
    co_await engine::NextFrame{};
    initFinish_ = true;
    engine::Log::Info("===== InitScene finish");
    SceneInitFinish.Invoke(message);
}

}  // namespace KestFramework
