#pragma once
// How meshes reach the mesh program: the vertex layout of a mesh's buffers, the layout of the
// per-instance buffer (model and normal matrices), their attribute locations, and the program
// with its uniforms. The renderer draws every group of objects that share a mesh and a
// material as one instanced draw built from these; the render benchmark's floor builds its
// draws from the same pieces, so a change here changes both.
//
// Contract of a draw: the program is in use, a mesh's VAO is bound, the instance buffer is
// bound to GL_ARRAY_BUFFER while PointMeshInstances runs, and the draw reads `count`
// instances from the one PointMeshInstances named. Only GL 3.3 core is used (no base
// instance): the per-instance attributes are pointed at each group's first instance.
#include "engine/math.h"

#include <epoxy/gl.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace engine {
struct Mesh;
}

namespace render {

// Attribute locations, as the mesh vertex shader declares them.
inline constexpr GLuint kMeshPositionLocation = 0;
inline constexpr GLuint kMeshNormalLocation = 1;
inline constexpr GLuint kMeshUvLocation = 2;
inline constexpr GLuint kMeshModelLocation = 3;         // four columns, 3 to 6
inline constexpr GLuint kMeshNormalMatrixLocation = 7;  // three columns, 7 to 9

struct MeshVertex {
    float position[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(MeshVertex) == 32);

// One drawn object: where it stands (column-major, as GL reads it) and how its normals turn.
struct MeshInstance {
    float model[16];
    float normal[9];
};
static_assert(sizeof(MeshInstance) == 100);

// The normal matrix is the inverse transpose of the model's upper 3x3, so that a scaled or
// sheared object keeps its normals at right angles to its faces.
MeshInstance MakeMeshInstance(const glm::mat4& model);

// A mesh on the GPU: one VAO over its vertex and index buffers, and the byte offset and index
// count of each submesh in the index buffer (a submesh's out-of-range indices are dropped).
// `lit`: the mesh has normals, so it is shaded by the light.
struct MeshBuffers {
    GLuint vao = 0, vbo = 0, ebo = 0;
    bool lit = false;
    std::vector<std::pair<size_t, GLsizei>> subMeshes;
};

// Uploads `mesh` (which must have positions) with its per-instance attributes reading from
// `instanceBuffer`. Leaves no VAO bound.
MeshBuffers UploadMesh(const engine::Mesh& mesh, GLuint instanceBuffer);
void FreeMesh(MeshBuffers& m);

// With a mesh's VAO bound and the instance buffer bound to GL_ARRAY_BUFFER: its per-instance
// attributes read from instance `first` on.
void PointMeshInstances(size_t first);

// Draws `count` instances of one submesh of the bound mesh.
inline void DrawMeshInstances(const MeshBuffers& m, size_t subMesh, GLsizei count) {
    glDrawElementsInstanced(GL_TRIANGLES, m.subMeshes[subMesh].second, GL_UNSIGNED_INT,
                            reinterpret_cast<const void*>(m.subMeshes[subMesh].first), count);
}

// The mesh program and its per-draw uniforms. Build sets the uniforms that never change (the
// light, the texture unit 0) once; a draw sets the camera's view-projection per pass and the
// material's colour, texture flag and lighting flag per group.
struct MeshProgram {
    GLuint id = 0;
    GLint viewProjection = -1, baseColor = -1, hasTexture = -1, lit = -1;
    // 0 with `error` set when it fails. Leaves the program in use.
    GLuint Build(std::string& error);
    void Free();
};

}  // namespace render
