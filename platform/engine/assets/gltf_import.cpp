// glTF binary import. tinygltf parses the container and the JSON; everything it hands back
// (indices, offsets, lengths, strides) is treated as untrusted and checked here before use.
#include "engine/assets/gltf_import.h"

#include "engine/assets/asset_bundle.h"
#include "engine/assets/texture.h"

#include <fmt/format.h>
#include <tiny_gltf.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace engine::detail {
namespace {

// A fault that makes the whole file invalid.
struct Invalid {
    // Finished message without the "not a valid glb: " prefix, which ImportGlb adds when it
    // catches this.
    std::string text;
};
// A part the file may legitimately hold that we do not read: left out with a warning.
struct Unsupported {
    // Names only the reason. MeshOf puts the mesh and primitive in front and ", left out" behind,
    // as in "mesh 0 primitive 1: no positions, left out".
    std::string text;
};

// Since this doesn't return, the lines after a failed check may use the checked index or size
// directly. The throw passes through MeshOf, which catches only Unsupported, and ends the import
// in ImportGlb.
template <class... Args>
[[noreturn]] void Fail(fmt::format_string<Args...> format, Args&&... args) {
    throw Invalid{fmt::format(format, std::forward<Args>(args)...)};
}

// Strips only the end of the string; line breaks between several collected messages stay.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// ---- I/O refused: a bundle never reads or writes anything outside its own bytes ----

bool NoFile(const std::string&, void*) { return false; }
// Hands the path back unexpanded, so no home directory or environment variable is looked up for
// it.
std::string SamePath(const std::string& path, void*) { return path; }
// The message is appended, not assigned, because the parser gathers its messages in one string;
// err may be null.
bool NoRead(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
    if (err) *err += "outside files are not read (" + path + ")";
    return false;
}
bool NoWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "files are not written";
    return false;
}

// ---- images ----

std::string ImageLabel(const tinygltf::Image& image, int index) {
    // The index is always part of the label, since names may be empty or repeated: "image 2" or
    // "image 2 (bark)".
    return image.name.empty() ? fmt::format("image {}", index) : fmt::format("image {} ({})", index, image.name);
}

// The file's images as the parser hands them over: kept encoded, decoded only when a used
// material asks for one, within the bundle's pixel budget.
struct ImageContext {
    // Must be set before parsing starts, because LoadImage reads the buffers and views through it
    // while the model is still being filled.
    const tinygltf::Model* model = nullptr;
    BundleLoadOptions options;
    // Shared by all images of the file and spent in the order in which materials first ask, so an
    // early large picture can leave too little for a later one.
    std::size_t pixelsLeft = 0;
    // An empty optional means no bytes were ever stored; an engaged one holding an empty vector
    // means the image was decoded and its bytes released.
    std::vector<std::optional<std::vector<std::uint8_t>>> encoded;  // by image index
    std::vector<std::shared_ptr<Texture2D>> textures;               // by image index; null if not decoded
    std::set<int> asked;   // images a used material asked for (each looked at once)
    // Images that already have a warning, so that Importer::Run doesn't add a second, general "not
    // loaded" line for them.
    std::set<int> warned;
    std::vector<std::string> warnings;

    // Tests whether the optional is engaged, not whether bytes remain, so an image whose bytes
    // were released after decoding still counts as handed over.
    bool Has(int index) const {
        return index >= 0 && static_cast<size_t>(index) < encoded.size() && encoded[static_cast<size_t>(index)];
    }

    // Looks the name up in model->images, so it suits calls made after parsing; LoadImage builds
    // its label from the image it was passed instead.
    void Warn(int index, const std::string& text) {
        warnings.push_back(ImageLabel(model->images[static_cast<size_t>(index)], index) + ": " + text);
        warned.insert(index);
    }

    // The texture of image `index` for a used material; null when it cannot be had.
    std::shared_ptr<Texture2D> Use(int index) {
        if (!Has(index)) return nullptr;
        const auto i = static_cast<size_t>(index);
        // A repeated request gets the first one's result, including null after a failure, so no
        // image is charged or warned about twice. The size test is needed because textures only
        // grows when a decode succeeds.
        if (!asked.insert(index).second) return i < textures.size() ? textures[i] : nullptr;
        const std::vector<std::uint8_t>& bytes = *encoded[i];
        // The header says what decoding would cost; nothing is allocated for a picture over
        // the budget.
        if (const std::optional<ImageSize> size = ReadImageSize(bytes)) {
            const std::size_t pixels = static_cast<std::size_t>(size->width) * static_cast<std::size_t>(size->height);
            // The cost is compared with what is left, not with the total. With 1,000,000 pixels
            // left, a 1024x1024 picture (1,048,576) is refused, and pixelsLeft stays as it was for
            // smaller ones.
            if (pixels > pixelsLeft) {
                Warn(index, fmt::format("{}x{} would pass the bundle's budget of {} decoded pixels ({} left), not "
                                        "loaded", size->width, size->height, options.maxPixels, pixelsLeft));
                return nullptr;
            }
            // With decoding off the picture is still charged, so the pictures that follow meet the
            // same budget as they would in a decoding run. Null is then the normal result and
            // brings no warning.
            if (!options.decodeImages) {
                pixelsLeft -= pixels;
                return nullptr;
            }
        } else if (!options.decodeImages) {
            // With decoding off the header is the only check made, so an unreadable one is
            // reported here. With decoding on, control goes on to DecodeImage, whose own error is
            // reported.
            Warn(index, "not a PNG or JPEG image with a readable size");
            return nullptr;
        }
        // The remaining budget goes along as a limit because the header's size may have been
        // unreadable, in which case nothing has been compared with the budget yet.
        ImageDecodeResult decoded = DecodeImage(bytes, model->images[i].name, pixelsLeft);
        if (!decoded) {
            Warn(index, decoded.error);
            return nullptr;
        }
        pixelsLeft -= static_cast<std::size_t>(decoded.texture->width()) * static_cast<std::size_t>(decoded.texture->height());
        if (textures.size() <= i) textures.resize(i + 1);
        textures[i] = std::move(decoded.texture);
        // The encoded bytes are no longer needed once decoded.
        encoded[i]->clear();
        // clear() alone would keep the vector's capacity; this asks for the memory back. The
        // optional stays engaged, which Has relies on.
        encoded[i]->shrink_to_fit();
        return textures[i];
    }
};

