#pragma once
// The application framework's component registry. Each framework component registers
// itself under its concrete type when it is created and leaves when destroyed, so the
// application can fetch "the" event component, "the" procedure component and so on.
#include "engine/object.h"

#include <typeindex>

namespace appfw {

class FrameworkComponent : public engine::Component {
public:
    void OnCreate() override;
    void OnDestroy() override;
};

class Framework {
public:
    template <class T> static T* GetComponent() { return static_cast<T*>(Find(typeid(T))); }
    static FrameworkComponent* Find(std::type_index type);

private:
    friend class FrameworkComponent;
    static void Add(FrameworkComponent* c);
    static void Remove(FrameworkComponent* c);
};

}  // namespace appfw
