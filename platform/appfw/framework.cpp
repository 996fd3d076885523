/*
 * Maps each component's concrete type to one instance through a single process-wide table.
 * OnCreate adds the entry, Find looks it up by exact type, and OnDestroy removes it.
 */
#include "appfw/framework.h"

#include "engine/log.h"

#include <unordered_map>

namespace appfw {
namespace {
std::unordered_map<std::type_index, FrameworkComponent*>& Table() {
    static std::unordered_map<std::type_index, FrameworkComponent*> table;
    return table;
}
}  // namespace

void FrameworkComponent::OnCreate() { Framework::Add(this); }
void FrameworkComponent::OnDestroy() { Framework::Remove(this); }

FrameworkComponent* Framework::Find(std::type_index type) {
    auto it = Table().find(type);
    return it == Table().end() ? nullptr : it->second;
}

void Framework::Add(FrameworkComponent* c) {
    // emplace leaves an existing entry alone, so the first component of a type stays registered.
    auto [it, inserted] = Table().emplace(std::type_index(typeid(*c)), c);
    if (!inserted) {
        engine::Log::Error(std::string("Framework: a second framework component of one type was created: ") +
                           typeid(*c).name());
    }
}

void Framework::Remove(FrameworkComponent* c) {
    auto it = Table().find(std::type_index(typeid(*c)));
    // The pointer comparison keeps a rejected duplicate from unregistering the first component.
    if (it != Table().end() && it->second == c) Table().erase(it);
}

}  // namespace appfw
