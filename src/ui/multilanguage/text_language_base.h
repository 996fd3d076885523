#pragma once
#include "ui/multilanguage/multi_language.h"

#include <string>
#include <vector>

namespace KestFramework {

// A component whose per-language value is a text.
class TextLanguageBase : public MultiLanguage {
public:
    struct LanguageConfig {
        LanguageType language{};
        std::string text;
    };
    std::vector<LanguageConfig> textLanguageConfig;
};

}  // namespace KestFramework
