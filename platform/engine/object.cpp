/*
 * Implements the object tree: transforms that derive world values from their parent chain, game
 * objects that hold components, and the hooks run as these become active or inactive. A component
 * goes live when it is enabled and its object is active in the hierarchy; SetEnabled, Attach and
 * PropagateActivation keep the live flag and the engine's SetLive in step around OnEnable and
 * OnDisable. OnCreate comes once, at the first activation and ahead of the usual OnEnable, and a
 * start is queued after that. Hooks may change the tree during a walk, so flags are set before a
 * hook is called.
 */
#include "engine/engine.h"
#include "engine/log.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <typeinfo>

namespace engine {
namespace {
std::atomic<uint64_t> nextId{1};
constexpr size_t kNoSlot = static_cast<size_t>(-1);
}  // namespace

Object::Object() : id_(nextId++) {}

// Must be called from within a catch block: the bare throw below rethrows the exception being
// handled to read its message, and with none in flight the program would terminate.
void detail::LogHookException(const Component* c, const char* hook) noexcept {
    try {
        int status = 0;
        char* d = abi::__cxa_demangle(typeid(*c).name(), nullptr, nullptr, &status);
        const std::string type = status == 0 && d ? d : typeid(*c).name();
        std::free(d);
        const std::string where = "Component " + type + " on '" + (c->gameObject() ? c->gameObject()->name() : "?") +
                                  "' threw in " + hook + ": ";
        try {
            throw;
        } catch (const std::exception& e) {
            Log::Error(where + e.what());
        } catch (...) {
            Log::Error(where + "a non-standard exception");
        }
    } catch (...) {
        // Logging itself failed (out of memory): nothing more can be said.
    }
}
Object::~Object() = default;

// ---- Transform -------------------------------------------------------------------

Transform* Transform::Find(const std::string& childName) const {
    for (Transform* c : children_)
        if (c->gameObject()->name() == childName) return c;
    return nullptr;
}

// Nothing is cached: the matrix is rebuilt up to the root on each call, so the cost grows with
// depth.
Matrix4 Transform::localToWorldMatrix() const {
    Matrix4 local = TRS(localPosition_, localRotation_, localScale_);
    return parent_ ? parent_->localToWorldMatrix() * local : local;
}

// The object's own rotation and scale do not move its origin, so the parent's matrix is enough.
Vector3 Transform::position() const {
    return parent_ ? Vector3(parent_->localToWorldMatrix() * Vector4(localPosition_, 1)) : localPosition_;
}

Quaternion Transform::rotation() const {
    return parent_ ? parent_->rotation() * localRotation_ : localRotation_;
}

// Multiplies axis by axis, which ignores the skew that a rotated child gets under an unevenly
// scaled parent.
Vector3 Transform::lossyScale() const {
    return parent_ ? parent_->lossyScale() * localScale_ : localScale_;
}

void Transform::SetPosition(const Vector3& p) {
    // Needs a parent matrix that can be inverted, so no zero scale in the chain above.
    localPosition_ = parent_ ? Vector3(glm::inverse(parent_->localToWorldMatrix()) * Vector4(p, 1)) : p;
}

void Transform::SetRotation(const Quaternion& q) {
    localRotation_ = parent_ ? glm::normalize(glm::inverse(parent_->rotation()) * q) : q;
}

Vector3 Transform::TransformPoint(const Vector3& p) const { return Vector3(localToWorldMatrix() * Vector4(p, 1)); }

Vector3 Transform::InverseTransformPoint(const Vector3& p) const {
    return Vector3(glm::inverse(localToWorldMatrix()) * Vector4(p, 1));
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == parent_) return;
    // Walks up from the new parent; meeting this transform there would mean a loop, and the upward
    // walks elsewhere would never end.
    for (Transform* p = parent; p; p = p->parent_)
        if (p == this) {
            Log::Error("Transform.SetParent: a transform cannot become a child of its own descendant: " + go_->name());
            return;
        }
    // Taken before relinking, because these values are computed through the parent link.
    const bool wasActive = go_->activeInHierarchy();
    const Vector3 wp = position();
    const Quaternion wr = rotation();
    const Vector3 ws = lossyScale();

