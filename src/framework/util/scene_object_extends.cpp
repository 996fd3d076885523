/*
 * Implements static setters that change an object's transform, a transform or an audio source and
 * hand back the pointer they were given. An object call fetches the transform, runs the
 * TransformExtends method of the same purpose on it and returns the object. The transform methods
 * pass their values on to the engine's setters, while the audio methods write fields or start
 * playback. No state is kept between calls. The first argument is dereferenced, so it must not be
 * null.
 */
#include "framework/util/scene_object_extends.h"

namespace KestFramework::Extends {

using engine::GameObject;
using engine::Transform;

// The object forms forward to the transform forms so that both stay one behaviour.
#define HV_FORWARD(Name, ...)            \
    TransformExtends::Name(obj->transform() __VA_OPT__(, ) __VA_ARGS__); \
    return obj

GameObject* SceneObjectExtends::ResetPos(GameObject* obj) { HV_FORWARD(ResetPos); }
GameObject* SceneObjectExtends::ResetTransform(GameObject* obj) { HV_FORWARD(ResetTransform); }
GameObject* SceneObjectExtends::SetParent(GameObject* obj, GameObject* parent) {
    // A null parent is passed on as a null transform; without this test it would be dereferenced.
    HV_FORWARD(SetParent, parent ? parent->transform() : nullptr);
}
GameObject* SceneObjectExtends::SetParent(GameObject* obj, Transform* parent) { HV_FORWARD(SetParent, parent); }
GameObject* SceneObjectExtends::SetPosition(GameObject* obj, const engine::Vector3& p) { HV_FORWARD(SetPosition, p); }
GameObject* SceneObjectExtends::SetLocalPosition(GameObject* obj, const engine::Vector3& p) {
    HV_FORWARD(SetLocalPosition, p);
}
GameObject* SceneObjectExtends::SetLocalScale(GameObject* obj, const engine::Vector3& s) { HV_FORWARD(SetLocalScale, s); }
GameObject* SceneObjectExtends::SetRotation(GameObject* obj, const engine::Quaternion& q) { HV_FORWARD(SetRotation, q); }
GameObject* SceneObjectExtends::SetLocalRotation(GameObject* obj, const engine::Quaternion& q) {
    HV_FORWARD(SetLocalRotation, q);
}
// The transform method is spelled SetEular, and the macro uses the name as written, so a rename
// has to cover both.
GameObject* SceneObjectExtends::SetEuler(GameObject* obj, const engine::Vector3& e) { HV_FORWARD(SetEular, e); }
GameObject* SceneObjectExtends::SetLocalEuler(GameObject* obj, const engine::Vector3& e) { HV_FORWARD(SetLocalEular, e); }

#undef HV_FORWARD

// Resets rotation as well as position, but not scale. The values are local: under a parent at
// world (5, 0, 0) the transform ends at (5, 0, 0), not at the world origin.
Transform* TransformExtends::ResetPos(Transform* ts) {
    ts->SetLocalPosition({0, 0, 0});
    ts->SetLocalRotation(engine::IdentityRotation());
    return ts;
}
Transform* TransformExtends::ResetTransform(Transform* ts) {
    ResetPos(ts);
    ts->SetLocalScale({1, 1, 1});
    return ts;
}
Transform* TransformExtends::SetParent(Transform* ts, Transform* parent) {
    ts->SetParent(parent, true);
    return ts;
}
Transform* TransformExtends::SetPosition(Transform* ts, const engine::Vector3& p) {
    ts->SetPosition(p);
    return ts;
}
Transform* TransformExtends::SetLocalPosition(Transform* ts, const engine::Vector3& p) {
    ts->SetLocalPosition(p);
    return ts;
}
Transform* TransformExtends::SetLocalScale(Transform* ts, const engine::Vector3& s) {
    ts->SetLocalScale(s);
    return ts;
}
Transform* TransformExtends::SetRotation(Transform* ts, const engine::Quaternion& q) {
    ts->SetRotation(q);
    return ts;
}
Transform* TransformExtends::SetLocalRotation(Transform* ts, const engine::Quaternion& q) {
    ts->SetLocalRotation(q);
    return ts;
}
Transform* TransformExtends::SetEular(Transform* ts, const engine::Vector3& e) {
    ts->SetEulerAngles(e);
    return ts;
}
Transform* TransformExtends::SetLocalEular(Transform* ts, const engine::Vector3& e) {
    ts->SetLocalEulerAngles(e);
    return ts;
}
Transform* TransformExtends::SetActive(Transform* ts, bool active) {
    // Activity belongs to the object, so this switches the whole object and not just its
    // transform.
    ts->gameObject()->SetActive(active);
    return ts;
}

engine::AudioSource* AudioSourceExtends::SetLoop(engine::AudioSource* s, bool loop) {
    s->loop = loop;
    return s;
}
engine::AudioSource* AudioSourceExtends::SetAutoPlay(engine::AudioSource* s, bool autoPlay) {
    s->playOnAwake = autoPlay;
    return s;
}
engine::AudioSource* AudioSourceExtends::SetClip(engine::AudioSource* s, std::string clip) {
    // The parameter is this function's own copy, so it can be moved from without touching the
    // caller's string.
    s->clip = std::move(clip);
    return s;
}
engine::AudioSource* AudioSourceExtends::StartPlay(engine::AudioSource* s) {
    s->Play();
    return s;
}

}  // namespace KestFramework::Extends
