#pragma once
// The four place-describing configuration items. They load only when the map-list phase
// starts them.
#include "config/config_item.h"
#include "config/config_records.h"

namespace Halvane {

class RegionConfig : public ConfigItem<MapRegionConfigDatas> {
public:
    static constexpr std::string_view kFullName = "Halvane.RegionConfig";
    std::string_view FullName() const override { return kFullName; }
    std::string ConfigFileName() const override;
    std::string OCContentID() const override;
    // Appends to a cloud list that is already held, so that in debug mode the regular and
    // the debug list end up concatenated in arrival order.
    void OnNetDataLoaded(const std::string& configData) override;

protected:
    // No file-name test; in debug mode the debug region list is fetched too, and only the
    // last of the two reports carries allFinish.
    void GetNetConfig(NetConfigCallback callback) override;
    records::Result<MapRegionConfigDatas> Read(std::string_view text) const override { return ReadRegionFile(text); }
};

class MapInfoConfig : public ConfigItem<ConfigTool::MapInfo> {
public:
    static constexpr std::string_view kFullName = "Halvane.MapInfoConfig";
    std::string_view FullName() const override { return kFullName; }
    std::string ConfigFileName() const override;
    std::string OCContentID() const override;

protected:
    records::Result<ConfigTool::MapInfo> Read(std::string_view text) const override { return ReadMapInfoFile(text); }
};

class ContentsConfig : public ConfigItem<ConfigTool::ContentData> {
public:
    static constexpr std::string_view kFullName = "Halvane.ContentsConfig";
    std::string_view FullName() const override { return kFullName; }
    std::string ConfigFileName() const override;
    std::string OCContentID() const override;

protected:
    records::Result<ConfigTool::ContentData> Read(std::string_view text) const override { return ReadContentsFile(text); }
};

class DevicesConfig : public ConfigItem<ConfigTool::DevicesConfigData> {
public:
    static constexpr std::string_view kFullName = "Halvane.DevicesConfig";
    std::string_view FullName() const override { return kFullName; }
    std::string ConfigFileName() const override;
    std::string OCContentID() const override;

protected:
    records::Result<ConfigTool::DevicesConfigData> Read(std::string_view text) const override {
        return ReadDevicesFile(text);
    }
};

}  // namespace Halvane