// tinygltf calls this for each embedded image, during parsing. For an image in a buffer
// view it passes &buffer[view.byteOffset] and view.byteLength without checking them
// against the buffer, so the view is checked here before a byte is read.
bool LoadImage(tinygltf::Image* image, const int index, std::string* err, std::string*, int, int,
               const unsigned char* bytes, int size, void* user) {
    // The pointer given to SetImageLoader in ImportGlb, so the context has to outlive the parse.
    auto& ctx = *static_cast<ImageContext*>(user);
    // The index is used below to size and address ctx.encoded, where a negative value would turn
    // into a huge size_t.
    if (index < 0) {
        if (err) *err += "image index out of range";
        return false;
    }
    // Images from a data: URI have no buffer view and skip these checks. Returning false here
    // makes the parse, and so the whole import, fail.
    if (image->bufferView >= 0) {
        const auto& views = ctx.model->bufferViews;
        const auto& buffers = ctx.model->buffers;
        const bool known = static_cast<size_t>(image->bufferView) < views.size() &&
                           views[static_cast<size_t>(image->bufferView)].buffer >= 0 &&
                           static_cast<size_t>(views[static_cast<size_t>(image->bufferView)].buffer) < buffers.size();
        if (!known) {
            if (err) *err += fmt::format("image {} refers to a buffer view that does not exist", index);
            return false;
        }
        const auto& view = views[static_cast<size_t>(image->bufferView)];
        const size_t have = buffers[static_cast<size_t>(view.buffer)].data.size();
        // Written as a subtraction so that a huge offset plus length can't wrap. With 100 bytes
        // and an offset of 90, a length of 10 passes and 11 fails. The INT_MAX limit is there
        // because the length reaches this callback as the int `size`.
        if (view.byteOffset > have || view.byteLength > have - view.byteOffset ||
            view.byteLength > static_cast<size_t>(INT_MAX)) {
            if (err) *err += fmt::format("image {}'s buffer view reaches past its buffer", index);
            return false;
        }
    }
    const std::string label = ImageLabel(*image, index);
    // An empty image costs only a warning. Returning true lets the parse go on, and a material
    // that asks for this image later gets null from Use.
    if (!bytes || size <= 0) {
        ctx.warnings.push_back(label + ": no image data");
        ctx.warned.insert(index);
        return true;
    }
    // Kept as it is in the file (a data: URI's bytes live only during this call); decoded
    // later, and only if a used material asks for it.
    if (ctx.encoded.size() <= static_cast<size_t>(index)) ctx.encoded.resize(static_cast<size_t>(index) + 1);
    // The resize above may leave gaps of empty optionals for lower indices, and Has reports those
    // as not handed over.
    ctx.encoded[static_cast<size_t>(index)].emplace(bytes, bytes + size);
    return true;
}

// ---- axes (see asset_bundle.h) ----

Vector3 ToEnginePoint(float x, float y, float z) { return {-x, y, z}; }
// Mirroring the x axis keeps the x part of a rotation and reverses its y and z parts, to match
// ToEnginePoint. A quarter turn about y, (0, 0.707, 0, 0.707) in x, y, z, w order, becomes (0,
// -0.707, 0, 0.707).
Quaternion ToEngineRotation(double x, double y, double z, double w) {
    // The constructor takes w first, whereas glTF stores it last.
    Quaternion q(static_cast<float>(w), static_cast<float>(x), static_cast<float>(-y), static_cast<float>(-z));
    const float len = glm::length(q);
    // Written as !(len > ...) so that a NaN length also lands here. A zero or non-finite
    // quaternion can't be normalized and becomes the identity instead of failing the file.
    if (!(len > 1e-6f) || !std::isfinite(len)) return IdentityRotation();
    return q / len;
}

// ---- accessors ----

