/*
 * Places an annotation in two stages: the first SetUp reads its fields, names the object and finds
 * the parent, and the second writes the identity and the pose. A caller that has done the first
 * stage itself can enter at the second. The fields may view text inside the annotation, so it has
 * to stay alive through both.
 */
#include "content/annotation_entity.h"

#include "arengine/block_holder.h"

namespace Halvane {

using Data = VistrelAnnotationDataExtends;

AnnotationEntity* AnnotationEntity::SetUp(std::shared_ptr<Tessel::IAnnotation> annotation,
                                          vistrel::BlockHolder* mapHolder) {
    Data::Fields fields = Data::Read(*annotation);
    engine::GameObject* go = gameObject();
    // Without a name the object's name is cleared; an equal name is left alone, which saves
    // building a string.
    if (!fields.Name) go->SetName({});
    else if (std::string_view(go->name()) != *fields.Name) go->SetName(std::string(*fields.Name));
    engine::Transform* parent = ParentObject(fields, mapHolder);
    // The moved pointer keeps the annotation alive in the callee's parameter while the fields are
    // read.
    return SetUp(std::move(annotation), fields, parent);
}

engine::Transform* AnnotationEntity::ParentObject(const Data::Fields& f, vistrel::BlockHolder* mapHolder) {
    if (!f.Parent || !mapHolder) return nullptr;
    if (f.Parent.WorldParent) return mapHolder->BlockRoot()->transform();
    vistrel::BlockInfo info{.ID = f.Parent.ID->ToString(), .Timestamp = std::string(f.Parent.Timestamp)};
    return mapHolder->Hold(info, vistrel::LocalTransform{})->transform();
}

AnnotationEntity* AnnotationEntity::SetUp(std::shared_ptr<Tessel::IAnnotation> annotation, const Data::Fields& f,
                                          engine::Transform* parent) {
    f.ID.WriteText(Info.ID.Overwrite(36));
    Info.Timestamp = f.Timestamp.value_or(std::string_view());
    engine::Transform* t = transform();
    // The parent is set before the pose, because the setters below write values local to it.
    t->SetParent(parent, false);
    if (f.Transform) {
        t->SetLocalPosition(VistrelVectorExtends::GetEnginePosition(*f.Transform));
        t->SetLocalRotation(VistrelVectorExtends::GetEngineRotation(*f.Transform));
        t->SetLocalScale(VistrelVectorExtends::GetEngineScale(*f.Transform));
    }
    // Last: the fields may point into the annotation, which this keeps alive from here on.
    annotation_ = std::move(annotation);
    return this;
}

}  // namespace Halvane
