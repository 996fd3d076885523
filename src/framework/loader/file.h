#pragma once
// File records: what a loader produces and what a loader manager keeps in its table of
// loaded files. A record is shared between the table and the callers that received it;
// Unload() releases what it holds, the record object itself lives on while referenced.
#include "framework/loader/loading_state.h"

#include <memory>
#include <string>
#include <string_view>

namespace KestFramework::Loader {

class IFile {
public:
    virtual ~IFile() = default;
    virtual const std::string& Name() const = 0;
    // The key under which a manager registers the file.
    virtual const std::string& Path() const = 0;
    // Releases what the record holds. Calling it again is harmless.
    virtual void Unload() = 0;
};

// A record that holds one engine object of type T.
template <class T>
class IAssetFile : public IFile {
public:
    // The loaded object; null before a load produced it and after Unload().
    virtual const std::shared_ptr<T>& Asset() const = 0;
};

// The file name of `path` without its directories and without its extension: the text
// after the last '/' or '\', cut at its last '.' ("file:///a/b/Config.json" -> "Config").
std::string FileNameWithoutExtension(std::string_view path);

template <class T>
class AssetFile : public IAssetFile<T> {
public:
    // `path` is kept unchanged; the name is derived from it.
    explicit AssetFile(std::string path) : name(FileNameWithoutExtension(path)), path(std::move(path)) {}

    const std::string& Name() const override { return name; }
    const std::string& Path() const override { return path; }
    const std::shared_ptr<T>& Asset() const override { return asset; }
    // Set by the loader that fills the record.
    void SetAsset(std::shared_ptr<T> value) { asset = std::move(value); }

    virtual AssetType Type() const = 0;
    void Unload() override = 0;

protected:
    std::string name;
    std::string path;
    std::shared_ptr<T> asset;
};

}  // namespace KestFramework::Loader
