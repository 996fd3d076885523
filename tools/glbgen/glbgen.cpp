// glbgen: makes the sample place pack's binary files, deterministically, so that the
// committed copies can be regenerated bit for bit:
//   Bundles/markers.glb  named top-level nodes "Arrow" (with child "ArrowHead") and "Cube"
//   Bundles/props.glb    "Sign" (textured board with child "SignPost") and "Pillar"
//   Pictures/*.png|jpg   the map list's region pictures
// A bundle's assets are its named top-level nodes; children belong to their asset.
//
// Usage: glbgen PACK_DIR
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "pngenc/pngenc.h"

#include <tiny_gltf.h>
#include <turbojpeg.h>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- pictures

struct Rgb {
    std::uint8_t r, g, b;
};

// A picture in the pack's style: a vertical gradient between two colours with a band of
// diagonal stripes, so each place's pictures are told apart at a glance.
std::vector<std::uint8_t> Picture(int w, int h, Rgb top, Rgb bottom, Rgb stripe) {
    // Rows run top to bottom, three bytes per pixel with no padding, which is the layout both
    // encoders below are told to expect.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 3));
    for (int y = 0; y < h; ++y) {
        // Runs from 0 on the first row to 1 on the last. A picture one row high would divide by
        // zero, so it takes the top colour.
        const float t = h > 1 ? static_cast<float>(y) / static_cast<float>(h - 1) : 0.f;
        for (int x = 0; x < w; ++x) {
            // The cast drops the fraction: between red 250 and 200 at row 32 of 64, t is 32/63 and
            // 224.6 becomes 224.
            Rgb c{static_cast<std::uint8_t>(top.r + (bottom.r - top.r) * t),
                  static_cast<std::uint8_t>(top.g + (bottom.g - top.g) * t),
                  static_cast<std::uint8_t>(top.b + (bottom.b - top.b) * t)};
            // The band is the open middle third. For h = 64 the bounds are 21 and 42, so rows 22
            // to 41 carry stripes.
            const bool band = y > h / 3 && y < 2 * h / 3;
            // x + y is constant along a diagonal. Dividing by 4 makes each stripe four pixels
            // wide, and the parity leaves four pixels of gradient between two stripes.
            if (band && ((x + y) / 4) % 2 == 0) c = stripe;
            std::uint8_t* p = &px[static_cast<std::size_t>((y * w + x) * 3)];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
    return px;
}

// Expects w * h * 3 bytes. The encoder reports failure as a non-empty string, which is turned into
// an exception here so that main can end with code 1.
std::vector<std::uint8_t> EncodePng(const std::vector<std::uint8_t>& rgb, int w, int h) {
    std::vector<std::uint8_t> out;
    if (auto e = pngenc::Encode({rgb.data(), w, h, pngenc::Layout::Rgb}, out); !e.empty())
        throw std::runtime_error("png: " + e);
    return out;
}

std::vector<std::uint8_t> EncodeJpeg(const std::vector<std::uint8_t>& rgb, int w, int h) {
    tjhandle tj = tjInitCompress();
    unsigned char* data = nullptr;
    unsigned long size = 0;
    // The 0 after the width is the row pitch and means tightly packed rows. Because data starts
    // null, the library allocates the output buffer itself, and that buffer has to go back through
    // tjFree.
    const int rc = tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &data, &size, TJSAMP_420, 80,
                               TJFLAG_ACCURATEDCT);
    if (rc != 0) {
        tjDestroy(tj);
        throw std::runtime_error(std::string("jpeg: ") + tjGetErrorStr2(tj));
    }
    // The copy must come before tjFree, since data points into the library's buffer.
    std::vector<std::uint8_t> out(data, data + size);
    tjFree(data);
    tjDestroy(tj);
    return out;
}

// Creates missing parent folders and replaces an existing file. A stream that failed on opening or
// on writing is noticed by the one test after the write, because a stream that did not open also
// fails the write.
void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
    std::cout << path.string() << " (" << bytes.size() << " bytes)\n";
}

