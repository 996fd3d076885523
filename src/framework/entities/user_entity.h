#pragma once
// The user of the world: the block triggers follow the world position of UserEntity::Main,
// the earliest-enabled user that is still enabled. A user registers itself while enabled.
#include "framework/entities/entity.h"
#include "framework/entities/id_map.h"

#include <string>
#include <vector>

namespace KestFramework {

class UserEntity : public Entity {
public:
    static std::vector<std::string> userList;
    static IdMap<UserEntity*> userEntitys;

    static UserEntity* Main();
    static bool HasUser() { return !userList.empty(); }
    // Logs an error and changes nothing when the id is already registered.
    static void Register(UserEntity* user);
    static void Deregister(UserEntity* user);

    void OnEnable() override { Register(this); }
    void OnDisable() override { Deregister(this); }

    engine::Vector3 Position() const { return transform()->position(); }
    void SetPosition(const engine::Vector3& v) { transform()->SetPosition(v); }
    engine::Vector3 LocalPosition() const { return transform()->localPosition(); }
    void SetLocalPosition(const engine::Vector3& v) { transform()->SetLocalPosition(v); }
    engine::Vector3 EularAngles() const { return transform()->eulerAngles(); }
    void SetEularAngles(const engine::Vector3& v) { transform()->SetEulerAngles(v); }
    engine::Vector3 LocalEularAngles() const { return transform()->localEulerAngles(); }
    void SetLocalEularAngles(const engine::Vector3& v) { transform()->SetLocalEulerAngles(v); }
    engine::Quaternion Rotation() const { return transform()->rotation(); }
    void SetRotation(const engine::Quaternion& q) { transform()->SetRotation(q); }
    engine::Quaternion LocalRotation() const { return transform()->localRotation(); }
    void SetLocalRotation(const engine::Quaternion& q) { transform()->SetLocalRotation(q); }
    bool Active() const { return gameObject()->activeInHierarchy(); }

private:
    // The id a user registered under, so that a later change of `id` still deregisters it.
    std::string registeredId_;
};

}  // namespace KestFramework
