#pragma once
// The base of every component that takes part in the world model: a stable string id,
// by default a random GUID (36 characters, lower-case, 8-4-4-4-12).
#include "engine/object.h"

#include <string>
#include <vector>

namespace KestFramework {

class Entity : public engine::Component {
public:
    std::string id;

    // Reading generates a GUID when the id is empty; setting stores the value unchanged.
    virtual const std::string& GetID();
    virtual void SetID(std::string value);

    void OnCreate() override { InitID(); }
    void OnStart() override {}
    void OnEnable() override {}
    void OnDisable() override {}
    void OnDestroy() override {}
    // The scene editor's reset of the component.
    virtual void Reset() { InitID(); }

    // Components of type T on the direct children only (children in transform order).
    template <class T> std::vector<T*> GetComponentsFromSingleChildren() const {
        std::vector<T*> out;
        for (engine::Transform* child : transform()->children())
            for (T* c : child->gameObject()->GetComponents<T>()) out.push_back(c);
        return out;
    }

    static std::string NewGuid();

protected:
    void InitID();
};

}  // namespace KestFramework
