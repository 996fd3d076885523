/*
 * Turns an engine mesh into a vertex array that mixes its own static vertices and indices with
 * per-instance matrices from a buffer the caller supplies. UploadMesh records the whole layout
 * once; PointMeshInstances later moves only the instance attributes to another starting instance.
 * MeshProgram holds the shader that is drawn with and its uniform locations. All of it needs a
 * current GL context.
 */
#include "render/mesh_layout.h"

#include "render/gl_util.h"
#include "render/shaders.h"

#include "engine/assets/mesh.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace render {

MeshInstance MakeMeshInstance(const glm::mat4& model) {
    MeshInstance out;
    std::memcpy(out.model, glm::value_ptr(model), sizeof(out.model));
    // The inverse transpose keeps normals perpendicular to surfaces under uneven scaling: a scale
    // of (2, 1, 1) gives the diagonal (0.5, 1, 1). The upper 3x3 of the model must be invertible.
    const glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(model)));
    std::memcpy(out.normal, glm::value_ptr(normal), sizeof(out.normal));
    return out;
}

MeshBuffers UploadMesh(const engine::Mesh& mesh, GLuint instanceBuffer) {
    MeshBuffers g;
    const size_t n = mesh.positions.size();
    // Normals or uvs count only with exactly one entry per position; otherwise every vertex gets
    // the default below.
    const bool hasNormals = mesh.normals.size() == n, hasUvs = mesh.uvs.size() == n;
    g.lit = hasNormals;
    std::vector<MeshVertex> v(n);
    for (size_t i = 0; i < n; ++i) {
        const auto& p = mesh.positions[i];
        const auto nn = hasNormals ? mesh.normals[i] : engine::Vector3(0, 0, -1);
        const auto uv = hasUvs ? mesh.uvs[i] : engine::Vector2(0, 0);
        v[i] = {{p.x, p.y, p.z}, {nn.x, nn.y, nn.z}, {uv.x, uv.y}};
    }
    std::vector<std::uint32_t> indices;
    for (const auto& sub : mesh.subMeshes) {
        // A byte offset into the shared index buffer, paired with a count of indices. After a
        // first submesh of 6 indices, a second of 3 gets offset 24 and count 9 - 24 / 4 = 3.
        // Indices of n or more are dropped before counting, and a submesh left empty still gets
        // its entry, so positions match mesh.subMeshes.
        const size_t offset = indices.size() * sizeof(std::uint32_t);
        for (std::uint32_t i : sub.indices)
            if (i < n) indices.push_back(i);
        g.subMeshes.emplace_back(offset, GLsizei(indices.size() - offset / sizeof(std::uint32_t)));
    }
    glGenVertexArrays(1, &g.vao);
    glGenBuffers(1, &g.vbo);
    glGenBuffers(1, &g.ebo);
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(MeshVertex)), v.data(), GL_STATIC_DRAW);
    // The vertex array remembers this binding, so it must be bound by now.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint32_t)), indices.data(), GL_STATIC_DRAW);
    const GLsizei stride = sizeof(MeshVertex);
    glEnableVertexAttribArray(kMeshPositionLocation);
    glVertexAttribPointer(kMeshPositionLocation, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(MeshVertex, position)));
    glEnableVertexAttribArray(kMeshNormalLocation);
    glVertexAttribPointer(kMeshNormalLocation, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(MeshVertex, normal)));
    glEnableVertexAttribArray(kMeshUvLocation);
    glVertexAttribPointer(kMeshUvLocation, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(MeshVertex, uv)));
    // glVertexAttribPointer captures whichever array buffer is bound, so this switch comes after
    // the vertex attributes and before PointMeshInstances.
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
    for (GLuint c = 0; c < 4; ++c) {
        glEnableVertexAttribArray(kMeshModelLocation + c);
        // A matrix attribute takes one location per column; divisor 1 advances it per instance
        // instead of per vertex.
        glVertexAttribDivisor(kMeshModelLocation + c, 1);
    }
    for (GLuint c = 0; c < 3; ++c) {
        glEnableVertexAttribArray(kMeshNormalMatrixLocation + c);
        glVertexAttribDivisor(kMeshNormalMatrixLocation + c, 1);
    }
    PointMeshInstances(0);
    glBindVertexArray(0);
    return g;
}

// Zeroed names make a second call harmless. The instance buffer is left to its owner.
void FreeMesh(MeshBuffers& m) {
    if (m.vao) glDeleteVertexArrays(1, &m.vao);
    if (m.vbo) glDeleteBuffers(1, &m.vbo);
    if (m.ebo) glDeleteBuffers(1, &m.ebo);
    m.vao = m.vbo = m.ebo = 0;
}

// Needs the mesh's vertex array and the instance buffer (as GL_ARRAY_BUFFER) bound. Instance 0 of
// the next draw then reads element `first`; model column 2 lies 2 * 4 * 4 = 32 bytes into the
// matrix.
void PointMeshInstances(size_t first) {
    const GLsizei stride = sizeof(MeshInstance);
    const size_t base = first * sizeof(MeshInstance);
    for (GLuint c = 0; c < 4; ++c)
        glVertexAttribPointer(kMeshModelLocation + c, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(base + offsetof(MeshInstance, model) + c * 4 * sizeof(float)));
    for (GLuint c = 0; c < 3; ++c)
        glVertexAttribPointer(kMeshNormalMatrixLocation + c, 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(base + offsetof(MeshInstance, normal) + c * 3 * sizeof(float)));
}

// Overwrites id without deleting it, so call Free before rebuilding.
GLuint MeshProgram::Build(std::string& error) {
    id = BuildProgram("mesh", shaders::kMeshVertex, shaders::kMeshFragment, error);
    if (!id) return 0;
    viewProjection = glGetUniformLocation(id, "uViewProjection");
    baseColor = glGetUniformLocation(id, "uBaseColor");
    hasTexture = glGetUniformLocation(id, "uHasTex");
    lit = glGetUniformLocation(id, "uLit");
    // glUniform calls act on the program in use. The light and texture unit 0 are set once, since
    // a program keeps its uniform values; it stays in use on return.
    glUseProgram(id);
    // One light from above, a little from the side and behind the viewer.
    const glm::vec3 light = glm::normalize(glm::vec3(0.3f, -0.8f, 0.5f));
    glUniform3fv(glGetUniformLocation(id, "uLightDir"), 1, glm::value_ptr(light));
    glUniform1i(glGetUniformLocation(id, "uTex"), 0);
    return id;
}

void MeshProgram::Free() {
    if (id) glDeleteProgram(id);
    id = 0;
}

}  // namespace render