    if (parent_) {
        std::erase(parent_->children_, this);
    } else if (go_->scene_) {
        go_->scene_->RemoveRoot(go_);
    }
    parent_ = parent;
    if (parent_) {
        parent_->children_.push_back(this);
        if (parent_->go_->scene_ != go_->scene_) go_->SetScene(parent_->go_->scene_);
    } else if (go_->scene_) {
        go_->scene_->AddRoot(go_);
    }
    if (worldPositionStays) {
        SetPosition(wp);
        SetRotation(wr);
        // A world scale of 6 under a parent scale of 2 gives a local scale of 3; a zero parent
        // axis keeps the world value rather than dividing by zero.
        const Vector3 ps = parent_ ? parent_->lossyScale() : Vector3(1);
        localScale_ = Vector3(ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y,
                              ps.z != 0 ? ws.z / ps.z : ws.z);
    }
    // Hooks run last, so that they see the finished hierarchy.
    const bool nowActive = go_->activeInHierarchy();
    if (wasActive != nowActive) go_->PropagateActivation(nowActive);
}

// ---- Component -------------------------------------------------------------------

Component::~Component() = default;

Transform* Component::transform() const { return go_ ? go_->transform() : nullptr; }

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // On an inactive object just the flag changes; PropagateActivation acts on it once the object
    // becomes active.
    if (destroyRequested_ || !go_ || !go_->activeInHierarchy()) return;
    Engine& e = Engine::Current();
    if (enabled) {
        live_ = true;
        e.SetLive(this, true);
        detail::CallHook(this, "OnEnable", &Component::OnEnable);
        if (!started_) e.EnqueueStart(this);
    } else {
        live_ = false;
        e.SetLive(this, false);
        detail::CallHook(this, "OnDisable", &Component::OnDisable);
    }
}

std::shared_ptr<Coroutine> Component::StartCoroutine(Routine routine) {
    if (!routine.valid()) return nullptr;
    // A disabled component may still start coroutines while its object is active.
    if (!live_ && !(go_ && go_->activeInHierarchy())) {
        Log::Error("Coroutine couldn't be started because the object '" + (go_ ? go_->name() : std::string()) +
                   "' is inactive");
        return nullptr;
    }
    auto handle = routine.release();
    auto c = std::shared_ptr<Coroutine>(new Coroutine(this, handle));
    handle.promise().runner = c.get();
    // Listed before it runs, as the first stretch executes right here and may finish. The local
    // pointer keeps the coroutine alive even if it is taken off the list meanwhile.
    routines_.push_back(c);
    c->Run(handle);
    if (!c->IsDone()) Engine::Current().AddRoutine(c.get());
    return c;
}

void Component::StopCoroutine(const std::shared_ptr<Coroutine>& routine) {
    if (routine && routine->owner_ == this) routine->Stop();
}

void Component::StopAllCoroutines() {
    // Copied so that the loop holds if stopping a coroutine removes it from the list.
    auto copy = routines_;
    for (auto& r : copy) r->Stop();
}

void Component::RemoveRoutine(Coroutine* c) {
    auto it = std::find_if(routines_.begin(), routines_.end(), [c](auto& p) { return p.get() == c; });
    if (it != routines_.end()) routines_.erase(it);
}

// ---- ComponentList ---------------------------------------------------------------

ComponentList::~ComponentList() {
    clear();
    if (data_ != inline_) delete[] data_;
}

// The owning pointers move but the components stay put: Owned* values go stale, Component* values
// remain valid.
void ComponentList::Grow() {
    auto* grown = new Owned[capacity_ * 2];
    std::move(data_, data_ + size_, grown);
    if (data_ != inline_) delete[] data_;
    data_ = grown;
    capacity_ *= 2;
}

void ComponentList::erase(Owned* at) {
    // Held until the function returns, so the component is destroyed after the gap is closed and
    // the size lowered.
    Owned removed = std::move(*at);
    std::move(at + 1, end(), at);
    data_[--size_].reset();
}

void ComponentList::clear() {
    for (Owned* p = begin(); p != end(); ++p) p->reset();
    size_ = 0;
}

// ---- GameObject ------------------------------------------------------------------

GameObject::GameObject(std::string name) : transform_(this) { name_ = std::move(name); }
GameObject::~GameObject() = default;

GameObject* GameObject::Create(std::string name, Scene* scene) {
    Engine& e = Engine::Current();
    auto owned = std::unique_ptr<GameObject>(new GameObject(std::move(name)));
    GameObject* go = owned.get();
    // The engine takes ownership; callers get a plain pointer.
    e.Register(std::move(owned));
    if (!scene) scene = SceneManager::activeScene();
    if (!scene) scene = SceneManager::persistentScene();
    go->scene_ = scene;
    scene->AddRoot(go);
    return go;
}

