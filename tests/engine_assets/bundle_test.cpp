// Asset bundles: the sample bundles, the axis conversion, and what malformed files get.
#include "engine/assets/asset_bundle.h"
#include "glb_files.h"
#include "support/temp_dir.h"


#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <functional>

namespace {

using assetstest::Bytes;
using engine::AssetBundle;
using engine::PrefabNode;
using engine::Quaternion;
using engine::Vector3;
using nlohmann::json;

constexpr float kEps = 1e-5f;

void ExpectNear(const Vector3& a, const Vector3& b, float eps = kEps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// A failed load is recorded, but the test goes on and gets null, so callers assert on the result
// before they use it.
std::shared_ptr<AssetBundle> Load(const Bytes& glb) {
    auto result = AssetBundle::LoadFromMemory(glb);
    EXPECT_TRUE(result) << result.error;
    return result.bundle;
}

// Reads from the sample pack by file name. As with Load, a failure returns null and the caller has
// to check.
std::shared_ptr<AssetBundle> Sample(const char* file) {
    auto result = AssetBundle::LoadFromFile((assetstest::SamplePack() / "Bundles" / file).string());
    EXPECT_TRUE(result) << result.error;
    return result.bundle;
}

// Every triangle's face normal, from its winding, must agree with its vertex normals.
void ExpectWindingMatchesNormals(const engine::Mesh& mesh) {
    // An ASSERT returns only from this function, not from the test that called it. Here it stops
    // the loop from indexing normals that don't exist.
    ASSERT_EQ(mesh.normals.size(), mesh.positions.size());
    for (const auto& sub : mesh.subMeshes) {
        // A whole number of triangles is what keeps i + 1 and i + 2 inside the index list.
        ASSERT_EQ(sub.indices.size() % 3, 0u);
        for (size_t i = 0; i < sub.indices.size(); i += 3) {
            const Vector3 a = mesh.positions[sub.indices[i]], b = mesh.positions[sub.indices[i + 1]],
                          c = mesh.positions[sub.indices[i + 2]];
            // The cross product of two edges points to the side the winding faces. For corners
            // (0,0,0), (0,1,0), (-1,0,0) it is (0,0,1).
            const Vector3 face = glm::cross(b - a, c - a);
            // Strictly greater than 0, so a triangle without area, whose cross product is zero,
            // fails too.
            for (int k = 0; k < 3; ++k) EXPECT_GT(glm::dot(face, mesh.normals[sub.indices[i + k]]), 0) << "triangle " << i / 3;
        }
    }
}

// ---- the sample bundles ----------------------------------------------------------

TEST(AssetBundle, SampleMarkersHoldArrowAndCube) {
    auto bundle = Sample("markers.glb");
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->name(), "markers");
    EXPECT_EQ(bundle->GetAllAssetNames(), (std::vector<std::string>{"Arrow", "Cube"}));
    EXPECT_TRUE(bundle->warnings().empty());
    EXPECT_TRUE(bundle->Contains("Cube"));
    EXPECT_FALSE(bundle->Contains("ArrowHead"));  // a child is part of its asset, not an asset
    EXPECT_EQ(bundle->LoadAsset("ArrowHead"), nullptr);
    EXPECT_EQ(bundle->LoadAsset("arrow"), nullptr);  // names match exactly

    auto arrow = bundle->LoadAsset("Arrow");
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow, bundle->LoadAsset("Arrow"));  // the same template each time
    EXPECT_EQ(arrow->name(), "Arrow");
    auto root = arrow->root();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "Arrow");
    ExpectNear(root->localPosition, {0, 0, 0});
    ASSERT_TRUE(root->mesh);
    EXPECT_EQ(root->mesh->name, "ArrowShaft");
    // 24 vertices and 36 indices are what a box with separate corners for each face comes to: 6
    // faces of 4 corners, and 6 faces of 2 triangles with 3 indices.
    EXPECT_EQ(root->mesh->vertexCount(), 24u);
    ASSERT_EQ(root->mesh->subMeshes.size(), 1u);
    EXPECT_EQ(root->mesh->subMeshes[0].indices.size(), 36u);
    EXPECT_EQ(root->mesh->uvs.size(), 24u);
    ASSERT_EQ(root->materials.size(), 1u);
    EXPECT_EQ(root->materials[0].name, "ArrowOrange");
    EXPECT_NEAR(root->materials[0].baseColor.r, 0.95f, kEps);
    EXPECT_NEAR(root->materials[0].baseColor.g, 0.55f, kEps);
    EXPECT_NEAR(root->materials[0].baseColor.b, 0.1f, kEps);
    EXPECT_EQ(root->materials[0].baseColor.a, 1.f);
    EXPECT_EQ(root->materials[0].baseColorTexture, nullptr);

    // The head sits 0.6 in front of the shaft: glTF's +Z front stays the engine's +Z.
    ASSERT_EQ(root->children.size(), 1u);
    const PrefabNode& head = root->children[0];
    EXPECT_EQ(head.name, "ArrowHead");
    ExpectNear(head.localPosition, {0, 0, 0.6f});
    ExpectNear(glm::eulerAngles(head.localRotation), {0, 0, 0});
    ExpectNear(head.localScale, {1, 1, 1});
    ASSERT_TRUE(head.mesh);
    // The pyramid's 4 sides of 3 corners and a base of 4 make 16 vertices; 4 side triangles and 2
    // for the base make 18 indices.
    EXPECT_EQ(head.mesh->vertexCount(), 16u);
    EXPECT_EQ(head.mesh->subMeshes[0].indices.size(), 18u);
    // The pyramid's apex points along +Z.
    float maxZ = -1;
    for (const auto& p : head.mesh->positions) maxZ = std::max(maxZ, p.z);
    // This is measured from the head's own origin. With the node's offset of 0.6, the tip lies 0.9
    // in front of the asset's root.
    EXPECT_NEAR(maxZ, 0.3f, kEps);
    EXPECT_TRUE(head.children.empty());
    ExpectWindingMatchesNormals(*head.mesh);

    auto cube = bundle->LoadAsset("Cube");
    ASSERT_TRUE(cube && cube->root()->mesh);
    const auto& mesh = *cube->root()->mesh;
    ExpectWindingMatchesNormals(mesh);
    // A box around the origin: every face normal points away from the centre.
    for (size_t i = 0; i < mesh.subMeshes[0].indices.size(); i += 3) {
        const auto& ix = mesh.subMeshes[0].indices;
        const Vector3 a = mesh.positions[ix[i]], b = mesh.positions[ix[i + 1]], c = mesh.positions[ix[i + 2]];
        // The centre of the triangle serves as the outward direction, because the box surrounds
        // the origin. Unlike the helper above, this doesn't use the stored normals, so it would
        // also notice normals and winding that were both turned the wrong way.
        EXPECT_GT(glm::dot(glm::cross(b - a, c - a), (a + b + c) / 3.f), 0);
    }
    EXPECT_EQ(cube->root()->materials[0].name, "CubeBlue");
}

