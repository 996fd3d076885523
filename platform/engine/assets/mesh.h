#pragma once
// Meshes and their materials, kept as data for a renderer, and the two components that put
// them on a scene object.
//
// Conventions (engine space: left-handed, Y up, Z forward, X right):
//   - triangles are listed clockwise seen from their front: for a triangle (a, b, c),
//     cross(b - a, c - a) points out of the front face;
//   - normals are unit vectors in the mesh's space;
//   - texture coordinate (0, 0) is the first pixel of a texture's first (top) row, u
//     grows to the right and v downwards, 1 being the far edge.
#include "engine/assets/cloning.h"
#include "engine/assets/texture.h"
#include "engine/math.h"
#include "engine/object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct SubMesh {
    std::vector<std::uint32_t> indices;  // triangles: three per face, each < vertexCount()
};

// Vertex attributes share one index space: normals and uvs are either empty or hold one
// entry per position.
struct Mesh {
    std::string name;
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<Vector2> uvs;
    std::vector<SubMesh> subMeshes;

    size_t vertexCount() const { return positions.size(); }
};

struct MaterialData {
    std::string name;
    Color baseColor = Color::White();                // linear factors, as stored in the file
    std::shared_ptr<Texture2D> baseColorTexture;     // null when the material has none
    // The file's image behind baseColorTexture, -1 for none: known even where the image was
    // not decoded (a bundle read for its listing, an image refused or over budget).
    int baseColorImage = -1;
    friend bool operator==(const MaterialData&, const MaterialData&) = default;
};

// The fields that copies of the two components carry (see assets/cloning.h).
struct MeshFilterFields {
    friend bool operator==(const MeshFilterFields&, const MeshFilterFields&) = default;

protected:
    std::shared_ptr<const Mesh> mesh_;
};

struct MeshRendererFields {
    friend bool operator==(const MeshRendererFields&, const MeshRendererFields&) = default;

protected:
    std::vector<MaterialData> materials_;
};

// Holds a mesh. Meshes are shared and never changed once made; a component that wants a
// different mesh gets a new one.
class MeshFilter final : public Component, public MeshFilterFields, public Cloneable {
public:
    const std::shared_ptr<const Mesh>& mesh() const { return mesh_; }
    void SetMesh(std::shared_ptr<const Mesh> mesh) { mesh_ = std::move(mesh); }
    using CopiedFields = CopiedStructs<MeshFilterFields>;
    Component* CloneTo(GameObject& target) const override { return Cloning::Copy(*this, target); }
};

// Holds the materials of the mesh beside it: materials()[i] colours subMeshes[i]. Each
// renderer has its own copy of the material values (textures are shared).
class MeshRenderer final : public Component, public MeshRendererFields, public Cloneable {
public:
    const std::vector<MaterialData>& materials() const { return materials_; }
    std::vector<MaterialData>& materials() { return materials_; }
    void SetMaterials(std::vector<MaterialData> materials) { materials_ = std::move(materials); }
    using CopiedFields = CopiedStructs<MeshRendererFields>;
    Component* CloneTo(GameObject& target) const override { return Cloning::Copy(*this, target); }
};

}  // namespace engine
