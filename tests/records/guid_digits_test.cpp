// Guid::Parse against a plain reading of the same rules, for every byte at every place.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "records/guid.h"

namespace {

// Gives the value of one hex digit of either case, 12 for 'c' or 'C', and -1 for any other byte,
// which Plain turns into a refusal.
int Digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 36 characters with hyphens, the same in braces, or 32 digits.
std::optional<records::Guid> Plain(std::string text) {
    // Braces come off first, so the 36 characters left must still pass the hyphen checks below; 32
    // bare digits in braces make 34 characters and are refused.
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        text = text.substr(1, 36);
    }
    std::string digits;
    if (text.size() == 36) {
        for (std::size_t i = 0; i < 36; ++i) {
            // Only the four hyphen places are checked here; a hyphen elsewhere goes into digits
            // and is refused by Digit.
            if (i == 8 || i == 13 || i == 18 || i == 23) {
                if (text[i] != '-') return std::nullopt;
            } else {
                digits += text[i];
            }
        }
    } else if (text.size() == 32) {
        digits = text;
    } else {
        return std::nullopt;
    }
    records::Guid g;
    for (std::size_t i = 0; i < 16; ++i) {
        // digits holds exactly 32 characters here, 36 less four hyphens or 32 as given, so 2 * i +
        // 1 stops at 31.
        const int hi = Digit(static_cast<unsigned char>(digits[2 * i]));
        const int lo = Digit(static_cast<unsigned char>(digits[2 * i + 1]));
        if (hi < 0 || lo < 0) return std::nullopt;
        g.bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return g;
}

TEST(GuidDigits, EveryByteAtEveryPlaceParsesAsThePlainRulesSay) {
    const std::string forms[] = {"0a1B2c3D-4e5F-6071-8293-a4b5C6d7E8f9", "{0a1B2c3D-4e5F-6071-8293-a4b5C6d7E8f9}",
                                 "0a1B2c3D4e5F60718293a4b5C6d7E8f9"};
    for (const std::string& form : forms) {
        // Without this, two empty results would compare equal and the next check would pass with
        // nothing parsed.
        ASSERT_TRUE(Plain(form));
        EXPECT_EQ(records::Guid::Parse(form), Plain(form)) << form;
        for (std::size_t at = 0; at < form.size(); ++at) {
            for (int b = 0; b < 256; ++b) {
                std::string text = form;
                text[at] = static_cast<char>(b);
                EXPECT_EQ(records::Guid::Parse(text), Plain(text)) << form << " byte " << b << " at " << at;
            }
        }
    }
}

TEST(GuidDigits, EveryDigitValueLandsInItsByte) {
    for (std::size_t at = 0; at < 32; ++at) {
        for (int v = 0; v < 16; ++v) {
            std::string digits(32, '0');
            digits[at] = "0123456789abcdef"[v];
            auto g = records::Guid::Parse(digits);
            ASSERT_TRUE(g);
            for (std::size_t i = 0; i < 16; ++i) {
                // Two digits fill a byte, the high one first: at 5 with v 10 gives 10 in byte 2,
                // at 4 gives 160.
                const int expected = i == at / 2 ? (at % 2 == 0 ? v * 16 : v) : 0;
                EXPECT_EQ(g->bytes[i], expected) << at << " " << v;
            }
        }
    }
}

}  // namespace
