#pragma once
// A GUID held as its 16 bytes, in the order of its text form (the first byte is the
// first two hexadecimal digits). Text form: 36 characters, 8-4-4-4-12 hexadecimal
// digits with hyphens, written in lower case.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace records {

struct Guid {
    std::array<std::uint8_t, 16> bytes{};

    // Accepts the 36-character hyphenated form (either case), the same in braces, or
    // the 32 digits without hyphens. Anything else (whitespace included) gives nothing.
    static std::optional<Guid> Parse(std::string_view text);
    // Whether `text` is exactly the text form ToString writes: 36 characters, lower case.
    // Ids that go into addresses and file names are held to this one spelling.
    static bool IsCanonicalText(std::string_view text);
    // A random (version 4) GUID, from the system's random source (libuuid).
    static Guid NewGuid();

    // 36 characters, lower case.
    std::string ToString() const;
    // The same 36 characters written to `out` (no terminating zero), for callers that keep
    // the text in their own storage.
    void WriteText(char* out) const;
    bool IsEmpty() const;

    friend auto operator<=>(const Guid&, const Guid&) = default;
    friend bool operator==(const Guid&, const Guid&) = default;
};

}  // namespace records
