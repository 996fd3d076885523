/*
 * Turns dotted version text into numbers and back. Parse reads one part per round and needs two to
 * four; ToString leaves out the parts that are -1.
 */
#include "tessel/tessel.h"

#include <charconv>
#include <limits>

namespace Vistrel::Vasta::Tessel {

std::optional<TesselVersion> TesselVersion::Parse(std::string_view text) {
    int parts[4] = {-1, -1, -1, -1};
    size_t count = 0;
    size_t pos = 0;
    // "0.5.1" gives 0, 5, 1 and -1 for the revision; an empty part, as in "1." or "1..2", or a
    // fifth part gives nothing.
    while (true) {
        if (count == 4) return std::nullopt;
        const size_t dot = text.find('.', pos);
        const std::string_view part = text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        if (part.empty()) return std::nullopt;
        // from_chars would accept a leading minus, so signs are refused first.
        for (char c : part)
            if (c < '0' || c > '9') return std::nullopt;
        int value = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
        parts[count++] = value;
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    if (count < 2) return std::nullopt;
    return TesselVersion{parts[0], parts[1], parts[2], parts[3]};
}

std::string TesselVersion::ToString() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor);
    if (build >= 0) out += "." + std::to_string(build);
    if (build >= 0 && revision >= 0) out += "." + std::to_string(revision);
    return out;
}

}  // namespace Vistrel::Vasta::Tessel
