#include "content/annotation_entity.h"

#include "content/vistrel_annotation_data_extends.h"

#include "arengine/block_holder.h"

namespace Halvane {

using Data = VistrelAnnotationDataExtends;

std::optional<std::string> AnnotationEntity::CannotPlace(const Tessel::IAnnotation& annotation) {
    if (!Data::Name(annotation)) return "it has no name";
    if (!Data::Parent(annotation)) return "it has no parent";
    if (!Data::Transform(annotation)) return "it has no transform";
    return std::nullopt;
}

AnnotationEntity* AnnotationEntity::SetUp(std::shared_ptr<Tessel::IAnnotation> annotation,
                                          vistrel::BlockHolder* mapHolder) {
    const Tessel::IAnnotation& a = *annotation;
    Info.ID = Data::ID(a).ToString();
    Info.Timestamp = Data::Timestamp(a).value_or(std::string());
    annotation_ = std::move(annotation);
    gameObject()->SetName(Data::Name(a).value_or(std::string()));

    engine::Transform* parent = nullptr;
    if (auto p = Data::Parent(a); p && mapHolder) {
        if (p->WorldParent) {
            parent = mapHolder->BlockRoot()->transform();
        } else {
            vistrel::BlockInfo info{.ID = p->ID->ToString(), .Timestamp = p->Timestamp.value_or(std::string())};
            parent = mapHolder->Hold(info, vistrel::LocalTransform{})->transform();
        }
    }
    transform()->SetParent(parent, false);
    if (auto t = Data::Transform(a)) {
        transform()->SetLocalPosition(VistrelVectorExtends::GetEnginePosition(*t));
        transform()->SetLocalRotation(VistrelVectorExtends::GetEngineRotation(*t));
        transform()->SetLocalScale(VistrelVectorExtends::GetEngineScale(*t));
    }
    return this;
}

}  // namespace Halvane