TEST(AssetBundle, SamplePropsCarryTheirTexture) {
    auto bundle = Sample("props.glb");
    ASSERT_TRUE(bundle);
    // The names are not in alphabetical order, so a reader that sorted them would fail here.
    EXPECT_EQ(bundle->GetAllAssetNames(), (std::vector<std::string>{"Sign", "Pillar"}));
    auto sign = bundle->LoadAsset("Sign");
    ASSERT_TRUE(sign);
    auto root = sign->root();
    ASSERT_EQ(root->materials.size(), 1u);
    const auto& board = root->materials[0];
    EXPECT_EQ(board.name, "SignBoard");
    EXPECT_EQ(board.baseColor, engine::Color::White());
    ASSERT_TRUE(board.baseColorTexture);
    EXPECT_EQ(board.baseColorTexture->name(), "SignFace");
    EXPECT_EQ(board.baseColorTexture->width(), 16);
    EXPECT_EQ(board.baseColorTexture->height(), 16);
    // The sign's checker: 4-pixel squares, dark green at the top-left corner.
    EXPECT_EQ(board.baseColorTexture->GetPixel(0, 0), (std::array<std::uint8_t, 4>{30, 120, 60, 255}));
    // One square to the right changes the colour, and one square along the diagonal changes it
    // back. The picture is 4 squares wide and high, so a flip on either axis would put a light
    // square at the top-left corner and show up in these checks.
    EXPECT_EQ(board.baseColorTexture->GetPixel(4, 0), (std::array<std::uint8_t, 4>{240, 240, 220, 255}));
    EXPECT_EQ(board.baseColorTexture->GetPixel(4, 4), (std::array<std::uint8_t, 4>{30, 120, 60, 255}));
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(root->children[0].name, "SignPost");
    EXPECT_EQ(root->children[0].materials[0].name, "Stone");
    EXPECT_NEAR(root->children[0].materials[0].baseColor.b, 0.58f, kEps);
    // Two nodes of one material share its texture; the pillar's stone has none.
    EXPECT_EQ(bundle->LoadAsset("Pillar")->root()->materials[0].baseColorTexture, nullptr);
}

TEST(AssetBundle, LoadFromFileNamesTheBundleAndReportsUnreadableFiles) {
    testsupport::TempDir temp;
    const std::string missing = temp / "absent.glb";
    auto r = AssetBundle::LoadFromFile(missing);
    EXPECT_FALSE(r);
    // The end of the message is the operating system's own error text, so the expected strings
    // depend on its wording.
    EXPECT_EQ(r.error, "cannot read " + missing + ": No such file or directory");
    auto d = AssetBundle::LoadFromFile(temp.str());
    EXPECT_EQ(d.error, "cannot read " + temp.str() + ": Is a directory");
    const std::string text = temp / "notes.glb";
    assetstest::WriteFile(text, assetstest::AsBytes("these are notes, not a model"));
    auto t = AssetBundle::LoadFromFile(text);
    // A file that can be read but isn't a model gets the parser's message, with neither the path
    // nor the "cannot read" prefix.
    EXPECT_EQ(t.error, "not a valid glb: Invalid magic.");
}

// ---- axes ------------------------------------------------------------------------

TEST(AssetBundle, GeometryIsMirroredOnXWithWindingTurned) {
    auto bundle = Load(assetstest::Triangle().Glb());
    ASSERT_TRUE(bundle);
    auto root = bundle->LoadAsset("Tri")->root();
    ASSERT_TRUE(root->mesh);
    const auto& m = *root->mesh;
    EXPECT_EQ(m.name, "TriMesh");
    ASSERT_EQ(m.vertexCount(), 3u);
    ExpectNear(m.positions[0], {0, 0, 0});
    ExpectNear(m.positions[1], {-1, 0, 0});
    ExpectNear(m.positions[2], {0, 1, 0});
    for (const auto& n : m.normals) ExpectNear(n, {0, 0, 1});
    ASSERT_EQ(m.uvs.size(), 3u);
    EXPECT_EQ(m.uvs[1], engine::Vector2(1, 0));  // texture coordinates are not changed
    EXPECT_EQ(m.uvs[2], engine::Vector2(0, 1));
    ASSERT_EQ(m.subMeshes.size(), 1u);
    // Mirroring x turns a triangle's facing around, so its last two indices are swapped to turn it
    // back: 0, 1, 2 becomes 0, 2, 1. Left in the old order, the mirrored corners would face (0, 0,
    // -1), against the normals checked above.
    EXPECT_EQ(m.subMeshes[0].indices, (std::vector<std::uint32_t>{0, 2, 1}));
    ExpectWindingMatchesNormals(m);
    ASSERT_EQ(root->materials.size(), 1u);
    EXPECT_EQ(root->materials[0].name, "Red");
    EXPECT_EQ(root->materials[0].baseColor, (engine::Color{1, 0, 0, 1}));
}

