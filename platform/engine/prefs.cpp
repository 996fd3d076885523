/*
 * Keeps the settings as one JSON object in memory and mirrors it to disk. Getters and setters all
 * go through Values, which loads the file when nothing is loaded or the path has changed. Each
 * change edits that object and then calls Save, which writes the whole of it.
 */
#include "engine/prefs.h"

#include "engine/application.h"
#include "engine/log.h"
#include "fileio/fileio.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace engine {
namespace fs = std::filesystem;
namespace {

struct PrefsState {
    bool loaded = false;
    std::string loadedFrom;
    // The ordered variant keeps keys in insertion order, so saving does not reshuffle the file.
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
};

PrefsState& State() {
    static PrefsState s;
    return s;
}

std::string FilePath() { return Application::persistentDataPath() + "/settings.json"; }

nlohmann::ordered_json& Values() {
    auto& s = State();
    const std::string path = FilePath();
    if (s.loaded && s.loadedFrom == path) return s.values;
    // Marked as loaded before reading, so a missing or unreadable file gives empty settings once
    // instead of being retried on every access.
    s.loaded = true;
    s.loadedFrom = path;
    s.values = nlohmann::ordered_json::object();
    // A temporary that a crash left beside the file never becomes the settings.
    fileio::RemoveStaleTemporaries(fs::path(path).parent_path(), "tmp", "settings.json.");
    const auto text = fileio::ReadWholeFile(path);
    if (!text) return s.values;
    // With exceptions off, bad JSON comes back as a discarded value, tested below.
    auto parsed = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        std::error_code ec;
        // Moved aside because the next Save would overwrite it. The error code overload keeps a
        // failed rename from throwing.
        fs::rename(path, path + ".corrupt", ec);
        Log::Error("Prefs: settings file " + path + " is not a JSON object; kept aside as settings.json.corrupt");
        return s.values;
    }
    s.values = std::move(parsed);
    return s.values;
}

void Save() {
    const std::string err = fileio::WriteFileAtomic(FilePath(), Values().dump());
    if (!err.empty()) Log::Error("Prefs: could not save " + FilePath() + ": " + err);
}

}  // namespace

bool Prefs::HasKey(const std::string& key) { return Values().contains(key); }

std::string Prefs::GetString(const std::string& key, const std::string& fallback) {
    auto& v = Values();
    auto it = v.find(key);
    return (it != v.end() && it->is_string()) ? it->get<std::string>() : fallback;
}

int Prefs::GetInt(const std::string& key, int fallback) {
    auto& v = Values();
    auto it = v.find(key);
    // A value of another type counts as absent. A stored 3.0 is not an integer, so it yields the
    // fallback here, while GetFloat accepts both 3 and 3.0.
    return (it != v.end() && it->is_number_integer()) ? it->get<int>() : fallback;
}

float Prefs::GetFloat(const std::string& key, float fallback) {
    auto& v = Values();
    auto it = v.find(key);
    return (it != v.end() && it->is_number()) ? it->get<float>() : fallback;
}

void Prefs::SetString(const std::string& key, const std::string& value) {
    Values()[key] = value;
    Save();
}

void Prefs::SetInt(const std::string& key, int value) {
    Values()[key] = value;
    Save();
}

void Prefs::SetFloat(const std::string& key, float value) {
    Values()[key] = value;
    Save();
}

void Prefs::DeleteKey(const std::string& key) {
    Values().erase(key);
    Save();
}

void Prefs::DeleteAll() {
    Values() = nlohmann::ordered_json::object();
    Save();
}

// Only the flag is cleared; the old values stay until the next access replaces them from the file.
void Prefs::Reload() { State().loaded = false; }

}  // namespace engine
