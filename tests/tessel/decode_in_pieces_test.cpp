// Reading a large annotation file piece by piece must give exactly what reading it whole
// gives: the same records for a good file, the same error and key path for a bad one.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "records/json.h"
#include "support/repo_file.h"
#include "tessel/tessel_decoder.h"
#include "tessel/v0_3.h"
#include "tessel/v0_4.h"
#include "tessel/v0_5.h"

namespace {

using namespace Vistrel::Vasta::Tessel;

// The decoded file written back, which shows every field the records hold.
std::string Dump(const ITessel& t) {
    if (auto v = dynamic_cast<const v0_5::Tessel*>(&t)) return records::ToJson(*v);
    if (auto v = dynamic_cast<const v0_4::Tessel*>(&t)) return records::ToJson(*v);
    if (auto v = dynamic_cast<const v0_3::Tessel*>(&t)) return records::ToJson(*v);
    return "unknown version";
}

std::string Outcome(const records::Result<std::shared_ptr<ITessel>>& r) {
    return r ? "ok " + Dump(*r.Value()) : "error " + r.ErrorText();
}

// Piece sizes from one element a piece to the whole list in one.
const std::vector<std::size_t> kPieceSizes = {1, 7, 64, 300, std::numeric_limits<std::size_t>::max()};

void ExpectSameAsWhole(const std::string& json) {
    ASSERT_LT(json.size(), TesselDecoder::kPiecesFrom) << "Decode would read it in pieces too";
    const std::string whole = Outcome(TesselDecoder::Decode(json));
    for (std::size_t piece : kPieceSizes)
        EXPECT_EQ(Outcome(TesselDecoder::DecodeInPieces(json, piece)), whole) << "pieces of " << piece << " bytes";
}

constexpr const char* kBlock = "3d7e003c-7c63-4604-8af3-b2d8f0a7e0c8";

std::string Node(int n, const std::string& name) {
    char id[40];
    std::snprintf(id, sizeof id, "bf46527f-aecd-420b-83f4-%012d", n);
    return std::string(R"({"type":"node","id":")") + id + R"(","timestamp":"t)" + std::to_string(n) +
           R"(","properties":{"name":)" + name + R"(,"tags":[1,[2,{"k":"]"}]]},"geometry":"cube","parent":{"type":"block","id":")" +
           kBlock + R"(","timestamp":"t0"},"transform":{"position":{"x":)" + std::to_string(n) +
           R"(.5,"y":-1,"z":2e1},"rotation":{"x":0,"y":0.5,"z":0,"w":0.5}}})";
}

std::string V05(const std::string& list, const std::string& after = "") {
    return std::string(R"({"version":"0.5.0","generatedBy":"test","blocks":[{"id":")") + kBlock +
           R"(","timestamp":"t0"}], "annotations" : )" + list + after + "}";
}

// Names that hold what the splitting pass must see through: quotes, brackets, commas and
// colons in strings, escapes, non-ASCII text.
std::string TrickyList() {
    const std::vector<std::string> names = {R"("plain")", R"("a, b], [c")", R"("quote \" inside, ]")", R"("back\\slash\\")",
                                            R"("\u00e9t\u00e9 : {")", "\"\xe4\xb8\xad\xe6\x96\x87\"", R"("")"};
    std::string list = "[\n";
    for (std::size_t i = 0; i < names.size(); ++i) list += (i ? " ,\n " : " ") + Node(static_cast<int>(i), names[i]);
    list += R"(, {"type":"relationship","id":"1c2ea0ea-4354-4b32-951e-3f649e28bab2","timestamp":"r",)"
            R"("properties":{"isDirected":false},"members":[]})";
    return list + "\n]";
}

TEST(TesselDecodeInPieces, GoodFilesReadTheSameAsWhole) {
    ExpectSameAsWhole(V05(TrickyList()));
    ExpectSameAsWhole(V05(TrickyList(), R"(, "extensions":["x"])"));
    ExpectSameAsWhole(V05("[" + Node(1, R"("one")") + "]"));
    for (const char* sample : {"tests/tessel/data/v0_3.json", "tests/tessel/data/v0_4.json",
                               "assets/SamplePlaces/Annotations/lab_v0_3.json",
                               "assets/SamplePlaces/Annotations/atrium_v0_4.json",
                               "assets/SamplePlaces/Annotations/plaza_v0_5.json"}) {
        SCOPED_TRACE(sample);
        const std::string text = ReadRepoFile(sample);
        ASSERT_FALSE(text.empty());
        ExpectSameAsWhole(text);
    }
}

