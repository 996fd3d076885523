// Annotation files of every version, and many texts mutated from them, are decoded
// only when they are JSON throughout.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <random>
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

// A file is decoded only when it is JSON throughout; one that is not fails as
// malformed JSON with its line and column.
void ExpectOnlyJsonDecoded(const std::string& text) {
    const auto decoded = TesselDecoder::Decode(text);
    // nlohmann's parser serves as a second judge of whether the text is JSON.
    const bool json = nlohmann::json::accept(text);
    if (decoded) {
        EXPECT_TRUE(json) << "decoded a text that is not JSON: " << text;
        return;
    }
    // Valid JSON that is refused passes without a check, since it can still fail for another
    // reason, such as a wrong type or an unknown version.
    if (!json) {
        EXPECT_EQ(decoded.GetError().message.rfind("malformed JSON", 0), 0u) << decoded.ErrorText();
        EXPECT_GT(decoded.GetError().line, 0u) << decoded.ErrorText();
    }
}

// Nodes of both geometries under block and world parents, and relationships.
std::string GeneratedFile(int annotations) {
    // The seed is fixed, so calls with the same count give the same text.
    std::mt19937 rng(5);
    auto guid = [&] {
        records::Guid g;
        for (auto& b : g.bytes) b = static_cast<std::uint8_t>(rng());
        return g.ToString();
    };
    // The whole part runs from -1000 to 999 and the fraction has up to three digits: draws of 963
    // and 5 give "-37.5". Latitudes made this way can lie far outside the real range, and the file
    // must still decode.
    auto num = [&] { return std::to_string(static_cast<int>(rng() % 2000) - 1000) + "." + std::to_string(rng() % 1000); };
    const std::string block = guid();
    std::string text = R"({"version":"0.5.2","generatedBy":"test","extensions":["a"],"blocks":[{"id":")" + block +
                       R"(","timestamp":"2024-12-29T10:00:00Z","location":{"latitude":48.8,"longitude":2.3,"altitude":35},)"
                       R"("transform":{"position":{"x":0,"y":0,"z":0},"rotation":{"x":0,"y":0,"z":0,"w":1},"scale":{"x":1,"y":1,"z":1}},)"
                       R"("keepTransform":true}],"annotations":[)";
    std::vector<std::string> ids;
    for (int i = 0; i < annotations; ++i) {
        if (i) text += ',';
        const std::string id = guid();
        // Entries 6, 13, 20 and so on are relationships. The first six are nodes, so `ids` is not
        // empty when its front and back are used here.
        if (i % 7 == 6) {
            text += R"({"type":"relationship","id":")" + id + R"(","timestamp":"t","properties":{"name":"r","isDirected":false,"category":"c"},"members":[")" +
                    ids.back() + R"(",")" + ids.front() + R"("]})";
            continue;
        }
        ids.push_back(id);
        text += R"({"type":"node","id":")" + id + R"(","timestamp":"2024-12-29T10:11:12.345Z","featureType":"marker",)"
                R"("properties":{"name":"n )" + std::to_string(i) + R"(","tags":[1,2,{"x":null}]},"geometry":")" +
                (i % 2 ? "cube" : "point") + R"(",)";
        // Every third node has a world parent while geometry alternates by two, so all pairs
        // occur: 0 is a point under the world, 1 a cube under the block, 2 a point under the
        // block, 3 a cube under the world.
        text += i % 3 ? R"("parent":{"type":"block","id":")" + block + R"(","timestamp":"t0"},)"
                      : R"("parent":{"type":"world","location":{"latitude":)" + num() + R"(,"longitude":)" + num() + R"(}},)";
        text += R"("transform":{"position":{"x":)" + num() + R"(,"y":)" + num() + R"(,"z":)" + num() + "}";
        // Points carry a position alone, so the decoder also meets transforms without rotation and
        // scale.
        if (i % 2) text += R"(,"rotation":{"x":)" + num() + R"(,"y":0,"z":0,"w":1},"scale":{"x":2,"y":2,"z":2})";
        text += "}}";
    }
    return text + "]}";
}

std::vector<std::string> Files() {
    // These two are listed even when they read as empty, so a missing one fails the check in
    // FilesOfEveryVersionDecode. The sample pack's files below are left out when absent.
    std::vector<std::string> files = {ReadRepoFile("tests/tessel/data/v0_3.json"), ReadRepoFile("tests/tessel/data/v0_4.json"),
                                      GeneratedFile(40)};
    for (const char* sample : {"assets/SamplePlaces/Annotations/plaza_v0_5.json", "assets/SamplePlaces/Annotations/atrium_v0_4.json",
                               "assets/SamplePlaces/Annotations/lab_v0_3.json"}) {
        std::string text = ReadRepoFile(sample);
        if (!text.empty()) files.push_back(std::move(text));
    }
    return files;
}

TEST(DecodePaths, FilesOfEveryVersionDecode) {
    for (const std::string& text : Files()) {
        ASSERT_FALSE(text.empty());
        const auto decoded = TesselDecoder::Decode(text);
        EXPECT_TRUE(decoded) << decoded.ErrorText();
    }
    const auto decoded = TesselDecoder::Decode(GeneratedFile(500));
    ASSERT_TRUE(decoded) << decoded.ErrorText();
    // The count takes in both kinds: 429 nodes and 71 relationships.
    EXPECT_EQ(decoded.Value()->GetAnnotations().size(), 500u);
}

TEST(DecodePaths, MutatedFilesAreDecodedOnlyWhenTheyAreJson) {
    // Holds JSON's punctuation, digits and the letters of its literals, so that many edits come
    // close to valid JSON, plus a control character and a byte that is never valid in UTF-8.
    const std::string alphabet = "{}[]:,\"\\-0123456789.eEntrufals \x01\xff";
    const std::vector<std::string> tokens = {"null", "true", "-0", "\"node\"", "\"world\"", "\"block\"", "{}", "[]", "\"type\":", "1e999"};
    const auto files = Files();
    std::mt19937 rng(31);
    for (int round = 0; round < 1500; ++round) {
        std::string text = files[rng() % files.size()];
        const int edits = 1 + static_cast<int>(rng() % 3);
        // A cut at position 0 leaves nothing, and the modulo below would then divide by zero, so
        // the edits stop there. The empty text is still checked.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = rng() % text.size();
            switch (rng() % 5) {
                case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
                case 1: text.insert(at, tokens[rng() % tokens.size()]); break;
                // The count may run past the end; erase and substr both stop at the last
                // character.
                case 2: text.erase(at, 1 + rng() % 8); break;
                case 3: text.insert(at, text.substr(at, 1 + rng() % 40)); break;
                default: text.resize(at); break;
            }
        }
        ExpectOnlyJsonDecoded(text);
    }
}

}  // namespace
