#pragma once
// The framework's standard components. This application exercises only the base, data-node,
// event, procedure and web-request components (their own headers); the rest exist so that a
// scene can hold them and the entry component can fetch them.
#include "appfw/framework.h"
#include "appfw/variables.h"

namespace appfw {

// Resets the game speed before each scene load.
class BaseComponent : public FrameworkComponent {
public:
    float gameSpeed() const;
    void SetGameSpeed(float speed);
    void ResetNormalGameSpeed() { SetGameSpeed(1); }
};

// The named-data store.
class DataNodeComponent : public FrameworkComponent {
public:
    bool HasData(const std::string& path) const { return data_.Has(path); }
    template <class T> void SetData(const std::string& path, T value) { data_.Set<T>(path, std::move(value)); }
    template <class T> std::optional<T> GetData(const std::string& path) const { return data_.Get<T>(path); }
    bool RemoveData(const std::string& path) { return data_.Remove(path); }

private:
    Variables data_;
};

class ConfigComponent : public FrameworkComponent {};
class DataTableComponent : public FrameworkComponent {};
class DebuggerComponent : public FrameworkComponent {};
class DownloadComponent : public FrameworkComponent {};
class EntityComponent : public FrameworkComponent {};
class FileSystemComponent : public FrameworkComponent {};
class FsmComponent : public FrameworkComponent {};
class LocalizationComponent : public FrameworkComponent {};
class NetworkComponent : public FrameworkComponent {};
class ObjectPoolComponent : public FrameworkComponent {};
class ResourceComponent : public FrameworkComponent {};
class SceneComponent : public FrameworkComponent {};
class SettingComponent : public FrameworkComponent {};
class SoundComponent : public FrameworkComponent {};
class UIComponent : public FrameworkComponent {};

}  // namespace appfw
