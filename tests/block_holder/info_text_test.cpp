// The annotation record's text fields: a UUID text inside the object, longer texts on the
// heap, both read, copied, moved and compared as strings.
#include "arengine/annotation_node.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

namespace {

using vistrel::InfoText;

TEST(InfoText, TextsOfEveryLengthReadBackAndSurviveCopiesAndMoves) {
    const std::string cases[] = {
        "",
        "ts",
        "11111111-2222-3333-4444-555555555555",   // 36: the inline limit
        "11111111-2222-3333-4444-5555555555556",  // 37: one past it
        std::string(300, 'x'),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.size());
        InfoText t = text;
        EXPECT_EQ(t, text);
        EXPECT_EQ(t.size(), text.size());
        EXPECT_EQ(t.empty(), text.empty());
        EXPECT_EQ(std::string(t), text);
        std::ostringstream printed;
        printed << t;
        EXPECT_EQ(printed.str(), text);

        InfoText copy = t;
        EXPECT_EQ(copy, t);
        InfoText moved = std::move(copy);
        EXPECT_EQ(moved, text);
        EXPECT_TRUE(copy.empty()) << "a moved-from text reads as empty";  // NOLINT(bugprone-use-after-move)

        // Reassigning across the inline limit in both directions keeps only the new text.
        for (const std::string& other : cases) {
            InfoText r = text;
            r = other;
            EXPECT_EQ(r, other);
            r = moved;
            EXPECT_EQ(r, text);
        }
    }
}

TEST(InfoText, ComparesWithLiteralsStringsAndViews) {
    vistrel::AnnotationInfo info;
    info.ID = "11111111-2222-3333-4444-555555555555";
    EXPECT_EQ(info.ID, "11111111-2222-3333-4444-555555555555");
    EXPECT_TRUE(info.ID == std::string("11111111-2222-3333-4444-555555555555"));
    EXPECT_TRUE(info.ID == std::string_view("11111111-2222-3333-4444-555555555555"));
    EXPECT_FALSE(info.ID == "11111111-2222-3333-4444-55555555555");
    EXPECT_FALSE(info.ID == info.Timestamp);
    std::string asString = info.ID;  // a string where a string is wanted
    EXPECT_EQ(asString.size(), 36u);
    // Written in place, as the annotation build does with a GUID's text.
    char* out = info.Timestamp.Overwrite(3);
    out[0] = 'a', out[1] = 'b', out[2] = 'c';
    EXPECT_EQ(info.Timestamp, "abc");
}

}  // namespace
