#pragma once
#include <fstream>
#include <sstream>
#include <string>

// The text of a file under the repository root.
inline std::string ReadRepoFile(const std::string& relative) {
    std::ifstream in(std::string(HALVANE_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
