/*
 * Tests text encodings, digests, hex output and Base64 against fixed answers and by round trips.
 * Text is held as UTF-8 in std::string; the GetByte functions turn it into bytes of a given
 * encoding and the GetString functions turn those back. Text that cannot be decoded does not fail:
 * it becomes U+FFFD, or a question mark in ASCII. Malformed Base64 is different and throws. The
 * helpers build byte arrays from numbers or text and render digests as hex.
 */
#include "framework/util/do_encoding.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using KestFramework::Bytes;
using KestFramework::Decoder;
using KestFramework::DoEncoding;
using KestFramework::Encoder;

Bytes B(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}
Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string Lower(const Bytes& digest) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (auto b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

// "A", the euro sign (U+20AC) and a grinning face (U+1F600, outside the BMP).
const std::string kMixed = "A\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(DoEncoding, KnownEncodingsWithoutByteOrderMarks) {
    EXPECT_EQ(DoEncoding::GetByteUTF8(kMixed), B({0x41, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}));
    // UTF-16, low byte first. U+1F600 minus 0x10000 is 0xF600; its upper ten bits, 0x3D, give the
    // high surrogate D83D and its lower ten bits, 0x200, give the low surrogate DE00.
    EXPECT_EQ(DoEncoding::GetByteUnicode(kMixed), B({0x41, 0x00, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}));
    EXPECT_EQ(DoEncoding::GetByteUTF32(kMixed),
              B({0x41, 0, 0, 0, 0xAC, 0x20, 0, 0, 0x00, 0xF6, 0x01, 0x00}));
    // UTF-7 writes a run of non-ASCII characters as unpadded Base64 over big-endian UTF-16. The
    // six bytes 20 AC D8 3D DE 00 make the eight characters between the plus and the minus.
    EXPECT_EQ(DoEncoding::GetByteUTF7(kMixed), B("A+IKzYPd4A-"));
    EXPECT_EQ(DoEncoding::GetByteUTF7("Hi Mom"), B("Hi Mom"));
    // A plus opens a Base64 run, so a literal one is written as +-.
    EXPECT_EQ(DoEncoding::GetByteUTF7("1+1"), B("1+-1"));
    // One "?" per character outside ASCII, however many bytes it takes in UTF-8.
    EXPECT_EQ(DoEncoding::GetByteASCII(kMixed), B("A??"));
    EXPECT_EQ(Encoder::EncodeUTF8("abc"), B("abc"));
    EXPECT_EQ(Decoder::DecodeUTF8(B("abc")), "abc");
    for (const char* text : {"", "plain"}) {
        EXPECT_EQ(DoEncoding::GetByteUnicode(text).size(), 2 * std::string(text).size());
        EXPECT_EQ(DoEncoding::GetByteUTF32(text).size(), 4 * std::string(text).size());
    }
}

TEST(DoEncoding, EveryUnicodeEncodingRoundTrips) {
    // The text with an inner zero is built with its length, 10, since a literal alone would end at
    // the zero.
    const std::vector<std::string> texts = {
        "", "plain ASCII text", "+-+ ~\\ !\"#$%&*;<=>@[]^_`{|}", kMixed, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
        "line\nbreak\ttab\r", std::string("nul\0inside", 10), "\xEF\xBB\xBF" "starts with U+FEFF",
        "\xF4\x8F\xBF\xBF last scalar value",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DoEncoding::GetStringUTF8(DoEncoding::GetByteUTF8(text)), text);
        EXPECT_EQ(DoEncoding::GetStringUTF7(DoEncoding::GetByteUTF7(text)), text);
        EXPECT_EQ(DoEncoding::GetStringUnicode(DoEncoding::GetByteUnicode(text)), text);
        EXPECT_EQ(DoEncoding::GetStringUTF32(DoEncoding::GetByteUTF32(text)), text);
    }
}

// Ill-formed UTF-8, in a string or in bytes, reads as U+FFFD per maximal ill-formed subpart.
TEST(DoEncoding, IllFormedUtf8BecomesReplacementCharacters) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::string input;
        std::string utf8;
        std::string ascii;
    };
    // Literals are split where the character after an escape is a hex digit, which would otherwise
    // be read as part of the escape. ED A0 80 yields three replacements because A0 cannot follow
    // ED, so each byte stands alone, while F0 9F 98 is a valid start of a character and yields
    // one.
    const std::vector<Case> cases = {
        {"\x80", R, "?"},
        {"a\xE2\x82", "a" + R, "a?"},                      // truncated at the end
        {"\xE2\x82" "b", R + "b", "?b"},                   // truncated before a character
        {"\xED\xA0\x80", R + R + R, "???"},                // an encoded surrogate
        {"\xC0\xAF", R + R, "??"},                         // overlong
        {"\xF0\x9F\x98" "A", R + "A", "?A"},
        {"\xF5\x80", R + R, "??"},                         // beyond U+10FFFF
        {"ok\xFF" "ok", "ok" + R + "ok", "ok?ok"},
        // Past whole words of ASCII: a fault inside a word, at a word's end and at the text's end.
        {"0123456789\x80" "abcdefgh", "0123456789" + R + "abcdefgh", "0123456789?abcdefgh"},
        {"01234567\xC3\xA9" "89abcdef\xE2\x82", "01234567\xC3\xA9" "89abcdef" + R, "01234567?89abcdef?"},
        {"abcdefgh12345678\xF0\x9F\x98\x80" "x\xC0", "abcdefgh12345678\xF0\x9F\x98\x80" "x" + R,
         "abcdefgh12345678?x?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(DoEncoding::GetStringUTF8(B(c.input)), c.utf8);
        EXPECT_EQ(DoEncoding::GetByteUTF8(c.input), B(c.utf8));
        EXPECT_EQ(DoEncoding::GetByteASCII(c.input), B(c.ascii));
        // The encoder repairs the text before writing UTF-16, so decoding returns the repaired
        // form and not the input.
        EXPECT_EQ(DoEncoding::GetStringUnicode(DoEncoding::GetByteUnicode(c.input)), c.utf8);
    }
}

