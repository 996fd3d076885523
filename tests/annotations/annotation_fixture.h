#pragma once
// An AR session object as the AR scene holds it: the cloud localizer (with its block
// holder), the launcher that binds it and the annotation creater that finds the launcher.
#include "ar/cloud_localizer_luncher.h"
#include "content/annotation_creater.h"
#include "content/annotation_entity.h"

#include "engine/object.h"

namespace annotationtest {

// The session object and its three components, nothing more (the world benchmarks build
// on it too).
struct SessionObject {
    SessionObject() {
        object = engine::GameObject::Create("ARSession");
        object->SetActive(false);
        filter = object->AddComponent<vistrel::VastaTrackerFrameFilter>();
        luncher = object->AddComponent<Halvane::CloudLocalizerLuncher>();
        luncher->cls = filter;
        creater = object->AddComponent<Halvane::AnnotationCreater>();
        creater->clsLuncher = luncher;  // scene-set: other sessions of a test may exist
        object->SetActive(true);
    }
    engine::GameObject* object;
    vistrel::VastaTrackerFrameFilter* filter;
    Halvane::CloudLocalizerLuncher* luncher;
    Halvane::AnnotationCreater* creater;
};

// The same, recording what each build hands to OnAnnotationCreated.
struct Session : SessionObject {
    Session() {
        creater->OnAnnotationCreated.AddListener(engine::ListenerToken::New(this),
                                                 [this](const std::vector<vistrel::AnnotationNode*>& list) {
                                                     ++builds;
                                                     built = list;
                                                 });
    }
    vistrel::BlockHolder* Holder() const { return filter->MapHolder(); }
    engine::Transform* Root() const { return Holder()->BlockRoot()->transform(); }
    engine::Transform* BlockObject(const std::string& id) const {
        auto* b = Holder()->GetBlock(id);
        return b ? b->transform() : nullptr;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (auto* n : built) out.push_back(n->gameObject()->name());
        return out;
    }

    int builds = 0;
    std::vector<vistrel::AnnotationNode*> built;
};

}  // namespace annotationtest
