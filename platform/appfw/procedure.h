#pragma once
// The procedure state machine: procedures are its states, each with enter, per-frame and
// leave callbacks. The owner changes state by procedure type and holds named, typed data
// that the procedures hand to each other. ChangeState is immediate: the current procedure
// leaves, then the next one enters, before ChangeState returns.
#include "appfw/framework.h"
#include "appfw/variables.h"

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace appfw {

class ProcedureOwner;

class ProcedureBase {
public:
    virtual ~ProcedureBase() = default;
    virtual void OnInit(ProcedureOwner& owner) {}
    virtual void OnEnter(ProcedureOwner& owner) {}
    virtual void OnUpdate(ProcedureOwner& owner, float elapseSeconds, float realElapseSeconds) {}
    virtual void OnLeave(ProcedureOwner& owner, bool isShutdown) {}
    virtual void OnDestroy(ProcedureOwner& owner) {}
    // The class name without namespaces (for logs and reports).
    std::string Name() const;
};

class ProcedureOwner {
public:
    template <class T> void ChangeState() { ChangeState(typeid(T)); }
    void ChangeState(std::type_index type);

    bool HasData(const std::string& name) const { return data_.Has(name); }
    template <class T> void SetData(const std::string& name, T value) { data_.Set<T>(name, std::move(value)); }
    template <class T> std::optional<T> GetData(const std::string& name) const { return data_.Get<T>(name); }
    bool RemoveData(const std::string& name) { return data_.Remove(name); }

    ProcedureBase* CurrentState() const { return current_; }
    template <class T> T* GetState() const { return static_cast<T*>(Find(typeid(T))); }
    float CurrentStateTime() const { return stateTime_; }

private:
    friend class ProcedureComponent;
    ProcedureBase* Find(std::type_index type) const;

    std::vector<std::unique_ptr<ProcedureBase>> states_;
    ProcedureBase* current_ = nullptr;
    float stateTime_ = 0;
    bool changing_ = false;
    Variables data_;
    std::function<void(ProcedureBase&)> onEntered_;
};

class ProcedureComponent : public FrameworkComponent {
public:
    // Scene authoring: the available procedures and the entrance (set before the first frame).
    template <class T, class... Args> T* AddProcedure(Args&&... args) {
        auto p = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = p.get();
        owner_.states_.push_back(std::move(p));
        return raw;
    }
    template <class T> void SetEntrance() { entrance_ = typeid(T); }

    ProcedureOwner& owner() { return owner_; }
    ProcedureBase* CurrentProcedure() const { return owner_.current_; }
    bool started() const { return started_; }
    // Called after each enter (reports, `--quit-on`).
    void SetEnteredListener(std::function<void(ProcedureBase&)> listener) { owner_.onEntered_ = std::move(listener); }

    // The entrance is entered in the first per-frame hook, i.e. after every component of the
    // start scene has run its start hook.
    void OnUpdate() override;
    void OnDestroy() override;

private:
    ProcedureOwner owner_;
    std::type_index entrance_ = typeid(void);
    bool started_ = false;
};

}  // namespace appfw
