// RedactSecrets gives the same text as the regular expression it replaces,
// "("(?:APIKey|APISecret|Secret|ocKey|contentKey|contentSecret)"\s*:\s*)"(?:[^"\\]|\\.)*""
// ignoring case, replaced by "$1\"***\"", on hand-picked and on mutated texts.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

#include "config/config_item.h"

namespace {

// The expression is static so that it is compiled once and not for each of the thousands of
// mutated texts.
std::string ByRegex(const std::string& text) {
    static const std::regex secret(R"RE(("(?:APIKey|APISecret|Secret|ocKey|contentKey|contentSecret)"\s*:\s*)"(?:[^"\\]|\\.)*")RE",
                                   std::regex::icase);
    return std::regex_replace(text, secret, "$1\"***\"");
}

const char* const kTexts[] = {
    "",
    R"({"mapInfo":{"lab":{"Label":"lab","APIKey":"k1","APISecret":"s\"e\\c","Host":""}}})",
    "{\n  \"apikey\" :\t\"k\",\n  \"SECRET\":\n\"s\" , \"ocKey\":\"o\",\"contentKey\": \"c\", \"contentSecret\":\"cs\"}",
    R"({"APIKey":5,"APISecret":null,"Secret":["x"],"APIKeys":"kept","xAPIKey":"kept","APIKey""kept"})",
    R"({"Label":"APIKey","Name":"\"APIKey\":\"inside\"","APIKey":"k"})",
    R"({"APIKey":"unclosed)",
    "{\"APIKey\":\"a\\\nb\",\"Secret\":\"after\"}",
    R"("APIKey":"k""Secret":"s")",
    R"({"APIKey":"é中文","Secret":"\u00e9"})",
};

TEST(RedactSecrets, SameTextAsTheRegularExpression) {
    for (const char* text : kTexts) EXPECT_EQ(Halvane::RedactSecrets(text), ByRegex(text)) << text;
    // A result written out in full, independent of the expression: the space after the colon stays
    // and Host is left alone.
    EXPECT_EQ(Halvane::RedactSecrets(R"({"APIKey": "k","Host":"h"})"), R"({"APIKey": "***","Host":"h"})");
}

TEST(RedactSecrets, SameTextAsTheRegularExpressionOnMutatedTexts) {
    // Made of JSON punctuation and the letters of the key names, so that random edits often hit
    // the syntax that decides a match.
    const std::string alphabet = "\"\\:, \n\tAPIKeySecretocKeycontent{}[]x";
    // The fixed seed makes a failing text come up again in the next run.
    std::mt19937 rng(8);
    for (int round = 0; round < 3000; ++round) {
        // The nine texts give indexes 1 to 8; index 0, the empty text, is left out because it has
        // no position to edit.
        std::string text = kTexts[1 + rng() % (std::size(kTexts) - 1)];
        // One to four edits are made. The loop also ends when erasing has emptied the text,
        // because rng() % text.size() would then divide by zero.
        for (int e = 0, edits = 1 + static_cast<int>(rng() % 4); e < edits && !text.empty(); ++e) {
            const std::size_t at = rng() % text.size();
            switch (rng() % 3) {
                case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
                case 1: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
                default: text.erase(at, 1 + rng() % 3); break;
            }
        }
        ASSERT_EQ(Halvane::RedactSecrets(text), ByRegex(text)) << text;
    }
}

}  // namespace
