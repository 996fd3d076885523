#include "engine/prefs.h"

#include "engine/application.h"
#include "engine/log.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace engine {
namespace fs = std::filesystem;
namespace {

struct PrefsState {
    bool loaded = false;
    std::string loadedFrom;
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
    s.loaded = true;
    s.loadedFrom = path;
    s.values = nlohmann::ordered_json::object();
    std::ifstream in(path, std::ios::binary);
    if (!in) return s.values;
    std::stringstream buf;
    buf << in.rdbuf();
    auto parsed = nlohmann::ordered_json::parse(buf.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        std::error_code ec;
        fs::rename(path, path + ".corrupt", ec);
        Log::Error("Prefs: settings file " + path + " is not a JSON object; kept aside as settings.json.corrupt");
        return s.values;
    }
    s.values = std::move(parsed);
    return s.values;
}

void Save() {
    const std::string err = WriteFileAtomic(FilePath(), Values().dump());
    if (!err.empty()) Log::Error("Prefs: could not save " + FilePath() + ": " + err);
}

}  // namespace

std::string WriteFileAtomic(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    const fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    if (ec) return ec.message();
    std::random_device rd;
    const std::string tmp = path + ".tmp" + std::to_string(rd());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::strerror(errno);
    size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string e = std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return e;
        }
        off += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        std::string e = std::strerror(errno);
        ::unlink(tmp.c_str());
        return e;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string e = std::strerror(errno);
        ::unlink(tmp.c_str());
        return e;
    }
    return {};
}

bool Prefs::HasKey(const std::string& key) { return Values().contains(key); }

std::string Prefs::GetString(const std::string& key, const std::string& fallback) {
    auto& v = Values();
    auto it = v.find(key);
    return (it != v.end() && it->is_string()) ? it->get<std::string>() : fallback;
}

int Prefs::GetInt(const std::string& key, int fallback) {
    auto& v = Values();
    auto it = v.find(key);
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

void Prefs::Reload() { State().loaded = false; }

}  // namespace engine
