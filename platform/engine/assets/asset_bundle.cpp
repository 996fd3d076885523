/*
 * Turns glb bytes into a bundle of prefab templates and looks them up by name. LoadFromFile only
 * gathers the bytes and passes them to LoadFromMemory, where the importer does the parsing, so
 * both report format errors alike. The lookups walk the same list of shared templates, which
 * Unload empties.
 */
#include "engine/assets/asset_bundle.h"

#include "engine/assets/gltf_import.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>

namespace engine {

AssetBundle::AssetBundle(std::vector<std::shared_ptr<PrefabTemplate>> assets, std::vector<std::string> warnings)
    : assets_(std::move(assets)), warnings_(std::move(warnings)) {}

AssetBundleLoadResult AssetBundle::LoadFromMemory(std::span<const std::uint8_t> bytes, std::string name,
                                                  const BundleLoadOptions& options) {
    detail::GlbImport imported = detail::ImportGlb(bytes, options);
    if (!imported.error.empty()) return {nullptr, std::move(imported.error)};
    auto bundle = std::make_shared<AssetBundle>(std::move(imported.assets), std::move(imported.warnings));
    bundle->SetName(std::move(name));
    return {std::move(bundle), {}};
}

AssetBundleLoadResult AssetBundle::LoadFromFile(const std::string& path) {
    auto cannot = [&](int error) {
        return AssetBundleLoadResult{nullptr, "cannot read " + path + ": " + std::strerror(error)};
    };
    std::error_code ec;
    // On Linux fopen can open a directory for reading and only the read fails, so directories are
    // refused up front. The error_code overload keeps a failed check from throwing; fopen then
    // reports the problem.
    if (std::filesystem::is_directory(path, ec)) return cannot(EISDIR);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return cannot(errno);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[1 << 16];
    bool tooLarge = false;
    for (;;) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, file);
        if (n == 0) break;
        // Checked before the chunk is appended, so the buffer never holds more than 4294967295
        // bytes, the most a glb header's 32-bit length can state.
        if (bytes.size() + n > std::numeric_limits<unsigned int>::max()) {
            tooLarge = true;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may overwrite errno.
    const int error = errno;
    std::fclose(file);
    if (failed) return cannot(error);
    if (tooLarge) return {nullptr, "not a valid glb: larger than 4 GiB"};
    return LoadFromMemory(bytes, std::filesystem::path(path).stem().string());
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> names;
    std::set<std::string> seen;
    // The set only filters repeats; the vector keeps file order, so roots named A, B, A give A, B.
    for (const auto& asset : assets_)
        if (seen.insert(asset->name()).second) names.push_back(asset->name());
    return names;
}

bool AssetBundle::Contains(const std::string& name) const { return LoadAsset(name) != nullptr; }

std::shared_ptr<PrefabTemplate> AssetBundle::LoadAsset(const std::string& name) const {
    for (const auto& asset : assets_)
        if (asset->name() == name) return asset;
    return nullptr;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    // Templates must be invalidated before the list is cleared, since afterwards the bundle can no
    // longer reach them. A second call finds an empty list and changes nothing.
    if (unloadAllLoadedObjects)
        for (const auto& asset : assets_) asset->Invalidate();
    assets_.clear();
    assets_.shrink_to_fit();
    unloaded_ = true;
}

}  // namespace engine
