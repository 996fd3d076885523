#pragma once
// The base of every scene's launcher: it raises SceneInit in the frame after its scene was
// created and SceneInitFinish one frame later (with InitFinish already true), and holds the
// last message handed to it by whoever loaded the scene.
#include "framework/events/typed_events.h"

#include "engine/object.h"

#include <string>
#include <vector>

namespace KestFramework {

class SceneLauncher : public engine::Component {
public:
    std::string message;
    std::vector<engine::GameObject*> debugModeObjects;
    Events::StringEvent SceneInit;
    Events::StringEvent SceneInitFinish;
    Events::StringEvent onLoadFinishMessageAct;

    bool InitFinish() const { return initFinish_; }

    // Subscribing calls the handler at once with the message when one has arrived.
    void AddOnLoadFinishMessage(const engine::Delegate<std::string>& listener) {
        onLoadFinishMessageAct.AddListener(listener);
        if (!message.empty()) listener(message);
    }
    void RemoveOnLoadFinishMessage(const engine::Delegate<std::string>& listener) {
        onLoadFinishMessageAct.RemoveListener(listener);
    }
    void LoadedFinishMessage(const std::string& msg);

    void OnCreate() override {}
    void OnStart() override;

protected:
    void SetInitFinish(bool value) { initFinish_ = value; }
    virtual engine::Routine InitScene();

private:
    bool initFinish_ = false;
};

}  // namespace KestFramework
