/*
 * Builds a cube centred on the origin face by face, giving each face four vertices of its own so
 * corners don't share normals: 24 vertices, 36 indices.
 */
#pragma once
// A cube mesh (positions, normals, uvs; one submesh) for the renderer's tests and benchmark.
#include "engine/assets/mesh.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

namespace render::test {

inline std::shared_ptr<engine::Mesh> CubeMesh(float half) {
    auto m = std::make_shared<engine::Mesh>();
    const engine::Vector3 n[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    engine::SubMesh sub;
    for (const auto& normal : n) {
        // The helper axis must not be parallel to the normal, or the cross product would be zero
        // and the face would collapse to a line.
        const engine::Vector3 u = std::abs(normal.y) > 0.5f ? engine::Vector3(1, 0, 0) : engine::Vector3(0, 1, 0);
        const engine::Vector3 v = glm::cross(normal, u);
        const auto base = std::uint32_t(m->positions.size());
        for (auto [a, b] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
            m->positions.push_back((normal + u * float(a) + v * float(b)) * half);
            m->normals.push_back(normal);
            m->uvs.push_back({a * 0.5f + 0.5f, b * 0.5f + 0.5f});
        }
        // Since u x v equals the normal, both triangles wind counter-clockwise seen from outside.
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) sub.indices.push_back(base + i);
    }
    m->subMeshes.push_back(sub);
    return m;
}

}  // namespace render::test
