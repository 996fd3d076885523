// Place map files come from a pack folder anyone can edit: the reader refuses a bad one
// with a reason or reads it whole, and what it read writes back to the same bytes.
#include "fuzz_check.h"
#include "place_map.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto map = halvane_place::DecodePlaceMap(bytes);
    if (!map) {
        HV_FUZZ_CHECK(!map.Error().empty(), "a refusal names its reason");
        return 0;
    }
    HV_FUZZ_CHECK(map.Value().points.size() * 44 <= size, "points lie inside the file");
    HV_FUZZ_CHECK(halvane_place::EncodePlaceMap(map.Value()) == bytes, "an accepted map writes back to its bytes");
    return 0;
}
