#pragma once
// Byte and text encodings, digests and Base64.
//
// Strings are UTF-8. Text is read as Unicode scalar values: an ill-formed UTF-8 sequence in
// a string or in UTF-8 bytes reads as one U+FFFD per maximal ill-formed subpart (the
// Unicode replacement practice), so every result is well-formed. Likewise undecodable
// UTF-7/UTF-16LE/UTF-32LE input becomes U+FFFD: a lone surrogate or an out-of-range UTF-32
// unit per unit, a truncated unit at the end once. ASCII: every character outside 7-bit
// ASCII becomes one "?", in both directions. No byte-order mark is written, and none is
// expected: leading FEFF bytes decode to the character U+FEFF like any other.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace KestFramework {

using Bytes = std::vector<std::uint8_t>;

class DoEncoding {
public:
    static Bytes GetByteUTF8(std::string_view str);
    static std::string GetStringUTF8(std::span<const std::uint8_t> data);
    static Bytes GetByteUTF7(std::string_view str);
    static std::string GetStringUTF7(std::span<const std::uint8_t> data);
    static Bytes GetByteUTF32(std::string_view str);  // little-endian
    static std::string GetStringUTF32(std::span<const std::uint8_t> data);
    static Bytes GetByteUnicode(std::string_view str);  // UTF-16, little-endian
    static std::string GetStringUnicode(std::span<const std::uint8_t> data);
    static Bytes GetByteASCII(std::string_view str);
    static std::string GetStringASCII(std::span<const std::uint8_t> data);

    // Each byte as two upper-case hexadecimal digits, separated by "-" ("01-AB-FF").
    static std::string ConvertToString(std::span<const std::uint8_t> data);

    static Bytes ToMD5(std::span<const std::uint8_t> data);     // 16 bytes
    static Bytes ToSHA1(std::span<const std::uint8_t> data);    // 20 bytes
    static Bytes ToSHA256(std::span<const std::uint8_t> data);  // 32 bytes

    // Standard Base64 with padding, no line breaks.
    static std::string ToBase64(std::span<const std::uint8_t> data);
    // The inverse; spaces, tabs and line breaks are ignored. Throws std::invalid_argument
    // for any other character outside the alphabet, misplaced padding or a length that is
    // not a multiple of four.
    static Bytes FromBase64(std::string_view text);
};

class Encoder {
public:
    static Bytes EncodeUTF8(std::string_view str) { return DoEncoding::GetByteUTF8(str); }
};

class Decoder {
public:
    static std::string DecodeUTF8(std::span<const std::uint8_t> data) { return DoEncoding::GetStringUTF8(data); }
};

}  // namespace KestFramework
