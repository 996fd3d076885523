/*
 * Builds small binary glTF models in memory for the tests, from a JSON description and a buffer of
 * raw bytes. Bin gathers geometry and pictures and returns the offset of each block, which the
 * JSON repeats in its buffer views. Triangle makes a complete model and TexturedTriangles extends
 * it; callers can still edit the json before TriangleFile::Glb joins both halves through MakeGlb.
 * AnnounceJpegSize stands apart and only rewrites the dimensions in a JPEG's header.
 */
#include "glb_files.h"

#include <cstring>
#include <stdexcept>

namespace assetstest {
namespace {

// Writes the lowest byte first whatever the host's byte order, so 12 becomes 0C 00 00 00.
void Put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

Bytes MakeGlb(const std::string& json, const Bytes& bin) {
    std::string text = json;
    while (text.size() % 4) text.push_back(' ');
    Bytes payload = bin;
    while (payload.size() % 4) payload.push_back(0);
    // Both chunks are padded before this sum, since the header and the chunk lengths count the
    // padding. JSON of 5 characters grows to 8 and 102 binary bytes to 104, giving 12 + 8 + 8 + 8
    // + 104 = 140.
    const size_t total = 12 + 8 + text.size() + (payload.empty() ? 0 : 8 + payload.size());
    Bytes out = {'g', 'l', 'T', 'F'};
    out.reserve(total);
    Put32(out, 2);
    Put32(out, static_cast<std::uint32_t>(total));
    Put32(out, static_cast<std::uint32_t>(text.size()));
    Put32(out, 0x4E4F534A);  // "JSON"
    out.insert(out.end(), text.begin(), text.end());
    // With no binary data the chunk is left out altogether, header included, matching the total
    // above.
    if (!payload.empty()) {
        Put32(out, static_cast<std::uint32_t>(payload.size()));
        Put32(out, 0x004E4942);  // "BIN\0"
        out.insert(out.end(), payload.begin(), payload.end());
    }
    return out;
}

// Pads before a block, not after it, so the buffer may end on an odd length; MakeGlb pads that
// tail in its own copy.
void Bin::Align() {
    while (bytes_.size() % 4) bytes_.push_back(0);
}

size_t Bin::Floats(const std::vector<float>& values) {
    Align();
    const size_t at = bytes_.size();
    // Resizing can move the storage, so the pointer for the copy is taken only afterwards.
    bytes_.resize(at + values.size() * 4);
    std::memcpy(bytes_.data() + at, values.data(), values.size() * 4);
    return at;
}

size_t Bin::Floats(std::initializer_list<float> values) { return Floats(std::vector<float>(values)); }

size_t Bin::U16(std::initializer_list<std::uint16_t> values) {
    Align();
    const size_t at = bytes_.size();
    for (auto v : values) {
        bytes_.push_back(static_cast<std::uint8_t>(v));
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return at;
}

size_t Bin::U32(std::initializer_list<std::uint32_t> values) {
    Align();
    const size_t at = bytes_.size();
    for (auto v : values) Put32(bytes_, v);
    return at;
}

size_t Bin::Raw(const Bytes& bytes) {
    Align();
    const size_t at = bytes_.size();
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return at;
}

TriangleFile Triangle() {
    TriangleFile f;
    // The order of these calls fixes the offsets at 0, 36, 72 and 96, and the buffer views below
    // follow the same order. The indices end at 102, so a block added later starts at 104.
    const size_t pos = f.bin.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
    const size_t nrm = f.bin.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1});
    const size_t uv = f.bin.Floats({0, 0, 1, 0, 0, 1});
    const size_t idx = f.bin.U16({0, 1, 2});
    using nlohmann::json;
    // json::array is spelled out because the library would otherwise turn a braced list of
    // string-led pairs into an object.
    f.json = {
        {"asset", {{"version", "2.0"}}},
        {"scene", 0},
        {"scenes", json::array({{{"nodes", {0}}}})},
        {"nodes", json::array({{{"name", "Tri"}, {"mesh", 0}}})},
        {"meshes", json::array({{{"name", "TriMesh"},
                                 {"primitives", json::array({{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}}},
                                                              {"indices", 3},
                                                              {"material", 0}}})}}})},
        {"materials", json::array({{{"name", "Red"}, {"pbrMetallicRoughness", {{"baseColorFactor", {1, 0, 0, 1}}}}}})},
        {"accessors", json::array({
                          {{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"},
                           {"min", {0, 0, 0}}, {"max", {1, 1, 0}}},
                          {{"bufferView", 1}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}},
                          {{"bufferView", 2}, {"componentType", 5126}, {"count", 3}, {"type", "VEC2"}},
                          {{"bufferView", 3}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}},
                      })},
        {"bufferViews", json::array({
                            {{"buffer", 0}, {"byteOffset", pos}, {"byteLength", 36}},
                            {{"buffer", 0}, {"byteOffset", nrm}, {"byteLength", 36}},
                            {{"buffer", 0}, {"byteOffset", uv}, {"byteLength", 24}},
                            {{"buffer", 0}, {"byteOffset", idx}, {"byteLength", 6}},
                        })},
        {"buffers", json::array({{{"byteLength", 0}}})},
    };
    return f;
}

