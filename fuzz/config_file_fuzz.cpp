// One configuration file reader on arbitrary bytes (the file is chosen at build time):
// a record or an error, never a crash; a record that was read writes JSON that reads
// back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/config_records.h"
#include "config/debug_mode_records.h"
#include "fuzz_check.h"
#include "records/json.h"

namespace {

template <class T, class Reader>
void Check(std::string_view text, Reader read) {
    auto result = read(text);
    if (!result) {
        HV_FUZZ_CHECK(!result.GetError().message.empty(), "a failure carries a message");
        return;
    }
    const std::string written = records::ToJson(result.Value());
    auto again = records::FromJson<T>(written);
    HV_FUZZ_CHECK(again.HasValue(), again.ErrorText() + " in " + written);
    HV_FUZZ_CHECK(records::ToJson(again.Value()) == written, written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
#if defined(HV_FUZZ_REGION_FILE)
    Check<Halvane::MapRegionConfigDatas>(text, Halvane::ReadRegionFile);
#elif defined(HV_FUZZ_MAP_INFO_FILE)
    Check<Halvane::ConfigTool::MapInfo>(text, Halvane::ReadMapInfoFile);
#elif defined(HV_FUZZ_CONTENTS_FILE)
    Check<Halvane::ConfigTool::ContentData>(text, Halvane::ReadContentsFile);
#elif defined(HV_FUZZ_DEVICES_FILE)
    Check<Halvane::ConfigTool::DevicesConfigData>(text, Halvane::ReadDevicesFile);
#elif defined(HV_FUZZ_DEBUG_MODE_FILE)
    Check<Halvane::DebugMode>(text, Halvane::ReadDebugModeFile);
#else
#error "choose the configuration file to fuzz"
#endif
    return 0;
}
