/*
 * Keeps the enabled users in registration order beside a map by id; both change together.
 */
#include "framework/entities/user_entity.h"

#include "engine/log.h"

#include <algorithm>

namespace KestFramework {

std::vector<std::string> UserEntity::userList;
IdMap<UserEntity*> UserEntity::userEntitys;

UserEntity* UserEntity::Main() {
    if (userList.empty()) return nullptr;
    // The front is the earliest; with A and B registered, removing A makes B the main user.
    auto* found = userEntitys.Find(userList.front());
    return found ? *found : nullptr;
}

void UserEntity::Register(UserEntity* user) {
    const std::string& id = user->GetID();
    if (userEntitys.Contains(id)) {
        engine::Log::Error("UserEntity.Register error: user has alreally exist : " + id);
        return;
    }
    userList.push_back(id);
    userEntitys.Add(id, user);
    user->registeredId_ = id;
}

void UserEntity::Deregister(UserEntity* user) {
    const std::string& id = user->registeredId_;
    auto* found = userEntitys.Find(id);
    // A user refused as a duplicate has no registeredId_, so its deregistration leaves the holder
    // alone.
    if (id.empty() || !found || *found != user) return;
    userEntitys.Remove(id);
    userList.erase(std::find(userList.begin(), userList.end(), id));
    // Cleared last because id refers to this string.
    user->registeredId_.clear();
}

}  // namespace KestFramework
