#pragma once
// An annotation placed in the scene: the object is named after the annotation and hangs
// under the scene object of its block (or of the block root for a world parent), with the
// annotation's pose in the engine's axes. It follows its block when localization moves it.
#include "arengine/annotation_node.h"
#include "content/vistrel_annotation_data_extends.h"
#include "tessel/tessel.h"

#include <memory>
#include <string>

namespace vistrel {
class BlockHolder;
}

namespace Halvane {

class AnnotationEntity : public vistrel::AnnotationNode {
public:
    // User-provided, so that adding one does not zero the whole object before constructing
    // it (every member has its own initialiser): builds add thousands.
    AnnotationEntity() noexcept {}

    const std::shared_ptr<Vistrel::Vasta::Tessel::IAnnotation>& Annotation() const { return annotation_; }

    // Why the annotation cannot be placed (no name, no usable parent, no transform), or
    // null when it can.
    static const char* CannotPlace(const VistrelAnnotationDataExtends::Fields& fields) {
        if (!fields.Name) return "it has no name";
        if (!fields.Parent) return "it has no parent";
        if (!fields.Transform) return "it has no transform";
        return nullptr;
    }

    // Fills Info from the annotation, names the object, puts it under its parent object
    // (the block the holder holds for a block parent, the holder's block root for a world
    // parent) and sets its local pose. Holding a block resets that block's pose under the
    // root, unless localization has placed it already (see BlockHolder::Hold).
    AnnotationEntity* SetUp(std::shared_ptr<Vistrel::Vasta::Tessel::IAnnotation> annotation,
                            vistrel::BlockHolder* mapHolder);
    // The parent object SetUp puts an annotation with these fields under (null without a
    // parent or a holder). Holding a block twice gives the same object.
    static engine::Transform* ParentObject(const VistrelAnnotationDataExtends::Fields& fields,
                                           vistrel::BlockHolder* mapHolder);
    // SetUp with the fields already read (from this annotation), the parent object
    // already found and the object already named after the annotation.
    AnnotationEntity* SetUp(std::shared_ptr<Vistrel::Vasta::Tessel::IAnnotation> annotation,
                            const VistrelAnnotationDataExtends::Fields& fields, engine::Transform* parent);

private:
    std::shared_ptr<Vistrel::Vasta::Tessel::IAnnotation> annotation_;
};

}  // namespace Halvane