// For every node pose: the engine's transform of a mirrored point is the mirror of glTF's
// transform of the point, whether the file gives the pose as TRS or as a matrix.
TEST(AssetBundle, NodePosesConvertByTheSameMirror) {
    struct Pose {
        const char* what;
        glm::dvec3 t;
        glm::dquat r;  // w, x, y, z
        glm::dvec3 s;
    };
    // Rotations about each single axis show which signs change, and the skew axis mixes them.
    // Unequal scales are included because they reveal a wrong order of rotation and scale.
    const Pose poses[] = {
        {"identity", {0, 0, 0}, {1, 0, 0, 0}, {1, 1, 1}},
        {"turned 90 about y", {1, 2, 3}, glm::angleAxis(glm::radians(90.0), glm::dvec3(0, 1, 0)), {1, 1, 1}},
        {"tilted about x", {0, -1, 0.5}, glm::angleAxis(glm::radians(30.0), glm::dvec3(1, 0, 0)), {2, 3, 4}},
        {"rolled about z", {4, 0, 0}, glm::angleAxis(glm::radians(-50.0), glm::dvec3(0, 0, 1)), {1, 1, 1}},
        {"skew axis", {0.5, 0.25, -2}, glm::angleAxis(1.1, glm::normalize(glm::dvec3(0.3, -0.5, 0.8))), {0.5, 2, 1}},
    };
    // Mirroring twice gives the original point, so this one function serves both directions
    // between the two spaces.
    auto mirror = [](glm::dvec3 v) { return glm::dvec3(-v.x, v.y, v.z); };
    for (const Pose& p : poses) {
        for (bool asMatrix : {false, true}) {
            SCOPED_TRACE(std::string(p.what) + (asMatrix ? " (matrix)" : " (trs)"));
            // A fresh file for each pass, because the edits below would otherwise leave a node
            // with both a matrix and separate pose values.
            auto file = assetstest::Triangle();
            auto& node = file.json["nodes"][0];
            if (asMatrix) {
                // Scale is applied first, then rotation, then translation. glm indexes by column
                // first, so the loops below write the numbers column by column, as glTF expects,
                // with the translation at positions 12 to 14.
                const glm::dmat4 m = glm::translate(glm::dmat4(1), p.t) * glm::mat4_cast(p.r) * glm::scale(glm::dmat4(1), p.s);
                std::vector<double> flat;
                for (int c = 0; c < 4; ++c)
                    for (int r = 0; r < 4; ++r) flat.push_back(m[c][r]);
                node["matrix"] = flat;
            } else {
                node["translation"] = {p.t.x, p.t.y, p.t.z};
                // glTF stores a quaternion as x, y, z, w, while the constructor used in the table
                // takes w first.
                node["rotation"] = {p.r.x, p.r.y, p.r.z, p.r.w};
                node["scale"] = {p.s.x, p.s.y, p.s.z};
            }
            auto bundle = Load(file.Glb());
            ASSERT_TRUE(bundle);
            auto root = bundle->LoadAsset("Tri")->root();
            ExpectNear(root->localPosition, Vector3(mirror(p.t)), 1e-4f);
            // The scale stays as it is: mirroring x before and after a scale along the axes
            // cancels out, whereas the translation has its x negated.
            ExpectNear(root->localScale, Vector3(p.s), 1e-4f);
            const engine::Matrix4 engineM = engine::TRS(root->localPosition, root->localRotation, root->localScale);
            const glm::dmat4 gltfM = glm::translate(glm::dmat4(1), p.t) * glm::mat4_cast(p.r) * glm::scale(glm::dmat4(1), p.s);
            // The first three points lie on the plane x + y + z = 1 and the fourth does not, its
            // sum being -1. Four such points fix an affine transform completely, so agreement on
            // them means agreement everywhere.
            for (glm::dvec3 v : {glm::dvec3(1, 0, 0), glm::dvec3(0, 1, 0), glm::dvec3(0, 0, 1), glm::dvec3(0.3, -2, 0.7)}) {
                const glm::dvec3 expected = mirror(glm::dvec3(gltfM * glm::dvec4(v, 1)));
                const glm::vec4 got = engineM * glm::vec4(Vector3(mirror(v)), 1);
                ExpectNear(Vector3(got), Vector3(expected), 1e-4f);
            }
        }
    }
    // The known case in words: a node turned 90° about glTF's up axis faces glTF's +X,
    // which is the engine's -X.
    auto file = assetstest::Triangle();
    // The quaternion holds the sine and cosine of half the angle; for 90 degrees both are the
    // square root of 0.5. The order is x, y, z, w.
    file.json["nodes"][0]["rotation"] = {0, std::sqrt(0.5), 0, std::sqrt(0.5)};
    auto bundle = Load(file.Glb());
    ASSERT_TRUE(bundle);
    ExpectNear(bundle->LoadAsset("Tri")->root()->localRotation * Vector3(0, 0, 1), {-1, 0, 0});
}

