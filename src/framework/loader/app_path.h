#pragma once
// Content paths and the application's folders.
//
// A content path names its source by a prefix before "://": "stream" (the streaming-assets
// folder), "resources", "project", "data" (the persistent-data folder), "http"/"https",
// "id" (a cloud content identifier). Anything else is used unchanged.
#include <string>

namespace KestFramework::Loader {

class AppPath {
public:
    enum class PathType : int {
        StreamingAsset = 0,
        Resources = 1,
        Project = 2,
        PersestentData = 3,
        Net = 4,
        ID = 5,
        Other = 6,
    };

    // Classifies `path` by its prefix (exact, case-sensitive) and resolves it. The rest is
    // the text between the first "://" and the next one (or the end). Never fails: a path
    // without "://" or with an unknown prefix is Other and comes back unchanged.
    //   stream://r    -> StreamingAsset, <streaming-assets folder>/r
    //   resources://r -> Resources, r          project://r -> Project, r
    //   data://r      -> PersestentData, <persistent-data folder>/r
    //   http(s)://... -> Net, the path unchanged
    //   id://r        -> ID, r (a content identifier)
    static std::string EnPath(const std::string& path, PathType& type);

    // <persistent-data folder>/<directory>, created (with its parents) when missing. A
    // failure to create it is written to the error log; the path is returned regardless.
    static std::string GetPersestentDataPath(const std::string& directory);
    // The file:// URL of GetPersestentDataPath(directory) (engine::FileUrlFromPath, so a
    // folder name with a space, '#', '?' or '%' survives), which creates the folder. A file
    // under it is addressed by FileUrlFromPath of the file's path, not by appending to this.
    static std::string GetLoadPersestentDataPath(const std::string& directory);
};

}  // namespace KestFramework::Loader
