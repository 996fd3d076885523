#pragma once
// Scene objects, components and transforms.
//
// Component hooks, by moment (one dispatch point each, in Engine and GameObject):
//   OnCreate   once, when the component first sits on an object that is active in hierarchy
//              (at AddComponent, at activation, or when its scene is built)
//   OnEnable   each time it becomes enabled and active in hierarchy (after OnCreate)
//   OnStart    once, in the start step of the first frame that begins after it was enabled,
//              before its first OnUpdate
//   OnUpdate / OnLateUpdate  once per frame while enabled and active (only components that
//              override them are visited)
//   OnDisable  when it stops being enabled and active (deactivation, SetEnabled(false), destroy)
//   OnDestroy  when it is destroyed, only if OnCreate ran
//   OnPause / OnFocus / OnQuit  application notifications, to enabled and active components
// Activation walks the hierarchy parent first; each object's components in their order.
// Deactivating an object stops the routines of its components. Destroy is deferred to the
// end of the frame; DestroyImmediate is for scene teardown and tests.
#include "engine/math.h"
#include "engine/routine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace engine {

class Component;
class Engine;
class GameObject;
class Scene;
class Transform;

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    uint64_t instanceId() const { return id_; }
    // False once destruction has been requested (the object may still exist until frame end).
    bool IsAlive() const { return !destroyRequested_; }
    // Expires when the object is freed. Made on first use (main thread only): most objects
    // are never watched, and a scene builds thousands of them.
    std::weak_ptr<void> lifetimeToken() const {
        if (!token_) token_ = std::make_shared<char>(0);
        return token_;
    }

protected:
    friend class Engine;
    friend class GameObject;
    std::string name_;
    bool destroyRequested_ = false;

private:
    uint64_t id_;
    mutable std::shared_ptr<char> token_;
};

// A pointer that reads as null once its object is gone.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(T* p) : ptr_(p), token_(p ? p->lifetimeToken() : std::weak_ptr<void>{}) {}
    T* get() const { return (ptr_ && !token_.expired()) ? ptr_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    T* ptr_ = nullptr;
    std::weak_ptr<void> token_;
};

class Transform {
public:
    GameObject* gameObject() const { return go_; }
    Transform* parent() const { return parent_; }
    const std::vector<Transform*>& children() const { return children_; }
    size_t childCount() const { return children_.size(); }
    Transform* GetChild(size_t i) const { return children_.at(i); }
    Transform* Find(const std::string& childName) const;  // direct child by name

    // Reparenting keeps the world pose unless worldPositionStays is false.
    void SetParent(Transform* parent, bool worldPositionStays = true);

    const Vector3& localPosition() const { return localPosition_; }
    const Quaternion& localRotation() const { return localRotation_; }
    const Vector3& localScale() const { return localScale_; }
    void SetLocalPosition(const Vector3& p) { localPosition_ = p; }
    void SetLocalRotation(const Quaternion& q) { localRotation_ = q; }
    void SetLocalScale(const Vector3& s) { localScale_ = s; }
    Vector3 localEulerAngles() const { return QuaternionToEuler(localRotation_); }
    void SetLocalEulerAngles(const Vector3& e) { localRotation_ = EulerToQuaternion(e); }

    Vector3 position() const;
    Quaternion rotation() const;
    Vector3 lossyScale() const;
    Vector3 eulerAngles() const { return QuaternionToEuler(rotation()); }
    void SetPosition(const Vector3& p);
    void SetRotation(const Quaternion& q);
    void SetEulerAngles(const Vector3& e) { SetRotation(EulerToQuaternion(e)); }

    Matrix4 localToWorldMatrix() const;
    Vector3 TransformPoint(const Vector3& p) const;
    Vector3 InverseTransformPoint(const Vector3& p) const;
    Vector3 forward() const { return rotation() * Vector3(0, 0, 1); }
    Vector3 up() const { return rotation() * Vector3(0, 1, 0); }
    Vector3 right() const { return rotation() * Vector3(1, 0, 0); }

private:
    friend class GameObject;
    friend class Engine;
    explicit Transform(GameObject* go) : go_(go) {}

    GameObject* go_;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    Vector3 localPosition_{0, 0, 0};
    Quaternion localRotation_ = IdentityRotation();
    Vector3 localScale_{1, 1, 1};
};

class Component : public Object {
public:
    ~Component() override;

    GameObject* gameObject() const { return go_; }
    Transform* transform() const;
    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool isActiveAndEnabled() const { return live_; }

    template <class T> T* GetComponent() const;
    template <class T> std::vector<T*> GetComponents() const;
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;

    // Starts a routine on this component; it runs synchronously to its first wait.
    // Returns null (and destroys the routine) if the component is not active and enabled.
    std::shared_ptr<Coroutine> StartCoroutine(Routine routine);
    void StopCoroutine(const std::shared_ptr<Coroutine>& routine);
    void StopAllCoroutines();

    // Hooks (see the order above). Public so that the engine can tell, at AddComponent,
    // whether a component type overrides its per-frame hooks.
    virtual void OnCreate() {}
    virtual void OnEnable() {}
    virtual void OnStart() {}
    virtual void OnUpdate() {}
    virtual void OnLateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnPause(bool paused) {}
    virtual void OnFocus(bool focused) {}
    virtual void OnQuit() {}

private:
    friend class Coroutine;
    friend class Engine;
    friend class GameObject;
    void RemoveRoutine(Coroutine* c);

