/*
 * Builds scene-object hierarchies from a stored name and a build function. Instantiate creates the
 * root, switches it off while the function adds components and children, then switches it on
 * again. The two factories at the end supply the build functions for the session rig and the input
 * rig.
 */
#include "glasses/rig_template.h"

#include "engine/camera.h"
#include "engine/engine.h"
#include "glasses/head_pose_tracker.h"
#include "glasses/input.h"
#include "glasses/session.h"

namespace glasses {

RigTemplate::RigTemplate(std::string name, Build build) : name_(std::move(name)), build_(std::move(build)) {}

engine::GameObject* RigTemplate::Instantiate(engine::Scene* scene) const {
    if (!build_) return nullptr;
    engine::GameObject* root = engine::GameObject::Create(name_, scene);
    // Must come before build_: Session::OnCreate looks for the tracker once, and the Session is
    // added before its camera rig exists.
    root->SetActive(false);
    build_(*root);
    root->SetActive(true);
    return root;
}

engine::GameObject& AddChild(engine::GameObject& parent, std::string name) {
    engine::GameObject* child = engine::GameObject::Create(std::move(name), parent.scene());
    child->transform()->SetParent(parent.transform(), false);
    return *child;
}

RigTemplate SessionRigTemplate() {
    return RigTemplate("SessionRig", [](engine::GameObject& root) {
        root.AddComponent<Session>();
        engine::GameObject& rig = AddChild(root, "CameraRig");
        auto* tracker = rig.AddComponent<HeadPoseTracker>();
        auto* center = AddChild(rig, "CenterCamera").AddComponent<engine::Camera>();
        center->isMain = true;
        engine::GameObject& left = AddChild(rig, "LeftCamera");
        // With a separation of 0.064 the eyes sit at x = -0.032 and x = +0.032.
        left.transform()->SetLocalPosition({-kDefaultEyeSeparation / 2, 0, 0});
        engine::GameObject& right = AddChild(rig, "RightCamera");
        right.transform()->SetLocalPosition({kDefaultEyeSeparation / 2, 0, 0});
        tracker->SetCameras(center, left.AddComponent<engine::Camera>(), right.AddComponent<engine::Camera>());
    });
}

RigTemplate InputRigTemplate() {
    return RigTemplate("InputRig", [](engine::GameObject& root) { root.AddComponent<Input>(); });
}

}  // namespace glasses
