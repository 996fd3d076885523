#pragma once
// Small helpers shared by the scene builders.
#include <memory>
#include <string>

#include "engine/object.h"
#include "engine/ui.h"

namespace engine {
class Sprite;
}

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

// The map list's row template (hidden, under `parent`) and the picture a row shows until its
// place's own have loaded, as the main menu builds them.
engine::GameObject* BuildMapItemTemplate(engine::GameObject* parent);
std::shared_ptr<engine::Sprite> DefaultMapPicture();

}  // namespace Halvane::Scenes