struct Access {
    const std::uint8_t* base = nullptr;  // null: every element is zero (no buffer view)
    // Bytes from one element to the next; larger than an element when attributes are interleaved
    // in the view.
    size_t stride = 0;
    size_t count = 0;
    int componentType = 0;
    int components = 0;
    // Whether integers stand for fractions of their largest value. AddPrimitive accepts integer
    // texture coordinates only when this is set.
    bool normalized = false;
    int index = 0;

    // Makes no check of its own: base must not be null and i must be below count. Accessor has
    // already proved that every such element lies inside its view.
    const std::uint8_t* At(size_t i) const { return base + i * stride; }
};

// Turns a parsed model into one prefab per named root node. Run checks the hierarchy, walks each
// root with Tree, and thereby pulls in meshes, materials and images on first use; meshes and
// materials are cached by index. One object serves one import, since the memory budget and the
// warnings build up over the run. It keeps references to the model and the image context, so both
// must outlive it.
class Importer {
public:
    // The two caches get their full size here and are not resized later, so references into them,
    // such as the one MeshOf returns, stay valid.
    Importer(const tinygltf::Model& model, ImageContext& images, size_t inputSize)
        : m_(model), images_(images), meshes_(model.meshes.size()), materials_(model.materials.size()) {
        // The largest input size for which the product plus 64 MiB still fits in size_t. Capping
        // the size at this keeps the budget from wrapping round to a small number.
        const size_t bound = (std::numeric_limits<size_t>::max() - (size_t{64} << 20)) / kMaxMeshExpansion;
        budget_ = (std::min(inputSize, bound)) * kMaxMeshExpansion + (size_t{64} << 20);
        budgetTotal_ = budget_;
    }

    // The warnings are appended only at the end, so a fault thrown on the way leaves the caller's
    // list as it was.
    std::vector<std::shared_ptr<PrefabTemplate>> Run(std::vector<std::string>& warnings) {
        // Must come first: Roots reads parent_, and Tree uses child indices without checking them
        // again.
        CheckTree();
        std::vector<std::shared_ptr<PrefabTemplate>> assets;
        std::set<int> seen;
        for (int root : Roots()) {
            if (!seen.insert(root).second) continue;  // listed twice: one asset
            const auto& node = m_.nodes[static_cast<size_t>(root)];
            // The subtree of an unnamed root is not walked, so its meshes and images aren't loaded
            // and faults in them aren't reported.
            if (node.name.empty()) {
                warnings_.push_back(fmt::format("root node {} has no name: it is not an asset", root));
                continue;
            }
            assets.push_back(std::make_shared<PrefabTemplate>(Tree(root)));
        }
        // Runs after the trees are built, so that images.warned also holds what went wrong while
        // materials asked for their textures.
        for (size_t i = 0; i < m_.images.size(); ++i) {
            // An image handed over but used by no asset is simply not decoded.
            if (images_.Has(static_cast<int>(i))) continue;
            if (!images_.warned.count(static_cast<int>(i)))
                warnings_.push_back(ImageLabel(m_.images[i], static_cast<int>(i)) +
                                    (m_.images[i].uri.empty() ? ": not loaded" : ": refers to an outside file, not loaded"));
        }
        warnings.insert(warnings.end(), warnings_.begin(), warnings_.end());
        return assets;
    }

private:
    // ---- hierarchy ----

    void CheckTree() {
        // -1 means "no parent". The checks below cover all nodes, including those that no scene
        // reaches.
        parent_.assign(m_.nodes.size(), -1);
        for (size_t i = 0; i < m_.nodes.size(); ++i) {
            for (int child : m_.nodes[i].children) {
                if (child < 0 || static_cast<size_t>(child) >= m_.nodes.size())
                    Fail("node {} has child {}, which does not exist", i, child);
                if (static_cast<size_t>(child) == i) Fail("node {} is its own child", i);
                // A child listed twice by the same node fails here too: the first listing sets its
                // parent and the second finds it set.
                if (parent_[static_cast<size_t>(child)] != -1)
                    Fail("node {} has more than one parent", child);
                parent_[static_cast<size_t>(child)] = static_cast<int>(i);
            }
        }
    }

    // Needs parent_ from CheckTree. Duplicates in a scene's list are kept here and skipped by Run.
    std::vector<int> Roots() const {
        std::vector<int> roots;
        if (!m_.scenes.empty()) {
            int scene = m_.defaultScene;
            // No default scene (-1) or one out of range falls back to the first scene instead of
            // failing the file. Other scenes are not read.
            if (scene < 0 || static_cast<size_t>(scene) >= m_.scenes.size()) scene = 0;
            for (int n : m_.scenes[static_cast<size_t>(scene)].nodes) {
                if (n < 0 || static_cast<size_t>(n) >= m_.nodes.size())
                    Fail("scene {} lists node {}, which does not exist", scene, n);
                if (parent_[static_cast<size_t>(n)] != -1)
                    Fail("scene {} lists node {} as a root, but it is node {}'s child", scene, n, parent_[static_cast<size_t>(n)]);
                roots.push_back(n);
            }
        } else {
            // Without any scene, each parentless node becomes a root, in file order.
            for (size_t i = 0; i < m_.nodes.size(); ++i)
                if (parent_[i] == -1) roots.push_back(static_cast<int>(i));
        }
        return roots;
    }

