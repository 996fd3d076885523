#pragma once
// Templates of the glasses' rigs: recipes that build a scene-object hierarchy with its
// components. A player source keeps one per rig and instantiates it when the wearer enters
// glasses mode.
#include <functional>
#include <string>

namespace engine {
class GameObject;
class Scene;
}  // namespace engine

namespace glasses {

class RigTemplate {
public:
    // Adds the rig's components and children to `root`, which is inactive meanwhile.
    using Build = std::function<void(engine::GameObject& root)>;

    RigTemplate() = default;
    RigTemplate(std::string name, Build build);

    const std::string& name() const { return name_; }
    bool empty() const { return !build_; }

    // One new instance, a root object named name() in `scene` (the active scene when
    // null). The whole hierarchy is built before any of its hooks run: the root is held
    // inactive while building and then activated, so every component is created and
    // enabled once, parent first, on a complete rig. Null for an empty template.
    engine::GameObject* Instantiate(engine::Scene* scene = nullptr) const;
    engine::GameObject* operator()(engine::Scene* scene) const { return Instantiate(scene); }

private:
    std::string name_;
    Build build_;
};

// A child object `name` under `parent`, at the identity local pose (for Build functions).
engine::GameObject& AddChild(engine::GameObject& parent, std::string name);

// Interpupillary distance of the session rig's eye cameras, metres.
inline constexpr float kDefaultEyeSeparation = 0.064f;

// "SessionRig": a Session on the root; a child "CameraRig" with the HeadPoseTracker,
// which has the children "CenterCamera" (the camera marked main, at the rig's origin),
// "LeftCamera" and "RightCamera" (half the eye separation to each side).
RigTemplate SessionRigTemplate();

// "InputRig": an Input on the root.
RigTemplate InputRigTemplate();

}  // namespace glasses
