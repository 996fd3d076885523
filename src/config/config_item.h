#pragma once
// A configuration item holds a local copy (streaming assets) and a cloud copy (content
// service) of one configuration file. StartLoading clears the item and starts both loads;
// LoadingConfig is true until both have ended; GetCurrentConfig prefers the cloud copy.
// A copy whose text does not read as the record counts as a failed load of that copy.
#include "engine/object.h"
#include "records/result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Halvane {

// The cloud side reports (allFinish, result, data, error); the local side (result, data, error).
using NetConfigCallback = std::function<void(bool allFinish, bool result, const std::optional<std::string>& data,
                                             const std::optional<std::string>& error)>;
using LocalConfigCallback =
    std::function<void(bool result, const std::optional<std::string>& data, const std::optional<std::string>& error)>;

template <class T = void>
class ConfigItem;

// The untyped base: what every item offers whatever its record.
template <>
class ConfigItem<void> : public engine::Component {
public:
    virtual std::string ConfigFileName() const = 0;
    virtual std::string OCContentID() const = 0;
    void OnCreate() override {}
    void OnStart() override {}
    void OnDestroy() override {}
    virtual void OnLocalDataLoaded(const std::string& configData) = 0;
    virtual void OnNetDataLoaded(const std::string& configData) = 0;
    virtual bool ConfigLoadFinish() const = 0;
    // The namespace-qualified class name used in log lines, e.g. "Halvane.MapInfoConfig".
    virtual std::string_view FullName() const = 0;

protected:
    // The generic loads, shared by every record type (config_item.cpp).
    void StartLoadingCore();
    void LoadNetCopy(const NetConfigCallback& callback);
    void LoadLocalCopy(const LocalConfigCallback& callback);
    virtual void GetNetConfig(NetConfigCallback callback) { LoadNetCopy(callback); }
    virtual void GetLocalConfig(LocalConfigCallback callback) { LoadLocalCopy(callback); }
    virtual void ClearConfigCore() = 0;
    // Runs `go` now when the network is reachable, else once it is (checked each frame).
    void WhenReachable(std::function<void()> go);
    // The content information of `contentId`, then its resource downloaded as UTF-8 text;
    // exactly one of the two callbacks runs (onFail for any failed step). Only an answer
    // with a success status is the copy: an error page (which may well be JSON that reads
    // as the record) fails the copy, with one error naming the item and the status.
    void FetchCloudCopy(const std::string& contentId, std::function<void(std::string)> onText,
                        std::function<void()> onFail) const;
    bool loading_ = false;
    // Logs that a copy did not read as the record; the copy stays empty.
    void LogUnreadable(const char* copy, const std::string& error) const;
};

template <class T>
class ConfigItem : public ConfigItem<void> {
public:
    std::optional<T> Config;
    std::optional<T> NetConfig;
    // True from StartLoading until both loads have ended. Set by the item only.
    bool LoadingConfig() const { return loading_; }

    void OnLocalDataLoaded(const std::string& configData) override {
        if (auto r = Read(configData)) Config = std::move(r).Value();
        else LogUnreadable("local", r.ErrorText());
    }
    void OnNetDataLoaded(const std::string& configData) override {
        if (auto r = Read(configData)) NetConfig = std::move(r).Value();
        else LogUnreadable("net", r.ErrorText());
    }
    bool ConfigLoadFinish() const override { return !loading_; }

    virtual void StartLoading() { StartLoadingCore(); }
    virtual std::optional<T> GetCurrentConfig() const { return NetConfig ? NetConfig : Config; }
    virtual void ClearConfig() {
        Config.reset();
        NetConfig.reset();
    }

protected:
    virtual records::Result<T> Read(std::string_view text) const = 0;
    // StartLoading's reset is in memory only (the download index keeps its saved file).
    void ClearConfigCore() override {
        Config.reset();
        NetConfig.reset();
    }
};

// "*** " for the values of secret keys (APIKey, APISecret, ...) in a configuration text
// that is about to be logged; everything else stays as it is.
std::string RedactSecrets(std::string_view text);

}  // namespace Halvane
