/*
 * Encodes bytes as hexadecimal text, reserving two or three characters per byte up front so that
 * appending does not reallocate.
 */
#include "hex/hex.h"

namespace hex {

std::string Encode(std::span<const std::uint8_t> bytes, Case letters, char separator) {
    std::string out;
    out.reserve(bytes.size() * (separator ? 3 : 2));
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (separator && i != 0) out += separator;
        AppendByte(out, bytes[i], letters);
    }
    return out;
}

}  // namespace hex