    // Each node has at most one parent and the walk starts at parentless roots, so it
    // visits every node at most once and cannot loop; only the depth needs a bound. The
    // walk keeps its own stack (this runs on the I/O thread, whose stack is not sized for
    // a thousand nested calls) and visits nodes in the order a recursive walk would, so the
    // first fault found is the same.
    PrefabNode Tree(int root) {
        struct Pending {
            int index;
            PrefabNode* out;  // a slot in its parent's children, sized once and never moved
            int depth;
        };
        PrefabNode tree;
        std::vector<Pending> stack{{root, &tree, 1}};
        while (!stack.empty()) {
            const Pending p = stack.back();
            stack.pop_back();
            // The root has depth 1, so exactly kMaxNodeDepth levels are accepted. The test comes
            // before the node's children are added to the stack.
            if (p.depth > kMaxNodeDepth) Fail("node hierarchy deeper than {} levels", kMaxNodeDepth);
            const auto& n = m_.nodes[static_cast<size_t>(p.index)];
            PrefabNode& out = *p.out;
            out.name = n.name;
            Pose(n, p.index, out);
            // -1 means the node has no mesh; other negative values are faults.
            if (n.mesh != -1) {
                if (n.mesh < 0 || static_cast<size_t>(n.mesh) >= m_.meshes.size())
                    Fail("node {} refers to mesh {}, which does not exist", p.index, n.mesh);
                const MeshEntry& entry = MeshOf(n.mesh);
                // Null when no primitive of the mesh could be read. The node is kept without a
                // mesh, since its pose and children still matter.
                if (entry.mesh) {
                    out.mesh = entry.mesh;
                    out.materials = entry.materials;
                }
            }
            // Sized before any pointer into it is taken. Growing it later would move the slots
            // that entries on the stack point to.
            out.children.resize(n.children.size());
            // Pushed last to first so that the first child is popped first. For children A, B, C
            // the whole subtree of A is done before B starts.
            for (size_t i = n.children.size(); i-- > 0;) stack.push_back({n.children[i], &out.children[i], p.depth + 1});
        }
        return tree;
    }

    // Fields the file leaves out keep PrefabNode's defaults. When a matrix is present,
    // translation, rotation and scale are ignored.
    void Pose(const tinygltf::Node& n, int index, PrefabNode& out) {
        if (!n.matrix.empty()) {
            if (n.matrix.size() != 16) Fail("node {}'s matrix has {} numbers instead of 16", index, n.matrix.size());
            FromMatrix(n.matrix, index, out);
            return;
        }
        if (!n.translation.empty()) {
            if (n.translation.size() != 3) Fail("node {}'s translation has {} numbers instead of 3", index, n.translation.size());
            out.localPosition = ToEnginePoint(static_cast<float>(n.translation[0]), static_cast<float>(n.translation[1]),
                                              static_cast<float>(n.translation[2]));
        }
        if (!n.rotation.empty()) {
            if (n.rotation.size() != 4) Fail("node {}'s rotation has {} numbers instead of 4", index, n.rotation.size());
            out.localRotation = ToEngineRotation(n.rotation[0], n.rotation[1], n.rotation[2], n.rotation[3]);
        }
        if (!n.scale.empty()) {
            if (n.scale.size() != 3) Fail("node {}'s scale has {} numbers instead of 3", index, n.scale.size());
            out.localScale = Vector3(static_cast<float>(n.scale[0]), static_cast<float>(n.scale[1]), static_cast<float>(n.scale[2]));
        }
    }

