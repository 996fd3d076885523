#pragma once
// Small helpers shared by the scene builders.
#include <string>

#include "engine/object.h"
#include "engine/ui.h"

namespace Halvane::Scenes {

// A new object named `name` under `parent`, keeping its local pose.
inline engine::GameObject* Child(engine::GameObject* parent, const std::string& name) {
    auto* go = engine::GameObject::Create(name);
    go->transform()->SetParent(parent->transform(), false);
    return go;
}

// A text control on a new child object.
inline engine::ui::Text* Label(engine::GameObject* parent, const std::string& name, const std::string& text) {
    auto* t = Child(parent, name)->AddComponent<engine::ui::Text>();
    t->SetText(text);
    return t;
}

}  // namespace Halvane::Scenes
