/*
 * Checks hex::Encode against snprintf for each byte value, then against a table of letter cases
 * and separators, and last with a string_view as input.
 */
#include "hex/hex.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Hex, EncodesEveryByteInBothCasesWithAndWithoutSeparators) {
    std::vector<std::uint8_t> all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
    const std::string lower = hex::Encode(all);
    ASSERT_EQ(lower.size(), 512u);
    for (int b = 0; b < 256; ++b) {
        char expected[3];
        std::snprintf(expected, sizeof expected, "%02x", b);
        // Byte b takes the two digits from offset 2b: 171 is "ab" at 342.
        EXPECT_EQ(lower.substr(static_cast<size_t>(b) * 2, 2), expected) << b;
    }
    struct Case {
        std::vector<std::uint8_t> bytes;
        hex::Case letters;
        char separator;
        const char* text;
    };
    // '\0' means no separator; a '-' goes between bytes only, so a single byte stays "00".
    const Case cases[] = {
        {{}, hex::Case::Lower, '\0', ""},
        {{}, hex::Case::Upper, '-', ""},
        {{0x00}, hex::Case::Upper, '-', "00"},
        {{0xAB, 0x0F, 0xF0}, hex::Case::Lower, '\0', "ab0ff0"},
        {{0xAB, 0x0F, 0xF0}, hex::Case::Upper, '\0', "AB0FF0"},
        {{0xAB, 0x0F, 0xF0}, hex::Case::Upper, '-', "AB-0F-F0"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex::Encode(c.bytes, c.letters, c.separator), c.text);
    EXPECT_EQ(hex::Encode(std::string_view("\x01\xfe", 2)), "01fe");
}

}  // namespace
