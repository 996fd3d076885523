/*
 * Runs the procedure state machine from the component's per-frame hook. The first update
 * initialises all procedures and enters the entrance; later ones advance the state time and update
 * the current procedure. Transitions go through ChangeState, and OnDestroy ends the machine.
 */
#include "appfw/procedure.h"

#include "engine/engine.h"
#include "engine/log.h"

#include <cxxabi.h>

#include <cstdlib>

namespace appfw {

std::string ProcedureBase::Name() const {
    int status = 0;
    char* d = abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status);
    std::string n = (status == 0 && d) ? d : typeid(*this).name();
    // The demangler allocates its result with malloc, so it needs free, which also accepts null.
    std::free(d);
    auto pos = n.rfind("::");
    // For "appfw::ProcedureBase" the separator is at 5, so the name starts at 7.
    return pos == std::string::npos ? n : n.substr(pos + 2);
}

ProcedureBase* ProcedureOwner::Find(std::type_index type) const {
    for (auto& s : states_)
        if (std::type_index(typeid(*s)) == type) return s.get();
    return nullptr;
}

void ProcedureOwner::ChangeState(std::type_index type) {
    ProcedureBase* next = Find(type);
    // Checked before anything is left, so an unknown type keeps the current procedure running.
    if (!next) {
        engine::Log::Error(std::string("ProcedureOwner.ChangeState: procedure is not registered: ") + type.name());
        return;
    }
    if (current_) current_->OnLeave(*this, false);
    current_ = next;
    stateTime_ = 0;
    // Reported before the enter callback, which may itself change state again.
    if (onEntered_) onEntered_(*next);
    current_->OnEnter(*this);
}

void ProcedureComponent::OnUpdate() {
    if (!started_) {
        started_ = true;
        for (auto& s : owner_.states_) s->OnInit(owner_);
        if (!owner_.Find(entrance_)) {
            engine::Log::Error("ProcedureComponent: the entrance procedure is not registered");
            return;
        }
        owner_.ChangeState(entrance_);
        return;
    }
    if (ProcedureBase* cur = owner_.current_) {
        // Added before the callback: if that changes state, the new procedure's time stays at 0
        // until the next frame.
        owner_.stateTime_ += engine::Time::deltaTime();
        cur->OnUpdate(owner_, engine::Time::deltaTime(), engine::Time::unscaledDeltaTime());
    }
}

void ProcedureComponent::OnDestroy() {
    // The current procedure leaves, told that this is a shutdown, before any procedure is
    // destroyed.
    if (owner_.current_) owner_.current_->OnLeave(owner_, true);
    owner_.current_ = nullptr;
    for (auto& s : owner_.states_) s->OnDestroy(owner_);
    FrameworkComponent::OnDestroy();
}

}  // namespace appfw
