#pragma once
// The device's index of downloaded content, kept in memory and saved to
// <persistent data>/Configs/AssetPathNote.json some seconds after each change and at every
// pause, focus loss, quit and destruction. Saves are atomic (temporary file, then rename),
// so a crash or a full disk never loses the previous index. A saved index that does not read
// is treated like a missing one and kept aside (AssetPathNote.json.unreadable-<time>).
#include "config/config_item.h"
#include "config/config_records.h"

#include <optional>

namespace Halvane {

class AssetPathNoteConfig : public ConfigItem<AssetPathNote> {
public:
    static constexpr std::string_view kFullName = "Halvane.AssetPathNoteConfig";
    static constexpr std::string_view configFileName = "AssetPathNote.json";
    // Seconds after the first unsaved change before the note is written.
    static constexpr float kSaveDelay = 5.0f;

    std::optional<float> saveStartTime;

    std::string_view FullName() const override { return kFullName; }
    std::string ConfigFileName() const override { return std::string(configFileName); }
    std::string OCContentID() const override { return {}; }
    static std::string ConfigFileFullPath();

    std::optional<FileInfo> GetDownloadFile(const std::string& key);
    void SetDownloadFile(const std::string& key, const FileInfo& fileInfo);
    // Forgets the record of `key` (saved like a change by SetDownloadFile).
    void RemoveDownloadFile(const std::string& key);
    // Returns false (with an error log) when there is no note yet, when the saved note is
    // there but was not read in this run (it is never saved over), or the write failed.
    bool SaveLocalConfig();
    // Deletes the saved file and starts from an empty note.
    void ClearConfig() override;
    void LoadConfig();

    void OnStart() override;
    void OnUpdate() override;
    void OnDestroy() override { SaveIfLoaded(); }
    void OnQuit() override { SaveIfLoaded(); }
    void OnPause(bool paused) override {
        if (paused) SaveIfLoaded();
    }
    void OnFocus(bool focused) override {
        if (!focused) SaveIfLoaded();
    }

protected:
    void GetNetConfig(NetConfigCallback callback) override;
    void GetLocalConfig(LocalConfigCallback callback) override;
    records::Result<AssetPathNote> Read(std::string_view text) const override { return ReadAssetPathNoteFile(text); }

private:
    // The streaming-assets copy, then the saved note (which replaces it).
    void LoadLocalSources(const LocalConfigCallback& callback);
    void SaveIfLoaded() {
        if (Config && !savedNoteUnread_) SaveLocalConfig();
    }
    // The saved note exists but this run could not read it: it is never saved over.
    bool savedNoteUnread_ = false;
};

}  // namespace Halvane
