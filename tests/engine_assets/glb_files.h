#pragma once
// glTF binary files written by hand for the bundle tests: a JSON document and a BIN
// payload put in the container, so that each test can say exactly what the file holds,
// broken parts included.
#include "image_files.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>

namespace assetstest {

// The container: header, JSON chunk (space padded), BIN chunk (zero padded) when `bin`
// is not empty.
Bytes MakeGlb(const std::string& json, const Bytes& bin = {});
inline Bytes MakeGlb(const nlohmann::json& json, const Bytes& bin = {}) { return MakeGlb(json.dump(), bin); }

// Appends values to a BIN payload; each call returns the offset where its values start
// (4-byte aligned).
class Bin {
public:
    size_t Floats(std::initializer_list<float> values);
    size_t Floats(const std::vector<float>& values);
    size_t U16(std::initializer_list<std::uint16_t> values);
    size_t U32(std::initializer_list<std::uint32_t> values);
    size_t Raw(const Bytes& bytes);
    const Bytes& bytes() const { return bytes_; }

private:
    void Align();
    Bytes bytes_;
};

// One triangle node "Tri" (the only scene root): in glTF's axes its corners are
// (0, 0, 0), (1, 0, 0), (0, 1, 0), counter-clockwise seen from +Z, normals (0, 0, 1),
// uvs (0, 0), (1, 0), (0, 1), u16 indices 0 1 2, material 0 "Red" (1, 0, 0, 1).
// Accessors: 0 positions, 1 normals, 2 uvs, 3 indices; buffer views likewise.
struct TriangleFile {
    nlohmann::json json;
    Bin bin;
    // Sets buffer 0's byteLength to the payload's size, unless `keepLength`.
    Bytes Glb(bool keepLength = false) const;
};
TriangleFile Triangle();

// Triangles with `images` embedded (image i in its own buffer view): the first `used` of
// them each the texture of one asset ("Tri", "Tri1", "Tri2", ...: one node, mesh and
// material per used image); the rest are in the file but no material uses them.
TriangleFile TexturedTriangles(const std::vector<Bytes>& images, size_t used);

// A real JPEG whose frame header is made to announce w x h: its header reads as that size,
// its data would not fill it. What a small file claiming a huge picture looks like.
Bytes AnnounceJpegSize(Bytes jpeg, int w, int h);

}  // namespace assetstest
