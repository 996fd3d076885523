/*
 * Sets up side-by-side stereo drawing for each camera while the glasses' rig is active, and takes
 * it away afterwards. Apply asks the glasses for eye poses and projections, expresses each eye
 * relative to the camera and hands the pair to the renderer. It then compares this frame's cameras
 * with stereo_, the previous frame's, to find those whose settings must go.
 */
#include "app/glasses_view.h"

#include "engine/camera.h"
#include "glasses/head_pose_tracker.h"
#include "glasses/rgb_camera.h"
#include "glasses/session.h"
#include "render/renderer.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>

namespace Halvane::App {
namespace {

// Scale is left out, so a scaled transform cannot stretch the eye offsets.
glm::mat4 Pose(const engine::Transform& t) { return engine::TRS(t.position(), t.rotation(), {1, 1, 1}); }

// The camera is the rig's, or one of the rig's children (its eye cameras).
bool OnRig(const engine::Camera& camera, const engine::Transform& rig) {
    const engine::Transform* t = camera.transform();
    return t == &rig || t->parent() == &rig;
}

}  // namespace

void GlassesView::Apply(render::Renderer& renderer) {
    glasses::Session* session = glasses::Session::Active();
    glasses::HeadPoseTracker* rig = session ? session->cameraRig() : nullptr;
    bool available = false;
    // Only the availability flag matters here; the matrices are asked for again below with each
    // camera's own planes.
    if (rig && rig->isActiveAndEnabled()) glasses::Frame::GetEyeProjectMatrix(available, 0.1f, 100.f);
    std::vector<const engine::Camera*> now;
    if (available) {
        const glasses::EyePoseData eyes = glasses::Frame::EyePoseFromHead();
        const float halfWidth = float(std::max(renderer.width() / 2, 1)), height = float(std::max(renderer.height(), 1));
        for (engine::Camera* camera : engine::Camera::allCameras()) {
            // Keeps the near plane above zero and the far plane beyond it: 0 and 0 become 0.0001
            // and 0.0002.
            const float n = std::max(camera->nearClipPlane, 1e-4f), f = std::max(camera->farClipPlane, n * 2);
            bool ok = false;
            const glasses::EyeProjectMatrixData projections = glasses::Frame::GetEyeProjectMatrix(ok, n, f);
            if (!ok) break;
            const glm::mat4 head = OnRig(*camera, *rig->transform()) ? Pose(*rig->transform()) : Pose(*camera->transform());
            // Identity for a camera off the rig, as its own pose then serves as the head.
            const glm::mat4 fromCamera = glm::inverse(Pose(*camera->transform())) * head;
            auto eye = [&](const glasses::Pose& onHead, glm::mat4 projection) {
                const glm::mat4 rel = fromCamera * engine::TRS(onHead.position, onHead.rotation, {1, 1, 1});
                // The SDK's projections look down -z, as GL's do; the engine's cameras look along +z.
                projection = projection * glm::scale(glm::mat4(1), {1, 1, -1});
                // The display's vertical field over the window's half, whatever its shape.
                projection[0][0] = projection[1][1] * height / halfWidth;
                return render::EyeView{engine::Vector3(rel[3]), glm::normalize(glm::quat_cast(glm::mat3(rel))), projection};
            };
            renderer.SetStereo(camera, std::make_pair(eye(eyes.LEyePose, projections.LEyeMatrix),
                                                      eye(eyes.REyePose, projections.REyeMatrix)));
            now.push_back(camera);
        }
    }
    // With no projection available, now is empty and every camera from last frame is reset. The
    // old pointers are only compared and passed on here, since such a camera may already be gone.
    for (const engine::Camera* gone : stereo_)
        if (std::find(now.begin(), now.end(), gone) == now.end()) renderer.SetStereo(gone, std::nullopt);
    stereo_ = std::move(now);
}

}  // namespace Halvane::App
