#include "content/project_asset_manager.h"

#include "cloud/vistrel_request.h"
#include "config/app_config.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/web/file_url.h"
#include "engine/web/web_request.h"
#include "framework/loader/app_path.h"
#include "framework/loader/asset_bundle_loader.h"
#include "framework/loader/assets_loader_manager.h"
#include "framework/loader/downloader_manager.h"
#include "framework/loader/texture_loader.h"
#include "framework/util/do_encoding.h"
#include "records/guid.h"
#include "shell/application_entry.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

namespace Halvane {
namespace {

namespace fs = std::filesystem;
using KestFramework::Loader::AppPath;
using KestFramework::Loader::AssetBundleFile;
using KestFramework::Loader::DownloadFile;
using KestFramework::Loader::TextureFile;

constexpr size_t kMaxFileName = 120;

// Bumped by CancleAllLoad: a step that finds another value when its answer arrives stops.
unsigned long long generation = 0;

void RefreshNotes() {
    auto* config = ApplicationEntry::AppConfig();
    ProjectAssetManager::pathNoteConfig = config ? config->AssetPathNoteConfig : nullptr;
}

bool IsSafeFileName(const std::string& n) {
    if (n.empty() || n == "." || n == ".." || n.size() > kMaxFileName) return false;
    for (unsigned char c : n)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    return true;
}

std::string Stem(const std::string& fileName) { return fs::path(fileName).stem().string(); }
std::string Extension(const std::string& fileName) { return fs::path(fileName).extension().string(); }

// The two kinds of content differ only in the loader call and in which log lines are theirs.
template <class F> struct Kind;
template <> struct Kind<TextureFile> {
    static constexpr bool ownsTextureLogs = true;
    static constexpr const char* operation = "ProjectAssetManager.LoadTexture";
    static void Load(const std::string& p, ProjectAssetManager::ProgressCallback pr,
                     ProjectAssetManager::FinishCallback<TextureFile> f, ProjectAssetManager::FailCallback e) {
        if (auto* l = ApplicationEntry::AssetLoader()) l->LoadImage(p, std::move(pr), std::move(f), std::move(e));
        else if (e) e("no assets loader manager is registered");
    }
};
template <> struct Kind<AssetBundleFile> {
    static constexpr bool ownsTextureLogs = false;
    static constexpr const char* operation = "ProjectAssetManager.LoadAssetBundle";
    static void Load(const std::string& p, ProjectAssetManager::ProgressCallback pr,
                     ProjectAssetManager::FinishCallback<AssetBundleFile> f, ProjectAssetManager::FailCallback e) {
        if (auto* l = ApplicationEntry::AssetLoader()) l->LoadAssetBundle(p, std::move(pr), std::move(f), std::move(e));
        else if (e) e("no assets loader manager is registered");
    }
};

// Cache files of downloads that have started but have no record yet, by filePath, with the
// key they are for: two first requests with the same last segment in one frame must not
// share a file. Released when the download ends, or when everything is cancelled.
std::map<std::string, std::string>& Reserved() {
    static std::map<std::string, std::string> reserved;
    return reserved;
}

// A cached copy that does not load (say an error page saved under a picture's name by an
// older build, or a file damaged on disk) would fail on every run and never be fetched
// again: its record and file go, so the next request downloads it. Once per key and run, so
// content that the server itself serves broken is not downloaded on every request.
std::set<std::string>& Healed() {
    static std::set<std::string> healed;
    return healed;
}

template <class F>
ProjectAssetManager::FailCallback HealingFail(const std::string& key, const std::string& localPath,
                                              ProjectAssetManager::FailCallback onFail) {
    return [key, localPath, onFail](const std::string& e) {
        RefreshNotes();
        auto* notes = ProjectAssetManager::pathNoteConfig;
        if (notes && notes->GetDownloadFile(key) && Healed().insert(key).second) {
            notes->RemoveDownloadFile(key);
            std::error_code ec;
            fs::remove(localPath, ec);
            engine::Log::Error(std::string(Kind<F>::operation) + " error: the cached file " +
                               localPath + " of " + engine::UrlForLog(key) + " does not load (" + e +
                               "); its record and file are dropped, the next request downloads it again");
        }
        if (onFail) onFail(e);
    };
}

// Content identifiers are UUID texts; anything else would become part of the signed
// request's path ("id://../../files/x" reaches another resource of the host).
bool IsContentId(const std::string& id) { return id.size() == 36 && records::Guid::Parse(id).has_value(); }

// Content paths come from configuration (a region's pictures, a content's bundle), which may
// come from the cloud. A folder prefix keeps a path inside that folder: the rest must be a
// relative path without "." or ".." steps, and what it names, links followed, must still lie
// in the folder. A path without a known prefix that names a local file (an absolute path,
// a file:// URL) is no content path at all. Why a path is refused, or "" when it is not.
std::string LocalPathRefusal(AppPath::PathType type, const std::string& resolved) {
    using T = AppPath::PathType;
    if (type == T::Other) {
        std::string lower;
        for (char c : resolved.substr(0, 5)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!resolved.empty() && (resolved.front() == '/' || resolved.front() == '\\' || resolved.front() == '~' ||
                                  lower == "file:"))
            return "names a local file outside the application's folders (a content path names a file by "
                   "stream://, data://, a web address or id://)";
        return {};
    }
    if (type != T::StreamingAsset && type != T::PersestentData) return {};
    const std::string folder = type == T::StreamingAsset ? engine::Application::streamingAssetsPath()
                                                         : engine::Application::persistentDataPath();
    const char* folderName = type == T::StreamingAsset ? "streaming-assets" : "persistent-data";
    const std::string rest = resolved.substr(std::min(resolved.size(), folder.size() + 1));
    if (rest.empty()) return std::string("names no file inside the ") + folderName + " folder";
    if (rest.front() == '/' || rest.front() == '\\')
        return std::string("is an absolute path; only a path relative to the ") + folderName + " folder is allowed";
    size_t at = 0;
    while (at <= rest.size()) {
        const size_t end = std::min(rest.find_first_of("/\\", at), rest.size());
        const std::string_view step = std::string_view(rest).substr(at, end - at);
        if (step == ".." || step == ".")
            return std::string("has a \"") + std::string(step) + "\" step; it must stay inside the " + folderName + " folder";
        at = end + 1;
    }
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(folder, ec);
    const fs::path target = fs::weakly_canonical(fs::path(folder) / rest, ec);
    if (ec) return {};  // the loader reports what it cannot open
    const auto [b, t] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
    if (b != base.end()) return std::string("leads out of the ") + folderName + " folder through a link";
    return {};
}

// Which record or running download (if any) already keeps its copy under Contents/<name>.
bool NameTakenByOther(const std::string& key, const std::string& name) {
    if (auto it = Reserved().find("Contents/" + name); it != Reserved().end() && it->second != key) return true;
    auto* notes = ProjectAssetManager::pathNoteConfig;
    if (!notes || !notes->Config) return false;
    for (const auto& [k, info] : notes->Config->downloadFiles)
        if (k != key && info.filePath == "Contents/" + name) return true;
    return false;
}

// The file name for `key`: the one its record holds when that is still one of the names
// this key may own, else a fresh one.
std::string FileNameFor(const std::string& key, const std::string& lastSegment) {
    const std::string base = ProjectAssetManager::CacheFileName(key, lastSegment);
    auto* notes = ProjectAssetManager::pathNoteConfig;
    if (notes) {
        if (auto record = notes->GetDownloadFile(key)) {
            const std::string recorded = record->filePath.rfind("Contents/", 0) == 0 ? record->filePath.substr(9) : "";
            const std::string digest = KestFramework::DoEncoding::ConvertToString(
                KestFramework::DoEncoding::ToSHA256(KestFramework::DoEncoding::GetByteUTF8(key)));
            if (recorded == base || (IsSafeFileName(recorded) && recorded.find(digest.substr(0, 11)) != std::string::npos))
                return recorded;
        }
    }
    if (!NameTakenByOther(key, base)) return base;
    // Unique for this key: stem-<digest>.ext, still bounded.
    auto digest = KestFramework::DoEncoding::ConvertToString(
        KestFramework::DoEncoding::ToSHA256(KestFramework::DoEncoding::GetByteUTF8(key)));
    std::string stem = Stem(base), ext = Extension(base);
    const std::string tag = "-" + digest.substr(0, 11);
    if (stem.size() + tag.size() + ext.size() > kMaxFileName) stem.resize(kMaxFileName - tag.size() - ext.size());
    return stem + tag + ext;
}

struct Paths {
    std::string fileName, localPath, localLoadPath;
};

Paths PathsFor(const std::string& fileName) {
    Paths p;
    p.fileName = fileName;
    p.localPath = AppPath::GetPersestentDataPath("Contents") + "/" + fileName;
    // Made from the file's path: a cache name may hold '%', '#', '?', spaces or UTF-8 (an
    // address's last segment is kept as it is written, "my%20pic.png"), and a URL glued
    // together by hand would be decoded to another file.
    p.localLoadPath = engine::FileUrlFromPath(p.localPath);
    return p;
}

template <class F>
void LoadContent(const std::string& path, ProjectAssetManager::ProgressCallback onProgress,
                 ProjectAssetManager::FinishCallback<F> onFinish, ProjectAssetManager::FailCallback onFail) {
    RefreshNotes();
    AppPath::PathType type;
    const std::string resolved = AppPath::EnPath(path, type);
    auto progress = [onProgress](float scale, float offset) {
        return [onProgress, scale, offset](float p) {
            if (onProgress) onProgress(offset + p * scale);
        };
    };
    switch (type) {
        case AppPath::PathType::Resources: return;
        case AppPath::PathType::Net: {
            const Paths p = PathsFor(FileNameFor(resolved, ProjectAssetManager::LastSegment(resolved)));
            auto* notes = ProjectAssetManager::pathNoteConfig;
            std::error_code ec;
            if (notes && notes->GetDownloadFile(resolved) && fs::exists(p.localPath, ec)) {
                Kind<F>::Load(p.localLoadPath, onProgress, onFinish, HealingFail<F>(resolved, p.localPath, onFail));
                return;
            }
            FileInfo info;
            info.key = resolved;
            info.name = Stem(p.fileName);
            info.extension = Extension(p.fileName);
            info.filePath = "Contents/" + p.fileName;
            info.url = resolved;
            info.modifired = 0;
            ProjectAssetManager::DownloadAsset(
                info, progress(0.5f, 0.f),
                [p, onFinish, onFail, progress](const std::shared_ptr<DownloadFile>&) {
                    Kind<F>::Load(p.localLoadPath, progress(0.5f, 0.5f), onFinish, onFail);
                },
                onFail);
            return;
        }
        case AppPath::PathType::ID: {
            const unsigned long long gen = generation;
            const std::string id = resolved;
            if (!IsContentId(id)) {
                const std::string error = std::string(Kind<F>::operation) + " error: the content identifier of " + path +
                                          " is not a UUID text (8-4-4-4-12 hexadecimal digits); nothing is requested";
                engine::Log::Error(error);
                if (onFail) onFail(error);
                return;
            }
            auto requestFail = [path, onFail] {
                engine::Log::Error("Request fail: " + path);
                if (onFail) onFail("Request fail: " + path);
            };
            ConfigTool::VistrelRequest::GetContentInfo(
                id,
                [=](const Vistrel::Network::OC::GetContentResult& answer) {
                    if (gen != generation) return;
                    RefreshNotes();
                    const auto& r = answer.result;
                    if (r.resourceUrl.empty() && r.key.empty()) {
                        requestFail();
                        return;
                    }
                    const Paths p = PathsFor(FileNameFor(id, ProjectAssetManager::LastSegment(r.key)));
                    auto* notes = ProjectAssetManager::pathNoteConfig;
                    auto record = notes ? notes->GetDownloadFile(id) : std::nullopt;
                    auto localFinish = [p, onFinish](const std::shared_ptr<F>& file) {
                        if (Kind<F>::ownsTextureLogs)
                            engine::Log::Info("ProjectAssetManager.LoadTexture load Finish " + p.localLoadPath);
                        if (onFinish) onFinish(file);
                    };
                    auto localFail = [p, onFail](const std::string& e) {
                        if (Kind<F>::ownsTextureLogs)
                            engine::Log::Error("ProjectAssetManager.LoadTexture load fail " + p.localLoadPath);
                        if (onFail) onFail(e);
                    };
                    std::error_code ec;
                    if (record && fs::exists(p.localPath, ec) && record->modifired >= r.modified) {
                        engine::Log::Info("===== load local:" + p.localPath);
                        Kind<F>::Load(p.localLoadPath, onProgress, localFinish, HealingFail<F>(id, p.localPath, localFail));
                        return;
                    }
                    engine::Log::Info("===== load download: ");
                    FileInfo info;
                    info.key = id;
                    info.name = Stem(p.fileName);
                    info.extension = Extension(p.fileName);
                    info.filePath = "Contents/" + p.fileName;
                    info.url = r.resourceUrl;
                    info.contentID = id;
                    info.modifired = r.modified;
                    ProjectAssetManager::DownloadAsset(
                        info, progress(0.5f, 0.f),
                        [=](const std::shared_ptr<DownloadFile>&) {
                            std::error_code ec2;
                            if (fs::exists(p.localPath, ec2)) {
                                Kind<F>::Load(p.localLoadPath, progress(0.5f, 0.5f), localFinish, localFail);
                                return;
                            }
                            if (Kind<F>::ownsTextureLogs)
                                engine::Log::Error("ProjectAssetManager.LoadTexture load fail " + p.localLoadPath);
                            if (onFail) onFail("File not exist: " + p.localPath);
                        },
                        [p, onFail](const std::string& e) {
                            engine::Log::Error("ProjectAssetManager.Download load fail " + p.localLoadPath);
                            if (onFail) onFail(e);
                        });
                },
                // Without this the caller would never hear back.
                [=](const std::string&) {
                    if (gen == generation) requestFail();
                });
            return;
        }
        default: {
            if (const std::string why = LocalPathRefusal(type, resolved); !why.empty()) {
                const std::string error = std::string(Kind<F>::operation) + " error: the content path \"" +
                                          engine::ShortText(path, 256) + "\" " + why + "; nothing is loaded";
                engine::Log::Error(error);
                if (onFail) onFail(error);
                return;
            }
            Kind<F>::Load(resolved, onProgress, onFinish, onFail);
            return;
        }
    }
}

}  // namespace

AssetPathNoteConfig* ProjectAssetManager::pathNoteConfig = nullptr;

bool ProjectAssetManager::UsesDownloadCache(const std::string& path) {
    AppPath::PathType type;
    AppPath::EnPath(path, type);
    return type == AppPath::PathType::Net || type == AppPath::PathType::ID;
}

std::string ProjectAssetManager::LastSegment(const std::string& addressOrKey) {
    std::string s = addressOrKey;
    if (auto scheme = s.find("://"); scheme != std::string::npos) {
        // A web address: only its path counts, not its query or fragment.
        if (auto cut = s.find_first_of("?#", scheme + 3); cut != std::string::npos) s.resize(cut);
    }
    auto slash = s.find_last_of("/\\");
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string ProjectAssetManager::CacheFileName(const std::string& key, const std::string& lastSegment) {
    if (IsSafeFileName(lastSegment)) return lastSegment;
    std::string name;
    for (unsigned char c : lastSegment) name += (c < 0x20 || c == 0x7f || c == '/' || c == '\\') ? '_' : char(c);
    while (!name.empty() && name.front() == '.') name.erase(0, 1);
    if (name.empty()) name = "content";
    if (name.size() > kMaxFileName) {
        std::string ext = Extension(name);
        if (ext.size() > 16) ext.clear();
        const std::string digest = KestFramework::DoEncoding::ConvertToString(
            KestFramework::DoEncoding::ToSHA256(KestFramework::DoEncoding::GetByteUTF8(key)));
        const std::string tag = "-" + digest.substr(0, 11);
        name = name.substr(0, kMaxFileName - tag.size() - ext.size()) + tag + ext;
    }
    return name;
}

void ProjectAssetManager::LoadTexture(const std::string& path, ProgressCallback onProgress,
                                      FinishCallback<TextureFile> onFinish, FailCallback onFail) {
    LoadContent<TextureFile>(path, std::move(onProgress), std::move(onFinish), std::move(onFail));
}

void ProjectAssetManager::LoadAssetBundle(const std::string& path, ProgressCallback onProgress,
                                          FinishCallback<AssetBundleFile> onFinish, FailCallback onFail) {
    LoadContent<AssetBundleFile>(path, std::move(onProgress), std::move(onFinish), std::move(onFail));
}

void ProjectAssetManager::DownloadAsset(const FileInfo& netFile, ProgressCallback onProgress,
                                        FinishCallback<DownloadFile> loadFinish, FailCallback onFail) {
    RefreshNotes();
    engine::Log::Info("=====ProjectAssetManager.DownloadAsset " + netFile.key + " , localPath: " + netFile.filePath +
                      " , url " + netFile.url);
    auto* downloader = ApplicationEntry::Downloader();
    if (!downloader) {
        if (onFail) onFail("no downloader manager is registered");
        return;
    }
    // A name is reserved by the first key that downloads into it; a second key's download of
    // the same file (a caller that built its own record) still runs, as it always did.
    Reserved().emplace(netFile.filePath, netFile.key);
    auto release = [filePath = netFile.filePath, key = netFile.key] {
        if (auto it = Reserved().find(filePath); it != Reserved().end() && it->second == key) Reserved().erase(it);
    };
    downloader->DownloadAsset(
        netFile.url, netFile.name, netFile.filePath, std::move(onProgress),
        [netFile, loadFinish, release](const std::shared_ptr<DownloadFile>& file) {
            engine::Log::Info("===== DownloadAsset finish");
            RefreshNotes();
            if (pathNoteConfig) pathNoteConfig->SetDownloadFile(netFile.key, netFile);
            release();
            OnDownloaded.Invoke(netFile);
            if (loadFinish) loadFinish(file);
        },
        [onFail, release](const std::string& e) {
            release();
            engine::Log::Error("===== DownloadAsset fail: " + e);
            if (onFail) onFail(e);
        });
}

void ProjectAssetManager::RequastContent(const std::string& id,
                                         std::function<void(const Vistrel::Network::OC::GetContentResult&)> onResult) {
    RefreshNotes();
    ConfigTool::VistrelRequest::GetContentInfo(id, std::move(onResult), nullptr);
}

void ProjectAssetManager::CancleAllLoad() {
    RefreshNotes();
    ++generation;
    Reserved().clear();  // cancelled downloads call nothing back
    if (auto* d = ApplicationEntry::Downloader()) d->CancleLoading();
    if (auto* a = ApplicationEntry::AssetLoader()) a->CancleLoading();
}

void ProjectAssetManager::UnloadAll() {
    RefreshNotes();
    if (auto* a = ApplicationEntry::AssetLoader()) a->UnloadAll();
}

}  // namespace Halvane
