/*
 * Copies a scene template for an annotation, wholly within the call. ContentSource and
 * CreateContent share one lookup by object name, so the source reported is the template that would
 * be copied. That lookup reads the current collection afresh, so a change of collection takes
 * effect at the next call.
 */
#include "content/content_collections_creater.h"

#include "content/contents_collection.h"
#include "framework/util/scene_object_extends.h"

#include "engine/assets/instantiate.h"

namespace Halvane {

engine::GameObject* ContentCollectionsCreater::TemplateFor(const std::string& name) {
    ContentsCollection* collection = ContentsCollection::Its();
    if (!collection) return nullptr;
    // References that yield null are passed over, so a collection can have content and still give
    // no template.
    for (const auto& ref : collection->contentCollection)
        if (engine::GameObject* t = ref.get(); t && t->name() == name) return t;
    return nullptr;
}

std::string ContentCollectionsCreater::ContentSource(const vistrel::AnnotationNode& annotation) const {
    const engine::GameObject* t = TemplateFor(annotation.gameObject()->name());
    return t ? "template:" + t->name() : std::string();
}

engine::GameObject* ContentCollectionsCreater::CreateContent(vistrel::AnnotationNode* annotation,
                                                             ProgressCallback onProgress, FinishCallback onFinish,
                                                             ErrorCallback onError) {
    ContentsCollection* collection = ContentsCollection::Its();
    // No callback runs on this exit, unlike the two below, which report through onError when it is
    // set.
    if (!collection || !collection->HasContent()) return nullptr;
    engine::GameObject* found = TemplateFor(annotation->gameObject()->name());
    if (!found) {
        if (onError) onError("Prefab not exist");
        return nullptr;
    }
    engine::GameObject* copy = engine::Instantiate(found, annotation->transform(), false);
    if (!copy) {
        if (onError) onError("Prefab not exist");
        return nullptr;
    }
    KestFramework::Extends::SceneObjectExtends::ResetTransform(copy);
    copy->SetActive(true);
    if (onProgress) onProgress(1);
    if (onFinish) onFinish();
    return copy;
}

}  // namespace Halvane
