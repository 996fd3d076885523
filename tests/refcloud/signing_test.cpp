#include <gtest/gtest.h>

#include "refcloud/signing.h"

namespace refcloud {
namespace {

// Expected values computed outside this code base (printf '...' | sha256sum).
TEST(Signature, MatchesTheDigestOfKeysValuesAndSecretInKeyOrder) {
    const QueryParams params = {{"timestamp", "1735480000123"},
                                {"ocKey", "0123456789abcdef0123456789abcdef"}};
    EXPECT_EQ(ComputeSignature(params, "SECRET"),
              "1e289a695f089fd025180aa0c54a7e8a954055f9a6b468e174c7c1fb9b7fdd25");
}

TEST(Signature, LeavesTheSignatureKeyOut) {
    const QueryParams params = {{"appId", "A"}, {"apiKey", "K"}, {"timestamp", "1735480000123"},
                                {"signature", "whatever"}};
    EXPECT_EQ(ComputeSignature(params, "S"),
              "6be53e86bc5d768713703154b620f91879fed9eef23f8bda2727f4ee14905a56");
}

TEST(Signature, ChangesWithEveryMillisecondOfTheTimestamp) {
    const QueryParams a = {{"ocKey", "k"}, {"timestamp", "1735480000123"}};
    const QueryParams b = {{"ocKey", "k"}, {"timestamp", "1735480000124"}};
    EXPECT_NE(ComputeSignature(a, "s"), ComputeSignature(b, "s"));
}

TEST(RawQuery, SplitsWithoutDecoding) {
    QueryParams out;
    ASSERT_TRUE(ParseRawQuery("a=1&b=x%20y+z&c=", out));
    const QueryParams expected = {{"a", "1"}, {"b", "x%20y+z"}, {"c", ""}};
    EXPECT_EQ(out, expected);
}

TEST(RawQuery, RefusesWhatCannotBeVerifiedUnambiguously) {
    QueryParams out;
    for (const char* query : {"a=1&a=2", "a=1&b", "novalue"}) {
        EXPECT_FALSE(ParseRawQuery(query, out)) << query;
    }
}

TEST(ConstantTime, ComparesContentAndLength) {
    EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "ab"));
    EXPECT_TRUE(ConstantTimeEquals("", ""));
}

}  // namespace
}  // namespace refcloud