TEST(AssetBundle, StripsFansAndSharedVerticesBecomeClockwiseTriangleLists) {
    auto file = assetstest::Triangle();
    // A unit quad in the z = 0 plane facing +Z: corners 0 (0,0) 1 (1,0) 2 (0,1) 3 (1,1).
    const size_t quad = file.bin.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    const size_t quadN = file.bin.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    // In a strip every second triangle has its order reversed to keep facing the same way: 0 1 2,
    // then 2 1 3. Read without that reversal, the second triangle would face backwards and fail
    // the winding check.
    const size_t strip = file.bin.U16({0, 1, 2, 3});
    // A fan turns around its first corner, so the corners are listed around the edge of the quad:
    // 0 1 3, then 0 3 2. Both triangles face +Z.
    const size_t fan = file.bin.U16({0, 1, 3, 2});
    const size_t second = file.bin.U16({2, 1, 0});  // the triangle seen from behind
    auto& j = file.json;
    // The base file already has buffer views and accessors 0 to 3, so the numbers in the comments
    // follow from the order of these calls; inserting one in between shifts every later reference.
    // The lengths are element count times size: 4 corners of 3 floats take 48 bytes, and 4 short
    // indices take 8.
    j["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", quad}, {"byteLength", 48}});    // 4
    j["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", quadN}, {"byteLength", 48}});   // 5
    j["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", strip}, {"byteLength", 8}});    // 6
    j["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", fan}, {"byteLength", 8}});      // 7
    j["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", second}, {"byteLength", 6}});   // 8
    j["accessors"].push_back({{"bufferView", 4}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"}});    // 4
    j["accessors"].push_back({{"bufferView", 5}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"}});    // 5
    j["accessors"].push_back({{"bufferView", 6}, {"componentType", 5123}, {"count", 4}, {"type", "SCALAR"}});  // 6
    j["accessors"].push_back({{"bufferView", 7}, {"componentType", 5123}, {"count", 4}, {"type", "SCALAR"}});  // 7
    j["accessors"].push_back({{"bufferView", 8}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}});  // 8
    j["materials"].push_back({{"name", "Blue"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0, 0, 1, 1}}}}});
    auto& prims = j["meshes"][0]["primitives"];
    const json quadAttributes = {{"POSITION", 4}, {"NORMAL", 5}};
    prims.push_back({{"attributes", quadAttributes}, {"indices", 6}, {"mode", 5}, {"material", 1}});  // strip
    prims.push_back({{"attributes", quadAttributes}, {"indices", 7}, {"mode", 6}});                    // fan
    prims.push_back({{"attributes", prims[0]["attributes"]}, {"indices", 8}, {"material", 1}});        // shares 0's vertices

    auto bundle = Load(file.Glb());
    ASSERT_TRUE(bundle);
    auto root = bundle->LoadAsset("Tri")->root();
    const auto& m = *root->mesh;
    ASSERT_EQ(m.subMeshes.size(), 4u);
    EXPECT_EQ(m.vertexCount(), 7u);  // 3 triangle corners (shared by two primitives) + 4 quad corners
    EXPECT_EQ(m.uvs.size(), 7u);      // the quad has none: zeros
    // Vertices 3 to 6 belong to the quad, so 5 is one of its corners. The missing coordinates are
    // filled with zeros to keep the array as long as the positions.
    EXPECT_EQ(m.uvs[5], engine::Vector2(0, 0));
    EXPECT_EQ(m.subMeshes[1].indices.size(), 6u);  // a strip of 4: two triangles
    EXPECT_EQ(m.subMeshes[2].indices.size(), 6u);  // a fan of 4: two triangles
    // The file's 2, 1, 0 becomes 2, 0, 1 by the same swap of the last two. The values are not
    // shifted, which shows that this primitive reuses the first one's vertices and not a second
    // copy.
    EXPECT_EQ(m.subMeshes[3].indices, (std::vector<std::uint32_t>{2, 0, 1}));  // offset 0, turned
    // The last sub-mesh is left out on purpose: it shows the triangle from behind but shares the
    // front's normals, so its winding is bound to disagree with them.
    for (int s : {0, 1, 2}) {
        // A copy with a single sub-mesh lets the helper check, and the trace name, one primitive
        // at a time.
        engine::Mesh one = m;
        one.subMeshes = {m.subMeshes[static_cast<size_t>(s)]};
        SCOPED_TRACE(s);
        ExpectWindingMatchesNormals(one);
    }
    // Materials run parallel to the sub-meshes, one for each, so Blue is listed twice.
    ASSERT_EQ(root->materials.size(), 4u);
    EXPECT_EQ(root->materials[1].name, "Blue");
    EXPECT_EQ(root->materials[2].name, "Default");  // no material given
    EXPECT_EQ(root->materials[2].baseColor, engine::Color::White());
    EXPECT_EQ(root->materials[3].name, "Blue");
}

// ---- assets and warnings ---------------------------------------------------------

TEST(AssetBundle, AssetsAreTheNamedRootsOfTheDefaultScene) {
    auto file = assetstest::Triangle();
    auto& j = file.json;
    j["nodes"] = json::array({
        {{"name", "Tri"}, {"mesh", 0}, {"children", {1}}},  // 0
        {{"name", "Child"}},                                // 1
        {{"name", "Other"}},                                // 2
        {{"mesh", 0}},                                      // 3: unnamed
        {{"name", "Tri"}},                                  // 4: a second "Tri"
    });
    // The second scene is chosen as the default, so Other, a root of the first scene only, must
    // not become an asset. The repeated 0 and the second Tri test how duplicates are treated.
    j["scenes"] = json::array({{{"nodes", {2}}}, {{"nodes", {0, 3, 4, 0}}}});
    j["scene"] = 1;
    auto bundle = Load(file.Glb());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->GetAllAssetNames(), (std::vector<std::string>{"Tri"}));
    EXPECT_TRUE(bundle->LoadAsset("Tri")->root()->mesh);  // the first of the two
    // The exact comparison also shows that duplicate roots and duplicate names are dropped without
    // a warning; only the unnamed node gets one.
    EXPECT_EQ(bundle->warnings(), (std::vector<std::string>{"root node 3 has no name: it is not an asset"}));

    // Without scenes: every node that is nobody's child.
    j.erase("scenes");
    j.erase("scene");
    bundle = Load(file.Glb());
    ASSERT_TRUE(bundle);
    // Node 1 is left out as a child and node 3 because it has no name, and the second Tri gives
    // way to the first. Other now counts, since no scene excludes it.
    EXPECT_EQ(bundle->GetAllAssetNames(), (std::vector<std::string>{"Tri", "Other"}));
}

