/*
 * Keeps the download index in memory, loads it from local sources and writes it back after
 * changes. OnStart clears old temporaries and starts the load, which hands on the saved text or,
 * through the `missing` handler, falls back to an empty note. SetDownloadFile and
 * RemoveDownloadFile alter the note and start a timer that OnUpdate turns into a save.
 * savedNoteUnread_ ties loading to saving: while it is set, SaveLocalConfig refuses to write.
 */
#include "config/asset_path_note_config.h"

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "fileio/fileio.h"
#include "engine/web/file_url.h"
#include "framework/loader/assets_loader_manager.h"
#include "shell/application_entry.h"

#include <chrono>
#include <filesystem>

namespace Halvane {
namespace fs = std::filesystem;

std::string AssetPathNoteConfig::ConfigFileFullPath() {
    return engine::Application::persistentDataPath() + "/Configs/" + std::string(configFileName);
}

void AssetPathNoteConfig::OnStart() {
    ConfigItem::OnStart();
    // Temporaries of saves that a crash interrupted (only ours: the note's own name and the
    // id of a process that no longer runs).
    const fs::path path = ConfigFileFullPath();
    for (const auto& file : fileio::RemoveStaleTemporaries(path.parent_path(), "tmp", path.filename().string() + "."))
        engine::Log::Info("=====" + std::string(FullName()) + ".OnStart removed the unfinished save " + file.string());
    StartLoading();
}

// There is no cloud copy of this note, so this reports a final failure at once; allFinish = true
// lets the net half of the loading state end.
void AssetPathNoteConfig::GetNetConfig(NetConfigCallback callback) {
    callback(true, false, std::nullopt, std::string("We do not had this net config,you can load it from local path"));
}

void AssetPathNoteConfig::GetLocalConfig(LocalConfigCallback callback) { LoadLocalSources(callback); }

// The callback is called for each of the two sources, so it must cope with being called twice in
// one load.
void AssetPathNoteConfig::LoadLocalSources(const LocalConfigCallback& callback) {
    LoadLocalCopy(callback);
    const std::string name(FullName());
    engine::Log::Info("===== start PathNote config load " + name);
    auto* loader = ApplicationEntry::AssetLoader();
    // Reset at each load, so a later load that does read the note allows saving again.
    savedNoteUnread_ = false;
    // The common exit for a missing loader, a failed read and an unreadable note. Config becomes
    // an empty note before the callback runs, so downloads can be recorded in every case; whether
    // a file still lies at the path decides between blocking saves and writing a fresh note.
    auto missing = [this, callback, name](const std::string& e) {
        engine::Log::Info("===== get local config fail: " + name + "-----" + e);
        Config = AssetPathNote::CreateEmpty();
        // A saved note that is there but was not read (no loader, a failed read) holds
        // every earlier download: it is never replaced by this run's note.
        std::error_code ec;
        if (fs::exists(ConfigFileFullPath(), ec)) {
            savedNoteUnread_ = true;
            engine::Log::Error(name + " error: the saved note " + ConfigFileFullPath() + " was not read (" + e +
                               "); it is kept as it is and not saved over in this run");
        } else {
            SaveLocalConfig();
        }
        callback(false, std::nullopt, e);
    };
    if (!loader) {
        missing("no assets loader manager is registered");
        return;
    }
    const std::string path = ConfigFileFullPath();
    loader->LoadText(
        engine::FileUrlFromPath(path), nullptr,
        [this, callback, name, missing, path](const std::shared_ptr<KestFramework::Loader::TextFile>& f) {
            const std::string text = f && f->Asset() ? f->Asset()->text() : std::string();
            if (auto parsed = Read(text); !parsed) {
                // Unreadable: kept for diagnosis instead of being overwritten by the empty note.
                const auto stamp = std::chrono::system_clock::now().time_since_epoch() / std::chrono::seconds(1);
                const std::string aside = path + ".unreadable-" + std::to_string(stamp);
                std::error_code ec;
                // The rename has to come before missing(), which looks for a file at the old path.
                // Once moved, none is found and an empty note is saved there; if the rename
                // failed, the file is found, left alone, and saving is blocked.
                fs::rename(path, aside, ec);
                engine::Log::Error(name + " error: the saved note " + path + " does not read (" + parsed.ErrorText() +
                                   "); kept as " + aside);
                missing("the saved note does not read");
                return;
            }
            engine::Log::Info("===== get local config finish: " + name);
            callback(true, text, std::nullopt);
        },
        missing);
}

// Returns a copy, so later changes to the note do not reach it. An empty result means either that
// no note exists yet or that the key is unknown.
std::optional<FileInfo> AssetPathNoteConfig::GetDownloadFile(const std::string& key) {
    if (!Config) return std::nullopt;
    auto it = Config->downloadFiles.find(key);
    if (it == Config->downloadFiles.end()) return std::nullopt;
    return it->second;
}

void AssetPathNoteConfig::SetDownloadFile(const std::string& key, const FileInfo& fileInfo) {
    if (!Config) Config = AssetPathNote::CreateEmpty();
    Config->downloadFiles[key] = fileInfo;
    // Only the first unsaved change sets the time, so a stream of changes cannot keep putting the
    // save off. Changes at 10 s and 14 s are both written in the first frame after 15 s.
    if (!saveStartTime) saveStartTime = static_cast<float>(engine::Time::time());
}

void AssetPathNoteConfig::RemoveDownloadFile(const std::string& key) {
    // Removing an unknown key changes nothing and so schedules no save.
    if (!Config || Config->downloadFiles.erase(key) == 0) return;
    if (!saveStartTime) saveStartTime = static_cast<float>(engine::Time::time());
}

void AssetPathNoteConfig::OnUpdate() {
    if (saveStartTime && engine::Time::time() - *saveStartTime > kSaveDelay) {
        // Reset before saving, so a failed write is not repeated every frame; the next change
        // starts a new delay.
        saveStartTime.reset();
        SaveLocalConfig();
    }
}

bool AssetPathNoteConfig::SaveLocalConfig() {
    if (!Config) {
        engine::Log::Error(std::string(FullName()) + " error: there is no note to save yet");
        return false;
    }
    const std::string path = ConfigFileFullPath();
    if (savedNoteUnread_) {
        engine::Log::Error(std::string(FullName()) + " error: not saved: " + path + " was not read in this run");
        return false;
    }
    // WriteFileAtomic reports by text: an empty string means the write succeeded.
    if (auto err = fileio::WriteFileAtomic(path, WriteAssetPathNoteFile(*Config)); !err.empty()) {
        engine::Log::Error(std::string(FullName()) + " error: could not save " + path + ": " + err);
        return false;
    }
    return true;
}

void AssetPathNoteConfig::ClearConfig() {
    std::error_code ec;
    fs::remove(ConfigFileFullPath(), ec);
    // Clearing discards the saved note on purpose, so the guard that protects an unread one is
    // lifted as well.
    savedNoteUnread_ = false;
    ConfigItem::ClearConfig();
    // Set after the base class has cleared, so what remains is an empty note that can take new
    // records.
    Config = AssetPathNote::CreateEmpty();
}

// Reads the local sources again without going through StartLoading, so the loading state is not
// touched. Failures need no handling here, because LoadLocalSources has already put an empty note
// in place when the saved one could not be used.
void AssetPathNoteConfig::LoadConfig() {
    LoadLocalSources([this](bool result, const std::optional<std::string>& data, const std::optional<std::string>&) {
        if (result && data) OnLocalDataLoaded(*data);
    });
}

}  // namespace Halvane
