#pragma once
// The base of content creaters: turns an annotation entity into visible content. The
// launcher offers each annotation to its creaters in order until one returns an object.
#include "arengine/annotation_node.h"

#include "engine/object.h"

#include <functional>
#include <string>

namespace Halvane {

class AnnotationContentCreater : public engine::Component {
public:
    using ProgressCallback = std::function<void(float)>;
    using FinishCallback = std::function<void()>;
    using ErrorCallback = std::function<void(const std::string&)>;

    // The content placed during the call, or null when this creater does not handle the
    // annotation or places its content later (reporting through the callbacks). Absent
    // callbacks are skipped. The annotation's object name is the content key; its
    // transform is the content's parent.
    virtual engine::GameObject* CreateContent(vistrel::AnnotationNode* annotation, ProgressCallback onProgress,
                                              FinishCallback onFinish, ErrorCallback onError) = 0;
    // Where this creater takes the annotation's content from (a bundle address, a template),
    // for reports; empty when it has nothing for it.
    virtual std::string ContentSource(const vistrel::AnnotationNode&) const { return {}; }
};

}  // namespace Halvane
