#pragma once
// Conversion of the annotation file's transforms into the engine's convention.
//
// The file's frame is right-handed, Y up; the engine's is left-handed, Y up (see
// engine/math.h). The conversion mirrors the z axis:
//   position (x, y, z)    -> (x, y, -z)
//   rotation (x, y, z, w) -> (-x, -y, z, w)   (mirroring z negates the rotation's x
//                                              and y components; w keeps its sign)
//   scale                 -> unchanged
// The results are GLM types. Mind GLM's quaternion constructor order: glm::quat(w, x,
// y, z); fields are .x .y .z .w.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "tessel/tessel_types.h"

namespace engine {
class Transform;
}

namespace Vistrel::Vasta::Tessel {

struct EngineTransform {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
};

class TransformExt {
public:
    static glm::vec3 ToEnginePosition(const Vector3F& position);
    static glm::quat ToEngineRotation(const Vector4F& rotation);
    static glm::vec3 ToEngineScale(const Vector3F& scale);
    static EngineTransform ToEngine(const Transform& transform);
    // Converts and assigns the result as the target's local position, rotation and scale.
    static void ToLocal(const Transform& transform, engine::Transform& target);
};

}  // namespace Vistrel::Vasta::Tessel
