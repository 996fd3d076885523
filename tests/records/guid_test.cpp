/*
 * Checks the text forms of a Guid in both directions: fixed texts are parsed and compared,
 * malformed ones are refused, and a fresh value is formatted and parsed back.
 */
#include <gtest/gtest.h>

#include "records/guid.h"

namespace {

TEST(Guid, ParsesHyphenatedTextOfEitherCaseAndFormatsLowerCase) {
    auto g = records::Guid::Parse("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->bytes[0], 0x0A);
    EXPECT_EQ(g->bytes[15], 0xF9);
    EXPECT_EQ(g->ToString(), "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
}

TEST(Guid, AcceptsBracedAndBareForms) {
    auto d = records::Guid::Parse("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    EXPECT_EQ(records::Guid::Parse("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"), d);
    EXPECT_EQ(records::Guid::Parse("0a1b2c3d4e5f60718293a4b5c6d7e8f9"), d);
}

TEST(Guid, RejectsMalformedText) {
    // Among these are lengths of 35 and 37, a leading space that keeps the length at 36, and a
    // hyphen moved one place.
    for (const char* text : {"", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9a",
                             "0a1b2c3d_4e5f-6071-8293-a4b5c6d7e8f9", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8fg",
                             " 0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f", "{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9)",
                             "0a1b2c3d-4e5f6-071-8293-a4b5c6d7e8f9"})
        EXPECT_FALSE(records::Guid::Parse(text)) << text;
}

TEST(Guid, NewGuidIsVersionFourAndRoundTrips) {
    auto g = records::Guid::NewGuid();
    auto text = g.ToString();
    // Index 14 opens the third group: 8 digits, a hyphen, 4 digits and a hyphen come before it.
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(records::Guid::Parse(text), g);
    EXPECT_NE(records::Guid::NewGuid(), g);
    EXPECT_TRUE(records::Guid{}.IsEmpty());
    EXPECT_FALSE(g.IsEmpty());
}

}  // namespace
