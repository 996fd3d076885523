#pragma once
// Whole-file text reading and writing for the framework's callers (configuration notes,
// caches). Texts are UTF-8.
#include <optional>
#include <string>

namespace KestFramework::Loader {

class IO {
public:
    // Logs "===== readtext file exist: <filePath>" first, then reads the whole file as UTF-8
    // (a leading UTF-8 byte-order mark is dropped; ill-formed bytes read as U+FFFD). On any
    // failure `text` is emptied (nullopt) and the result is false; nothing is thrown.
    static bool ReadText(const std::string& filePath, std::optional<std::string>& text);

    // Replaces the file with `contents`, atomically (a temporary file in the same folder,
    // then a rename), creating its folder when missing. A file:// URL is read as the path
    // it names (percent-decoded) first, for the folder and for the file alike. Throws std::runtime_error with
    // a readable text when the folder or the file cannot be written.
    static void WriteText(const std::string& filePath, const std::string& contents);

    // Deletes the file when it exists; otherwise does nothing. Throws std::runtime_error
    // when an existing file cannot be deleted.
    static void Delete(const std::string& filePath);
};

}  // namespace KestFramework::Loader
