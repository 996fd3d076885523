/*
 * Turns configuration texts and cloud answers into records, and the asset path notes back into
 * text. Each function only names the record type; the keys come from that type's Fields(). A
 * failed read comes back inside the Result, so callers test it before taking the value.
 */
#include "config/config_records.h"

#include "config/cloud_records.h"
#include "config/debug_mode_records.h"
#include "records/json.h"

namespace Halvane {

// A place given only a "Label" still reads well: Enable stays false, so it is not listed, and
// location stays empty.
records::Result<MapRegionConfigDatas> ReadRegionFile(std::string_view text) {
    return records::FromJson<MapRegionConfigDatas>(text);
}

records::Result<ConfigTool::MapInfo> ReadMapInfoFile(std::string_view text) {
    return records::FromJson<ConfigTool::MapInfo>(text);
}

records::Result<ConfigTool::ContentData> ReadContentsFile(std::string_view text) {
    return records::FromJson<ConfigTool::ContentData>(text);
}

records::Result<ConfigTool::DevicesConfigData> ReadDevicesFile(std::string_view text) {
    return records::FromJson<ConfigTool::DevicesConfigData>(text);
}

records::Result<AssetPathNote> ReadAssetPathNoteFile(std::string_view text) {
    return records::FromJson<AssetPathNote>(text);
}

// An empty contentID is written as null and reads back as empty.
std::string WriteAssetPathNoteFile(const AssetPathNote& note) { return records::ToJson(note); }

records::Result<DebugMode> ReadDebugModeFile(std::string_view text) { return records::FromJson<DebugMode>(text); }

}  // namespace Halvane

namespace Vistrel::Network::OC {
records::Result<GetContentResult> ReadGetContentResult(std::string_view text) {
    return records::FromJson<GetContentResult>(text);
}
}  // namespace Vistrel::Network::OC

namespace Vistrel::Network::CLS {
records::Result<GetARAnnotationResult> ReadGetARAnnotationResult(std::string_view text) {
    return records::FromJson<GetARAnnotationResult>(text);
}
}  // namespace Vistrel::Network::CLS