// ---------------------------------------------------------------- meshes

struct Vertex {
    float p[3];
    float n[3];
    float uv[2];
};

// A triangle list: three indices per triangle. Indices are 16 bits wide, so one mesh can address
// at most 65536 vertices.
struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;
};

// Corners must come counter-clockwise as seen from the side n points to, starting at the lower
// left of the texture. The normal is stored as given, not derived from the corners. Each quad gets
// four vertices of its own, so faces that meet at an edge keep separate normals and stay flat.
void AddQuad(MeshData& m, const float a[3], const float b[3], const float c[3], const float d[3],
             const float n[3]) {
    const auto base = static_cast<std::uint16_t>(m.vertices.size());
    const float* corners[4] = {a, b, c, d};
    // glTF puts v = 0 at the top of the image, so the lower corners a and b get v = 1.
    const float uvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        m.vertices.push_back({{corners[i][0], corners[i][1], corners[i][2]},
                              {n[0], n[1], n[2]},
                              {uvs[i][0], uvs[i][1]}});
    }
    // Two triangles, a-b-c and a-c-d, share the diagonal. For the second quad of a mesh base is 4,
    // which gives 4, 5, 6, 4, 6, 7.
    for (std::uint16_t i : {0, 1, 2, 0, 2, 3}) m.indices.push_back(static_cast<std::uint16_t>(base + i));
}

