#pragma once
// Asset bundles: glTF 2.0 binary files (.glb).
//
// A bundle's assets are its named top-level nodes: the root nodes of the file's default
// scene (scene 0 when none is marked), or, in a file without scenes, every node that is no
// other node's child. A root node without a name is not an asset. Each asset is a
// PrefabTemplate holding the node's hierarchy as data: names, local poses, meshes and
// materials, with the bundle's textures decoded by DecodeImage. The whole file is read and
// converted when the bundle loads (on the web system's I/O thread for a download); nothing
// of the file is kept afterwards.
//
// Images cost far more decoded than in the file (a 16384² JPEG of a few MB is 1 GiB of
// RGBA), so only the images that an asset's materials use are decoded, each checked from its
// header against what is left of the bundle's pixel budget (BundleLoadOptions::maxPixels)
// before a pixel is allocated. An image over the budget is left out with a warning naming
// the image, its size and the limit; the asset still loads, without that texture. Read for a
// listing (decodeImages false), no image is decoded at all: only its header is read.
//
// From glTF's axes to the engine's. glTF is right-handed with +Y up, and an asset's front
// faces +Z with its right side towards -X; the engine is left-handed with +Y up, +Z
// forward and +X right. Mirroring the X axis maps one onto the other with the front still
// facing +Z, so:
//   positions and normals   (x, y, z)    -> (-x, y, z)
//   rotations               (x, y, z, w) -> (x, -y, -z, w)   (same angle, mirrored axis)
//   scales                  unchanged;  node matrices M -> S M S with S = diag(-1, 1, 1)
//   triangles               (a, b, c)    -> (a, c, b): the mirror turns glTF's
//                           counter-clockwise front faces into the engine's clockwise ones
//   texture coordinates     unchanged (both put (0, 0) at the image's first pixel)
// A node 0.6 m in front of its parent along glTF's +Z is 0.6 m along the engine's +Z.
//
// What is read: node names, TRS or matrix transforms and children; triangle primitives
// (lists, strips and fans) with POSITION (float), NORMAL (float), TEXCOORD_0 (float, or
// normalised unsigned byte or short) and indices (unsigned byte, short or int); materials'
// names, base colour factors and base colour textures (PNG or JPEG images embedded in the
// file or as data: URIs). Skins, morph targets, animations, cameras, lights and other
// material properties are ignored. Unsupported parts that the file may legitimately hold
// (points and lines, sparse or quantised positions, images in other formats or that fail
// to decode, images referring to outside files) are left out and listed in warnings();
// the bundle still loads.
//
// Untrusted input: the bytes may come from anywhere. Every index, offset, length and
// stride is checked before it is used, so a malformed file is refused with a readable
// error and is never read out of bounds; references to outside files are never followed
// (nothing on the device is read for a bundle); node hierarchies must be trees (a cycle
// or a node with two parents is an error) no deeper than kMaxNodeDepth; and the mesh data
// a file may expand to is bounded (see kMaxMeshExpansion).
#include "engine/assets/prefab.h"
#include "engine/object.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine {

inline constexpr int kMaxNodeDepth = 1000;
// The converted vertices and indices of a file may take at most this many times the
// file's size, plus 64 MiB: a file whose meshes all point at the same data cannot
// multiply it without bound.
inline constexpr std::size_t kMaxMeshExpansion = 8;
// The decoded pixels one bundle may make, all its used textures together (256 MiB of RGBA:
// four 4096² textures).
inline constexpr std::size_t kMaxBundlePixels = std::size_t{64} << 20;

struct BundleLoadOptions {
    // False: materials name their images (MaterialData::baseColorImage) but no pixel is
    // decoded; for tools that only list what a bundle holds.
    bool decodeImages = true;
    std::size_t maxPixels = kMaxBundlePixels;
};

class AssetBundle;

struct AssetBundleLoadResult {
    std::shared_ptr<AssetBundle> bundle;  // null on failure
    std::string error;                    // "" on success
    explicit operator bool() const { return bundle != nullptr; }
};

class AssetBundle final : public Object {
public:
    // Reads a .glb held in memory. Errors: "not a valid glb: <reason>", the reason being
    // the glTF reader's own text or our check's (for example "not a valid glb: Invalid
    // magic." or "not a valid glb: accessor 3 reaches past its buffer view"). Never throws;
    // thread-safe (each call works on its own data).
    static AssetBundleLoadResult LoadFromMemory(std::span<const std::uint8_t> bytes, std::string name = {},
                                                const BundleLoadOptions& options = {});
    // Reads a .glb file; the bundle is named after the file name without its extension.
    // An unreadable file gives "cannot read <path>: <reason>".
    static AssetBundleLoadResult LoadFromFile(const std::string& path);

    // The asset names, in file order, each once; empty once unloaded.
    std::vector<std::string> GetAllAssetNames() const;
    bool Contains(const std::string& name) const;
    // The asset of that name (the first, when two roots share it); null when there is none
    // or the bundle was unloaded. Every call returns the same template object.
    std::shared_ptr<PrefabTemplate> LoadAsset(const std::string& name) const;
    // What the reader left out (see the top of this file), one text per item.
    const std::vector<std::string>& warnings() const { return warnings_; }

    // Unloads the bundle: afterwards it offers no assets. With unloadAllLoadedObjects
    // false, templates already obtained with LoadAsset stay valid and usable, and objects
    // instantiated from them stay as they are. With true, every template of the bundle is
    // also invalidated (root() null, Instantiate refuses it); objects instantiated earlier
    // still keep their meshes, materials and textures, which they hold themselves. Meshes
    // and textures are freed when their last holder lets go. Repeatable.
    void Unload(bool unloadAllLoadedObjects);
    bool isUnloaded() const { return unloaded_; }

    // Used by the loader; a bundle is made by LoadFromMemory or LoadFromFile.
    AssetBundle(std::vector<std::shared_ptr<PrefabTemplate>> assets, std::vector<std::string> warnings);

private:
    std::vector<std::shared_ptr<PrefabTemplate>> assets_;
    std::vector<std::string> warnings_;
    bool unloaded_ = false;
};

}  // namespace engine
