#pragma once
// The base of annotation entities: a scene component that carries the id and version stamp
// of the annotation it stands for.
#include "engine/object.h"

#include <string>

namespace vistrel {

struct AnnotationInfo {
    std::string ID;
    std::string Timestamp;
};

class AnnotationNode : public engine::Component {
public:
    AnnotationInfo Info;
};

}  // namespace vistrel
