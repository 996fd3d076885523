/*
 * Declares three groups of static setters, for objects, transforms and audio sources, none of
 * which holds state. Since the functions are static and return the pointer they received, calls
 * are combined by nesting, and the innermost call runs first. Nested object calls keep yielding
 * the object, so its transform has to be fetched separately before TransformExtends can be used on
 * it.
 */
#pragma once
// Chainable setters: each returns its first argument. SceneObjectExtends act on an object's
// transform, TransformExtends on a transform directly. Euler angles are degrees.
#include "engine/object.h"
#include "engine/ui.h"

#include <string>

namespace KestFramework::Extends {

class SceneObjectExtends {
public:
    // Clears the local position and rotation and keeps the scale; ResetTransform also sets the
    // local scale to 1 on each axis.
    static engine::GameObject* ResetPos(engine::GameObject* obj);
    static engine::GameObject* ResetTransform(engine::GameObject* obj);
    // Keeps the world position, rotation and scale.
    static engine::GameObject* SetParent(engine::GameObject* obj, engine::GameObject* parent);
    // A bare nullptr fits both SetParent overloads equally well and does not compile, so a null
    // parent needs a typed pointer.
    static engine::GameObject* SetParent(engine::GameObject* obj, engine::Transform* parent);
    static engine::GameObject* SetPosition(engine::GameObject* obj, const engine::Vector3& position);
    static engine::GameObject* SetLocalPosition(engine::GameObject* obj, const engine::Vector3& position);
    static engine::GameObject* SetLocalScale(engine::GameObject* obj, const engine::Vector3& scale);
    static engine::GameObject* SetRotation(engine::GameObject* obj, const engine::Quaternion& rotation);
    static engine::GameObject* SetLocalRotation(engine::GameObject* obj, const engine::Quaternion& rotation);
    static engine::GameObject* SetEuler(engine::GameObject* obj, const engine::Vector3& euler);
    static engine::GameObject* SetLocalEuler(engine::GameObject* obj, const engine::Vector3& euler);
};

class TransformExtends {
public:
    static engine::Transform* ResetPos(engine::Transform* ts);
    static engine::Transform* ResetTransform(engine::Transform* ts);
    static engine::Transform* SetParent(engine::Transform* ts, engine::Transform* parent);
    static engine::Transform* SetPosition(engine::Transform* ts, const engine::Vector3& position);
    static engine::Transform* SetLocalPosition(engine::Transform* ts, const engine::Vector3& position);
    static engine::Transform* SetLocalScale(engine::Transform* ts, const engine::Vector3& scale);
    static engine::Transform* SetRotation(engine::Transform* ts, const engine::Quaternion& rotation);
    static engine::Transform* SetLocalRotation(engine::Transform* ts, const engine::Quaternion& rotation);
    static engine::Transform* SetEular(engine::Transform* ts, const engine::Vector3& euler);
    static engine::Transform* SetLocalEular(engine::Transform* ts, const engine::Vector3& euler);
    // Has no counterpart in SceneObjectExtends; it reaches the object through the transform.
    static engine::Transform* SetActive(engine::Transform* ts, bool active);
};

class AudioSourceExtends {
public:
    static engine::AudioSource* SetLoop(engine::AudioSource* source, bool loop);
    static engine::AudioSource* SetAutoPlay(engine::AudioSource* source, bool autoPlay);
    static engine::AudioSource* SetClip(engine::AudioSource* source, std::string clip);
    // Belongs outermost when calls are nested, as in StartPlay(SetClip(source, clip)), so that the
    // clip is set before Play is called.
    static engine::AudioSource* StartPlay(engine::AudioSource* source);
};

}  // namespace KestFramework::Extends
