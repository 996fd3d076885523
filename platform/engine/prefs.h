#pragma once
// Persistent key-value settings: a JSON object in <persistentDataPath>/settings.json.
// Loaded on first use (and again after the persistent folder changes); every Set writes the
// file at once, atomically (temporary file in the same folder, then rename), so a crash
// never leaves a half-written file. A file that does not parse is kept aside as
// settings.json.corrupt and the settings start empty, with one error log.
#include <optional>
#include <string>

namespace engine {

class Prefs {
public:
    static bool HasKey(const std::string& key);
    static std::string GetString(const std::string& key, const std::string& fallback = {});
    static int GetInt(const std::string& key, int fallback = 0);
    static float GetFloat(const std::string& key, float fallback = 0);
    static void SetString(const std::string& key, const std::string& value);
    static void SetInt(const std::string& key, int value);
    static void SetFloat(const std::string& key, float value);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    // Forgets the loaded values (next access reads the file again).
    static void Reload();
};

}  // namespace engine