TEST(AssetBundle, UnsupportedPartsAreLeftOutWithWarnings) {
    testsupport::TempDir temp;
    const std::string outside = temp / "outside.png";
    // The outside picture is a real PNG, so a missing or broken file cannot be the reason it isn't
    // loaded.
    assetstest::WriteFile(outside, assetstest::EncodePng(assetstest::PatternRgba(2, 2), 2, 2, pngenc::Layout::Rgba));
    struct Case {
        const char* what;
        std::function<void(assetstest::TriangleFile&)> edit;
        std::vector<std::string> warnings;
        // Whether the root still has a mesh. It has none when its only primitive is left out,
        // though the asset itself still loads.
        bool mesh;
    };
    // Connects the image to material 0 through a texture. An image that no material uses would not
    // be looked at, and its warning would never appear.
    auto withImage = [](assetstest::TriangleFile& f, json image) {
        f.json["images"] = json::array({image});
        f.json["textures"] = json::array({{{"source", 0}}});
        f.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
    };
    const Case cases[] = {
        {"points", [](auto& f) { f.json["meshes"][0]["primitives"][0]["mode"] = 0; },
         {"mesh 0 primitive 0: mode 0 is not triangles, left out"}, false},
        {"lines", [](auto& f) { f.json["meshes"][0]["primitives"][0]["mode"] = 1; },
         {"mesh 0 primitive 0: mode 1 is not triangles, left out"}, false},
        {"no positions", [](auto& f) { f.json["meshes"][0]["primitives"][0]["attributes"].erase("POSITION"); },
         {"mesh 0 primitive 0: no positions, left out"}, false},
        {"integer normals",
         [](auto& f) {
             // Smaller components keep the accessor inside its view, so this case meets the rule
             // about types and not the one about bounds.
             f.json["accessors"][1]["componentType"] = 5122;  // shorts: 18 bytes of the 36
         },
         {"mesh 0 primitive 0: normals are not three floats, left out"}, true},
        {"sparse positions",
         [](auto& f) {
             f.json["accessors"][0]["sparse"] = {{"count", 1},
                                                 {"indices", {{"bufferView", 3}, {"componentType", 5123}}},
                                                 {"values", {{"bufferView", 0}}}};
         },
         {"mesh 0 primitive 0: POSITION accessor 0 is sparse, left out"}, false},
        {"image that is not PNG or JPEG",
         [&](auto& f) {
             const size_t at = f.bin.Raw(assetstest::AsBytes("GIF89a-not-read"));
             // The new view gets index 4, after the four the file starts with. 15 is the length of
             // the text stored just above.
             f.json["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", at}, {"byteLength", 15}});
             withImage(f, {{"bufferView", 4}, {"mimeType", "image/gif"}, {"name", "Anim"}});
         },
         {"image 0 (Anim): not a PNG or JPEG image"}, true},
        {"image in an outside file (never read)", [&](auto& f) { withImage(f, {{"uri", outside}}); },
         {"image 0: refers to an outside file, not loaded"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto file = assetstest::Triangle();
        c.edit(file);
        auto result = AssetBundle::LoadFromMemory(file.Glb());
        ASSERT_TRUE(result) << result.error;
        // Compares the whole list, so an unexpected extra warning fails the case as well.
        EXPECT_EQ(result.bundle->warnings(), c.warnings);
        auto root = result.bundle->LoadAsset("Tri")->root();
        EXPECT_EQ(root->mesh != nullptr, c.mesh);
        // Materials belong to sub-meshes, so the first one is only looked at when there is a mesh.
        if (root->mesh) {
            EXPECT_EQ(root->materials[0].baseColorTexture, nullptr);
        }
    }
}

TEST(AssetBundle, EmbeddedAndDataUriImagesBecomeTextures) {
    const Bytes png = assetstest::EncodePng(assetstest::PatternRgba(3, 2), 3, 2, pngenc::Layout::Rgba);
    auto base64 = [](const Bytes& in) {
        static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (size_t i = 0; i < in.size(); i += 3) {
            // Packs three bytes into 24 bits and takes missing ones as zero; the checks below then
            // write = in their place. A single last byte 0x4D becomes 0x4D0000, whose groups 19
            // and 16 give TQ==.
            const std::uint32_t v = (in[i] << 16) | ((i + 1 < in.size() ? in[i + 1] : 0) << 8) | (i + 2 < in.size() ? in[i + 2] : 0);
            out += abc[(v >> 18) & 63];
            out += abc[(v >> 12) & 63];
            out += i + 1 < in.size() ? abc[(v >> 6) & 63] : '=';
            out += i + 2 < in.size() ? abc[v & 63] : '=';
        }
        return out;
    };
    for (bool dataUri : {false, true}) {
        SCOPED_TRACE(dataUri ? "data uri" : "buffer view");
        auto file = assetstest::Triangle();
        json image;
        if (dataUri) {
            image = {{"uri", "data:image/png;base64," + base64(png)}, {"name", "Inline"}};
        } else {
            const size_t at = file.bin.Raw(png);
            // The view is added after the four existing ones, so the image refers to it as 4.
            file.json["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", at}, {"byteLength", png.size()}});
            image = {{"bufferView", 4}, {"mimeType", "image/png"}, {"name", "Inline"}};
        }
        file.json["images"] = json::array({image});
        file.json["textures"] = json::array({{{"source", 0}}});
        file.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
        auto bundle = Load(file.Glb());
        ASSERT_TRUE(bundle);
        EXPECT_TRUE(bundle->warnings().empty());
        const auto& texture = bundle->LoadAsset("Tri")->root()->materials[0].baseColorTexture;
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->name(), "Inline");
        EXPECT_EQ(texture->width(), 3);
        // This is the corner opposite the origin of the 3x2 picture. Its four channels all differ,
        // so swapped channels would show, and the alpha of 253 shows that transparency is kept and
        // not replaced by 255.
        EXPECT_EQ(texture->GetPixel(2, 1), (std::array<std::uint8_t, 4>{2, 1, 3, 253}));
    }
}

// ---- malformed files -------------------------------------------------------------