    // M' = S M S with S = diag(-1, 1, 1), then split into translation, rotation and scale
    // (a mirroring matrix puts its sign on the x scale; shear is not kept).
    void FromMatrix(const std::vector<double>& v, int index, PrefabNode& out) {
        glm::dmat4 m;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) m[c][r] = v[static_cast<size_t>(c * 4 + r)];  // glTF: column-major
        const glm::dmat4 s(glm::dvec4(-1, 0, 0, 0), glm::dvec4(0, 1, 0, 0), glm::dvec4(0, 0, 1, 0), glm::dvec4(0, 0, 0, 1));
        // Flips the sign of the entries with exactly one of row and column on x and leaves the
        // others. A translation of (2, 3, 4) becomes (-2, 3, 4), the same result as ToEnginePoint.
        m = s * m * s;
        out.localPosition = Vector3(glm::dvec3(m[3]));
        glm::dvec3 cols[3] = {glm::dvec3(m[0]), glm::dvec3(m[1]), glm::dvec3(m[2])};
        glm::dvec3 scale(glm::length(cols[0]), glm::length(cols[1]), glm::length(cols[2]));
        // Lengths are never negative, so a mirror shows only in the determinant's sign. For
        // diag(-1, 1, 1) the lengths are 1, 1, 1 and the determinant is -1; scale.x becomes -1,
        // and dividing the first column by it gives the identity rotation.
        if (glm::determinant(glm::dmat3(cols[0], cols[1], cols[2])) < 0) scale.x = -scale.x;
        out.localScale = Vector3(scale);
        // Guards the divisions below. The sum is finite only if all three scales are, so a single
        // test covers them.
        if (std::abs(scale.x) > 1e-12 && std::abs(scale.y) > 1e-12 && std::abs(scale.z) > 1e-12 &&
            std::isfinite(scale.x + scale.y + scale.z)) {
            const glm::dmat3 r(cols[0] / scale.x, cols[1] / scale.y, cols[2] / scale.z);
            const glm::dquat q = glm::quat_cast(r);
            // Normalized because sheared columns aren't at right angles, and the quaternion taken
            // from them may not have unit length.
            out.localRotation = Quaternion(glm::normalize(glm::quat(q)));
        } else {
            warnings_.push_back(fmt::format("node {}'s matrix has a zero scale: its rotation is not kept", index));
        }
    }

    // ---- meshes ----

    struct MeshEntry {
        // Set once a load was tried, even if nothing could be used; a null mesh alone couldn't
        // tell "not tried" from "nothing usable".
        bool done = false;
        std::shared_ptr<const Mesh> mesh;
        // One per submesh, in the same order.
        std::vector<MaterialData> materials;
    };

    // Builds the mesh on first request and returns the cached entry afterwards, so nodes that use
    // the same mesh share one object and its warnings appear once. The index must already be
    // checked.
    const MeshEntry& MeshOf(int index) {
        MeshEntry& entry = meshes_[static_cast<size_t>(index)];
        if (entry.done) return entry;
        entry.done = true;
        const auto& src = m_.meshes[static_cast<size_t>(index)];
        auto mesh = std::make_shared<Mesh>();
        mesh->name = src.name;
        std::vector<MaterialData> materials;
        std::map<std::tuple<int, int, int>, std::pair<size_t, size_t>> blocks;  // attributes -> (base, count)
        for (size_t p = 0; p < src.primitives.size(); ++p) {
            const std::string where = fmt::format("mesh {} primitive {}", index, p);
            try {
                // The submesh is added as the last step, so a primitive that throws Unsupported
                // adds no submesh, and the `continue` skips its material as well. That keeps the
                // two lists the same length.
                AddPrimitive(src.primitives[p], where, *mesh, blocks);
            } catch (const Unsupported& u) {
                warnings_.push_back(where + ": " + u.text + ", left out");
                continue;
            }
            materials.push_back(MaterialOf(src.primitives[p].material, where));
        }
        // Optional attributes end up either empty or as long as the positions. If a 4-vertex block
        // with normals is followed by a 3-vertex block without, the normals grow from 4 to 7 with
        // zeros at the end.
        if (!mesh->normals.empty()) mesh->normals.resize(mesh->positions.size());
        if (!mesh->uvs.empty()) mesh->uvs.resize(mesh->positions.size());
        // A mesh with no submesh is dropped, and the entry stays null.
        if (!mesh->subMeshes.empty()) {
            entry.mesh = std::move(mesh);
            entry.materials = std::move(materials);
        }
        return entry;
    }

    // Charges count * each bytes to the budget of the whole import. Call it before allocating: an
    // accessor without a buffer view can claim any count with no data behind it.
    void Take(size_t count, size_t each, const std::string& where) {
        // Dividing avoids the overflow that count * each could have. Once this passes, the product
        // is at most budget_, so the subtraction below can't wrap.
        if (each != 0 && count > budget_ / each)
            Fail("{}: mesh data would exceed {} bytes ({} times the file's size, plus 64 MiB)", where, budgetTotal_,
                 kMaxMeshExpansion);
        budget_ -= count * each;
    }

    // Checks an accessor, its view and its buffer once, so that the element readers need no bounds
    // checks. Broken references and ranges fail the file; a sparse accessor costs only the
    // primitive. Component type and count are merely reported, and the caller decides whether they
    // fit their role.
    Access Accessor(int index, const std::string& where, const char* role) {
        if (index < 0 || static_cast<size_t>(index) >= m_.accessors.size())
            Fail("{}: {} refers to accessor {}, which does not exist", where, role, index);
        const auto& a = m_.accessors[static_cast<size_t>(index)];
        if (a.sparse.isSparse) throw Unsupported{fmt::format("{} accessor {} is sparse", role, index)};
        const int cs = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType));
        const int nc = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type));
        if (cs <= 0 || nc <= 0) Fail("accessor {} has an unknown type", index);
        Access out;
        out.count = a.count;
        out.componentType = a.componentType;
        out.components = nc;
        out.normalized = a.normalized;
        out.index = index;
        const size_t elem = static_cast<size_t>(cs) * static_cast<size_t>(nc);
        // The count hasn't been checked against any data in this case, so callers must pass it
        // through Take, or match it with a count that was, before using it as a size.
        if (a.bufferView == -1) return out;  // all zeros
        if (a.bufferView < 0 || static_cast<size_t>(a.bufferView) >= m_.bufferViews.size())
            Fail("accessor {} refers to buffer view {}, which does not exist", index, a.bufferView);
        const auto& view = m_.bufferViews[static_cast<size_t>(a.bufferView)];
        if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= m_.buffers.size())
            Fail("buffer view {} refers to buffer {}, which does not exist", a.bufferView, view.buffer);
        const auto& data = m_.buffers[static_cast<size_t>(view.buffer)].data;
        if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset)
            Fail("buffer view {} reaches past its buffer", a.bufferView);
        // A stride of 0 means tightly packed elements. As elem is at least 1 and a shorter stride
        // fails, the division below has no zero divisor.
        const size_t stride = view.byteStride ? view.byteStride : elem;
        if (stride < elem) Fail("buffer view {}'s stride {} is shorter than accessor {}'s elements", a.bufferView, stride, index);
        // Example: a view of 100 bytes, offset 0, stride 32, 12-byte elements. (100 - 12) / 32 is
        // 2, so 3 elements fit, ending at byte 76, while a fourth would end at 108. An empty
        // accessor has nothing to read and skips the test.
        if (a.count > 0) {
            // byteOffset + (count - 1) * stride + elem <= byteLength, without overflow.
            if (a.byteOffset > view.byteLength || elem > view.byteLength - a.byteOffset ||
                (a.count - 1) > (view.byteLength - a.byteOffset - elem) / stride)
                Fail("accessor {} reaches past its buffer view", index);
        }
        // The offset of an empty accessor was not checked, so it is left out of the pointer.
        out.base = data.data() + view.byteOffset + (a.count > 0 ? a.byteOffset : 0);
        out.stride = stride;
        return out;
    }

    // Expects three floats, which AddPrimitive checks for positions and normals. memcpy is used
    // because nothing guarantees that the file's bytes are aligned for float.
    static Vector3 Vec3(const Access& a, size_t i) {
        if (!a.base) return {0, 0, 0};
        float v[3];
        std::memcpy(v, a.At(i), sizeof v);
        return {v[0], v[1], v[2]};
    }

    // Expects one of the formats AddPrimitive calls readable: two floats, or two normalized
    // unsigned bytes or shorts.
    static Vector2 Uv(const Access& a, size_t i) {
        if (!a.base) return {0, 0};
        const std::uint8_t* p = a.At(i);
        switch (a.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float v[2];
            std::memcpy(v, p, sizeof v);
            return {v[0], v[1]};
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            // The largest integer maps to exactly 1, so a byte of 255 gives 1.0 and 51 gives 0.2.
            return {p[0] / 255.f, p[1] / 255.f};
        // Only unsigned short is left here, because AddPrimitive has dropped the other formats.
        default: {
            std::uint16_t v[2];
            std::memcpy(v, p, sizeof v);
            return {v[0] / 65535.f, v[1] / 65535.f};
        }
        }
    }

    // Widens the three index types to 32 bits; the default case is unsigned int. The value is not
    // checked against the vertex count here; AddPrimitive does that.
    static std::uint32_t Index(const Access& a, size_t i) {
        if (!a.base) return 0;
        const std::uint8_t* p = a.At(i);
        switch (a.componentType) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return p[0];
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        default: {
            std::uint32_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        }
    }

    // Gives -1 for a missing attribute, so callers must test for that before calling Accessor,
    // which treats -1 as a fault.
    static int Attribute(const tinygltf::Primitive& prim, const char* name) {
        auto it = prim.attributes.find(name);
        return it == prim.attributes.end() ? -1 : it->second;
    }

    // Appends one primitive to the mesh: its vertices, unless an earlier primitive already brought
    // the same ones, and then one submesh of triangle indices. Throws Unsupported to have just
    // this primitive left out and Invalid to reject the file.
    void AddPrimitive(const tinygltf::Primitive& prim, const std::string& where, Mesh& mesh,
                   std::map<std::tuple<int, int, int>, std::pair<size_t, size_t>>& blocks) {
        const int mode = prim.mode == -1 ? TINYGLTF_MODE_TRIANGLES : prim.mode;
        if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP && mode != TINYGLTF_MODE_TRIANGLE_FAN)
            throw Unsupported{fmt::format("mode {} is not triangles", mode)};
        const int posIndex = Attribute(prim, "POSITION");
        if (posIndex == -1) throw Unsupported{"no positions"};
        const Access pos = Accessor(posIndex, where, "POSITION");
        if (pos.components != 3 || pos.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT)
            throw Unsupported{"positions are not three floats"};

        int nrmIndex = Attribute(prim, "NORMAL");
        Access nrm;
        if (nrmIndex != -1) {
            nrm = Accessor(nrmIndex, where, "NORMAL");
            // The count is compared before the format, so a mismatch fails the file even where the
            // normals would have been left out anyway. The loops below rely on equal counts.
            if (nrm.count != pos.count) Fail("{}: {} normals for {} positions", where, nrm.count, pos.count);
            if (nrm.components != 3 || nrm.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT) {
                warnings_.push_back(where + ": normals are not three floats, left out");
                // Cleared before the key is built, so this primitive can share vertices with one
                // that has the same positions and no normals at all.
                nrmIndex = -1;
            }
        }
        int uvIndex = Attribute(prim, "TEXCOORD_0");
        Access uv;
        if (uvIndex != -1) {
            uv = Accessor(uvIndex, where, "TEXCOORD_0");
            if (uv.count != pos.count) Fail("{}: {} texture coordinates for {} positions", where, uv.count, pos.count);
            const bool readable = uv.components == 2 &&
                                  (uv.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ||
                                   (uv.normalized && (uv.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                                                      uv.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT)));
            if (!readable) {
                warnings_.push_back(where + ": texture coordinates are in an unsupported format, left out");
                uvIndex = -1;
            }
        }

        // Vertices: primitives that share their attribute accessors share their vertices.
        const auto key = std::make_tuple(posIndex, nrmIndex, uvIndex);
        auto found = blocks.find(key);
        size_t base;
        if (found != blocks.end()) {
            base = found->second.first;
        } else {
            base = mesh.positions.size();
            // Keeps every vertex number within 32 bits, so that b + x in emit can't wrap.
            if (pos.count > std::numeric_limits<std::uint32_t>::max() - base)
                Fail("{}: more than 2^32 vertices in one mesh", where);
            // Normals and texture coordinates are charged even if this primitive has none, because
            // another primitive of the mesh may cause them to be filled with zeros for these
            // vertices.
            Take(pos.count, sizeof(Vector3) * 2 + sizeof(Vector2), where);
            mesh.positions.reserve(base + pos.count);
            for (size_t i = 0; i < pos.count; ++i) {
                const Vector3 p = Vec3(pos, i);
                mesh.positions.push_back(ToEnginePoint(p.x, p.y, p.z));
            }
            if (nrmIndex != -1) {
                mesh.normals.resize(base);  // zeros for earlier vertices without normals
                for (size_t i = 0; i < pos.count; ++i) {
                    const Vector3 n = Vec3(nrm, i);
                    mesh.normals.push_back(ToEnginePoint(n.x, n.y, n.z));
                }
            }
            if (uvIndex != -1) {
                mesh.uvs.resize(base);
                for (size_t i = 0; i < pos.count; ++i) mesh.uvs.push_back(Uv(uv, i));
            }
            blocks.emplace(key, std::make_pair(base, pos.count));
        }
        const size_t vertexCount = pos.count;

        // Indices, as a list of corners in the file's order. A corner costs its own 4 bytes
        // and up to 12 of triangles (a strip or fan makes a triangle of each corner).
        constexpr size_t kIndexBytes = 16;
        std::vector<std::uint32_t> corners;
        if (prim.indices != -1) {
            const Access idx = Accessor(prim.indices, where, "indices");
            const bool integral = idx.components == 1 && (idx.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                                                           idx.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
                                                           idx.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
            if (!integral) Fail("{}: indices are not unsigned integers", where);
            // Charged before the resize, and for the triangles as well. A strip of 10 corners
            // costs 160 bytes here and uses at most 40 for corners plus 96 for its 8 triangles.
            Take(idx.count, kIndexBytes, where);
            corners.resize(idx.count);
            for (size_t i = 0; i < idx.count; ++i) {
                const std::uint32_t v = Index(idx, i);
                // Compared with this primitive's own vertices, not the whole mesh, since base is
                // added only later.
                if (v >= vertexCount) Fail("{}: index {} is out of range ({} vertices)", where, v, vertexCount);
                corners[i] = v;
            }
        } else {
            // Without indices the vertices are used in order: 0, 1, 2 and so on.
            Take(vertexCount, kIndexBytes, where);
            corners.resize(vertexCount);
            for (size_t i = 0; i < vertexCount; ++i) corners[i] = static_cast<std::uint32_t>(i);
        }

        // Triangles, each turned from glTF's counter-clockwise to the engine's clockwise.
        SubMesh sub;
        const auto b = static_cast<std::uint32_t>(base);
        // Takes corners in glTF's order and swaps the last two. With a base of 10, the triangle 0,
        // 1, 2 is stored as 10, 12, 11.
        auto emit = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
            sub.indices.push_back(b + x);
            sub.indices.push_back(b + z);
            sub.indices.push_back(b + y);
        };
        const size_t n = corners.size();
        if (mode == TINYGLTF_MODE_TRIANGLES) {
            if (n % 3 != 0) Fail("{}: {} indices do not make whole triangles", where, n);
            sub.indices.reserve(n);
            for (size_t i = 0; i < n; i += 3) emit(corners[i], corners[i + 1], corners[i + 2]);
        } else if (n >= 3) {
            // The enclosing n >= 3 test keeps n - 2 from wrapping. Shorter strips and fans give no
            // triangles but still get an empty submesh.
            sub.indices.reserve((n - 2) * 3);
            for (size_t i = 0; i + 2 < n; ++i) {
                if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
                    // Each step of a strip reverses the winding, so odd triangles swap two
                    // corners. Corners 0, 1, 2, 3 give (0, 1, 2) and (1, 3, 2), both facing the
                    // same way before emit turns them.
                    if (i % 2 == 0) emit(corners[i], corners[i + 1], corners[i + 2]);
                    else emit(corners[i], corners[i + 2], corners[i + 1]);
                } else {
                    // All triangles of a fan share corner 0: corners 0, 1, 2, 3 give (1, 2, 0) and
                    // (2, 3, 0).
                    emit(corners[i + 1], corners[i + 2], corners[0]);
                }
            }
        }
        mesh.subMeshes.push_back(std::move(sub));
    }

    // ---- materials ----

    MaterialData MaterialOf(int index, const std::string& where) {
        // A primitive without a material gets plain white with no texture; nothing is cached for
        // it.
        if (index == -1) return MaterialData{"Default", Color::White(), nullptr};
        if (index < 0 || static_cast<size_t>(index) >= m_.materials.size())
            Fail("{}: material {} does not exist", where, index);
        auto& cached = materials_[static_cast<size_t>(index)];
        // Returns a copy. Reusing the cached material also keeps its texture warning from being
        // repeated for each primitive.
        if (cached) return *cached;
        const auto& mat = m_.materials[static_cast<size_t>(index)];
        const auto& pbr = mat.pbrMetallicRoughness;
        if (pbr.baseColorFactor.size() != 4)
            Fail("material {}'s base colour has {} numbers instead of 4", index, pbr.baseColorFactor.size());
        MaterialData out;
        out.name = mat.name;
        out.baseColor = Color{static_cast<float>(pbr.baseColorFactor[0]), static_cast<float>(pbr.baseColorFactor[1]),
                              static_cast<float>(pbr.baseColorFactor[2]), static_cast<float>(pbr.baseColorFactor[3])};
        const int tex = pbr.baseColorTexture.index;
        if (tex != -1) {
            if (tex < 0 || static_cast<size_t>(tex) >= m_.textures.size())
                Fail("material {} refers to texture {}, which does not exist", index, tex);
            const int source = m_.textures[static_cast<size_t>(tex)].source;
            // The material keeps its base colour and goes without a texture.
            if (source == -1) {
                warnings_.push_back(fmt::format("texture {} has no image in a supported format", tex));
            } else {
                if (source < 0 || static_cast<size_t>(source) >= m_.images.size())
                    Fail("texture {} refers to image {}, which does not exist", tex, source);
                // Set even if Use returns null, for instance with decoding off or the pixel budget
                // spent, so the caller can still tell which image was meant.
                out.baseColorImage = source;
                out.baseColorTexture = images_.Use(source);
            }
        }
        cached = out;
        return out;
    }

    const tinygltf::Model& m_;
    ImageContext& images_;
    std::vector<MeshEntry> meshes_;
    std::vector<std::optional<MaterialData>> materials_;
    // Parent of each node by index, -1 for none; filled by CheckTree.
    std::vector<int> parent_;
    std::vector<std::string> warnings_;
    // Bytes still available to mesh data in the whole file; only Take lowers it.
    size_t budget_ = 0;
    // The budget at the start, kept for the error message.
    size_t budgetTotal_ = 0;
};

}  // namespace

