/*
 * Puts records::ShortString through construction, copy, move and assignment, then through a JSON
 * round trip. Stamped is the small record that carries one through FromJson and ToJson.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/json.h"
#include "records/short_string.h"

namespace {

struct Stamped {
    // The non-empty default lets the null case show that reading null clears the field instead of
    // leaving it alone.
    records::ShortString timestamp = "unset";
    static constexpr auto Fields() { return std::make_tuple(records::Field("timestamp", &Stamped::timestamp)); }
};

TEST(ShortString, HoldsShortAndLongTextsAndCopiesAndMoves) {
    const std::string longText(100, 'x');
    for (const std::string& text : {std::string(), std::string("2024-12-29T10:05:00Z"), longText}) {
        records::ShortString s(text);
        EXPECT_EQ(s, text);
        records::ShortString copy = s;
        EXPECT_EQ(copy, text);
        records::ShortString moved = std::move(copy);
        EXPECT_EQ(moved, text);
        EXPECT_EQ(std::string(moved), text);
    }
}

TEST(ShortString, AssignFromItsOwnText) {
    records::ShortString s("2024-12-29T10:05:00.000+01:00");
    // The view points into s itself, so source and destination overlap while 29 characters shrink
    // to 10.
    s = s.View().substr(0, 10);
    EXPECT_EQ(s, "2024-12-29");
    records::ShortString l(std::string(60, 'y') + "z");
    // Same overlap with a long text: from index 55 of 61 characters, five y's and the z remain.
    l = l.View().substr(55);
    EXPECT_EQ(l, "yyyyyz");
    s = std::string_view();
    EXPECT_TRUE(s.empty());
}

TEST(ShortString, ReadFromJsonIncludingNullEscapesAndLongText) {
    auto null = records::FromJson<Stamped>(R"({"timestamp":null})");
    ASSERT_TRUE(null) << null.ErrorText();
    EXPECT_TRUE(null->timestamp.empty());
    // In a raw string the escape reaches the parser undecoded.
    auto escaped = records::FromJson<Stamped>(R"({"timestamp":"2024\u002d12"})");
    ASSERT_TRUE(escaped) << escaped.ErrorText();
    EXPECT_EQ(escaped->timestamp, "2024-12");
    const std::string longText(80, 'a');
    auto longer = records::FromJson<Stamped>(R"({"timestamp":")" + longText + R"("})");
    ASSERT_TRUE(longer) << longer.ErrorText();
    EXPECT_EQ(longer->timestamp, longText);
    EXPECT_EQ(records::ToJson(*longer), R"({"timestamp":")" + longText + R"("})");
    auto wrong = records::FromJson<Stamped>(R"({"timestamp":12})");
    ASSERT_FALSE(wrong);
    // The error's path names the offending field.
    EXPECT_EQ(wrong.GetError().path, "timestamp");
}

}  // namespace