TEST(AssetBundle, MalformedFilesAreRefusedWithTheReason) {
    testsupport::TempDir temp;
    const std::string outsideBin = temp / "outside.bin";
    // The outside file holds the real geometry data, so a reader that followed the reference would
    // find everything it needs; the refusal must come from the rule alone.
    assetstest::WriteFile(outsideBin, assetstest::Triangle().bin.bytes());
    struct Case {
        const char* what;
        std::function<void(assetstest::TriangleFile&)> edit;
        std::string error;
    };
    // Builds a single line of nodes, each the parent of the next, so the length equals the depth
    // of the hierarchy. The last node gets no child, since a reference past the end would raise a
    // different error.
    auto chain = [](assetstest::TriangleFile& f, int length) {
        json nodes = json::array();
        for (int i = 0; i < length; ++i) {
            json n = {{"name", "N" + std::to_string(i)}};
            if (i + 1 < length) n["children"] = {i + 1};
            nodes.push_back(n);
        }
        f.json["nodes"] = nodes;
    };
    // Each case makes a small edit to a valid file, so the expected message shows which check
    // caught it. The first raises the count to 4, which needs 48 bytes where the three original
    // vertices take 36. The texts are compared as beginnings only, and an empty one accepts any
    // reason.
    const Case cases[] = {
        {"accessor past its view", [](auto& f) { f.json["accessors"][0]["count"] = 4; },
         "accessor 0 reaches past its buffer view"},
        {"accessor offset past its view", [](auto& f) { f.json["accessors"][1]["byteOffset"] = 40; },
         "accessor 1 reaches past its buffer view"},
        {"view past its buffer", [](auto& f) { f.json["bufferViews"][2]["byteLength"] = 4000; },
         "buffer view 2 reaches past its buffer"},
        {"stride shorter than an element", [](auto& f) { f.json["bufferViews"][0]["byteStride"] = 8; },
         "buffer view 0's stride 8 is shorter than accessor 0's elements"},
        {"accessor that does not exist", [](auto& f) { f.json["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = 9; },
         "mesh 0 primitive 0: NORMAL refers to accessor 9, which does not exist"},
        {"index out of range", [](auto& f) { f.json["bufferViews"][3]["byteOffset"] = f.bin.U16({0, 1, 5}); },
         "mesh 0 primitive 0: index 5 is out of range (3 vertices)"},
        {"float indices", [](auto& f) { f.json["accessors"][3]["componentType"] = 5126; f.json["accessors"][3]["count"] = 1; },
         "mesh 0 primitive 0: indices are not unsigned integers"},
        {"broken triangle list", [](auto& f) { f.json["accessors"][3]["count"] = 2; },
         "mesh 0 primitive 0: 2 indices do not make whole triangles"},
        {"normals count", [](auto& f) { f.json["accessors"][1]["count"] = 2; }, "mesh 0 primitive 0: 2 normals for 3 positions"},
        {"mesh that does not exist", [](auto& f) { f.json["nodes"][0]["mesh"] = 3; },
         "node 0 refers to mesh 3, which does not exist"},
        {"material that does not exist", [](auto& f) { f.json["meshes"][0]["primitives"][0]["material"] = 2; },
         "mesh 0 primitive 0: material 2 does not exist"},
        {"texture that does not exist",
         [](auto& f) { f.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}}; },
         "material 0 refers to texture 0, which does not exist"},
        {"short translation", [](auto& f) { f.json["nodes"][0]["translation"] = {1, 2}; },
         "node 0's translation has 2 numbers instead of 3"},
        {"long matrix", [](auto& f) { f.json["nodes"][0]["matrix"] = std::vector<double>(17, 0.0); },
         "node 0's matrix has 17 numbers instead of 16"},
        {"child that does not exist", [](auto& f) { f.json["nodes"][0]["children"] = {7}; },
         "node 0 has child 7, which does not exist"},
        {"own child", [](auto& f) { f.json["nodes"][0]["children"] = {0}; }, "node 0 is its own child"},
        {"two parents",
         [](auto& f) {
             // Both parents are listed as roots, so the scene's own list is in order and the
             // shared child is the only fault.
             f.json["nodes"] = json::array({{{"name", "A"}, {"children", {2}}}, {{"name", "B"}, {"children", {2}}}, {{"name", "C"}}});
             f.json["scenes"][0]["nodes"] = {0, 1};
         },
         "node 2 has more than one parent"},
        {"cycle",
         [](auto& f) {
             // In a loop every node has a parent, so none can be a proper root. That is why this
             // cycle is reported through the scene's list of roots.
             f.json["nodes"] = json::array({{{"name", "A"}, {"children", {1}}}, {{"name", "B"}, {"children", {0}}}});
         },
         "scene 0 lists node 0 as a root, but it is node 1's child"},
        {"scene node that does not exist", [](auto& f) { f.json["scenes"][0]["nodes"] = {0, 4}; },
         "scene 0 lists node 4, which does not exist"},
        {"hierarchy too deep", [&](auto& f) { chain(f, engine::kMaxNodeDepth + 1); },
         "node hierarchy deeper than 1000 levels"},
        {"image view past its buffer",
         [](auto& f) {
             f.json["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", 96}, {"byteLength", 100000}});
             f.json["images"] = json::array({{{"bufferView", 4}, {"mimeType", "image/png"}}});
         },
         "image 0's buffer view reaches past its buffer"},
        {"buffer in an outside file (never read)", [&](auto& f) { f.json["buffers"][0]["uri"] = outsideBin; },
         "File not found : " + outsideBin},
        {"zero-filled accessor of a billion vertices",
         [](auto& f) {
             // An accessor without a buffer view stands for zeros, so a huge count needs no bytes
             // in the file and no bounds check on the file can catch it. A billion positions of 12
             // bytes would take 12 GB. The other attributes and the indices are removed so that a
             // mismatch in their counts isn't reported first.
             f.json["accessors"][0].erase("bufferView");
             f.json["accessors"][0]["count"] = 1000000000;
             f.json["meshes"][0]["primitives"][0]["attributes"].erase("NORMAL");
             f.json["meshes"][0]["primitives"][0]["attributes"].erase("TEXCOORD_0");
             f.json["meshes"][0]["primitives"][0].erase("indices");
         },
         "mesh 0 primitive 0: mesh data would exceed"},
        {"json that is not json", [](auto& f) { f.json = "{\"asset\": {\"version\": \"2.0\""; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto file = assetstest::Triangle();
        c.edit(file);
        // The last case replaces the JSON document with a plain string. Its text goes into the
        // file as it stands, because serialising it would quote it and turn it into valid JSON.
        Bytes glb = file.json.is_string() ? assetstest::MakeGlb(file.json.get<std::string>(), file.bin.bytes()) : file.Glb();
        auto result = AssetBundle::LoadFromMemory(glb);
        EXPECT_FALSE(result);
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(result.error.rfind("not a valid glb: " + c.error, 0), 0u) << result.error;
        // Requires some text after the prefix, which matters for the case that names no expected
        // reason.
        EXPECT_GT(result.error.size(), std::string("not a valid glb: ").size());
    }
}

