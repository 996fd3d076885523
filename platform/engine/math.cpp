/*
 * Converts between Euler angles in degrees and quaternions and builds transform matrices; both
 * conversions rely on the same yaw, pitch, roll order and must change together.
 */
#include "engine/math.h"

#include <glm/gtc/matrix_transform.hpp>
#include <cmath>

namespace engine {

Quaternion EulerToQuaternion(const Vector3& degrees) {
    const Vector3 r = glm::radians(degrees);
    const Quaternion yaw = glm::angleAxis(r.y, Vector3(0, 1, 0));
    const Quaternion pitch = glm::angleAxis(r.x, Vector3(1, 0, 0));
    const Quaternion roll = glm::angleAxis(r.z, Vector3(0, 0, 1));
    return glm::normalize(yaw * pitch * roll);
}

Vector3 QuaternionToEuler(const Quaternion& qIn) {
    // Inverse of yaw * pitch * roll: the rotation matrix gives pitch from m[2][1].
    const Quaternion q = glm::normalize(qIn);
    const glm::mat3 m = glm::mat3_cast(q);
    // Column-major: m[col][row].
    const float sinPitch = -m[2][1];
    float pitch, yaw, roll;
    // Past about 89.2 degrees of pitch, yaw and roll turn about nearly the same axis, so roll is
    // set to 0 and yaw carries the combined turn.
    if (std::fabs(sinPitch) > 0.9999f) {
        pitch = std::copysign(glm::half_pi<float>(), sinPitch);
        yaw = std::atan2(-m[0][2], m[0][0]);
        roll = 0;
    } else {
        pitch = std::asin(sinPitch);
        yaw = std::atan2(m[2][0], m[2][2]);
        roll = std::atan2(m[0][1], m[1][1]);
    }
    Vector3 deg = glm::degrees(Vector3(pitch, yaw, roll));
    // A pitch of -30 comes back as 330.
    for (int i = 0; i < 3; ++i)
        if (deg[i] < 0) deg[i] += 360.f;
    return deg;
}

Matrix4 TRS(const Vector3& position, const Quaternion& rotation, const Vector3& scale) {
    // The rightmost factor acts first: with scale 2 and yaw 90, (1,0,0) becomes (0,0,-2) before
    // the position is added.
    Matrix4 m = glm::translate(Matrix4(1), position);
    m = m * glm::mat4_cast(rotation);
    return glm::scale(m, scale);
}

}  // namespace engine
