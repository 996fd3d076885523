#include "content/annotation_entity.h"

#include "arengine/block_holder.h"

namespace Halvane {

using Data = VistrelAnnotationDataExtends;

std::optional<std::string> AnnotationEntity::CannotPlace(const Data::Fields& f) {
    if (!f.Name) return "it has no name";
    if (!f.Parent) return "it has no parent";
    if (!f.Transform) return "it has no transform";
    return std::nullopt;
}

AnnotationEntity* AnnotationEntity::SetUp(std::shared_ptr<Tessel::IAnnotation> annotation,
                                          vistrel::BlockHolder* mapHolder) {
    Data::Fields fields = Data::Read(*annotation);
    engine::Transform* parent = ParentObject(fields, mapHolder);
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
    Info.ID = f.ID.ToString();
    Info.Timestamp = f.Timestamp.value_or(std::string_view());
    if (!f.Name) gameObject()->SetName({});
    else if (gameObject()->name() != *f.Name) gameObject()->SetName(std::string(*f.Name));
    transform()->SetParent(parent, false);
    if (f.Transform) {
        transform()->SetLocalPosition(VistrelVectorExtends::GetEnginePosition(*f.Transform));
        transform()->SetLocalRotation(VistrelVectorExtends::GetEngineRotation(*f.Transform));
        transform()->SetLocalScale(VistrelVectorExtends::GetEngineScale(*f.Transform));
    }
    // Last: the fields may point into the annotation, which this keeps alive from here on.
    annotation_ = std::move(annotation);
    return this;
}

}  // namespace Halvane
