#pragma once
// The records of the configuration files (streaming assets "/Configs/" and their cloud
// copies) and the asset-path-note file, and the readers and writers of those files.
//
// Reading follows the records rules (exact key, then ignoring case; unknown keys
// ignored; missing keys keep defaults; null into a string, list or dictionary gives
// it empty, into an optional gives nothing). A null string and a null list or
// dictionary are held as empty ones.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/fields.h"
#include "records/result.h"

namespace Halvane::ConfigTool {

// A position, in WGS-84 (GPS) unless `datum` names another map datum: "GCJ-02" or
// "BD-09" for places surveyed on the local map services of mainland China. Absent, the
// position is WGS-84, so files written before the key keep their meaning.
struct Location {
    double longitude = 0;  // degrees east
    double latitude = 0;   // degrees north
    std::optional<std::string> datum;

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("longitude", &Location::longitude),
                               records::Field("latitude", &Location::latitude),
                               records::Field("datum", &Location::datum).OmitWhenEmpty());
    }
    friend bool operator==(const Location&, const Location&) = default;
};

// How one place is localized and annotated in the cloud. APIKey and APISecret are
// secret material: never log them.
struct MapServiceInfo {
    std::string Label;
    std::string ServerAddress;
    std::string APIKey;
    std::string APISecret;
    std::string CloudLocalizerAppID;
    std::string Host;  // empty: the annotation service's default host
    std::string AraID;

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("Label", &MapServiceInfo::Label),
                               records::Field("ServerAddress", &MapServiceInfo::ServerAddress),
                               records::Field("APIKey", &MapServiceInfo::APIKey),
                               records::Field("APISecret", &MapServiceInfo::APISecret),
                               records::Field("CloudLocalizerAppID", &MapServiceInfo::CloudLocalizerAppID),
                               records::Field("Host", &MapServiceInfo::Host),
                               records::Field("AraID", &MapServiceInfo::AraID));
    }
    friend bool operator==(const MapServiceInfo&, const MapServiceInfo&) = default;
};

// The map-info file: place label -> service record.
struct MapInfo {
    std::map<std::string, MapServiceInfo> mapInfo;

    static constexpr auto Fields() { return std::make_tuple(records::Field("mapInfo", &MapInfo::mapInfo)); }
};

// The address of one content object's build per phone platform.
struct ContentUrls {
    std::string Android;
    std::string IPhonePlayer;

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("Android", &ContentUrls::Android),
                               records::Field("IPhonePlayer", &ContentUrls::IPhonePlayer));
    }
    friend bool operator==(const ContentUrls&, const ContentUrls&) = default;
};

struct ContentItem {
    std::string Label;
    ContentUrls Urls;

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("Label", &ContentItem::Label), records::Field("Urls", &ContentItem::Urls));
    }
    friend bool operator==(const ContentItem&, const ContentItem&) = default;
};

// The contents file: annotation name -> content.
struct ContentData {
    std::map<std::string, ContentItem> Contents;

    static constexpr auto Fields() { return std::make_tuple(records::Field("Contents", &ContentData::Contents)); }
};

// The devices file.
struct DevicesConfigData {
    bool NREnable = false;   // carried, not used
    bool AutoFocus = false;  // the AR camera runs with continuous auto focus
    std::string EifPath;     // not empty: recorded frame file replayed instead of the camera

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("NREnable", &DevicesConfigData::NREnable),
                               records::Field("AutoFocus", &DevicesConfigData::AutoFocus),
                               records::Field("EifPath", &DevicesConfigData::EifPath));
    }
    friend bool operator==(const DevicesConfigData&, const DevicesConfigData&) = default;
};

}  // namespace Halvane::ConfigTool

