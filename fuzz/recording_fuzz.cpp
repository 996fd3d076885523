// Untrusted recordings (a file handed to --recording, a pack's walk) must be refused with a
// reason or read whole: never a crash, never a read outside the file.
#include "arengine/localization_protocol.h"
#include "arengine/recording.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto r = vistrel::RecordingReader::FromBytes(bytes);
    if (!r) {
        HV_FUZZ_CHECK(!r.Error().empty(), "a refusal names its reason");
        return 0;
    }
    const auto& rec = *r.Value();
    std::string frame;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < rec.frameCount(); ++i) {
        HV_FUZZ_CHECK(rec.ReadData(i, frame), "an accepted frame reads back");
        total += frame.size();
        if (rec.info(i).answer) (void)vistrel::DecodeLocalizationAnswer(*rec.info(i).answer);
    }
    HV_FUZZ_CHECK(total <= size, "frames lie inside the file");
    return 0;
}
