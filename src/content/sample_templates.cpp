/*
 * Builds a sample bench from scaled boxes and adds it to a collection's list. AddSampleTemplates
 * creates an inactive root under the collection and MakeBox hangs three boxes on it, all drawing
 * the one mesh that UnitCubeMesh provides. That mesh has edges of length 1, so a box's local scale
 * is also its size.
 */
#include "content/sample_templates.h"

#include "content/contents_collection.h"

#include "engine/assets/mesh.h"

namespace Halvane {

using engine::Vector3;

std::shared_ptr<const engine::Mesh> UnitCubeMesh() {
    // Built on the first call and then shared by the boxes; it is const because a change would
    // show in all of them.
    static const std::shared_ptr<const engine::Mesh> cube = [] {
        auto mesh = std::make_shared<engine::Mesh>();
        mesh->name = "UnitCube";
        engine::SubMesh faces;
        // Each face: its normal and two axes spanning it, ordered so that the triangles run
        // clockwise seen from outside (cross(b - a, c - a) along the normal).
        const struct {
            Vector3 n, u, v;
        } sides[] = {{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                     {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {0, 0, 1}, {1, 0, 0}},
                     {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}};
        for (const auto& s : sides) {
            // Faces do not share corners, since each needs its own normals, so indices count from
            // the face's first vertex: the second face has base 4 and gets 4, 6, 5 and 4, 7, 6.
            const auto base = static_cast<std::uint32_t>(mesh->positions.size());
            for (auto [a, b] : {std::pair{-1.f, -1.f}, {1.f, -1.f}, {1.f, 1.f}, {-1.f, 1.f}}) {
                // The three axes have length 1, so halving puts the corners at 0.5 either side of
                // the centre.
                mesh->positions.push_back(0.5f * (s.n + a * s.u + b * s.v));
                mesh->normals.push_back(s.n);
                mesh->uvs.push_back({(a + 1) / 2, (1 - b) / 2});
            }
            for (std::uint32_t i : {0u, 2u, 1u, 0u, 3u, 2u}) faces.indices.push_back(base + i);
        }
        mesh->subMeshes.push_back(std::move(faces));
        return mesh;
    }();
    return cube;
}

engine::GameObject* MakeBox(const std::string& name, engine::Transform* parent, Vector3 center, Vector3 size,
                            engine::Color color) {
    auto* go = engine::GameObject::Create(name, parent ? parent->gameObject()->scene() : nullptr);
    go->transform()->SetParent(parent, false);
    go->transform()->SetLocalPosition(center);
    go->transform()->SetLocalScale(size);
    go->AddComponent<engine::MeshFilter>()->SetMesh(UnitCubeMesh());
    go->AddComponent<engine::MeshRenderer>()->SetMaterials({engine::MaterialData{.name = name, .baseColor = color}});
    return go;
}

void AddSampleTemplates(ContentsCollection& collection) {
    // Bench: a seat board on two legs, 1.2 m long, its feet at the anchor.
    auto* bench = engine::GameObject::Create("Bench", collection.gameObject()->scene());
    bench->SetActive(false);
    bench->transform()->SetParent(collection.transform(), false);
    const engine::Color wood{0.55f, 0.35f, 0.2f, 1};
    MakeBox("Seat", bench->transform(), {0, 0.45f, 0}, {1.2f, 0.05f, 0.4f}, wood);
    // Half the height of 0.42 is the centre's 0.21, which puts the leg's bottom at 0, level with
    // the root.
    MakeBox("LegLeft", bench->transform(), {-0.5f, 0.21f, 0}, {0.06f, 0.42f, 0.36f}, wood);
    MakeBox("LegRight", bench->transform(), {0.5f, 0.21f, 0}, {0.06f, 0.42f, 0.36f}, wood);
    collection.contentCollection.emplace_back(bench);
}

}  // namespace Halvane