// An axis-aligned box from min to max, outward normals, counter-clockwise faces.
MeshData Box(float x0, float y0, float z0, float x1, float y1, float z1) {
    MeshData m;
    // Corners 0 to 3 lie on the z0 side and 4 to 7 on the z1 side, both in the same x and y order.
    // The mesh ends up with 24 vertices and 36 indices. Each minimum must be below its maximum, or
    // the windings and normals no longer point outwards.
    const float v[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                           {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    const float nx[3] = {1, 0, 0}, mx[3] = {-1, 0, 0}, ny[3] = {0, 1, 0}, my[3] = {0, -1, 0},
                nz[3] = {0, 0, 1}, mz[3] = {0, 0, -1};
    // The four upright faces start with their two y0 corners, so a texture stands the right way up
    // on each of them. Changing a corner order here turns the texture or flips the face.
    AddQuad(m, v[4], v[5], v[6], v[7], nz);
    AddQuad(m, v[1], v[0], v[3], v[2], mz);
    AddQuad(m, v[5], v[1], v[2], v[6], nx);
    AddQuad(m, v[0], v[4], v[7], v[3], mx);
    AddQuad(m, v[7], v[6], v[2], v[3], ny);
    AddQuad(m, v[0], v[1], v[5], v[4], my);
    return m;
}

// A four-sided pyramid pointing along +z (the arrow's head).
MeshData Pyramid(float half, float length) {
    MeshData m;
    const float apex[3] = {0, 0, length};
    const float base[4][3] = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
    // One triangle per side, from a base edge to the apex; the modulo closes the ring from corner
    // 3 back to corner 0. The sides do not share vertices, because each has its own normal.
    for (int i = 0; i < 4; ++i) {
        const float* a = base[i];
        const float* b = base[(i + 1) % 4];
        // Face normal of (a, b, apex).
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float w[3] = {apex[0] - a[0], apex[1] - a[1], apex[2] - a[2]};
        // Cross product of the base edge and the edge to the apex. With half 0.15 and length 0.3
        // the first side gives (0, -0.09, 0.045), which scales to about (0, -0.894, 0.447):
        // outwards and slightly up. A zero half would make the length zero and the division
        // meaningless.
        float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& c : n) c /= len;
        const auto first = static_cast<std::uint16_t>(m.vertices.size());
        for (const float* p : {a, b, apex}) {
            m.vertices.push_back({{p[0], p[1], p[2]}, {n[0], n[1], n[2]}, {0.5f, 0.5f}});
        }
        for (std::uint16_t k = 0; k < 3; ++k) m.indices.push_back(static_cast<std::uint16_t>(first + k));
    }
    const float down[3] = {0, 0, -1};
    // The base corners are passed in reverse, so that the quad is counter-clockwise seen from
    // below.
    AddQuad(m, base[1], base[0], base[3], base[2], down);
    return m;
}

// Builds one glTF model; every mesh gets one interleaved-free set of accessors.
class ModelBuilder {
public:
    // Buffer 0 and scene 0 are created up front because View and AddToScene index them without a
    // check.
    ModelBuilder() {
        model_.asset.version = "2.0";
        model_.asset.generator = "halvane glbgen";
        model_.buffers.emplace_back();
        model_.scenes.emplace_back();
        model_.defaultScene = 0;
    }

    // Returns the index that Mesh expects. A negative texture means a plain colour; otherwise the
    // texture must have been added before, as its index is stored here.
    int Material(const std::string& name, float r, float g, float b, int texture = -1) {
        tinygltf::Material mat;
        mat.name = name;
        mat.pbrMetallicRoughness.baseColorFactor = {r, g, b, 1.0};
        mat.pbrMetallicRoughness.metallicFactor = 0.0;
        mat.pbrMetallicRoughness.roughnessFactor = 0.8;
        if (texture >= 0) mat.pbrMetallicRoughness.baseColorTexture.index = texture;
        model_.materials.push_back(mat);
        return static_cast<int>(model_.materials.size() - 1);
    }

    int Texture(const std::vector<std::uint8_t>& png) {
        tinygltf::Image image;
        image.name = "SignFace";
        image.mimeType = "image/png";
        // The PNG bytes are embedded in the shared buffer instead of being referenced by a file
        // name. The target is -1 because they are neither vertex nor index data.
        image.bufferView = View(png.data(), png.size(), -1);
        model_.images.push_back(image);
        tinygltf::Sampler sampler;
        // Nearest filtering keeps the edges between the checker's squares sharp.
        sampler.magFilter = TINYGLTF_TEXTURE_FILTER_NEAREST;
        sampler.minFilter = TINYGLTF_TEXTURE_FILTER_NEAREST;
        model_.samplers.push_back(sampler);
        tinygltf::Texture texture;
        texture.source = static_cast<int>(model_.images.size() - 1);
        texture.sampler = static_cast<int>(model_.samplers.size() - 1);
        model_.textures.push_back(texture);
        return static_cast<int>(model_.textures.size() - 1);
    }

    // Splits the vertices into three separate float arrays, each with its own buffer view and
    // accessor, and adds the indices as a fourth. View copies the bytes, so the local arrays may
    // go away on return.
    int Mesh(const std::string& name, const MeshData& data, int material) {
        std::vector<float> pos, nrm, uv;
        // Start values far outside the models' size, so the first vertex replaces them. glTF
        // requires these bounds on the POSITION accessor; the other accessors pass none.
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (const auto& v : data.vertices) {
            for (int i = 0; i < 3; ++i) {
                pos.push_back(v.p[i]);
                nrm.push_back(v.n[i]);
                lo[i] = std::min(lo[i], v.p[i]);
                hi[i] = std::max(hi[i], v.p[i]);
            }
            uv.push_back(v.uv[0]);
            uv.push_back(v.uv[1]);
        }
        const int count = static_cast<int>(data.vertices.size());
        tinygltf::Primitive prim;
        prim.mode = TINYGLTF_MODE_TRIANGLES;
        prim.material = material;
        // View takes a size in bytes, hence 4 per float here and 2 per index below, while count is
        // in whole vertices.
        prim.attributes["POSITION"] =
            Accessor(View(pos.data(), pos.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER), count,
                     TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT, {lo[0], lo[1], lo[2]},
                     {hi[0], hi[1], hi[2]});
        prim.attributes["NORMAL"] =
            Accessor(View(nrm.data(), nrm.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER), count,
                     TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT, {}, {});
        prim.attributes["TEXCOORD_0"] =
            Accessor(View(uv.data(), uv.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER), count,
                     TINYGLTF_TYPE_VEC2, TINYGLTF_COMPONENT_TYPE_FLOAT, {}, {});
        prim.indices = Accessor(View(data.indices.data(), data.indices.size() * 2,
                                     TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
                                static_cast<int>(data.indices.size()), TINYGLTF_TYPE_SCALAR,
                                TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, {}, {});
        tinygltf::Mesh mesh;
        mesh.name = name;
        mesh.primitives.push_back(prim);
        model_.meshes.push_back(mesh);
        return static_cast<int>(model_.meshes.size() - 1);
    }

    // Children are given by node index, so a child has to be added before its parent. An empty
    // translation leaves the node at its parent's origin.
    int Node(const std::string& name, int mesh, std::vector<double> translation = {},
             std::vector<int> children = {}) {
        tinygltf::Node node;
        node.name = name;
        node.mesh = mesh;
        node.translation = std::move(translation);
        node.children = std::move(children);
        model_.nodes.push_back(node);
        return static_cast<int>(model_.nodes.size() - 1);
    }

    // Only for top-level nodes, since these become the bundle's assets. A child is reached through
    // its parent and must not be added here.
    void AddToScene(int node) { model_.scenes[0].nodes.push_back(node); }

    void Write(const fs::path& path) {
        fs::create_directories(path.parent_path());
        // The model is serialised in memory first, so a failure there leaves an existing file
        // untouched, and WriteFile handles the output and its error as for the pictures. The last
        // argument of the writer call selects the binary form.
        std::ostringstream out;
        tinygltf::TinyGLTF writer;
        if (!writer.WriteGltfSceneToStream(&model_, out, false, true)) {
            throw std::runtime_error("cannot write " + path.string());
        }
        const std::string bytes = out.str();
        WriteFile(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }

private:
    int View(const void* data, std::size_t size, int target) {
        // Each view starts at a multiple of four, because glTF wants accessor data aligned to its
        // component size. A PNG of 49 bytes is followed by three zero bytes, so the next view
        // starts at 52. The padding belongs to no view.
        auto& buffer = model_.buffers[0].data;
        while (buffer.size() % 4) buffer.push_back(0);
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = buffer.size();
        view.byteLength = size;
        view.target = target;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        buffer.insert(buffer.end(), bytes, bytes + size);
        model_.bufferViews.push_back(view);
        return static_cast<int>(model_.bufferViews.size() - 1);
    }

    // Each accessor covers its view from the first byte. count is the number of elements, not
    // bytes, and empty lo and hi mean that no bounds are given.
    int Accessor(int view, int count, int type, int component, std::vector<double> lo,
                 std::vector<double> hi) {
        tinygltf::Accessor a;
        a.bufferView = view;
        a.count = static_cast<std::size_t>(count);
        a.type = type;
        a.componentType = component;
        a.minValues = std::move(lo);
        a.maxValues = std::move(hi);
        model_.accessors.push_back(a);
        return static_cast<int>(model_.accessors.size() - 1);
    }

    // Only ever appended to: the indices handed out by the methods above are positions in its
    // arrays, so removing or reordering an element would break the references already stored.
    tinygltf::Model model_;
};

void MakeMarkers(const fs::path& pack) {
    ModelBuilder b;
    const int orange = b.Material("ArrowOrange", 0.95f, 0.55f, 0.1f);
    const int blue = b.Material("CubeBlue", 0.2f, 0.45f, 0.9f);
    const int shaft = b.Mesh("ArrowShaft", Box(-0.05f, -0.05f, 0.f, 0.05f, 0.05f, 0.6f), orange);
    const int head = b.Mesh("ArrowHead", Pyramid(0.15f, 0.3f), orange);
    const int cube = b.Mesh("Cube", Box(-0.25f, -0.25f, -0.25f, 0.25f, 0.25f, 0.25f), blue);
    // The shaft ends at z = 0.6, where the head's base is placed; with its length of 0.3 the arrow
    // reaches 0.9. The head's node comes first because the shaft's node needs its index.
    const int headNode = b.Node("ArrowHead", head, {0, 0, 0.6});
    b.AddToScene(b.Node("Arrow", shaft, {}, {headNode}));
    b.AddToScene(b.Node("Cube", cube));
    b.Write(pack / "Bundles/markers.glb");
}

void MakeProps(const fs::path& pack) {
    ModelBuilder b;
    // The sign's face: a small checker so a loaded texture is visibly not a flat colour.
    std::vector<std::uint8_t> face(16 * 16 * 3);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Squares of four pixels, so the 16 by 16 face shows four by four of them, starting
            // dark at the top left.
            const bool dark = ((x / 4) + (y / 4)) % 2 == 0;
            std::uint8_t* p = &face[static_cast<std::size_t>((y * 16 + x) * 3)];
            p[0] = dark ? 30 : 240;
            p[1] = dark ? 120 : 240;
            p[2] = dark ? 60 : 220;
        }
    }
    const int texture = b.Texture(EncodePng(face, 16, 16));
    // The base colour multiplies the texture, so white shows the checker unchanged.
    const int board = b.Material("SignBoard", 1.f, 1.f, 1.f, texture);
    const int grey = b.Material("Stone", 0.6f, 0.6f, 0.58f);
    // The board begins at y = 0.8, exactly where the post ends, so neither node needs a
    // translation.
    const int boardMesh = b.Mesh("SignBoard", Box(-0.4f, 0.8f, -0.02f, 0.4f, 1.3f, 0.02f), board);
    const int postMesh = b.Mesh("SignPost", Box(-0.03f, 0.f, -0.03f, 0.03f, 0.8f, 0.03f), grey);
    const int pillarMesh = b.Mesh("Pillar", Box(-0.2f, 0.f, -0.2f, 0.2f, 2.f, 0.2f), grey);
    const int post = b.Node("SignPost", postMesh);
    b.AddToScene(b.Node("Sign", boardMesh, {}, {post}));
    b.AddToScene(b.Node("Pillar", pillarMesh));
    b.Write(pack / "Bundles/props.glb");
}

void MakePictures(const fs::path& pack) {
    // The pictures share one size and differ in their colours; each file's extension has to agree
    // with the encoder called for it.
    constexpr int w = 96, h = 64;
    WriteFile(pack / "Pictures/plaza_1.png",
              EncodePng(Picture(w, h, {250, 200, 120}, {200, 80, 40}, {255, 255, 255}), w, h));
    WriteFile(pack / "Pictures/plaza_2.jpg",
              EncodeJpeg(Picture(w, h, {120, 180, 250}, {30, 60, 140}, {250, 220, 90}), w, h));
    WriteFile(pack / "Pictures/atrium.jpg",
              EncodeJpeg(Picture(w, h, {200, 240, 200}, {40, 120, 60}, {20, 20, 20}), w, h));
    WriteFile(pack / "Pictures/archive.png",
              EncodePng(Picture(w, h, {180, 180, 180}, {70, 70, 70}, {150, 40, 40}), w, h));
    WriteFile(pack / "Pictures/debug_lab.png",
              EncodePng(Picture(w, h, {240, 120, 240}, {90, 20, 110}, {0, 255, 200}), w, h));
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"glbgen: writes the sample pack's generated bundles and pictures into PACK_DIR", "glbgen"};
    cli::AddVersion(app);
    cli::Verbosity verbosity;
    cli::AddVerbosity(app, verbosity);
    app.footer("Exit codes: 0 written, 1 a file could not be written, 2 a bad option.");
    std::string packDir;
    app.add_option("PACK_DIR", packDir, "the place pack folder")->required();
    // A result of 0 or more is an exit code; packDir holds the argument only once this returns -1.
    if (const int code = cli::Parse(app, argc, argv); code >= 0) return code;
    // The helpers report failure by throwing, and that becomes exit code 1 here. Files written
    // before the failure stay in place.
    try {
        const fs::path pack = packDir;
        MakeMarkers(pack);
        MakeProps(pack);
        MakePictures(pack);
    } catch (const std::exception& e) {
        std::cerr << "glbgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