bool GameObject::activeInHierarchy() const {
    // Holds hooks back while the scene is being built.
    if (scene_ && scene_->building_) return false;
    for (const Transform* t = &transform_; t; t = t->parent())
        if (!t->gameObject()->activeSelf_) return false;
    return true;
}

void GameObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    const bool was = activeInHierarchy();
    activeSelf_ = active;
    const bool now = activeInHierarchy();
    // Turning on a child of an inactive parent changes nothing in effect, so no hooks run.
    if (was != now) PropagateActivation(now);
}

void GameObject::PropagateActivation(bool nowActive) {
    Engine& e = Engine::Current();
    // Hooks may change the hierarchy; walk a snapshot and re-check each object's state.
    if (nowActive) {
        if (!activeInHierarchy()) return;
        // Goes by index and reads the size again each time, because a hook may attach components
        // and make the list grow.
        for (size_t i = 0; i < components_.size(); ++i) {
            Component* c = components_[i].get();
            if (c->destroyRequested_) continue;
            if (!c->created_) {
                c->created_ = true;
                detail::CallHook(c, "OnCreate", &Component::OnCreate);
            }
            if (c->enabled_ && !c->live_ && activeInHierarchy()) {
                c->live_ = true;
                e.SetLive(c, true);
                detail::CallHook(c, "OnEnable", &Component::OnEnable);
                if (!c->started_) e.EnqueueStart(c);
            }
        }
    } else {
        for (size_t i = 0; i < components_.size(); ++i) {
            Component* c = components_[i].get();
            // Done for disabled components too, since those may have started coroutines.
            c->StopAllCoroutines();
            if (c->live_) {
                c->live_ = false;
                e.SetLive(c, false);
                detail::CallHook(c, "OnDisable", &Component::OnDisable);
            }
        }
    }
    auto children = transform_.children();
    for (Transform* ch : children) {
        GameObject* g = ch->gameObject();
        // A hook may have deactivated or moved the child since the copy was taken; such a child is
        // skipped.
        if (g->activeSelf_ && ch->parent() == &transform_) g->PropagateActivation(nowActive);
    }
}

void GameObject::Attach(std::unique_ptr<Component> c) {
    Component* raw = c.get();
    raw->go_ = this;
    components_.push_back(std::move(c));
    if (!activeInHierarchy()) return;
    Engine& e = Engine::Current();
    raw->created_ = true;
    // Without a hook of its own nothing can have changed the state checked below.
    if (raw->wantsCreate_) {
        detail::CallHook(raw, "OnCreate", &Component::OnCreate);
        // OnCreate may have disabled the component or deactivated its object. It may also have
        // switched it off and on again, leaving it live already, and going on would then call
        // OnEnable a second time.
        if (!raw->enabled_ || raw->destroyRequested_ || !activeInHierarchy() || raw->live_) return;
    } else if (!raw->enabled_) {
        return;
    }
    raw->live_ = true;
    e.SetLive(raw, true);
    if (raw->wantsEnable_) detail::CallHook(raw, "OnEnable", &Component::OnEnable);
    e.EnqueueStart(raw);
}

// Leaves the scenes' root lists alone; callers update those.
void GameObject::SetScene(Scene* scene) {
    scene_ = scene;
    for (Transform* ch : transform_.children()) ch->gameObject()->SetScene(scene);
}

void GameObject::DontDestroyOnLoad() {
    if (transform_.parent()) {
        Log::Warning("DontDestroyOnLoad only works for root objects: " + name_);
        return;
    }
    Scene* p = SceneManager::persistentScene();
    if (scene_ == p) return;
    if (scene_) scene_->RemoveRoot(this);
    SetScene(p);
    p->AddRoot(this);
}

void Destroy(Object* obj) {
    if (!obj || !obj->IsAlive()) return;
    Engine::Current().ScheduleDestroy(obj);
}

void DestroyImmediate(Object* obj) {
    if (!obj) return;
    Engine& e = Engine::Current();
    if (auto* go = dynamic_cast<GameObject*>(obj)) e.DestroyNow(go);
    else if (auto* c = dynamic_cast<Component*>(obj)) e.DestroyNow(c);
}

}  // namespace engine
