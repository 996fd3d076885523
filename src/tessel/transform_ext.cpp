/*
 * Turns poses read from an annotation file into the engine's left-handed convention, one component
 * at a time, and can assign them to an engine object.
 */
#include "tessel/transform_ext.h"

#include "engine/object.h"

namespace Vistrel::Vasta::Tessel {

glm::vec3 TransformExt::ToEnginePosition(const Vector3F& p) { return {p.x, p.y, -p.z}; }

// A quarter turn about y, (0, 0.707, 0, 0.707), becomes (0, -0.707, 0, 0.707); one about z stays
// as it is.
glm::quat TransformExt::ToEngineRotation(const Vector4F& r) { return glm::quat(r.w, -r.x, -r.y, r.z); }

glm::vec3 TransformExt::ToEngineScale(const Vector3F& s) { return {s.x, s.y, s.z}; }

EngineTransform TransformExt::ToEngine(const Transform& t) {
    return EngineTransform{ToEnginePosition(t.position), ToEngineRotation(t.rotation), ToEngineScale(t.scale)};
}

void TransformExt::ToLocal(const Transform& transform, engine::Transform& target) {
    const EngineTransform e = ToEngine(transform);
    target.SetLocalPosition(e.position);
    target.SetLocalRotation(e.rotation);
    target.SetLocalScale(e.scale);
}

}  // namespace Vistrel::Vasta::Tessel