// Parses the container, then has Importer build the assets. Faults come back in `error`, not as
// exceptions, and a failed import carries no assets or warnings.
GlbImport ImportGlb(std::span<const std::uint8_t> bytes, const BundleLoadOptions& options) {
    GlbImport out;
    try {
        // The parser takes the length as unsigned int, so a larger size would be cut short by the
        // cast below.
        if (bytes.size() > std::numeric_limits<unsigned int>::max()) {
            out.error = "not a valid glb: larger than 4 GiB";
            return out;
        }
        tinygltf::Model model;
        ImageContext images;
        images.model = &model;
        images.options = options;
        images.pixelsLeft = options.maxPixels;
        tinygltf::TinyGLTF reader;
        // Replaces the parser's own image decoding with LoadImage, which only stores the encoded
        // bytes.
        reader.SetImageLoader(&LoadImage, &images);
        reader.SetFsCallbacks(tinygltf::FsCallbacks{&NoFile, &SamePath, &NoRead, &NoWrite, nullptr});
        std::string err, warn;
        if (!reader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), static_cast<unsigned int>(bytes.size()), "")) {
            err = Trim(err);
            out.error = "not a valid glb: " + (err.empty() ? std::string("unreadable") : err);
            return out;
        }
        Importer importer(model, images, bytes.size());
        std::vector<std::string> later;
        // Images are decoded during this call, so images.warnings is complete only after it and
        // must not be moved out earlier.
        out.assets = importer.Run(later);
        // Image faults first (as the file lists them while it is parsed and as materials
        // ask), then the rest.
        out.warnings = std::move(images.warnings);
        out.warnings.insert(out.warnings.end(), later.begin(), later.end());
    } catch (const Invalid& e) {
        // Resets everything collected so far, so that no partial result goes out with the error.
        out = GlbImport{};
        out.error = "not a valid glb: " + e.text;
    } catch (const Unsupported& e) {
        // MeshOf already handles this type for primitives. It isn't derived from std::exception,
        // so without a handler of its own one thrown elsewhere would escape this function.
        out = GlbImport{};
        out.error = "not a valid glb: " + e.text;
    } catch (const std::bad_alloc&) {
        // Has to stand before the std::exception handler, which would otherwise catch it as the
        // base class.
        out = GlbImport{};
        out.error = "not a valid glb: not enough memory to read it";
    } catch (const std::exception& e) {
        out = GlbImport{};
        out.error = std::string("not a valid glb: ") + e.what();
    }
    return out;
}

}  // namespace engine::detail