TEST(DoEncoding, UndecodableUnitsBecomeReplacementCharacters) {
    const std::string R = "\xEF\xBF\xBD";
    // UTF-16LE: lone high and low surrogates, a truncated unit, a pair cut at the end.
    EXPECT_EQ(DoEncoding::GetStringUnicode(B({0x3D, 0xD8, 0x41, 0x00})), R + "A");
    EXPECT_EQ(DoEncoding::GetStringUnicode(B({0x00, 0xDE, 0x41, 0x00})), R + "A");
    EXPECT_EQ(DoEncoding::GetStringUnicode(B({0x41, 0x00, 0x42})), "A" + R);
    EXPECT_EQ(DoEncoding::GetStringUnicode(B({0x41, 0x00, 0x3D, 0xD8})), "A" + R);
    // UTF-32LE: beyond U+10FFFF, a surrogate, a truncated unit.
    EXPECT_EQ(DoEncoding::GetStringUTF32(B({0, 0, 0x11, 0, 0x41, 0, 0, 0, 0, 0xD8, 0, 0, 0x42, 0, 0, 0, 1, 2})),
              R + "A" + R + "B" + R);
    // UTF-7: a byte outside the encoding, also inside a base64 run.
    EXPECT_EQ(DoEncoding::GetStringUTF7(B({'a', 0x80, 'b'})), "a" + R + "b");
    // AGE carries 18 bits: 0x0061 for the letter a and two zero bits of filler, which add no
    // character. The byte 0x80 ends the run, so b is read as plain text.
    EXPECT_EQ(DoEncoding::GetStringUTF7(B({'+', 'A', 'G', 'E', 0x80, 'b'})), "a" + R + "b");
    // ASCII: every byte above 0x7F is one "?".
    EXPECT_EQ(DoEncoding::GetStringASCII(B({0x41, 0x80, 0xFF, 0x42})), "A??B");
}

TEST(DoEncoding, AByteOrderMarkIsNeitherWrittenNorStripped) {
    // FF FE is read as the character U+FEFF, which is EF BB BF in UTF-8.
    EXPECT_EQ(DoEncoding::GetStringUnicode(B({0xFF, 0xFE, 0x41, 0x00})), "\xEF\xBB\xBF" "A");
    EXPECT_EQ(DoEncoding::GetStringUTF32(B({0xFF, 0xFE, 0, 0, 0x41, 0, 0, 0})), "\xEF\xBB\xBF" "A");
    EXPECT_EQ(DoEncoding::GetStringUTF8(B({0xEF, 0xBB, 0xBF, 0x41})), "\xEF\xBB\xBF" "A");
}

TEST(DoEncoding, ConvertToStringWritesUpperCaseHexPairs) {
    EXPECT_EQ(DoEncoding::ConvertToString(B({1, 171, 255})), "01-AB-FF");
    EXPECT_EQ(DoEncoding::ConvertToString(B({0})), "00");
    EXPECT_EQ(DoEncoding::ConvertToString(Bytes{}), "");
}

TEST(DoEncoding, DigestsMatchKnownAnswers) {
    EXPECT_EQ(Lower(DoEncoding::ToMD5(Bytes{})), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Lower(DoEncoding::ToMD5(B("abc"))), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Lower(DoEncoding::ToSHA1(B("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Lower(DoEncoding::ToSHA1(Bytes{})), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Lower(DoEncoding::ToSHA256(B("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Lower(DoEncoding::ToSHA256(Bytes{})),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // 56 bytes plus the 0x80 padding byte and the 8-byte length make 65, one more than a block
    // holds, so this message takes a second block.
    EXPECT_EQ(Lower(DoEncoding::ToSHA256(B("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(DoEncoding, Base64MatchesTheStandardVectorsBothWays) {
    // Lengths 0 to 6 cover each remainder modulo 3: one byte left over gives two padding signs,
    // two give one, none gives none.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(DoEncoding::ToBase64(B(plain)), encoded);
        EXPECT_EQ(DoEncoding::FromBase64(encoded), B(plain));
    }
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    const std::string text = DoEncoding::ToBase64(all);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);  // no line breaks, however long
    EXPECT_EQ(text.substr(text.size() - 4), "/w==");  // 256 = 85 * 3 + 1: one byte left
    EXPECT_EQ(DoEncoding::FromBase64(text), all);
    // Spaces, tabs and line breaks are skipped on decoding, at the ends and in the middle.
    EXPECT_EQ(DoEncoding::FromBase64(" Zm9v\r\nYmFy\t"), B("foobar"));
}

TEST(DoEncoding, MalformedBase64IsRejected) {
    // The rows break the rules in different ways: a length that is not a multiple of four, padding
    // too early or too long, a character outside the alphabet, and data after the padding.
    for (const char* bad : {"Zm9", "Zm=v", "Zm9v=", "Z===", "====", "Zm9v!A==", "Zg=a", "Zm9vYg==Zg=="}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(DoEncoding::FromBase64(bad), std::invalid_argument);
    }
}

}  // namespace
