#pragma once
// Places a copy of the scene template named like the annotation (the first of that name in
// the collection), under the annotation with identity local pose; reports progress 1 and
// finish before returning the copy. Without a collection (or with an empty one) it
// handles nothing; without a template of that name it reports "Prefab not exist".
#include "content/annotation_content_creater.h"

namespace Halvane {

class ContentCollectionsCreater : public AnnotationContentCreater {
public:
    engine::GameObject* CreateContent(vistrel::AnnotationNode* annotation, ProgressCallback onProgress,
                                      FinishCallback onFinish, ErrorCallback onError) override;
    // "template:" and the template's name, when the collection has one for the annotation.
    std::string ContentSource(const vistrel::AnnotationNode& annotation) const override;

private:
    static engine::GameObject* TemplateFor(const std::string& name);
};

}  // namespace Halvane
