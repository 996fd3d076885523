#pragma once
// The timestamp and signature of the signed queries of the content and annotation services.
#include <chrono>
#include <string>

#include "cloud/query_map.h"

namespace Vistrel::Network {

class WebHelper {
public:
    // Whole milliseconds since 1970-01-01T00:00:00 UTC, in decimal digits.
    static std::string GetTimestamp();
    // The same for a given instant (whole milliseconds, rounded towards the past).
    static std::string GetTimestamp(std::chrono::system_clock::time_point at);

    // Lower-case hexadecimal SHA-256 (64 digits) of the UTF-8 text made of every key of
    // `dic` followed by its value, keys in ascending byte order, then `secret`. Every key
    // present counts, so the caller signs before adding "signature".
    static std::string GenerateSignature(const QueryMap& dic, const std::string& secret);
};

}  // namespace Vistrel::Network