TEST(AssetBundle, ContainerFaultsAreRefused) {
    const Bytes good = assetstest::Triangle().Glb();
    // Overwrites four bytes, lowest first, as glb stores its numbers: 0x12345678 is written as 78
    // 56 34 12. The total length sits at offset 8, the JSON chunk's length at 12 and its type at
    // 16.
    auto patched = [&](size_t at, std::uint32_t value) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    const Case cases[] = {
        {"empty", {}, "not a valid glb: Too short data size for glTF Binary."},
        {"text", assetstest::AsBytes("this is certainly not a model file"), "not a valid glb: Invalid magic."},
        {"png", assetstest::EncodePng(assetstest::PatternRgba(2, 2), 2, 2, pngenc::Layout::Rgba), "not a valid glb: Invalid magic."},
        {"length past the end", patched(8, static_cast<std::uint32_t>(good.size() + 4)), "not a valid glb: Invalid glTF binary."},
        {"json chunk past the end", patched(12, 0x7FFFFFF0), "not a valid glb: Invalid glTF binary."},
        {"json chunk of another type", patched(16, 0x12345678), "not a valid glb: Invalid glTF binary."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = AssetBundle::LoadFromMemory(c.bytes);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.error, c.error);
    }
}

// Every cut of a real bundle, and every byte of it damaged in turn, is either read or
// refused with a reason; none is read out of bounds (the copies are exactly sized).
TEST(AssetBundle, EveryCutAndDamagedByteIsHandled) {
    for (const char* name : {"markers.glb", "props.glb"}) {
        SCOPED_TRACE(name);
        const Bytes file = assetstest::ReadFile(assetstest::SamplePack() / "Bundles" / name);
        ASSERT_GT(file.size(), 1000u);
        // Tries each length up to 64, where the headers lie, and then every seventh to keep the
        // run short. The full length is never reached, so each cut must be refused.
        for (size_t n = 0; n < file.size(); n += (n < 64 ? 1 : 7)) {
            const Bytes cut(file.begin(), file.begin() + static_cast<long>(n));
            auto result = AssetBundle::LoadFromMemory(cut);
            EXPECT_FALSE(result) << "a cut of " << n << " bytes loaded";
            EXPECT_EQ(result.error.rfind("not a valid glb: ", 0), 0u);
        }
        size_t loaded = 0, refused = 0;
        for (size_t i = 0; i < file.size(); i += 3) {
            // The first mask changes only the lowest bit and gives a value close to the original,
            // which may still be accepted; the second inverts the whole byte.
            for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0xFF}}) {
                Bytes damaged = file;
                damaged[i] ^= flip;
                auto result = AssetBundle::LoadFromMemory(damaged);
                if (result) {
                    ++loaded;
                } else {
                    ++refused;
                    // A damaged file may load or not, but a refusal must always carry the usual
                    // prefix.
                    EXPECT_EQ(result.error.rfind("not a valid glb: ", 0), 0u) << result.error;
                }
            }
        }
        EXPECT_GT(loaded, 0u);   // damage inside vertex data still reads
        EXPECT_GT(refused, 0u);  // damage in the structure does not
    }
}

// A file whose meshes all point at one block of vertices cannot make the reader copy it
// without bound.
TEST(AssetBundle, SharedDataCannotBeMultipliedWithoutBound) {
    auto file = assetstest::Triangle();
    // 21000 positions of 12 bytes are about 252 KB, stored once in the file. The 2000 meshes below
    // all refer to them, and a copy for each would come to about 504 MB.
    std::vector<float> many(3 * 21000, 0.5f);
    const size_t at = file.bin.Floats(many);
    auto& j = file.json;
    j["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", at}, {"byteLength", many.size() * 4}});
    j["accessors"].push_back({{"bufferView", 4}, {"componentType", 5126}, {"count", 21000}, {"type", "VEC3"}});
    json meshes = json::array(), nodes = json::array();
    for (int i = 0; i < 2000; ++i) {
        meshes.push_back({{"primitives", json::array({{{"attributes", {{"POSITION", 4}}}}})}});
        nodes.push_back({{"name", "M" + std::to_string(i)}, {"mesh", i}});
    }
    j["meshes"] = meshes;
    j["nodes"] = nodes;
    // Without scenes every node that has no parent is a root, so all 2000 meshes are asked for.
    j.erase("scenes");
    j.erase("scene");
    const Bytes glb = file.Glb();
    auto result = AssetBundle::LoadFromMemory(glb);
    EXPECT_FALSE(result);
    EXPECT_NE(result.error.find("mesh data would exceed"), std::string::npos) << result.error;
}

// ---- images: decoded only when used, within a budget ---------------------------

