#pragma once
// An entity for a process that can be started and stopped and reports when it finished.
#include "framework/entities/entity.h"
#include "framework/events/typed_events.h"

namespace KestFramework {

class ProcessEntity : public Entity {
public:
    Events::PlainEvent OnProcessFinish;

    virtual void StartProcess() = 0;
    virtual void StopProcess() = 0;

protected:
    void InvokeProcessFinish() { OnProcessFinish.Invoke(); }
};

}  // namespace KestFramework
