#pragma once
// The map datums a place's position may be authored in, and their exact conversion to
// WGS-84. Places in mainland China are usually surveyed on the local map services, whose
// coordinates are offset from GPS by hundreds of metres; distances and the map list need
// WGS-84, to compare with the device's fix.
#include <array>
#include <optional>
#include <string_view>

namespace Halvane {

enum class Datum { Wgs84, Gcj02, Bd09 };

// "WGS-84", "GCJ-02" or "BD-09", spelt exactly; anything else has no datum.
std::optional<Datum> ParseDatum(std::string_view name);
std::string_view DatumName(Datum datum);

// The WGS-84 position (latitude, longitude in degrees) whose forward conversion gives
// `lat, lon` in `datum`, to 1e-7° or better wherever the forward conversion is defined.
// Unlike the single inverse step of GpsUtil, the forward offset is undone by iteration.
// Near the edges of the offset area two WGS-84 points can have the same image; the one
// inside the area is taken, since a coordinate in a local datum was surveyed there.
std::array<double, 2> ToWgs84(Datum datum, double lat, double lon);

}  // namespace Halvane