TEST(TesselDecodeInPieces, ThePiecesHoldEveryAnnotationInOrder) {
    std::string list = "[";
    for (int i = 0; i < 50; ++i) list += (i ? "," : "") + Node(i, "\"n" + std::to_string(i) + "\"");
    const auto r = TesselDecoder::DecodeInPieces(V05(list + "]"), 1);
    ASSERT_TRUE(r) << r.ErrorText();
    const auto annotations = r.Value()->GetAnnotations();
    ASSERT_EQ(annotations.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        auto node = std::dynamic_pointer_cast<v0_5::Node>(annotations[static_cast<std::size_t>(i)]);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->Name(), "n" + std::to_string(i));
        EXPECT_FLOAT_EQ(node->fullTransform.position.x, static_cast<float>(i) + 0.5f);
    }
}

// Texts that fail, or that a splitting pass could misread: each must come out exactly as
// the whole read has it (an error with its path and place, or the same records).
TEST(TesselDecodeInPieces, EveryOtherTextComesOutAsTheWholeReadHasIt) {
    const std::string a = Node(1, R"("a")"), b = Node(2, R"("b")");
    std::string deep = "0";
    for (int i = 0; i < 70; ++i) deep = "[" + deep + "]";
    const std::vector<std::string> texts = {
        V05("[" + a + ",null," + b + "]"),                                      // a null annotation
        V05("[" + a + "," + R"({"type":"node","geometry":5})" + "]"),          // a wrong type in the second
        V05("[" + a + "," + R"({"type":"ghost"})" + "]"),                      // an unknown annotation type
        V05("[" + a + "," + b + ",]"),                                          // a trailing comma
        V05("[" + a + ",," + b + "]"),                                          // an empty element
        V05("[," + a + "]"),                                                     // a leading comma
        V05("[" + a + "," + b),                                                 // the list never closes
        V05("[" + a + "]", "} trailing"),                                       // content after the root
        V05("[" + a + "]") + " [",                                              // content after the root
        V05("[" + a + R"(,{"type":"node","properties":{"name":"open]}]}]})"),  // an unclosed string
        V05("[" + a + ",\"\xff\xfe\"]"),                                        // not UTF-8 inside the list
        V05("[" + a + "," + b + "]", R"(, "annotations":[])"),                // the later list wins
        V05("[" + a + "]", R"(, "Annotations":[)" + b + "]"),                 // a key in other case
        V05("[" + a + "]", R"(, "annot\u0061tions":[)" + b + "]"),            // an escaped key
        V05("[" + a + R"(,{"type":"node","properties":{"deep":)" + deep + "}}]"),  // nesting past the limit
        V05("null"),                                                             // no list
        V05("[]"),                                                               // an empty list
        R"({"generatedBy":"x","annotations":[)" + a + "]}",                     // no version
        R"({"version":"0.9","annotations":[)" + a + "]}",                       // an unknown version
        R"(["version","0.5",{"annotations":[)" + a + "]}]",                     // not an object
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE("text " + std::to_string(i));
        ExpectSameAsWhole(texts[i]);
    }
}

TEST(TesselDecodeInPieces, ALargeFileIsReadInPiecesWithTheSameResult) {
    // Above the size from which Decode reads in pieces; compared with one piece of it all.
    std::string list = "[";
    for (int i = 0; list.size() < TesselDecoder::kPiecesFrom + 1000; ++i)
        list += (i ? "," : "") + Node(i, "\"n" + std::to_string(i) + "\"");
    const std::string text = V05(list + "]");
    const auto pieces = TesselDecoder::Decode(text);
    ASSERT_TRUE(pieces) << pieces.ErrorText();
    const auto one = TesselDecoder::DecodeInPieces(text, std::numeric_limits<std::size_t>::max());
    ASSERT_TRUE(one) << one.ErrorText();
    EXPECT_EQ(Dump(*pieces.Value()), Dump(*one.Value()));
    // And a bad element far into it is still reported where the whole read reports it.
    const std::string bad = V05(list + R"(,{"type":"node","geometry":[]}])");
    const auto failed = TesselDecoder::Decode(bad);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.ErrorText().find("annotations["), std::string::npos) << failed.ErrorText();
}

}  // namespace
