#pragma once
// Bytes as hexadecimal text: two digits per byte, most significant first.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace hex {

enum class Case { Lower, Upper };

// "00ff10" (Lower) or "00FF10" (Upper); with a `separator` other than '\0' it goes between
// bytes ("00-FF-10"). Empty input gives "".
std::string Encode(std::span<const std::uint8_t> bytes, Case letters = Case::Lower, char separator = '\0');
inline std::string Encode(std::string_view bytes, Case letters = Case::Lower, char separator = '\0') {
    return Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), letters, separator);
}

// Writes the two digits of `byte` at `out`; returns the place after them.
inline char* WriteByte(char* out, std::uint8_t byte, Case letters = Case::Lower) {
    const char* digits = letters == Case::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    out[0] = digits[byte >> 4];
    out[1] = digits[byte & 0x0F];
    return out + 2;
}

// Appends the two digits of `byte` to `out`.
inline void AppendByte(std::string& out, std::uint8_t byte, Case letters = Case::Lower) {
    char two[2];
    WriteByte(two, byte, letters);
    out.append(two, 2);
}

}  // namespace hex