// Needs `used` to be at most images.size(), as material k points at texture k. Pictures beyond
// `used` are still stored, but no material refers to them.
TriangleFile TexturedTriangles(const std::vector<Bytes>& images, size_t used) {
    using nlohmann::json;
    TriangleFile f = Triangle();
    json& j = f.json;
    j["images"] = json::array();
    j["textures"] = json::array();
    for (size_t i = 0; i < images.size(); ++i) {
        const size_t at = f.bin.Raw(images[i]);
        j["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", at}, {"byteLength", images[i].size()}});
        // The view was just appended, so its index is the size less one: 4 for the first picture,
        // after the triangle's four.
        j["images"].push_back({{"bufferView", j["bufferViews"].size() - 1}, {"mimeType", "image/jpeg"},
                               {"name", "Picture" + std::to_string(i)}});
        j["textures"].push_back({{"source", i}});
    }
    // Copied by value because the loop overwrites slot 0 and grows the array. Every copy shares
    // the same accessors and differs only in its material.
    const json mesh = j["meshes"][0];
    j["scenes"][0]["nodes"] = json::array();
    for (size_t k = 0; k < used; ++k) {
        json m = mesh;
        m["primitives"][0]["material"] = k;
        j["meshes"][k] = m;
        j["materials"][k] = {{"name", "M" + std::to_string(k)},
                             {"pbrMetallicRoughness", {{"baseColorFactor", {1, 1, 1, 1}}, {"baseColorTexture", {{"index", k}}}}}};
        j["nodes"][k] = {{"name", k == 0 ? std::string("Tri") : "Tri" + std::to_string(k)}, {"mesh", k}};
        j["scenes"][0]["nodes"].push_back(k);
    }
    return f;
}

Bytes AnnounceJpegSize(Bytes jpeg, int w, int h) {
    for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
        // From the marker, two bytes of length and one of precision come before the height, then
        // the width, both high byte first. A width of 300 is stored as 01 2C.
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC1 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<std::uint8_t>(h >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(h);
            jpeg[i + 7] = static_cast<std::uint8_t>(w >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(w);
            return jpeg;
        }
    }
    throw std::runtime_error("no JPEG frame header");
}

Bytes TriangleFile::Glb(bool keepLength) const {
    nlohmann::json j = json;
    // The recorded length is that of the unpadded bytes, 102 for the plain triangle. With
    // keepLength the value already in json goes out unchanged, so a test can declare a length that
    // differs from the data.
    if (!keepLength) j["buffers"][0]["byteLength"] = bin.bytes().size();
    return MakeGlb(j, bin.bytes());
}

}  // namespace assetstest