namespace Halvane {

// One mapped place as the map list shows it.
struct RegionData {
    std::string Label;   // handed to the AR scene as "MapLabel"; key into MapInfo.mapInfo
    std::string Name;
    std::string Description;
    std::string Scene;   // carried, not used
    std::string Image;   // content path of the first picture
    std::string Image2;  // second picture; ignored when empty or equal to Image
    bool Enable = false; // listed only when true
    bool DebugMode = false;  // carried, not used
    std::optional<ConfigTool::Location> location;  // absent or null: no position

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("Label", &RegionData::Label), records::Field("Name", &RegionData::Name),
                               records::Field("Description", &RegionData::Description),
                               records::Field("Scene", &RegionData::Scene), records::Field("Image", &RegionData::Image),
                               records::Field("Image2", &RegionData::Image2),
                               records::Field("Enable", &RegionData::Enable),
                               records::Field("DebugMode", &RegionData::DebugMode),
                               records::Field("location", &RegionData::location));
    }
    friend bool operator==(const RegionData&, const RegionData&) = default;
};

// The region file: places in file order.
struct MapRegionConfigDatas {
    std::vector<RegionData> regionsConfig;

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("regionsConfig", &MapRegionConfigDatas::regionsConfig));
    }
};

// One downloaded content file, as the asset path notes record it. Written with its
// seven fields followed by the five read-only properties; on reading, the property
// keys ("Path", "Name", ...) match the properties exactly and are ignored, so they
// never overwrite filePath or name.
class FileInfo {
public:
    std::string key;        // the requested content path; the record's key in the notes
    std::string name;       // file name without extension
    std::string extension;  // with its leading dot
    std::string filePath;   // relative to the persistent-data folder: "Contents/" + file name
    std::string url;        // where it was downloaded from
    std::string contentID;  // the content identifier it was resolved from; empty (written as null) for a web address
    std::int64_t modifired = 0;  // the cloud's modification time at download

    const std::string& Path() const { return filePath; }
    const std::string& Name() const { return name; }
    std::int64_t Modifired() const { return modifired; }
    const std::string& Extension() const { return extension; }
    const std::string& ContentID() const { return contentID; }
    // A downloaded file holds nothing in memory.
    void Unload() {}

    // Equal when name, modifired and filePath are equal; the other fields do not count.
    friend bool operator==(const FileInfo& a, const FileInfo& b) {
        return a.name == b.name && a.modifired == b.modifired && a.filePath == b.filePath;
    }

    static constexpr auto Fields() {
        return std::make_tuple(
            records::Field("key", &FileInfo::key), records::Field("name", &FileInfo::name),
            records::Field("extension", &FileInfo::extension), records::Field("filePath", &FileInfo::filePath),
            records::Field("url", &FileInfo::url), records::Field("contentID", &FileInfo::contentID).NullWhenEmpty(),
            records::Field("modifired", &FileInfo::modifired), records::Property("Path", &FileInfo::Path),
            records::Property("Name", &FileInfo::Name), records::Property("Modifired", &FileInfo::Modifired),
            records::Property("Extension", &FileInfo::Extension),
            records::Property("ContentID", &FileInfo::ContentID).NullWhenEmpty());
    }
};

// The asset-path-note file: content path -> downloaded file.
struct AssetPathNote {
    std::map<std::string, FileInfo> downloadFiles;

    static AssetPathNote CreateEmpty() { return AssetPathNote{}; }

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("downloadFiles", &AssetPathNote::downloadFiles));
    }
};

// Readers of the files (local or cloud copy). The error says what is wrong and where.
records::Result<MapRegionConfigDatas> ReadRegionFile(std::string_view text);
records::Result<ConfigTool::MapInfo> ReadMapInfoFile(std::string_view text);
records::Result<ConfigTool::ContentData> ReadContentsFile(std::string_view text);
records::Result<ConfigTool::DevicesConfigData> ReadDevicesFile(std::string_view text);
records::Result<AssetPathNote> ReadAssetPathNoteFile(std::string_view text);

// The asset-path-note file's text: compact, fields in declaration order.
std::string WriteAssetPathNoteFile(const AssetPathNote& note);

}  // namespace Halvane