    GameObject* go_ = nullptr;
    bool enabled_ = true;
    bool created_ = false;
    bool started_ = false;
    bool live_ = false;  // OnEnable ran and OnDisable has not
    bool wantsUpdate_ = false;
    bool wantsLateUpdate_ = false;
    // Whether the type overrides OnCreate / OnEnable, and whether it needs the start step at
    // all (OnStart, or a per-frame hook, which joins its list when started). Set by
    // AddComponent; a hook that is only the empty base one is not called: objects are built
    // by the thousand.
    bool wantsCreate_ = true;
    bool wantsEnable_ = true;
    bool needsStart_ = true;
    size_t updateSlot_ = static_cast<size_t>(-1);
    size_t lateSlot_ = static_cast<size_t>(-1);
    size_t startSlot_ = static_cast<size_t>(-1);
    std::vector<std::shared_ptr<Coroutine>> routines_;
};

namespace detail {
// Writes an exception thrown by a component's hook to the error log; called from a catch block.
void LogHookException(const Component* c, const char* hook) noexcept;
// Runs one hook of a component. What it throws is logged and stops there, so one faulty
// component neither ends the frame for the others nor the process before its quit-time work.
template <class... A, class... B>
void CallHook(Component* c, const char* hook, void (Component::*fn)(A...), B&&... args) noexcept {
    try {
        (c->*fn)(std::forward<B>(args)...);
    } catch (...) {
        LogHookException(c, hook);
    }
}
}  // namespace detail

// The components of one object, in order. Most objects carry one or two: those are kept
// inside the object, so attaching them allocates nothing besides the component itself.
// Entries are removed in place (the rest keep their order) and destroyed first to last.
class ComponentList {
public:
    using Owned = std::unique_ptr<Component>;

    ComponentList() = default;
    ComponentList(const ComponentList&) = delete;
    ComponentList& operator=(const ComponentList&) = delete;
    ~ComponentList();

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Owned& operator[](size_t i) const { return data_[i]; }
    Owned& operator[](size_t i) { return data_[i]; }
    const Owned* begin() const { return data_; }
    const Owned* end() const { return data_ + size_; }
    Owned* begin() { return data_; }
    Owned* end() { return data_ + size_; }

    void push_back(Owned c) {
        if (size_ == capacity_) Grow();
        data_[size_++] = std::move(c);
    }
    void erase(Owned* at);
    void clear();

private:
    void Grow();

    static constexpr uint32_t kInline = 2;
    Owned inline_[kInline];
    Owned* data_ = inline_;
    uint32_t size_ = 0;
    uint32_t capacity_ = kInline;
};

class GameObject final : public Object {
public:
    // A new, active, empty object at the root of `scene` (the active scene when null).
    static GameObject* Create(std::string name = "GameObject", Scene* scene = nullptr);
    ~GameObject() override;

    Transform* transform() { return &transform_; }
    const Transform* transform() const { return &transform_; }
    Scene* scene() const { return scene_; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    void SetActive(bool active);

    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = c.get();
        raw->wantsUpdate_ = !std::is_same_v<decltype(&T::OnUpdate), void (Component::*)()>;
        raw->wantsLateUpdate_ = !std::is_same_v<decltype(&T::OnLateUpdate), void (Component::*)()>;
        raw->wantsCreate_ = !std::is_same_v<decltype(&T::OnCreate), void (Component::*)()>;
        raw->wantsEnable_ = !std::is_same_v<decltype(&T::OnEnable), void (Component::*)()>;
        raw->needsStart_ = raw->wantsUpdate_ || raw->wantsLateUpdate_ ||
                           !std::is_same_v<decltype(&T::OnStart), void (Component::*)()>;
        Attach(std::move(c));
        return raw;
    }
    template <class T> T* GetComponent() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyRequested_) return t;
        return nullptr;
    }
    template <class T> std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyRequested_) out.push_back(t);
        return out;
    }
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (Transform* ch : transform_.children())
            if (auto* t = ch->gameObject()->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    const ComponentList& components() const { return components_; }

    // Moves a root object to the persistent scene, which is never unloaded.
    void DontDestroyOnLoad();

private:
    friend class Engine;
    friend class Scene;
    friend class SceneManager;
    friend class Transform;
    friend class Component;
    explicit GameObject(std::string name);
    void Attach(std::unique_ptr<Component> c);
    void SetScene(Scene* scene);  // moves the subtree
    // Activation walk for a subtree whose active-in-hierarchy changed.
    void PropagateActivation(bool nowActive);

    Transform transform_;
    Scene* scene_ = nullptr;
    bool activeSelf_ = true;
    bool destroying_ = false;
    ComponentList components_;
};

// Deferred destruction (end of the frame). Destroying an object destroys its children.
void Destroy(Object* obj);
// Immediate destruction: hooks run now. Not to be called from a hook of the object itself.
void DestroyImmediate(Object* obj);

template <class T> T* Component::GetComponent() const { return go_->GetComponent<T>(); }
template <class T> std::vector<T*> Component::GetComponents() const { return go_->GetComponents<T>(); }
template <class T> T* Component::GetComponentInChildren(bool includeInactive) const {
    return go_->GetComponentInChildren<T>(includeInactive);
}

}  // namespace engine