// A 9 KB file whose three JPEGs announce 16384² (1 GiB of RGBA each): nothing is decoded or
// allocated for them, each refusal names the image, its size and the budget, and the
// assets still load, without those textures.
TEST(AssetBundle, PicturesOverThePixelBudgetAreRefusedFromTheirHeaders) {
    const Bytes small = assetstest::EncodeJpeg(Bytes(8 * 8 * 3, 90), 8, 8);
    // Only the announced size is changed, so the file stays tiny while its header promises
    // 268435456 pixels, four times the budget.
    const Bytes huge = assetstest::AnnounceJpegSize(small, 16384, 16384);
    const Bytes glb = assetstest::TexturedTriangles({huge, huge, huge}, 3).Glb();
    ASSERT_LT(glb.size(), 16u * 1024);
    // With decoding switched off the same warnings are expected, so the sizes have to be checked
    // from the headers in both modes.
    for (bool decode : {true, false}) {
        SCOPED_TRACE(decode ? "loaded" : "listed");
        auto result = AssetBundle::LoadFromMemory(glb, {}, engine::BundleLoadOptions{.decodeImages = decode});
        ASSERT_TRUE(result) << result.error;
        // Each message still shows the full budget as left: a refused picture is not charged, so
        // the first refusal takes nothing away from the next.
        std::vector<std::string> expected;
        for (int i = 0; i < 3; ++i)
            expected.push_back("image " + std::to_string(i) + " (Picture" + std::to_string(i) +
                               "): 16384x16384 would pass the bundle's budget of 67108864 decoded pixels (67108864 "
                               "left), not loaded");
        EXPECT_EQ(result.bundle->warnings(), expected);
        for (const char* name : {"Tri", "Tri1", "Tri2"}) {
            auto asset = result.bundle->LoadAsset(name);
            ASSERT_TRUE(asset) << name;
            ASSERT_TRUE(asset->root()->mesh);
            EXPECT_EQ(asset->root()->materials[0].baseColorTexture, nullptr);
        }
        // The material keeps the index of its picture even though no texture was made from it.
        EXPECT_EQ(result.bundle->LoadAsset("Tri2")->root()->materials[0].baseColorImage, 2);
    }
}

// What a material uses is decoded and counted against the budget, in the order the assets
// ask; what no material uses is never decoded, broken or not.
TEST(AssetBundle, OnlyUsedPicturesAreDecodedAndTheyShareOneBudget) {
    const Bytes pixels = assetstest::PatternRgba(3, 2);
    Bytes rgb;
    // Copies three of every four bytes to drop the alpha, which the JPEG encoder isn't given.
    for (size_t i = 0; i < pixels.size(); i += 4) rgb.insert(rgb.end(), pixels.begin() + i, pixels.begin() + i + 3);
    const Bytes good = assetstest::EncodeJpeg(rgb, 3, 2);              // 6 pixels
    const Bytes broken = assetstest::AnnounceJpegSize(good, 300, 200);  // header fine, data short
    struct Case {
        const char* what;
        std::vector<Bytes> images;
        // How many assets the file gets, the k-th using picture k; pictures beyond that number
        // belong to no material.
        size_t used;
        std::size_t budget;
        std::vector<bool> textured;  // per used asset
        std::vector<std::string> warnings;
    };
    // Each good picture has 3 x 2 = 6 pixels. A budget of 12 just holds two; with 11, the first
    // leaves 5 and the second is refused. In the opening case the broken pictures are used by
    // nothing, so they give no warning.
    const Case cases[] = {
        {"unused broken pictures are not looked at", {good, broken, broken}, 1, engine::kMaxBundlePixels, {true}, {}},
        {"two within the budget", {good, good}, 2, 12, {true, true}, {}},
        {"the second passes the budget", {good, good}, 2, 11, {true, false},
         {"image 1 (Picture1): 3x2 would pass the bundle's budget of 11 decoded pixels (5 left), not loaded"}},
        {"a used broken picture says why", {broken}, 1, engine::kMaxBundlePixels, {false},
         {"image 0 (Picture0): invalid JPEG image: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = AssetBundle::LoadFromMemory(assetstest::TexturedTriangles(c.images, c.used).Glb(), {},
                                                  engine::BundleLoadOptions{.maxPixels = c.budget});
        ASSERT_TRUE(result) << result.error;
        const auto& warnings = result.bundle->warnings();
        ASSERT_EQ(warnings.size(), c.warnings.size());
        // Only the beginning is compared, because the decoder adds its own wording after the last
        // case's text.
        for (size_t i = 0; i < warnings.size(); ++i) EXPECT_EQ(warnings[i].rfind(c.warnings[i], 0), 0u) << warnings[i];
        for (size_t k = 0; k < c.used; ++k) {
            // The first asset is called Tri without a number; the following ones are Tri1, Tri2
            // and so on.
            const std::string name = k == 0 ? std::string("Tri") : "Tri" + std::to_string(k);
            const auto& texture = result.bundle->LoadAsset(name)->root()->materials[0].baseColorTexture;
            EXPECT_EQ(texture != nullptr, c.textured[k]) << name;
            if (texture) EXPECT_EQ(texture->width(), 3);
        }
    }
}

// ---- unloading -------------------------------------------------------------------

TEST(AssetBundle, UnloadKeepsOrInvalidatesLoadedTemplates) {
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "unload all loaded objects" : "keep loaded objects");
        auto bundle = Sample("props.glb");
        ASSERT_TRUE(bundle);
        auto sign = bundle->LoadAsset("Sign");
        auto held = sign->root();  // a holder of the data keeps it
        bundle->Unload(all);
        EXPECT_TRUE(bundle->isUnloaded());
        EXPECT_TRUE(bundle->GetAllAssetNames().empty());
        // Both fail after unloading, whether the asset had been handed out before, like Sign, or
        // never asked for, like Pillar.
        EXPECT_EQ(bundle->LoadAsset("Sign"), nullptr);
        EXPECT_EQ(bundle->LoadAsset("Pillar"), nullptr);
        // The argument decides what happens to templates already handed out: with false they go on
        // working, with true they turn invalid and their root becomes null.
        EXPECT_EQ(sign->isValid(), !all);
        EXPECT_EQ(sign->root() != nullptr, !all);
        // The root taken before unloading still owns its nodes and texture, so it can be read in
        // both modes even when its template no longer gives it out.
        EXPECT_EQ(held->name, "Sign");
        EXPECT_EQ(held->materials[0].baseColorTexture->width(), 16);
        bundle->Unload(all);  // again: harmless
    }
}

}  // namespace
