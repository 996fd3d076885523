// The download index (asset-path-note file) on arbitrary bytes. The application writes
// this file itself and reads it back at the next start, so beyond "never a crash":
// what was read writes a file that reads back to equal records.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/config_records.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto note = Halvane::ReadAssetPathNoteFile(text);
    if (!note) {
        HV_FUZZ_CHECK(!note.GetError().message.empty(), "a failure carries a message");
        return 0;
    }
    const std::string written = Halvane::WriteAssetPathNoteFile(note.Value());
    auto back = Halvane::ReadAssetPathNoteFile(written);
    HV_FUZZ_CHECK(back.HasValue(), back.ErrorText() + " in " + written);
    const auto& before = note.Value().downloadFiles;
    const auto& after = back.Value().downloadFiles;
    HV_FUZZ_CHECK(before.size() == after.size(), written);
    for (const auto& [key, file] : before) {
        auto it = after.find(key);
        HV_FUZZ_CHECK(it != after.end(), key);
        HV_FUZZ_CHECK(it->second == file, key);
        HV_FUZZ_CHECK(it->second.key == file.key && it->second.url == file.url &&
                          it->second.contentID == file.contentID && it->second.extension == file.extension,
                      key);
    }
    return 0;
}
