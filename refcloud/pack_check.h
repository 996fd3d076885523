#pragma once
// Checks a place pack as the viewer will meet it: every cross-reference between the
// manifest and the configuration files, and every file they name read with the viewer's
// own readers. Each problem is one line naming the file and the key; secrets are never
// quoted, only whether the two sides agree.
#include <filesystem>
#include <string>
#include <vector>

namespace refcloud {

struct PackCheck {
    std::vector<std::string> problems;  // "<file>: <key>: <what is wrong>"
    int places = 0, annotations = 0, bundles = 0, pictures = 0, maps = 0, walks = 0;  // checked
    bool ok() const { return problems.empty(); }
};

PackCheck CheckPack(const std::filesystem::path& packDir);

}  // namespace refcloud
