#pragma once
// The base of annotation entities: a scene component that carries the id and version stamp
// of the annotation it stands for.
#include "arengine/info_text.h"

#include "engine/object.h"

namespace vistrel {

// Texts, as strings; kept inside the record (see InfoText).
struct AnnotationInfo {
    InfoText ID;
    InfoText Timestamp;
};

class AnnotationNode : public engine::Component {
public:
    AnnotationInfo Info;
};

}  // namespace vistrel
